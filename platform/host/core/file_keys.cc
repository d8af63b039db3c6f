/*
 * Recognises file keys and splits paths by plain text search, without touching the disk.
 */
#include "platform/host/core/file_keys.h"

#include "external/osal.h"

namespace vantor::host {

bool IsFileKey(const std::string& key) {
  for (const char* k : kFileKeys) {
    if (key == k) return true;
  }
  return false;
}

bool IsRealtimeKey(const std::string& key) { return key == "mktdt04" || key == "trdses04"; }

std::string FolderOf(const std::string& path, bool both_separators) {
  // Elsewhere than on Windows a backslash may be part of a file name, so it separates only on
  // request.
  const bool backslash = both_separators || OsPathSeparator() == '\\';
  const size_t cut = path.find_last_of(backslash ? "\\/" : "/");
  if (cut == std::string::npos) return "";
  // A separator at index 0 is the root and is kept.
  return path.substr(0, cut == 0 ? 1 : cut);
}

std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace vantor::host
