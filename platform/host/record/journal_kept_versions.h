// The bound on what the journal's writer and reader keep of the files' last versions, all
// files together: so many files, bytes and lines at most.
#ifndef VANTOR_PLATFORM_HOST_RECORD_JOURNAL_KEPT_VERSIONS_H_
#define VANTOR_PLATFORM_HOST_RECORD_JOURNAL_KEPT_VERSIONS_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

#include "platform/host/record/journal_frame.h"

namespace vantor::journal {

// The last versions the writer diffs against and the reader rebuilds from, of every file a
// journal names together, are bounded whatever it names: a journal of kilobytes could
// otherwise make a reader keep a version of 256 MiB for each of a thousand keys. The writer
// refuses a version past these, so that it never writes what its reader refuses.
constexpr size_t kMaxKeptFiles = 64;
constexpr uint64_t kMaxKeptBytes = kMaxBytes;
constexpr uint64_t kMaxKeptChunks = 4u << 20;  // their chunks' starts: 4 bytes each

struct KeptSize {
  uint64_t bytes = 0;
  uint64_t chunks = 0;
};

// What is kept of the files' last versions: the size of each file's, and their total.
class KeptVersions {
 public:
  // Why a version of key of size now, in place of key's last version (if any), would take
  // what is kept past the limits; "" when it would not.
  std::string Over(const std::string& key, KeptSize now) const;
  // Key's last version is now of size now.
  void Replace(const std::string& key, KeptSize now);

 private:
  // The total without key's last version; *known says whether key has one.
  KeptSize Without(const std::string& key, bool* known) const;

  std::map<std::string, KeptSize> sizes_;
  KeptSize total_;
};

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_RECORD_JOURNAL_KEPT_VERSIONS_H_
