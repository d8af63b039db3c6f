// What the analyzers ask of the file system: a cheap identity of a file, and its bytes.
#ifndef VANTOR_PLATFORM_ANALYZER_FILE_IO_H_
#define VANTOR_PLATFORM_ANALYZER_FILE_IO_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vantor::analyzer {

// What a path names, as far as the analyzers care.
enum class FileKind { kRegular, kDirectory, kFifo, kCharDevice, kBlockDevice, kSocket, kOther };

struct FileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  uint64_t device = 0;   // with inode: which file the name stands for
  uint64_t inode = 0;
  FileKind kind = FileKind::kRegular;

  bool operator==(const FileStamp& o) const {
    return size == o.size && mtime_ns == o.mtime_ns && device == o.device && inode == o.inode &&
           kind == o.kind;
  }
};

// The bytes of a file as read: like a string's storage, but not filled with zeros before the
// read fills it (a version is tens of megabytes, read several times a second).
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = other.capacity_ = 0;
    return *this;
  }
  static ByteBuffer Copy(std::string_view bytes);

  char* data() { return bytes_.get(); }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  char& operator[](size_t i) { return bytes_[i]; }
  const char& operator[](size_t i) const { return bytes_[i]; }
  std::string_view view() const { return std::string_view(bytes_.get(), size_); }

  // Room for capacity bytes, keeping the first size() of them (the rest is not cleared).
  void Reserve(size_t capacity);
  // Keeps the first n bytes (n not above the capacity).
  void SetSize(size_t n) { size_ = n; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Stamps what is at path without opening anything but a regular file (never blocks: a FIFO
// or a device is told by its kind). False with *why when nothing can be stamped there
// (missing, no access).
bool StampFile(const std::string& path, FileStamp* out, std::string* why = nullptr);

// How long after a stamp the file may still be rewritten within the same stamp, unseen: the
// granularity the stamp itself shows (a fraction of a second on the usual file systems; a
// whole odd second, whole seconds, as on ext3, HFS+, some network file systems and writers
// that copy a coarse source's times; a whole even second may be a file system that keeps
// even seconds only, FAT), plus a margin for the file system's clock running a little behind
// ours. Taken from each stamp, never learnt once: a file whose stamps turn to whole seconds
// gets the wide window again at once. A stamp read before its time plus this window is racy.
inline int64_t RacyWindowNs(const FileStamp& stamp) {
  constexpr int64_t kSecondNs = 1000000000;
  constexpr int64_t kMarginNs = kSecondNs / 4;
  const int64_t ns = ((stamp.mtime_ns % kSecondNs) + kSecondNs) % kSecondNs;
  if (ns != 0) return kMarginNs;
  const int64_t seconds = (stamp.mtime_ns - ns) / kSecondNs;
  return (seconds % 2 != 0 ? kSecondNs : 2 * kSecondNs) + kMarginNs;
}

// "not a regular file (a FIFO)" and the like.
std::string NotRegularReason(FileKind kind);
// "too large: N bytes, at most M".
std::string TooLargeReason(uint64_t size, uint64_t most);

enum class ReadStatus {
  kOk,
  kUnavailable,  // could not be opened or read: missing, no access, an I/O error
  kRefused,      // not a regular file, too large, or no memory for it: *why says which
};

struct ReadOptions {
  // A file larger than this, before or while it is read, is refused.
  uint64_t max_bytes = UINT64_MAX;
  // Sees each piece as it arrives (pieces of at most 256 KiB, in order), so that a pass over
  // the bytes can run while they are still in cache.
  std::function<void(const char*, size_t)> on_bytes;
};

// Reads the whole file with plain reads (never mapped: a file cut short while mapped would
// kill the reader). Opens without blocking and reads only a regular file. Throws nothing:
// no memory for the bytes is a refusal ("out of memory").
ReadStatus ReadBytes(const std::string& path, ByteBuffer* out, const ReadOptions& options,
                     std::string* why);
// ReadBytes without a bound; false when it is not kOk.
bool ReadWholeFile(const std::string& path, ByteBuffer* out,
                   const std::function<void(const char*, size_t)>& on_bytes = nullptr);
bool ReadWholeFile(const std::string& path, std::string* out);

// Nanoseconds the calling thread has spent so far in ReadBytes' system calls (its reads; on
// POSIX also the stat, open and close), for the benchmarks: a pass's time beyond its read.
int64_t ReadCallNs();

// The wall clock in nanoseconds since the epoch, as file times count (or the tests' clock).
int64_t WallClockNs();

// Tests: the stamps and the time the analyzers see, and their reads. Each member left empty
// keeps the real behaviour.
struct FileHooks {
  // Changes every stamp taken (whole seconds, a time in the future...).
  std::function<void(FileStamp*)> adjust_stamp;
  // The time WallClockNs answers.
  std::function<int64_t()> now_ns;
  // Told of every read ReadBytes begins.
  std::function<void(const std::string& path)> on_read;
};
// Installs hooks for the whole process (null: none). The hooks must outlive their use and
// are not to be changed while another thread reads files.
void SetFileHooksForTesting(const FileHooks* hooks);

}  // namespace vantor::analyzer

#endif  // VANTOR_PLATFORM_ANALYZER_FILE_IO_H_
