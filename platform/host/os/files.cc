#include "platform/host/os/files.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#undef ReplaceFile  // windows.h's macro for ReplaceFileA would rename ours
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace vantor::host_os {
namespace {

// How long a refused replace is tried again: long enough for readers on a loaded machine
// (or under Wine, where every open goes through one server) to let go of the file.
constexpr auto kReplaceBound = std::chrono::seconds(60);

#if defined(_WIN32)

// FILE_RENAME_INFO as Windows 10 1809 reads it for FileRenameInfoEx: the flags word in place
// of the ReplaceIfExists byte. Spelled out here so the build needs no newer _WIN32_WINNT.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;  // bytes
  WCHAR file_name[1];
};
constexpr int kFileRenameInfoEx = 22;  // FILE_INFO_BY_HANDLE_CLASS
constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;

std::wstring Wide(const std::string& path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &out[0], n);
  if (!out.empty()) out.pop_back();  // the terminator
  return out;
}

// The system's text for an error code, without its line end.
std::string Reason(DWORD error) {
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof(text), nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) --n;
  if (n == 0) return "Windows error " + std::to_string(error);
  return std::string(text, n) + " (Windows error " + std::to_string(error) + ")";
}

// Writers may replace or delete the file while it is open here.
bool ReadHead(const std::string& path, size_t size, std::string* out) {
  out->assign(size, '\0');
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  const bool ok = ReadFile(file, &(*out)[0], static_cast<DWORD>(size), &got, nullptr) != 0;
  CloseHandle(file);
  out->resize(got);
  return ok;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

std::string LastReason() { return Reason(GetLastError()); }

// Creates (or truncates) path and writes bytes into it; false with the system's reason.
bool WriteAll(const std::string& path, const std::string& bytes, std::string* why) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = Reason(GetLastError());
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD wrote = 0;
    if (WriteFile(file, bytes.data() + done, piece, &wrote, nullptr) == 0) {
      *why = Reason(GetLastError());
      CloseHandle(file);
      return false;
    }
    done += wrote;
  }
  if (CloseHandle(file) == 0) {
    *why = Reason(GetLastError());
    return false;
  }
  return true;
}

// The rename readers never block: POSIX semantics replace the name while handles opened
// with FILE_SHARE_DELETE stay on the old file. Windows 10 1809 and later; false elsewhere
// (ERROR_INVALID_PARAMETER on older Windows and under Wine).
bool PosixRename(const std::wstring& from, const std::wstring& to) {
  HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const size_t name_bytes = to.size() * sizeof(WCHAR);
  std::string storage(sizeof(RenameInfoEx) + name_bytes, '\0');
  auto* info = reinterpret_cast<RenameInfoEx*>(&storage[0]);
  info->flags = kReplaceIfExists | kPosixSemantics;
  info->root_directory = nullptr;
  info->file_name_length = static_cast<DWORD>(name_bytes);
  memcpy(info->file_name, to.data(), name_bytes);
  BOOL ok =
      SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                 info, static_cast<DWORD>(storage.size()));
  CloseHandle(file);
  return ok != 0;
}

// One attempt; *refused when a reader holding the file is why it failed.
bool RenameOver(const std::string& from, const std::string& to, bool* refused, std::string* why) {
  const std::wstring wfrom = Wide(from), wto = Wide(to);
  if (PosixRename(wfrom, wto)) return true;
  if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD error = GetLastError();
  // A directory in the way is denied as a reader's file would be, but waiting will not help.
  const DWORD attributes = GetFileAttributesW(wto.c_str());
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  *refused = !directory && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                            error == ERROR_LOCK_VIOLATION);
  *why = Reason(error);
  return false;
}

bool SetModified(const std::string& path, int64_t mtime_ns) {
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // 100 ns intervals since 1601-01-01.
  const uint64_t ticks = static_cast<uint64_t>(mtime_ns / 100 + 116444736000000000LL);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const BOOL ok = SetFileTime(file, nullptr, nullptr, &t);
  CloseHandle(file);
  return ok != 0;
}

#else

// Never blocks on a FIFO put in the file's place.
bool ReadHead(const std::string& path, size_t size, std::string* out) {
  out->assign(size, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const ssize_t got = read(fd, &(*out)[0], size);
  close(fd);
  out->resize(got > 0 ? static_cast<size_t>(got) : 0);
  return got >= 0;
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

std::string LastReason() { return strerror(errno); }

// Creates (or truncates) path and writes bytes into it; false with the system's reason.
bool WriteAll(const std::string& path, const std::string& bytes, std::string* why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      *why = strerror(errno);
      close(fd);
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  if (close(fd) != 0) {  // a full disk may only tell here (NFS)
    *why = strerror(errno);
    return false;
  }
  return true;
}

bool RenameOver(const std::string& from, const std::string& to, bool* refused, std::string* why) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return true;
  *refused = false;  // POSIX never refuses for a reader
  *why = ec.message();
  return false;
}

bool SetModified(const std::string& path, int64_t mtime_ns) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time as it is
  times[1].tv_sec = static_cast<time_t>(mtime_ns / 1000000000);
  times[1].tv_nsec = static_cast<long>(mtime_ns % 1000000000);
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

#endif

// A name aside of path that no other writer uses: two processes (or threads) replacing the
// same file never write into each other's copy.
std::string AsideName(const std::string& path) {
  static std::atomic<unsigned long> count{0};
  return path + "." + std::to_string(ProcessId()) + "." + std::to_string(count++) + ".tmp";
}

}  // namespace

bool ReadFileHead(const std::string& path, size_t size, std::string* out) {
  return ReadHead(path, size, out);
}

namespace {

bool Replace(const std::string& path, const std::string& bytes, int64_t mtime_ns,
             const std::function<void()>& renaming, std::string* error) {
  const std::string tmp = AsideName(path);
  // What was written aside goes again when it cannot take the name.
  const auto fail = [&](const std::string& text) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    *error = text;
    return false;
  };
  std::string why;
  if (!WriteAll(tmp, bytes, &why)) return fail("cannot write " + tmp + ": " + why);
  // Before the rename: the file appears with its time.
  if (mtime_ns >= 0 && !SetModified(tmp, mtime_ns)) {
    return fail("cannot set the time of " + tmp + ": " + LastReason());
  }
  if (renaming) renaming();
  const auto deadline = std::chrono::steady_clock::now() + kReplaceBound;
  for (;;) {
    bool refused = false;
    if (RenameOver(tmp, path, &refused, &why)) return true;
    if (!refused || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return fail("cannot replace " + path + ": " + why);
}

}  // namespace

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string* error) {
  return Replace(path, bytes, -1, nullptr, error);
}

bool ReplaceFile(const std::string& path, const std::string& bytes,
                 const std::function<void()>& renaming, std::string* error) {
  return Replace(path, bytes, -1, renaming, error);
}

bool ReplaceFileAt(const std::string& path, const std::string& bytes, int64_t mtime_ns,
                   std::string* error) {
  return Replace(path, bytes, mtime_ns, nullptr, error);
}

bool SetModifiedTime(const std::string& path, int64_t mtime_ns) {
  return SetModified(path, mtime_ns);
}

}  // namespace vantor::host_os
