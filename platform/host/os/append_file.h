// A file the host appends to and flushes to the disk on demand (a recording's journal and its
// marker), and the sync of the folder that holds it.
#ifndef VANTOR_PLATFORM_HOST_OS_APPEND_FILE_H_
#define VANTOR_PLATFORM_HOST_OS_APPEND_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace vantor::host_os {

// A new file opened for writing at its end. The messages left in *error are the system's own
// ("No space left on device"), but Create's, which names the path.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Makes the file, which must not exist yet; false with *error ("cannot make PATH: why").
  bool Create(const std::string& path, std::string* error);
  bool is_open() const { return handle_ != kNone; }
  // All of data, with as few calls as the system allows (one for a frame, as a rule).
  bool Write(const char* data, size_t size, std::string* error);
  // Cuts the file back to size bytes.
  bool Truncate(uint64_t size, std::string* error);
  // What was written, on the disk.
  bool Sync(std::string* error);
  void Close();

 private:
  // A descriptor, or a Windows HANDLE (whose invalid value is -1 as well).
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

// The folder's own entry for the files just made, on disk too (a no-op where folders cannot
// be synced).
void SyncFolder(const std::string& dir);

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_APPEND_FILE_H_
