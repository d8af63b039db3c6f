#include "platform/host/record/journal.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zlib.h>

#include "external/osal.h"
#include "platform/osal/host_os.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantor::journal {

namespace {

namespace fs = std::filesystem;

constexpr char kMarkerFirstLine[] = "vantor recording";

// Every frame starts with these bytes, so that a reader that lands anywhere else says so.
constexpr char kMagic[4] = {'V', 'J', 'N', 'L'};
constexpr size_t kFrameHeader = 16;  // magic, payload length, raw length, checksum
// No payload, no entry before compression and no rebuilt version is larger: a reader checks
// a length against it before it allocates anything for it.
constexpr uint32_t kMaxBytes = 256u << 20;
// deflate never shrinks data by more than about 1032 to 1: a raw length beyond that for its
// payload is a lie, whatever the checksum says.
constexpr uint64_t kMaxRatio = 1040;

// The bytes of an entry besides those of its strings: kind, time, the strings' lengths and
// the integers.
constexpr uint64_t kFixedBytes = 1 + 8 + 5 * 4 + 4 * 4 + 8;

// How a version's bytes slot starts.
constexpr uint8_t kSameAsPrevious = 0;
constexpr uint8_t kChanges = 1;
// A repeat: the kind byte of an entry the same as one kept before, but for its time.
constexpr uint8_t kRepeatFlag = 0x80;
// The zlib dictionary of an entry other than a version: the last bytes of those before it.
constexpr size_t kDictionaryBytes = 4096;
// The entries a repeat can name: the last ones, so many and so large at most.
constexpr size_t kRecentEntries = 8192;
constexpr size_t kRecentBytes = 16u << 20;
// No entry larger is repeated: a repeat's frame of some 30 bytes then never stands for more
// than deflate itself could (kMaxRatio), and a hostile journal cannot make a reader rebuild
// gigabytes from kilobytes.
constexpr size_t kRepeatMaxBytes = 16u << 10;
// The pieces of a kChanges version.
constexpr uint8_t kCopy = 1;
constexpr uint8_t kLiteral = 2;

void PutU32(std::string* out, uint32_t v) {
  char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out->append(b, 4);
}

void PutU64(std::string* out, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out->append(b, 8);
}

void PutString(std::string* out, std::string_view s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out->append(s.data(), s.size());
}

uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Crc(uint32_t crc, const void* data, size_t size) {
  // zlib takes lengths as uInt; the bytes here never reach 4 GiB, but a loop costs nothing.
  const Bytef* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, p, n));
    p += n;
    size -= n;
  }
  return crc;
}

// The frame's checksum covers both lengths and the payload: a flipped bit in a length is then
// a mismatch at its entry, not a misread of the next one.
uint32_t FrameCrc(const unsigned char* lengths, const void* payload, size_t size) {
  const uint32_t crc = Crc(static_cast<uint32_t>(crc32(0, Z_NULL, 0)), lengths, 8);
  return Crc(crc, payload, size);
}

// Where each chunk of content starts; a chunk ends with its '\n' (the last one may not).
std::vector<uint32_t> ChunkStarts(std::string_view content) {
  std::vector<uint32_t> starts;
  size_t at = 0;
  while (at < content.size()) {
    starts.push_back(static_cast<uint32_t>(at));
    const size_t nl = content.find('\n', at);
    at = nl == std::string_view::npos ? content.size() : nl + 1;
  }
  return starts;
}

// The bytes of chunks [first, first + count) of content.
std::string_view Chunks(std::string_view content, const std::vector<uint32_t>& starts, size_t first,
                        size_t count) {
  const size_t begin = starts[first];
  const size_t end = first + count < starts.size() ? starts[first + count] : content.size();
  return content.substr(begin, end - begin);
}

// The last versions the writer diffs against and the reader rebuilds from, of every file a
// journal names together, are bounded whatever it names: a journal of kilobytes could
// otherwise make a reader keep a version of 256 MiB for each of a thousand keys. The writer
// refuses a version past these, so that it never writes what its reader refuses.
constexpr size_t kMaxKeptFiles = 64;
constexpr uint64_t kMaxKeptBytes = kMaxBytes;
constexpr uint64_t kMaxKeptChunks = 4u << 20;  // their chunks' starts: 4 bytes each

