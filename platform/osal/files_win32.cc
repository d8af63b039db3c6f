// Executable path, file tests and the descriptor limit on Windows.
#include <windows.h>

#include <string>

#include "external/osal.h"
#include "platform/osal/os_descriptors.h"

int OsGetExecutablePath(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return -1;
  DWORD capacity = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
  DWORD n = GetModuleFileNameA(nullptr, buffer, capacity);  // the process's main module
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
  return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool OsCanOpenForRead(const char* path) {
  if (path == nullptr) return false;
  // Directories cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so they fail here; a
  // pipe or a device opens without waiting and is no disk file.
  HANDLE file = OpenShared(path, GENERIC_READ);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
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
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_INVALID_NAME
               ? "nothing"
               : "unreadable";
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
  // Asking for no access reads nothing: only what the handle is.
  HANDLE file = OpenShared(path, 0);
  if (file == INVALID_HANDLE_VALUE) return "unreadable";
  DWORD type = GetFileType(file);
  CloseHandle(file);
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

// Windows has no per-process limit on handles to raise.
std::string OsRaiseDescriptorLimit() { return "descriptors: no per-process limit"; }
