/*
 * Trimming only narrows a view of the caller's characters, which must outlive it; the copying form
 * builds on that.
 */
#include "support/trim.h"

#include <string.h>

std::string_view TrimBlanksView(std::string_view value) {
  size_t begin = 0;
  size_t end = value.size();
  while (begin < end && value[begin] == ' ') ++begin;
  while (end > begin && value[end - 1] == ' ') --end;
  return value.substr(begin, end - begin);
}

size_t TrimBlanks(const char* value, char* out, size_t outSize) {
  std::string_view trimmed = TrimBlanksView(value == nullptr ? std::string_view() : value);
  if (out != nullptr && outSize > 0) {
    size_t n = trimmed.size() < outSize ? trimmed.size() : outSize - 1;
    // A null value leaves data() null, which memcpy must not receive even for zero bytes.
    if (n > 0) memcpy(out, trimmed.data(), n);
    out[n] = '\0';
  }
  return trimmed.size();
}