uint64_t ChunkCount(std::string_view content) {
  const uint64_t ends = static_cast<uint64_t>(std::count(content.begin(), content.end(), '\n'));
  return ends + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

struct KeptSize {
  uint64_t bytes = 0;
  uint64_t chunks = 0;
};

// What is kept of the files' last versions, all files together.
class KeptVersions {
 public:
  // Why a version of key of size now, whose last version was old (null: none), would take
  // what is kept past the limits; "" when it would not.
  std::string Over(const std::string& key, const KeptSize* old, KeptSize now) const {
    if (old == nullptr && files_ >= kMaxKeptFiles) {
      return "a version of a file more (" + key + ") than the " + std::to_string(kMaxKeptFiles) +
             " whose last versions a journal keeps";
    }
    const KeptSize left = Less(old);
    if (left.bytes + now.bytes > kMaxKeptBytes) {
      return "with this version of " + key + " the files' last versions would hold " +
             std::to_string(left.bytes + now.bytes) + " bytes, over the " +
             std::to_string(kMaxKeptBytes) + " a journal keeps";
    }
    if (left.chunks + now.chunks > kMaxKeptChunks) {
      return "with this version of " + key + " the files' last versions would hold " +
             std::to_string(left.chunks + now.chunks) + " lines, over the " +
             std::to_string(kMaxKeptChunks) + " a journal keeps";
    }
    return "";
  }
  void Replace(const KeptSize* old, KeptSize now) {
    if (old == nullptr) ++files_;
    total_ = Less(old);
    total_.bytes += now.bytes;
    total_.chunks += now.chunks;
  }

 private:
  KeptSize Less(const KeptSize* old) const {
    if (old == nullptr) return total_;
    return {total_.bytes - old->bytes, total_.chunks - old->chunks};
  }
  size_t files_ = 0;
  KeptSize total_;
};

// A file's last version as the writer diffs against it: its chunks and where each chunk's
// bytes first occur.
struct LastVersion {
  std::string content;
  std::vector<uint32_t> starts;
  std::unordered_map<std::string_view, uint32_t> first_of;

  KeptSize size() const { return {content.size(), starts.size()}; }

  void Take(const std::string& bytes) {
    first_of.clear();
    content = bytes;
    starts = ChunkStarts(content);
    first_of.reserve(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
      first_of.emplace(Chunks(content, starts, i, 1), static_cast<uint32_t>(i));
    }
  }
};

// The bytes slot of a version: what changed since last (nullptr for a file's first version).
std::string EncodeVersion(const LastVersion* last, const std::string& bytes) {
  std::string out;
  if (last != nullptr && last->content == bytes) {
    out.push_back(static_cast<char>(kSameAsPrevious));
    return out;
  }
  out.push_back(static_cast<char>(kChanges));
  PutU32(&out, static_cast<uint32_t>(bytes.size()));
  PutU32(&out, Crc(static_cast<uint32_t>(crc32(0, Z_NULL, 0)), bytes.data(), bytes.size()));
  const size_t count_at = out.size();
  PutU32(&out, 0);
  uint32_t pieces = 0;

  std::string literal;
  size_t copy_first = 0, copy_count = 0;
  auto end_copy = [&] {
    if (copy_count == 0) return;
    out.push_back(static_cast<char>(kCopy));
    PutU32(&out, static_cast<uint32_t>(copy_first));
    PutU32(&out, static_cast<uint32_t>(copy_count));
    ++pieces;
    copy_count = 0;
  };
  auto end_literal = [&] {
    if (literal.empty()) return;
    out.push_back(static_cast<char>(kLiteral));
    PutString(&out, literal);
    ++pieces;
    literal.clear();
  };

  const std::string_view content(bytes);
  const std::vector<uint32_t> starts = ChunkStarts(content);
  for (size_t i = 0; i < starts.size(); ++i) {
    const std::string_view chunk = Chunks(content, starts, i, 1);
    if (last != nullptr && copy_count > 0) {
      const size_t next = copy_first + copy_count;
      if (next < last->starts.size() && Chunks(last->content, last->starts, next, 1) == chunk) {
        ++copy_count;
        continue;
      }
    }
    if (last != nullptr) {
      const auto found = last->first_of.find(chunk);
      if (found != last->first_of.end()) {
        end_copy();
        end_literal();
        copy_first = found->second;
        copy_count = 1;
        continue;
      }
    }
    end_copy();
    literal.append(chunk.data(), chunk.size());
  }
  end_copy();
  end_literal();
  for (int i = 0; i < 4; ++i) out[count_at + i] = static_cast<char>((pieces >> (8 * i)) & 0xFF);
  return out;
}

// The entry's bytes before compression; version_slot replaces bytes for a version.
std::string Serialise(const Entry& e, const std::string* version_slot) {
  std::string out;
  const std::string& bytes = version_slot != nullptr ? *version_slot : e.bytes;
  out.reserve(kFixedBytes + e.file.size() + e.name.size() + bytes.size() + e.text.size() +
              e.code.size());
  out.push_back(static_cast<char>(e.kind));
  PutU64(&out, static_cast<uint64_t>(e.time_ns));
  PutString(&out, e.file);
  PutString(&out, e.name);
  PutString(&out, bytes);
  PutString(&out, e.text);
  PutString(&out, e.code);
  PutU32(&out, static_cast<uint32_t>(e.channel));
  PutU32(&out, static_cast<uint32_t>(e.function));
  PutU32(&out, static_cast<uint32_t>(e.level));
  PutU32(&out, static_cast<uint32_t>(e.category));
  PutU64(&out, static_cast<uint64_t>(e.number));
  return out;
}

uint64_t RawSize(const Entry& e) {
  return kFixedBytes + e.file.size() + e.name.size() + e.bytes.size() + e.text.size() +
         e.code.size();
}

bool TooLarge(const Entry& e) {
  const uint64_t limit = kMaxBytes;
  return e.file.size() > limit || e.name.size() > limit || e.bytes.size() > limit ||
         e.text.size() > limit || e.code.size() > limit;
}

// Writes the header of a frame whose payload follows it.
void SealFrame(size_t raw_size, std::string* frame) {
  unsigned char* base = reinterpret_cast<unsigned char*>(&(*frame)[0]);
  const size_t size = frame->size() - kFrameHeader;
  std::string header(kMagic, 4);
  PutU32(&header, static_cast<uint32_t>(size));
  PutU32(&header, static_cast<uint32_t>(raw_size));
  const uint32_t crc = FrameCrc(reinterpret_cast<const unsigned char*>(header.data()) + 4,
                                base + kFrameHeader, size);
  PutU32(&header, crc);
  memcpy(base, header.data(), kFrameHeader);
}

// The whole frame of a serialised entry, without a dictionary, or false with *error.
bool MakeFrame(const std::string& raw, std::string* frame, std::string* error) {
  if (raw.size() > kMaxBytes) {
    *error = "an entry of " + std::to_string(raw.size()) + " bytes is over the journal's limit";
    return false;
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  frame->assign(kFrameHeader + size, '\0');
  unsigned char* base = reinterpret_cast<unsigned char*>(&(*frame)[0]);
  if (compress2(base + kFrameHeader, &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK ||
      size > kMaxBytes) {
    *error = "an entry of " + std::to_string(raw.size()) + " bytes does not compress";
    return false;
  }
  frame->resize(kFrameHeader + size);
  SealFrame(raw.size(), frame);
  return true;
}

// What the entries other than versions leave for the next one, kept alike by the writer and
// the reader: the last bytes of their payloads as framed (the next payload's zlib
// dictionary), and the last entries whole (what a repeat names).
class History {
 public:
  const std::string& dictionary() const { return dictionary_; }
  // The entry of back entries ago (1: the last), null when it is not kept.
  const std::string* Back(uint32_t back) const {
    if (back == 0 || back > recent_.size()) return nullptr;
    return &recent_[recent_.size() - back];
  }
  uint64_t added() const { return added_; }
  // After an entry: framed is its payload as framed (itself, or its repeat), whole the entry.
  // Returns the number of entries dropped from the front.
  size_t Add(std::string_view framed, std::string_view whole) {
    dictionary_.append(framed.data(), framed.size());
    if (dictionary_.size() > kDictionaryBytes) {
      dictionary_.erase(0, dictionary_.size() - kDictionaryBytes);
    }
    recent_bytes_ += whole.size();
    recent_.emplace_back(whole);
    ++added_;
    size_t dropped = 0;
    while (recent_bytes_ > kRecentBytes || recent_.size() > kRecentEntries) {
      recent_bytes_ -= recent_.front().size();
      recent_.pop_front();
      ++dropped;
    }
    return dropped;
  }

 private:
  std::string dictionary_;
  std::deque<std::string> recent_;
  size_t recent_bytes_ = 0;
  uint64_t added_ = 0;
};

// An entry's content but its time (bytes 1 to 8): what a repeat must match.
bool SameButTime(std::string_view a, std::string_view b) {
  return a.size() == b.size() && a.size() >= 9 && a[0] == b[0] && a.substr(9) == b.substr(9);
}
size_t HashButTime(std::string_view raw) {
  return std::hash<std::string_view>()(raw.substr(9)) ^ static_cast<unsigned char>(raw[0]);
}

// The raw form of a repeat: its kind with kRepeatFlag, its time, how many entries back.
std::string RepeatOf(std::string_view raw, uint32_t back) {
  std::string out(1, static_cast<char>(static_cast<uint8_t>(raw[0]) | kRepeatFlag));
  out.append(raw.data() + 1, 8);
  PutU32(&out, back);
  return out;
}

// A payload compressed with zlib against a dictionary (none when it is empty).
class DictionaryCompressor {
 public:
  DictionaryCompressor() { ok_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~DictionaryCompressor() {
    if (ok_) deflateEnd(&z_);
  }
  DictionaryCompressor(const DictionaryCompressor&) = delete;
  DictionaryCompressor& operator=(const DictionaryCompressor&) = delete;

  // The frame of raw, compressed against dictionary, or false with *error.
  bool Frame(const std::string& raw, const std::string& dictionary, std::string* frame,
             std::string* error) {
    if (raw.size() > kMaxBytes) {
      *error = "an entry of " + std::to_string(raw.size()) + " bytes is over the journal's limit";
      return false;
    }
    if (!ok_ || deflateReset(&z_) != Z_OK ||
        (!dictionary.empty() &&
         deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary.data()),
                              static_cast<uInt>(dictionary.size())) != Z_OK)) {
      *error = "the compressor cannot start";
      return false;
    }
    const uLong bound = deflateBound(&z_, static_cast<uLong>(raw.size()));
    frame->assign(kFrameHeader + bound, '\0');
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z_.avail_in = static_cast<uInt>(raw.size());
    z_.next_out = reinterpret_cast<Bytef*>(&(*frame)[kFrameHeader]);
    z_.avail_out = static_cast<uInt>(bound);
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END || z_.total_out > kMaxBytes) {
      *error = "an entry of " + std::to_string(raw.size()) + " bytes does not compress";
      return false;
    }
    const size_t size = z_.total_out;
    frame->resize(kFrameHeader + size);
    SealFrame(raw.size(), frame);
    return true;
  }

 private:
  z_stream z_ = {};
  bool ok_ = false;
};

std::string SystemError() {
#if defined(_WIN32)
  return std::system_category().message(static_cast<int>(GetLastError()));
#else
  return std::generic_category().message(errno);
#endif
}

// A file opened for writing at its end, flushed to the disk on demand.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile() { Close(); }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Makes the file, which must not exist yet.
  bool Create(const std::string& path, std::string* error) {
#if defined(_WIN32)
    handle_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
#else
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
#endif
      *error = "cannot make " + path + ": " + SystemError();
      return false;
    }
    return true;
  }
  bool is_open() const {
#if defined(_WIN32)
    return handle_ != INVALID_HANDLE_VALUE;
#else
    return fd_ >= 0;
#endif
  }
  // All of data, with as few calls as the system allows (one for a frame, as a rule).
  bool Write(const char* data, size_t size, std::string* error) {
    while (size > 0) {
#if defined(_WIN32)
      DWORD done = 0;
      const DWORD n = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
      if (!WriteFile(handle_, data, n, &done, nullptr) || done == 0) {
#else
      const ssize_t done = ::write(fd_, data, size);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
#endif
        *error = SystemError();
        return false;
      }
      data += done;
      size -= static_cast<size_t>(done);
    }
    return true;
  }
  // Cuts the file back to size bytes.
  bool Truncate(uint64_t size, std::string* error) {
#if defined(_WIN32)
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) && SetEndOfFile(handle_);
#else
    const bool ok = ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
