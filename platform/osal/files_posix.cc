// Executable path, file tests and the descriptor limit on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "external/osal.h"
#include "platform/osal/host_os.h"

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "unreadable";
}

std::string NotRegular(mode_t mode) {
  return std::string("it is ") + KindOf(mode) + ", not a regular file";
}

}  // namespace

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
  // Only a regular file is opened: a FIFO without a writer would block the open, and opening
  // a device may act on it. What was opened is checked again, in case the name changed.
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok;
}

const char* OsFileKind(const char* path) {
  struct stat st;
  if (path == nullptr) return "nothing";
  if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? "nothing" : "unreadable";
  return KindOf(st.st_mode);
}

FILE* OsOpenRegularFile(const char* path, uint64_t* size, std::string* why, bool* missing) {
  *missing = false;
  // Without blocking: a FIFO opens at once, and is then refused for what it is.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd < 0) {
    // A socket cannot be opened at all: what it is says more than the system's reason.
    const int error = errno;
    *missing = error == ENOENT;
    const bool other = !*missing && stat(path, &st) == 0 && !S_ISREG(st.st_mode);
    *why = other ? NotRegular(st.st_mode) : std::string(strerror(error));
    return nullptr;
  }
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    *why = known ? NotRegular(st.st_mode) : std::string(strerror(errno));
    close(fd);
    return nullptr;
  }
  // Reads of a regular file never block anyway; the flag goes so that none is refused.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    *why = strerror(errno);
    close(fd);
    return nullptr;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return file;
}

std::string OsRaiseDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::string("descriptors: limit unknown: ") + strerror(errno);
  }
  const std::string soft = std::to_string(limit.rlim_cur);
  // An unlimited hard limit is not one Linux lets the soft limit take: stay below it.
  rlim_t target = limit.rlim_max;
  if (target == RLIM_INFINITY) target = 1 << 20;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= target) {
    return "descriptors: " + soft + " (the hard limit)";
  }
  struct rlimit raised = limit;
  raised.rlim_cur = target;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    return "descriptors: " + soft + ", not raised to " + std::to_string(target) + ": " +
           strerror(errno);
  }
  return "descriptors: " + soft + " raised to " + std::to_string(target);
}
