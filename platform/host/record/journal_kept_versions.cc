/*
 * Keeps a running total of the sizes of the files' last versions and tests a new one against the
 * limits. Over only asks and Replace only records, without checking, so Over comes first. Both
 * start from Without, so a new version is weighed in place of the old one, not on top of it.
 */
#include "platform/host/record/journal_kept_versions.h"

namespace vantor::journal {

KeptSize KeptVersions::Without(const std::string& key, bool* known) const {
  const auto found = sizes_.find(key);
  *known = found != sizes_.end();
  if (!*known) return total_;
  return {total_.bytes - found->second.bytes, total_.chunks - found->second.chunks};
}

std::string KeptVersions::Over(const std::string& key, KeptSize now) const {
  bool known = false;
  const KeptSize left = Without(key, &known);
  // Only a new key can hit the file limit; with 64 files kept, a known one can still be replaced.
  if (!known && sizes_.size() >= kMaxKeptFiles) {
    return "a version of a file more (" + key + ") than the " + std::to_string(kMaxKeptFiles) +
           " whose last versions a journal keeps";
  }
  if (left.bytes + now.bytes > kMaxKeptBytes) {
    return "with this version of " + key + " the files' last versions would hold " +
           std::to_string(left.bytes + now.bytes) + " bytes, over the " +
           std::to_string(kMaxKeptBytes) + " a journal keeps";
  }
  if (left.chunks + now.chunks > kMaxKeptChunks) {
    return "with this version of " + key + " the files' last versions would hold " +
           std::to_string(left.chunks + now.chunks) + " lines, over the " +
           std::to_string(kMaxKeptChunks) + " a journal keeps";
  }
  return "";
}

void KeptVersions::Replace(const std::string& key, KeptSize now) {
  bool known = false;
  // Must precede the write to sizes_, which still holds the old size to subtract.
  total_ = Without(key, &known);
  total_.bytes += now.bytes;
  total_.chunks += now.chunks;
  sizes_[key] = now;
}

}  // namespace vantor::journal
