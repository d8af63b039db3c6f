#include "support/record_kinds.h"

#include <string.h>

namespace {

struct RecordKind {
  const char* type;
  const char* file;
};

const RecordKind kKinds[] = {
    {"MD401", "mktdt04"},  {"MD404", "mktdt04"}, {"MD405", "mktdt04"}, {"MD402", "trdses04"},
    {"MD403", "trdses04"}, {"R0401", "reff04"},  {"R0403", "zxjc"},    {"Q0402", "exra04"},
};

}  // namespace

const char* FileOfRecordType(const char* type) {
  if (type == nullptr) return nullptr;
  for (const RecordKind& k : kKinds) {
    // A type as written may carry blanks after its five characters.
    if (strncmp(type, k.type, 5) == 0 && (type[5] == '\0' || type[5] == ' ')) return k.file;
  }
  return nullptr;
}
