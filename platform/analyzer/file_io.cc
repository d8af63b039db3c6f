#include "platform/analyzer/file_io.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantor::analyzer {
namespace {

constexpr size_t kReadPiece = 256 * 1024;  // read a piece at a time: it stays in cache

std::atomic<const FileHooks*> g_hooks{nullptr};

thread_local int64_t t_read_call_ns = 0;

// Adds the time of the system calls in its scope to the thread's ReadCallNs.
class CallTimer {
 public:
  CallTimer() : start_(std::chrono::steady_clock::now()) {}
  ~CallTimer() {
    t_read_call_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - start_)
                          .count();
  }
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;

 private:
  const std::chrono::steady_clock::time_point start_;
};

void AdjustStamp(FileStamp* stamp) {
  const FileHooks* hooks = g_hooks.load(std::memory_order_acquire);
  if (hooks != nullptr && hooks->adjust_stamp) hooks->adjust_stamp(stamp);
}

void ToldOfRead(const std::string& path) {
  const FileHooks* hooks = g_hooks.load(std::memory_order_acquire);
  if (hooks != nullptr && hooks->on_read) hooks->on_read(path);
}

// Sets *why (when asked for) and answers status. The texts are short, so assigning them
// allocates nothing that could fail where memory is short.
ReadStatus Answer(ReadStatus status, std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return status;
}

// Reads pieces into *out until the end of the file, at most options.max_bytes of them.
// read_piece(into, n) answers the bytes read (0 at the end) or -1 on an error; size_now()
// the file's present size, for the reason when it grew past the bound while being read.
template <typename ReadPiece, typename SizeNow>
ReadStatus ReadToEnd(uint64_t size_hint, const ReadOptions& options, ByteBuffer* out,
                     std::string* why, ReadPiece read_piece, SizeNow size_now) {
  const uint64_t most = options.max_bytes;
  if (size_hint > most) return Answer(ReadStatus::kRefused, why, TooLargeReason(size_hint, most));
  // Read to the end, whatever the size said: the file may grow or shrink meanwhile. One byte
  // past the bound tells that it grew too large; one more is for the parser's final NUL.
  const uint64_t first = size_hint + 1;
  if (first >= SIZE_MAX / 2) return Answer(ReadStatus::kRefused, why, "out of memory");
  out->SetSize(0);
  out->Reserve(static_cast<size_t>(first));
  size_t done = 0;
  for (;;) {
    if (done == out->capacity()) {
      if (done > most) break;
      // most + 1 is one byte past the bound; without a bound (the largest value) it
      // would wrap to 0.
      const uint64_t cap = most == UINT64_MAX ? most : most + 1;
      uint64_t grown = std::min<uint64_t>(static_cast<uint64_t>(done) * 2, cap);
      if (grown >= SIZE_MAX / 2) return Answer(ReadStatus::kRefused, why, "out of memory");
      out->SetSize(done);
      out->Reserve(static_cast<size_t>(grown));
    }
    long long got;
    {
      CallTimer timer;
      got = read_piece(out->data() + done, std::min(out->capacity() - done, kReadPiece));
    }
    if (got < 0) {
      out->SetSize(0);
      return Answer(ReadStatus::kUnavailable, why, "cannot be read");
    }
    if (got == 0) break;
    if (options.on_bytes) options.on_bytes(out->data() + done, static_cast<size_t>(got));
    done += static_cast<size_t>(got);
  }
  out->SetSize(done);
  if (done > most) {
    out->SetSize(0);
    return Answer(ReadStatus::kRefused, why,
                  TooLargeReason(std::max<uint64_t>(done, size_now()), most));
  }
  return ReadStatus::kOk;
}

}  // namespace

std::string NotRegularReason(FileKind kind) {
  static const char* const kKinds[] = {"a regular file",     "a directory",    "a FIFO",
                                       "a character device", "a block device", "a socket",
                                       "something else"};  // in the order of FileKind
  return std::string("not a regular file (") + kKinds[static_cast<int>(kind)] + ")";
}

