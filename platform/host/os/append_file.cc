/*
 * Appends bytes to a newly made file and forces them to disk, through Win32 calls or POSIX ones
 * chosen at compile time. Create stores the system's handle in handle_, which Write, Truncate and
 * Sync then use without checking it, so they need a successful Create first. Failures come back as
 * false with the system's message. Sync covers the file's contents, while SyncFolder covers the
 * folder entry that names it.
 */
#include "platform/host/os/append_file.h"

#include <algorithm>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantor::host_os {

namespace {

std::string SystemError() {
#if defined(_WIN32)
  return std::system_category().message(static_cast<int>(GetLastError()));
#else
  return std::generic_category().message(errno);
#endif
}

}  // namespace

#if defined(_WIN32)

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool AppendFile::Create(const std::string& path, std::string* error) {
  // CREATE_NEW fails if the name exists, so an earlier file is never overwritten. Others may read,
  // rename or delete the file while it is open, but not write to it.
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot make " + path + ": " + SystemError();
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

bool AppendFile::Write(const char* data, size_t size, std::string* error) {
  while (size > 0) {
    DWORD done = 0;
    // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // at least three calls.
    const DWORD n = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!WriteFile(AsHandle(handle_), data, n, &done, nullptr) || done == 0) {
      *error = SystemError();
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool AppendFile::Truncate(uint64_t size, std::string* error) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile cuts at the file pointer, so the pointer moves first; it stays there, and the
  // next Write continues from the cut.
  const bool ok = SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN) &&
                  SetEndOfFile(AsHandle(handle_));
  if (!ok) *error = SystemError();
  return ok;
}

bool AppendFile::Sync(std::string* error) {
  const bool ok = FlushFileBuffers(AsHandle(handle_)) != 0;
  if (!ok) *error = SystemError();
  return ok;
}

void AppendFile::Close() {
  if (handle_ != kNone) CloseHandle(AsHandle(handle_));
  handle_ = kNone;
}

void SyncFolder(const std::string& dir) { (void)dir; }

#else  // POSIX

bool AppendFile::Create(const std::string& path, std::string* error) {
  // O_EXCL refuses an existing name. O_APPEND puts each write at the current end, so after
  // Truncate the next one lands at the cut without a seek.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot make " + path + ": " + SystemError();
    return false;
  }
  handle_ = fd;
  return true;
}

bool AppendFile::Write(const char* data, size_t size, std::string* error) {
  while (size > 0) {
    const ssize_t done = ::write(static_cast<int>(handle_), data, size);
    // A signal that arrives before any byte was written is no failure; the same piece is tried
    // again.
    if (done < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin forever. Earlier pieces stay in the file
    // when a later one fails.
    if (done <= 0) {
      *error = SystemError();
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

bool AppendFile::Truncate(uint64_t size, std::string* error) {
  const bool ok = ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
  if (!ok) *error = SystemError();
  return ok;
}

bool AppendFile::Sync(std::string* error) {
#if defined(__linux__)
  // fdatasync also writes the file's new length, but can skip metadata such as its times.
  const bool ok = ::fdatasync(static_cast<int>(handle_)) == 0;
#else
  const bool ok = ::fsync(static_cast<int>(handle_)) == 0;
#endif
  if (!ok) *error = SystemError();
  return ok;
}

void AppendFile::Close() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  // Once reset, a second Close, or the destructor after one, does nothing.
  handle_ = kNone;
}

void SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  // Best effort: the caller is not told of a failure.
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

#endif

}  // namespace vantor::host_os