#endif
    if (!ok) *error = SystemError();
    return ok;
  }
  bool Sync(std::string* error) {
#if defined(_WIN32)
    const bool ok = FlushFileBuffers(handle_) != 0;
#elif defined(__linux__)
    const bool ok = ::fdatasync(fd_) == 0;
#else
  const bool ok = ::fsync(fd_) == 0;
#endif
    if (!ok) *error = SystemError();
    return ok;
  }
  void Close() {
#if defined(_WIN32)
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
#if defined(_WIN32)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// The folder's own entry for the files just made, on disk too (a no-op where folders cannot
// be synced).
void SyncFolder(const std::string& dir) {
#if !defined(_WIN32)
  const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#else
  (void)dir;
#endif
}

std::string Join(const std::string& dir, const char* name) {
  return (fs::path(dir) / name).string();
}

}  // namespace

// --- Writer -------------------------------------------------------------------------------

struct Writer::State {
  std::string path;  // of the journal
  OutFile file;

  // Held from a version's diff to its write, so that versions of a file reach the journal in
  // the order they were diffed. Taken before file_mutex.
  std::mutex version_mutex;
  std::map<std::string, LastVersion> last;
  KeptVersions kept_versions;

  // Held from an entry's compression to its write for the others (not versions): each is
  // compressed against those before it, in the journal's order. Taken before file_mutex.
  std::mutex history_mutex;
  History history;
  DictionaryCompressor compressor;
  std::unordered_map<size_t, uint64_t> kept;  // HashButTime -> the entry's number in history