std::string TooLargeReason(uint64_t size, uint64_t most) {
  return "too large: " + std::to_string(size) + " bytes, at most " + std::to_string(most);
}

#if defined(_WIN32)

namespace {

// FILETIME counts 100 ns steps since 1601.
int64_t FileTimeNs(const FILETIME& t) {
  uint64_t v = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(v - 116444736000000000ULL) * 100;
}

std::string OpenFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "cannot be opened: no such file";
    case ERROR_ACCESS_DENIED:
      return "cannot be opened: access denied";
    case ERROR_SHARING_VIOLATION:
      return "cannot be opened: in use by another program";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "cannot be opened: too many open files";
    default:
      return "cannot be opened: error " + std::to_string(error);
  }
}

HANDLE OpenShared(const std::string& path) {
  // Writers may replace or delete the file while it is open here.
  return CreateFileA(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What an open handle is: only a disk file that is not a directory is regular.
FileKind KindOf(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      return FileKind::kCharDevice;
    case FILE_TYPE_PIPE:
      return FileKind::kFifo;
    default:
      return FileKind::kOther;
  }
  if (GetFileInformationByHandle(file, info) == 0) return FileKind::kOther;
  return (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                  : FileKind::kRegular;
}

}  // namespace

bool StampFile(const std::string& path, FileStamp* out, std::string* why) {
  // A directory is told by its attributes: it cannot be opened as a file.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    if (why != nullptr) *why = OpenFailure(GetLastError());
    return false;
  }
  *out = FileStamp();
  out->mtime_ns = FileTimeNs(data.ftLastWriteTime);
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out->kind = FileKind::kDirectory;
    AdjustStamp(out);
    return true;
  }
  HANDLE file = OpenShared(path);
  if (file == INVALID_HANDLE_VALUE) {
    if (why != nullptr) *why = OpenFailure(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  out->kind = KindOf(file, &info);
  CloseHandle(file);
  if (out->kind == FileKind::kRegular) {
    out->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out->mtime_ns = FileTimeNs(info.ftLastWriteTime);
    out->device = info.dwVolumeSerialNumber;
    out->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  AdjustStamp(out);
  return true;
}

ReadStatus ReadBytes(const std::string& path, ByteBuffer* out, const ReadOptions& options,
                     std::string* why) {
  HANDLE file = INVALID_HANDLE_VALUE;
  try {
    ToldOfRead(path);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return Answer(ReadStatus::kUnavailable, why, OpenFailure(GetLastError()));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Answer(ReadStatus::kRefused, why, NotRegularReason(FileKind::kDirectory));
    }
    file = OpenShared(path);
    if (file == INVALID_HANDLE_VALUE) {
      return Answer(ReadStatus::kUnavailable, why, OpenFailure(GetLastError()));
    }
    BY_HANDLE_FILE_INFORMATION info;
    const FileKind kind = KindOf(file, &info);
    ReadStatus status;
    if (kind != FileKind::kRegular) {
      status = Answer(ReadStatus::kRefused, why, NotRegularReason(kind));
    } else {
      const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
      status = ReadToEnd(
          size, options, out, why,
          [file](char* into, size_t n) -> long long {
            DWORD got = 0;
            if (::ReadFile(file, into, static_cast<DWORD>(n), &got, nullptr) == 0) return -1;
            return got;
          },
          [file]() -> uint64_t {
            LARGE_INTEGER now;
            return GetFileSizeEx(file, &now) != 0 ? static_cast<uint64_t>(now.QuadPart) : 0;
          });
    }
    CloseHandle(file);
    return status;
  } catch (const std::bad_alloc&) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    out->SetSize(0);
    return Answer(ReadStatus::kRefused, why, "out of memory");
  }
}

#else

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "cannot be opened: no such file";
    case EACCES:
    case EPERM:
      return "cannot be opened: access denied";
    case EMFILE:  // the process's descriptors, or the system's, are all in use
    case ENFILE:
      return "cannot be opened: too many open files";
    default:
      return "cannot be opened: error " + std::to_string(error);
  }
}

}  // namespace

