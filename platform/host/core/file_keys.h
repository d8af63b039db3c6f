// The five files the host knows by their keys under [HGTHQ], in the order the plug-in
// initialises them, and the folders and names of their paths.
#ifndef VANTOR_PLATFORM_HOST_CORE_FILE_KEYS_H_
#define VANTOR_PLATFORM_HOST_CORE_FILE_KEYS_H_

#include <string>

namespace vantor::host {

constexpr const char* kFileKeys[] = {"reff04", "zxjc", "exra04", "mktdt04", "trdses04"};
constexpr char kFileSection[] = "HGTHQ";

// Whether key is one of the five.
bool IsFileKey(const std::string& key);
// Whether key names one of the two real-time files (mktdt04, trdses04).
bool IsRealtimeKey(const std::string& key);

// The folder of a path: what comes before its last separator ('/', and '\' as well on
// Windows, or wherever the path was written: a recorded name may come from either), the
// root kept ("/" for "/x"); "" for a bare name.
std::string FolderOf(const std::string& path, bool both_separators = false);
// The name after the last '/' or '\' (a recorded name may come from either system).
std::string BaseName(const std::string& path);

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_CORE_FILE_KEYS_H_