  std::mutex file_mutex;  // the writes, and the fields below
  bool closed = false;
  bool failed = false;
  std::string failure;  // why, until an Append has said so
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> raw{0};

  std::mutex sync_mutex;  // the syncs, and closing the file
  uint64_t synced = 0;

  std::mutex flusher_mutex;
  std::condition_variable flusher_wake;
  bool stop = false;
  std::thread flusher;

  // The frame's bytes to the journal; false with *error (once) when it cannot.
  bool Write(const std::string& frame, uint64_t raw_size, std::string* error) {
    std::lock_guard<std::mutex> lock(file_mutex);
    if (closed) return Fail(error, "the recording is closed");
    if (failed) return Fail(error, "");
    std::string why;
    if (!file.Write(frame.data(), frame.size(), &why)) {
      failed = true;
      // A write the disk cut short leaves part of a frame: the journal goes back to its last
      // whole frame, and ends as a writer killed between two entries leaves it.
      std::string cut;
      const std::string left =
          file.Truncate(written.load(), &cut) ? "" : " (its last frame stays cut: " + cut + ")";
      return Fail(error, "cannot write to " + path + ": " + why + left + "; the recording stops");
    }
    written += frame.size();
    raw += raw_size;
    return true;
  }
  static bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  }
  // A failure outside Append (a sync): the next Append says so, and the recording stops.
  void Stop(const std::string& why) {
    std::lock_guard<std::mutex> lock(file_mutex);
    if (failed) return;
    failed = true;
    failure = why;
  }

  void Sync() {
    const uint64_t upto = written.load();
    std::lock_guard<std::mutex> lock(sync_mutex);
    if (!file.is_open() || synced >= upto) return;
    std::string why;
    if (!file.Sync(&why)) {
      Stop("cannot flush " + path + " to the disk: " + why + "; the recording stops");
      return;
    }
    synced = upto;
  }

  void RunFlusher() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(flusher_mutex);
    while (!stop) {
      const Clock::time_point due = Clock::now() + std::chrono::seconds(1);
      flusher_wake.wait_until(lock, due, [&] { return stop; });
      if (stop) break;
      lock.unlock();
      Sync();
      lock.lock();
    }
  }
};

