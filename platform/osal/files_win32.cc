// Executable path and file tests on Windows.
#include <windows.h>

#include "external/osal.h"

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

bool OsCanOpenForRead(const char* path) {
  if (path == nullptr) return false;
  // Directories cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so they fail here.
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}