bool StampFile(const std::string& path, FileStamp* out, std::string* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {  // stat opens nothing: a FIFO cannot block it
    if (why != nullptr) *why = OpenFailure(errno);
    return false;
  }
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  out->kind = KindOf(st.st_mode);
  AdjustStamp(out);
  return true;
}

ReadStatus ReadBytes(const std::string& path, ByteBuffer* out, const ReadOptions& options,
                     std::string* why) {
  int fd = -1;
  try {
    ToldOfRead(path);
    // Only a regular file is opened: opening a FIFO without a writer would wait for one, and
    // opening a device may act on it. The check is made again on what was opened, without
    // blocking, in case the name changed meanwhile.
    struct stat st;
    int stat_failed, fstat_failed = 0, error = 0;
    {
      CallTimer timer;
      stat_failed = stat(path.c_str(), &st);
      if (stat_failed == 0 && S_ISREG(st.st_mode)) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) fstat_failed = fstat(fd, &st);
      }
      error = errno;
    }
    if (stat_failed != 0) return Answer(ReadStatus::kUnavailable, why, OpenFailure(error));
    if (fd < 0 && !S_ISREG(st.st_mode)) {
      return Answer(ReadStatus::kRefused, why, NotRegularReason(KindOf(st.st_mode)));
    }
    if (fd < 0) return Answer(ReadStatus::kUnavailable, why, OpenFailure(error));
    ReadStatus status;
    if (fstat_failed != 0) {
      status = Answer(ReadStatus::kUnavailable, why, "cannot be read");
    } else if (!S_ISREG(st.st_mode)) {
      status = Answer(ReadStatus::kRefused, why, NotRegularReason(KindOf(st.st_mode)));
    } else {
      // O_NONBLOCK means nothing to a regular file's reads: they are plain reads.
      status = ReadToEnd(
          static_cast<uint64_t>(st.st_size), options, out, why,
          [fd](char* into, size_t n) -> long long {
            for (;;) {
              ssize_t got = read(fd, into, n);
              if (got >= 0 || errno != EINTR) return got;
            }
          },
          [fd]() -> uint64_t {
            struct stat now;
            return fstat(fd, &now) == 0 ? static_cast<uint64_t>(now.st_size) : 0;
          });
    }
    {
      CallTimer timer;
      close(fd);
    }
    return status;
  } catch (const std::bad_alloc&) {
    if (fd >= 0) close(fd);
    out->SetSize(0);
    return Answer(ReadStatus::kRefused, why, "out of memory");
  }
}

#endif

bool ReadWholeFile(const std::string& path, ByteBuffer* out,
                   const std::function<void(const char*, size_t)>& on_bytes) {
  ReadOptions options;
  options.on_bytes = on_bytes;
  return ReadBytes(path, out, options, nullptr) == ReadStatus::kOk;
}

ByteBuffer ByteBuffer::Copy(std::string_view bytes) {
  ByteBuffer out;
  out.Reserve(bytes.size());
  if (!bytes.empty()) memcpy(out.data(), bytes.data(), bytes.size());
  out.SetSize(bytes.size());
  return out;
}

void ByteBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_ && bytes_) return;
  std::unique_ptr<char[]> grown(new char[capacity == 0 ? 1 : capacity]);
  if (size_ > 0) memcpy(grown.get(), bytes_.get(), size_);
  bytes_ = std::move(grown);
  capacity_ = capacity;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  ByteBuffer bytes;
  if (!ReadWholeFile(path, &bytes)) return false;
  out->assign(bytes.data(), bytes.size());
  return true;
}

int64_t ReadCallNs() { return t_read_call_ns; }

int64_t WallClockNs() {
  const FileHooks* hooks = g_hooks.load(std::memory_order_acquire);
  if (hooks != nullptr && hooks->now_ns) return hooks->now_ns();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetFileHooksForTesting(const FileHooks* hooks) {
  g_hooks.store(hooks, std::memory_order_release);
}

}  // namespace vantor::analyzer