Writer::Writer() = default;
Writer::~Writer() { Close(); }

bool Writer::Open(const std::string& dir, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (state_ != nullptr) {
    std::lock_guard<std::mutex> lock(state_->file_mutex);
    if (!state_->closed) {
      *error = "the recording is open already";
      return false;
    }
  }
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) {
      *error = dir + " is " + OsFileKind(dir.c_str()) + ", not a folder";
      return false;
    }
    if (fs::exists(Join(dir, kMarkerFile), ec) || fs::exists(Join(dir, kJournalFile), ec)) {
      *error = dir + " holds a recording already";
      return false;
    }
    if (!fs::is_empty(dir, ec) || ec) {
      *error = dir + " is not empty; a recording goes into a new or empty folder";
      return false;
    }
  } else if (!fs::create_directories(dir, ec) && ec) {
    *error = "cannot make the folder " + dir + ": " + ec.message();
    return false;
  }

  // The marker first: a folder with a journal always says what the journal is.
  const std::string marker_path = Join(dir, kMarkerFile);
  {
    OutFile marker;
    const std::string text =
        std::string(kMarkerFirstLine) + "\nformat " + std::to_string(kFormatVersion) + "\n";
    std::string why;
    if (!marker.Create(marker_path, error)) return false;
    if (!marker.Write(text.data(), text.size(), &why) || !marker.Sync(&why)) {
      *error = "cannot write " + marker_path + ": " + why;
      return false;
    }
  }
  auto state = std::make_unique<State>();
  state->path = Join(dir, kJournalFile);
  if (!state->file.Create(state->path, error)) return false;
  SyncFolder(dir);
  state_ = std::move(state);
  State* s = state_.get();
  s->flusher = std::thread([s] { s->RunFlusher(); });
  return true;
}

bool Writer::Append(const Entry& entry, std::string* error) {
  State* s = state_.get();
  if (s == nullptr) return State::Fail(error, "the recording is not open");
  {
    std::lock_guard<std::mutex> lock(s->file_mutex);
    if (s->failed && !s->failure.empty()) {
      s->Fail(error, s->failure);
      s->failure.clear();
      return false;
    }
  }
  auto refuse = [&](const std::string& why) {
    {
      std::lock_guard<std::mutex> lock(s->file_mutex);
      if (s->closed) return s->Fail(error, "the recording is closed");
      if (s->failed) return s->Fail(error, "");
      s->failed = true;
    }
    return s->Fail(error, why + "; the recording stops");
  };
  if (TooLarge(entry)) return refuse("an entry with a field over 256 MiB cannot be recorded");

  std::string frame, why;
  try {
    if (entry.kind != EntryKind::kVersion) {
      std::string raw = Serialise(entry, nullptr);
      std::lock_guard<std::mutex> lock(s->history_mutex);
      // An entry the same as one kept, but for its time, is written as a repeat of it.
      const size_t hash = HashButTime(raw);
      std::string repeat;
      const auto seen = s->kept.find(hash);
      if (seen != s->kept.end() && raw.size() <= kRepeatMaxBytes) {
        const uint64_t back = s->history.added() - seen->second + 1;
        const std::string* before = s->history.Back(static_cast<uint32_t>(back));
        if (back <= kRecentEntries && before != nullptr && SameButTime(*before, raw)) {
          repeat = RepeatOf(raw, static_cast<uint32_t>(back));
        }
      }
      const std::string& framed = repeat.empty() ? raw : repeat;
      if (!s->compressor.Frame(framed, s->history.dictionary(), &frame, &why)) {
        return refuse(why);
      }
      if (!s->Write(frame, RawSize(entry), error)) return false;
      s->kept[hash] = s->history.added() + 1;
      s->history.Add(framed, raw);
      // Names of entries no longer kept go (a later look-up would find them gone anyway).
      if (s->kept.size() > 4 * kRecentEntries) {
        const uint64_t oldest =
            s->history.added() - std::min<uint64_t>(s->history.added(), kRecentEntries);
        for (auto it = s->kept.begin(); it != s->kept.end();) {
          it = it->second <= oldest ? s->kept.erase(it) : std::next(it);
        }
      }
      return true;
    }
    std::lock_guard<std::mutex> lock(s->version_mutex);
    const auto found = s->last.find(entry.file);
    const LastVersion* prev = found == s->last.end() ? nullptr : &found->second;
    const KeptSize old = prev == nullptr ? KeptSize() : prev->size();
    const KeptSize now{entry.bytes.size(), ChunkCount(entry.bytes)};
    const std::string over = s->kept_versions.Over(entry.file, prev ? &old : nullptr, now);
    if (!over.empty()) return refuse(over);
    const std::string slot = EncodeVersion(prev, entry.bytes);
    if (!MakeFrame(Serialise(entry, &slot), &frame, &why)) return refuse(why);
    if (!s->Write(frame, RawSize(entry), error)) return false;
    s->kept_versions.Replace(prev ? &old : nullptr, now);
    if (found == s->last.end()) {
      s->last[entry.file].Take(entry.bytes);
    } else if (static_cast<uint8_t>(slot[0]) != kSameAsPrevious) {
      found->second.Take(entry.bytes);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return refuse("no memory for an entry of " + std::to_string(RawSize(entry)) + " bytes");
  }
}

void Writer::Flush() {
  if (state_ != nullptr) state_->Sync();
}

void Writer::Close() {
  State* s = state_.get();
  if (s == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s->file_mutex);
    if (s->closed) return;
    s->closed = true;
  }
  {
    std::lock_guard<std::mutex> lock(s->flusher_mutex);
    s->stop = true;
  }
  s->flusher_wake.notify_all();
  if (s->flusher.joinable()) s->flusher.join();
  s->Sync();
  std::lock_guard<std::mutex> lock(s->sync_mutex);
  s->file.Close();
}

