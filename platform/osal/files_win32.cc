// Executable path, file tests and the descriptor limit on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <system_error>

#include "external/osal.h"
#include "platform/osal/host_os.h"

int OsGetExecutablePath(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return -1;
  // The API counts in a 32-bit DWORD, so a larger size is clamped rather than truncated:
  // 0x100000000 would otherwise become 0.
  DWORD capacity = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
  DWORD n = GetModuleFileNameA(nullptr, buffer, capacity);  // the process's main module
  // A path that does not fit returns the capacity itself: with 10 bytes, 9 characters fit beside
  // the terminator, and n == 10 means it was cut.
  if (n == 0 || n >= capacity) {                            // unknown, or cut short
    buffer[0] = '\0';
    return -1;
  }
  buffer[n] = '\0';
  return static_cast<int>(n);
}

char OsPathSeparator() { return '\\'; }

bool OsFileExists(const char* path) {
  if (path == nullptr) return false;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// Opens what is at path for reading, shared with writers that replace or delete it.
HANDLE OpenShared(const char* path, DWORD access) {
  // OPEN_EXISTING never creates a file. Without the three share flags, an open handle here would
  // make another process's write, rename or delete fail, and a file already open for writing could
  // not be opened.
  return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Takes a GetFileType result, which does not tell a directory from a file; callers test the
// directory attribute themselves.
const char* KindOf(DWORD type) {
  switch (type) {
    case FILE_TYPE_DISK:
      return "a regular file";
    case FILE_TYPE_CHAR:
      return "a device";
    case FILE_TYPE_PIPE:
      return "a FIFO";
    default:
      return "unreadable";
  }
}

}  // namespace

bool OsCanOpenForRead(const char* path) {
  if (path == nullptr) return false;
  // Directories cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so they fail here; a
  // pipe or a device opens without waiting and is no disk file.
  HANDLE file = OpenShared(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // The type comes first, so file information is asked only of a disk handle, and info is read
  // only once that call has filled it.
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  return ok;
}

const char* OsFileKind(const char* path) {
  if (path == nullptr) return "nothing";
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    // A name Windows cannot parse counts as nothing being there, like a missing file or folder;
    // other errors, such as denied access, mean something may exist.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME
               ? "nothing"
               : "unreadable";
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
  // Asking for no access reads nothing: only what the handle is.
  HANDLE file = OpenShared(path, 0);
  // The path was there a moment ago, so a failure now is reported as unreadable, not as nothing.
  if (file == INVALID_HANDLE_VALUE) return "unreadable";
  DWORD type = GetFileType(file);
  CloseHandle(file);
  return KindOf(type);
}

FILE* OsOpenRegularFile(const char* path, uint64_t* size, std::string* why, bool* missing) {
  *missing = false;
  // Sets the reason from a system error code and yields the null result, so callers can return it
  // directly.
  auto fail = [why](DWORD error) {
    *why = std::system_category().message(static_cast<int>(error));
    return nullptr;
  };
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Unlike OsFileKind, an invalid name is not counted as missing here; the caller gets the
    // system's message instead.
    const DWORD error = GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return fail(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = "it is a directory, not a regular file";
    return nullptr;
  }
  HANDLE handle = OpenShared(path, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
  const DWORD type = GetFileType(handle);
  LARGE_INTEGER length;
  // For a handle that is not a disk file the size is never asked, so the error code below has
  // meaning only for the disk type.
  if (type != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length)) {
    // Saved before CloseHandle, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (type == FILE_TYPE_DISK) return fail(error);
    *why = std::string("it is ") + KindOf(type) + ", not a regular file";
    return nullptr;
  }
  // From success on, the descriptor owns the handle. _O_BINARY keeps line ends and Ctrl-Z bytes as
  // they are in the file.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    // The handle was not taken over, so it is still closed directly.
    CloseHandle(handle);
    *why = "cannot take the file's handle";
    return nullptr;
  }
  FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    // _close also closes the handle beneath; a CloseHandle as well would close it twice.
    _close(fd);
    *why = "cannot take the file's handle";
    return nullptr;
  }
  *size = static_cast<uint64_t>(length.QuadPart);
  // The caller owns the stream, and its fclose releases the descriptor and the handle together.
  return file;
}

// Windows has no per-process limit on handles to raise.
std::string OsRaiseDescriptorLimit() { return "descriptors: no per-process limit"; }
