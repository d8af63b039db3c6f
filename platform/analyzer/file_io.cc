#include "platform/analyzer/file_io.h"

#include <string.h>

#include <algorithm>
#include <chrono>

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
}  // namespace

#if defined(_WIN32)

namespace {
// FILETIME counts 100 ns steps since 1601.
int64_t FileTimeNs(const FILETIME& t) {
  uint64_t v = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<int64_t>(v - 116444736000000000ULL) * 100;
}

HANDLE OpenShared(const std::string& path) {
  // Writers may replace or delete the file while it is open here.
  return CreateFileA(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

bool StampFile(const std::string& path, FileStamp* out) {
  HANDLE file = OpenShared(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(file, &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  if (!ok) return false;
  out->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out->mtime_ns = FileTimeNs(info.ftLastWriteTime);
  out->device = info.dwVolumeSerialNumber;
  out->inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool ReadWholeFile(const std::string& path, ByteBuffer* out,
                   const std::function<void(const char*, size_t)>& on_bytes) {
  HANDLE file = OpenShared(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) != 0 && size.QuadPart >= 0 && size.QuadPart < (1LL << 31);
  if (ok) {
    const size_t expected = static_cast<size_t>(size.QuadPart);
    out->SetSize(0);
    out->Reserve(expected + 1);  // one more: the parser ends the last field with a NUL there
    size_t done = 0;
    while (ok && done < expected) {
      DWORD got = 0;
      const size_t piece = std::min(expected - done, kReadPiece);
      ok = ReadFile(file, out->data() + done, static_cast<DWORD>(piece), &got, nullptr) != 0;
      if (ok && got == 0) break;  // the file shrank while being read
      if (ok && on_bytes) on_bytes(out->data() + done, got);
      done += got;
    }
    out->SetSize(done);
  }
  CloseHandle(file);
  return ok;
}

#else

bool StampFile(const std::string& path, FileStamp* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool ReadWholeFile(const std::string& path, ByteBuffer* out,
                   const std::function<void(const char*, size_t)>& on_bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  if (ok) {
    // Read to the end, whatever the size said: the file may grow or shrink meanwhile.
    out->SetSize(0);
    out->Reserve(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    for (;;) {
      if (done == out->capacity()) {
        out->SetSize(done);
        out->Reserve(done * 2);
      }
      ssize_t got = read(fd, out->data() + done, std::min(out->capacity() - done, kReadPiece));
      if (got < 0) {
        ok = false;
        break;
      }
      if (got == 0) break;
      if (on_bytes) on_bytes(out->data() + done, static_cast<size_t>(got));
      done += static_cast<size_t>(got);
    }
    out->SetSize(done);
  }
  close(fd);
  return ok;
}

#endif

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

int64_t WallClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vantor::analyzer