uint64_t Writer::written_bytes() const { return state_ == nullptr ? 0 : state_->written.load(); }
uint64_t Writer::raw_bytes() const { return state_ == nullptr ? 0 : state_->raw.load(); }

// --- Reader -------------------------------------------------------------------------------

namespace {

// Reads an entry's serialised bytes, never past their end.
class Cursor {
 public:
  Cursor(const unsigned char* p, size_t size) : p_(p), end_(p + size) {}
  bool U8(uint8_t* v) {
    if (end_ - p_ < 1) return false;
    *v = *p_++;
    return true;
  }
  bool U32(uint32_t* v) {
    if (end_ - p_ < 4) return false;
    *v = GetU32(p_);
    p_ += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    uint32_t lo = 0, hi = 0;
    if (!U32(&lo) || !U32(&hi)) return false;
    *v = static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32);
    return true;
  }
  bool I32(int32_t* v) {
    uint32_t u = 0;
    if (!U32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool View(std::string_view* v) {
    uint32_t n = 0;
    if (!U32(&n) || static_cast<size_t>(end_ - p_) < n) return false;
    *v = std::string_view(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return true;
  }
  bool String(std::string* v) {
    std::string_view view;
    if (!View(&view)) return false;
    v->assign(view.data(), view.size());
    return true;
  }
  bool at_end() const { return p_ == end_; }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
};

// A file's last version as the reader rebuilt it.
struct Rebuilt {
  std::string content;
  std::vector<uint32_t> starts;

  KeptSize size() const { return {content.size(), starts.size()}; }
};

}  // namespace

struct Reader::State {
  std::string path;
  FILE* file = nullptr;
  uint64_t size = 0;     // of the journal when it was opened: the reader stops there
  uint64_t offset = 0;   // of the next frame
  uint64_t entries = 0;  // read so far
  bool done = false;
  Problem problem;
  bool has_problem = false;
  std::map<std::string, Rebuilt> last;
  KeptVersions kept_versions;
  bool over_kept = false;  // the last problem is what is kept, not what the entry holds
  History history;         // of the entries other than versions, as the writer kept it
  std::string payload, raw;
  z_stream z = {};
  bool z_ready = false;

  ~State() {
    if (file != nullptr) fclose(file);
    if (z_ready) inflateEnd(&z);
  }

  // The payload into raw, of raw_length bytes: a zlib stream, compressed against the
  // history's dictionary when its header says so; false when it is not, or not of that length.
  bool Inflate(uint32_t raw_length) {
    if (!z_ready) {
      if (inflateInit(&z) != Z_OK) return false;
      z_ready = true;
    } else if (inflateReset(&z) != Z_OK) {
      return false;
    }
    raw.resize(static_cast<size_t>(raw_length) + 1);  // room for one byte too many
    z.next_in = reinterpret_cast<Bytef*>(payload.empty() ? nullptr : &payload[0]);
    z.avail_in = static_cast<uInt>(payload.size());
    z.next_out = reinterpret_cast<Bytef*>(&raw[0]);
    z.avail_out = static_cast<uInt>(raw.size());
    int rc = inflate(&z, Z_FINISH);
    if (rc == Z_NEED_DICT) {
      const std::string& d = history.dictionary();
      if (d.empty() || inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(d.data()),
                                            static_cast<uInt>(d.size())) != Z_OK) {
        return false;
      }
      rc = inflate(&z, Z_FINISH);
    }
    if (rc != Z_STREAM_END || z.total_out != raw_length) return false;
    raw.resize(raw_length);
    return true;
  }

  bool Stop(const std::string& why) {
    problem.entry = entries + 1;
    problem.offset = offset;
    problem.why = why;
    has_problem = true;
    done = true;
    return false;
  }

  // Why a version of key of size now would take the kept versions past their limits ("" when
  // it would not); said as it is, not as an entry that does not parse.
  std::string OverKept(const std::string& key, KeptSize now) {
    const auto found = last.find(key);
    const KeptSize old = found == last.end() ? KeptSize() : found->second.size();
    std::string over = kept_versions.Over(key, found == last.end() ? nullptr : &old, now);
    over_kept = !over.empty();
    return over;
  }

  // The version's whole content from its bytes slot, into *out; "" or why it cannot.
  std::string Rebuild(const std::string& file_key, std::string_view slot, std::string* out) {
    Cursor c(reinterpret_cast<const unsigned char*>(slot.data()), slot.size());
    uint8_t form = 0;
    if (!c.U8(&form)) return "the version's changes are empty";
    const auto found = last.find(file_key);
    const Rebuilt* prev = found == last.end() ? nullptr : &found->second;
    if (form == kSameAsPrevious) {
      if (prev == nullptr) return "the version repeats a version of " + file_key + " never seen";
      if (!c.at_end()) return "bytes follow a repeated version";
      *out = prev->content;
      return "";
    }
    if (form != kChanges)
      return "the version's changes are of unknown form " + std::to_string(form);
    uint32_t length = 0, crc = 0, pieces = 0;
    if (!c.U32(&length) || !c.U32(&crc) || !c.U32(&pieces)) return "the version's changes are cut";
    if (length > kMaxBytes) return "the version's length is over the limit";
    // Nothing is allocated for a version that would be refused once rebuilt.
    const std::string over = OverKept(file_key, KeptSize{length, 0});
    if (!over.empty()) return over;
    out->clear();
    out->reserve(length);
    for (uint32_t i = 0; i < pieces; ++i) {
      uint8_t kind = 0;
      if (!c.U8(&kind)) return "the version's changes are cut";
      std::string_view add;
      if (kind == kCopy) {
        uint32_t first = 0, count = 0;
        if (!c.U32(&first) || !c.U32(&count)) return "the version's changes are cut";
        if (prev == nullptr)
          return "the version copies from a version of " + file_key + " never seen";
        if (count == 0 || static_cast<uint64_t>(first) + count > prev->starts.size()) {
          return "the version copies chunks the previous version does not hold";
        }
        add = Chunks(prev->content, prev->starts, first, count);
      } else if (kind == kLiteral) {
        if (!c.View(&add)) return "the version's changes are cut";
      } else {
        return "the version's changes hold a piece of unknown kind " + std::to_string(kind);
      }
      if (add.size() > length - out->size()) return "the version grows past its length";
      out->append(add.data(), add.size());
    }
    if (!c.at_end()) return "bytes follow the version's changes";
    if (out->size() != length) return "the version is shorter than its length";
    if (Crc(static_cast<uint32_t>(crc32(0, Z_NULL, 0)), out->data(), out->size()) != crc) {
      return "the rebuilt version's checksum does not match";
    }
    return "";
  }

  // The entry from its serialised bytes; "" or why it cannot.
  std::string Parse(Entry* out) {
    Cursor c(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    uint8_t kind = 0;
    uint64_t time = 0, number = 0;
    std::string_view bytes;
    if (!c.U8(&kind)) return "the entry is empty";
    if (kind < static_cast<uint8_t>(EntryKind::kStart) ||
        kind > static_cast<uint8_t>(EntryKind::kCall)) {
      return "the entry is of unknown kind " + std::to_string(kind);
    }
    Entry e;
    e.kind = static_cast<EntryKind>(kind);
    if (!c.U64(&time) || !c.String(&e.file) || !c.String(&e.name) || !c.View(&bytes) ||
        !c.String(&e.text) || !c.String(&e.code) || !c.I32(&e.channel) || !c.I32(&e.function) ||
        !c.I32(&e.level) || !c.I32(&e.category) || !c.U64(&number)) {
      return "the entry ends inside a field";
    }
    if (!c.at_end()) return "bytes follow the entry's last field";
    e.time_ns = static_cast<int64_t>(time);
    e.number = static_cast<int64_t>(number);
    if (e.kind == EntryKind::kVersion) {
      const std::string why = Rebuild(e.file, bytes, &e.bytes);
      if (!why.empty()) return why;
      const KeptSize now{e.bytes.size(), ChunkCount(e.bytes)};
      const std::string over = OverKept(e.file, now);
      if (!over.empty()) return over;
      const auto found = last.find(e.file);
      const KeptSize old = found == last.end() ? KeptSize() : found->second.size();
      kept_versions.Replace(found == last.end() ? nullptr : &old, now);
      Rebuilt& r = last[e.file];
      if (r.content != e.bytes) {
        r.content = e.bytes;
        r.starts = ChunkStarts(r.content);
      }
    } else {
      e.bytes.assign(bytes.data(), bytes.size());
    }
    *out = std::move(e);
    return "";
  }

  bool Next(Entry* out) {
    if (done) return false;
    const uint64_t left = size - offset;
    if (left == 0) {
      done = true;
      return false;
    }
    unsigned char header[kFrameHeader];
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kFrameHeader));
    if (fread(header, 1, want, file) != want) return Stop("cannot read the journal");
    if (want < kFrameHeader) {
      return Stop("cut short in its frame (" + std::to_string(left) + " of the header's " +
                  std::to_string(kFrameHeader) + " bytes)");
    }
    if (memcmp(header, kMagic, 4) != 0) return Stop("no frame starts here (its mark is wrong)");
    const uint32_t length = GetU32(header + 4);
    const uint32_t raw_length = GetU32(header + 8);
    const uint32_t crc = GetU32(header + 12);
    if (length > kMaxBytes) return Stop("the frame's length is over the limit");
    if (length > left - kFrameHeader) {
      return Stop("cut short in its frame (" + std::to_string(left - kFrameHeader) + " of " +
                  std::to_string(length) + " bytes)");
    }
    payload.resize(length);
    if (length > 0 && fread(&payload[0], 1, length, file) != length) {
      return Stop("cannot read the journal");
    }
    if (FrameCrc(header + 4, payload.data(), payload.size()) != crc) {
      return Stop("checksum does not match");
    }
    if (raw_length > kMaxBytes) return Stop("the entry's length is over the limit");
    if (raw_length > static_cast<uint64_t>(length) * kMaxRatio + 64) {
      return Stop("the frame's raw length is beyond what its payload can hold");
    }
    if (!Inflate(raw_length)) return Stop("the payload does not decompress");
    // A repeat is the entry it names, with its own time.
    std::string framed;
    const bool repeat = !raw.empty() && (static_cast<uint8_t>(raw[0]) & kRepeatFlag) != 0;
    if (repeat) {
      if (raw.size() != 13) return Stop("the payload does not parse: a repeat of the wrong length");
      const uint32_t back = GetU32(reinterpret_cast<const unsigned char*>(raw.data()) + 9);
      const std::string* before = history.Back(back);
      if (before == nullptr) {
        return Stop("the payload does not parse: a repeat of an entry not kept");
      }
      if (before->size() > kRepeatMaxBytes) {
        return Stop("the payload does not parse: a repeat of an entry too large to repeat");
      }
      if (static_cast<uint8_t>((*before)[0]) != (static_cast<uint8_t>(raw[0]) & ~kRepeatFlag)) {
        return Stop("the payload does not parse: a repeat of an entry of another kind");
      }
      framed = raw;
      raw = before->substr(0, 1) + framed.substr(1, 8) + before->substr(9);
    }
    const std::string why = Parse(out);
    if (!why.empty()) return Stop(over_kept ? why : "the payload does not parse: " + why);
    if (out->kind != EntryKind::kVersion) history.Add(repeat ? framed : raw, raw);
    offset += kFrameHeader + length;
    ++entries;
    return true;
  }
};

