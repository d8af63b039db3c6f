// Executable path and file tests on POSIX systems.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "external/osal.h"

int OsGetExecutablePath(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return -1;
  ssize_t n = readlink("/proc/self/exe", buffer, size);
  if (n < 0 || static_cast<size_t>(n) >= size) {  // unknown, or cut short by readlink
    buffer[0] = '\0';
    return -1;
  }
  buffer[n] = '\0';
  return static_cast<int>(n);
}

char OsPathSeparator() { return '/'; }

bool OsFileExists(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool OsCanOpenForRead(const char* path) {
  if (path == nullptr) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok;
}