std::string Problem::Text() const {
  return "entry " + std::to_string(entry) + " (offset " + std::to_string(offset) +
         ") cannot be read: " + why;
}

Reader::Reader() = default;
Reader::~Reader() = default;

namespace {

// What keeps dir from being a recording's folder ("" when nothing does): it is not there, it
// is something else than a folder, or the system cannot tell (a loop of links).
std::string FolderProblem(const std::string& dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (status.type() == fs::file_type::not_found) {
    return dir + " holds no recording (there is no such folder)";
  }
  if (ec) return "cannot open the recording " + dir + ": " + ec.message();
  if (status.type() != fs::file_type::directory) {
    return dir + " is " + OsFileKind(dir.c_str()) + ", not a recording's folder";
  }
  return "";
}

// A file of the folder opened for reading, or null with *error: if_missing when nothing is
// there, else what is wrong with what is there.
FILE* OpenToRead(const std::string& path, const std::string& if_missing, uint64_t* size,
                 std::string* error) {
  std::string why;
  bool missing = false;
  FILE* file = OsOpenRegularFile(path.c_str(), size, &why, &missing);
  if (file == nullptr) *error = missing ? if_missing : "cannot read " + path + ": " + why;
  return file;
}

}  // namespace

bool Reader::Open(const std::string& dir, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  *error = FolderProblem(dir);
  if (!error->empty()) return false;
  const std::string marker_path = Join(dir, kMarkerFile);
  std::string marker;
  {
    uint64_t size = 0;
    FILE* f =
        OpenToRead(marker_path, dir + " holds no recording (no " + kMarkerFile + ")", &size, error);
    if (f == nullptr) return false;
    char buf[256];
    const size_t n = fread(buf, 1, sizeof(buf), f);
    fclose(f);
    marker.assign(buf, n);
  }
  // Two lines: what the folder is, and the format of its journal (later lines are left alone;
  // a marker edited on Windows may end its lines in "\r\n").
  std::vector<std::string> lines;
  for (size_t at = 0; at < marker.size() && lines.size() < 2;) {
    size_t end = marker.find('\n', at);
    if (end == std::string::npos) end = marker.size();
    lines.push_back(marker.substr(at, end - at));
    if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
    at = end + 1;
  }
  const std::string format = "format ";
  if (lines.size() < 2 || lines[0] != kMarkerFirstLine ||
      lines[1].compare(0, format.size(), format) != 0) {
    *error = marker_path + " does not mark a vantor recording";
    return false;
  }
  const std::string version = lines[1].substr(format.size());
  if (version != "1" && version != std::to_string(kFormatVersion)) {
    *error = "the recording is of format " + version + "; this host reads formats 1 to " +
             std::to_string(kFormatVersion);
    return false;
  }

  auto state = std::make_unique<State>();
  state->path = Join(dir, kJournalFile);
  state->file = OpenToRead(state->path, dir + " holds no journal (" + kJournalFile + ")",
                           &state->size, error);
  if (state->file == nullptr) return false;
  state_ = std::move(state);
  return true;
}

bool Reader::Next(Entry* out) {
  if (state_ == nullptr) return false;
  try {
    return state_->Next(out);
  } catch (const std::bad_alloc&) {
    return state_->Stop("no memory to read it");
  }
}

const Problem* Reader::problem() const {
  return state_ != nullptr && state_->has_problem ? &state_->problem : nullptr;
}

}  // namespace vantor::journal
