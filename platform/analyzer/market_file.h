// One complete version of a fixed-width real-time file, parsed by its layout: immutable once
// built, shared by every reader that views it.
#ifndef VANTOR_PLATFORM_ANALYZER_MARKET_FILE_H_
#define VANTOR_PLATFORM_ANALYZER_MARKET_FILE_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/analyzer/file_io.h"
#include "platform/analyzer/layout.h"

namespace vantor::analyzer {

// Buffers of versions no reader views any more, kept for the next version's read: its pages
// are already the process's (no page faults) and often still in cache.
class BufferPool {
 public:
  void Give(ByteBuffer bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!kept_.data() || kept_.capacity() < bytes.capacity()) kept_ = std::move(bytes);
  }
  ByteBuffer Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(kept_);
  }

 private:
  std::mutex mutex_;
  ByteBuffer kept_;  // one buffer: the largest given since the last take
};

class MarketFile {
  struct Walk;  // a version's walk over its bytes as they arrive

 public:
  struct Record {
    uint32_t offset;             // first byte of the record in data_
    uint32_t units;              // first unit of its UTF-16 copies in units_
    const RecordLayout* layout;  // null for a record type the template does not know
  };

  // A cheap fingerprint of bytes, to tell one content from another of the same size, and
  // the sum of the bytes (modulo 2^32).
  struct Digest {
    uint64_t fingerprint;
    uint32_t sum;
  };
  static Digest DigestOf(const char* bytes, size_t size);

  // A version built while its bytes are read: each piece, as it arrives and while it is in
  // cache, is added to the CheckSum, its complete lines are checked by the layout (their
  // fields ended by NULs) and each record is compared with the record at its position in
  // the previous version. Finish then checks the whole (trailer, BodyLength, CheckSum, the
  // record count) before it makes the version: a file that fails is never a version.
  class Loader {
   public:
    // bytes: the buffer the read fills (it may move as it grows; the loader goes by
    // offsets). previous, when given, is the version this one follows. pool, when given,
    // gets the version's buffer back once no one holds the version.
    Loader(ByteBuffer* bytes, std::shared_ptr<const Template> tmpl, const FileLayout* layout,
           const MarketFile* previous = nullptr, std::shared_ptr<BufferPool> pool = nullptr);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // The next size bytes of the file arrived, at piece (the end of *bytes so far).
    void Take(const char* piece, size_t size);
    // After the read, *bytes holding the whole file: the version, which takes the buffer
    // over; or null with *error, the reason in plain words (the bytes stay in *bytes, as
    // far as the walk ended their fields). Throws std::bad_alloc when memory runs out.
    std::shared_ptr<const MarketFile> Finish(std::string* error);
    // After a Finish that made a version: whether it is byte for byte the previous one.
    bool same_as_previous() const { return same_as_previous_; }

   private:
    ByteBuffer* const bytes_;
    std::shared_ptr<MarketFile> file_;
    std::unique_ptr<Walk> walk_;
    bool same_as_previous_ = false;
  };

  // Parses bytes (taken over) by layout: a Loader given the whole file at once. Null with
  // *error, the reason in plain words, when the file is incomplete (no trailer line,
  // BodyLength, CheckSum or the header's record count wrong) or does not follow the layout.
  // previous, when given, is the version this one follows (SameAsPrevious). Throws
  // std::bad_alloc when memory runs out. pool, when given, gets the version's buffer back
  // once no one holds the version.
  static std::shared_ptr<const MarketFile> Parse(ByteBuffer bytes,
                                                 std::shared_ptr<const Template> tmpl,
                                                 const FileLayout* layout, std::string* error,
                                                 const MarketFile* previous = nullptr,
                                                 std::shared_ptr<BufferPool> pool = nullptr);

  size_t record_count() const { return records_.size(); }
  const Record& record(size_t i) const { return records_[i]; }
  size_t bytes() const { return data_.size(); }
  // Memory held by this version, for the benchmarks.
  size_t footprint() const;

  const char* HeaderField(const char* name) const;
  const RecordLayout& header_layout() const { return layout_->header; }
  const char* HeaderFieldAt(size_t field) const {
    return &data_[layout_->header.fields[field].offset];
  }
  const char* RecordType(size_t i) const { return &data_[records_[i].offset]; }
  // Whether record i's line is byte for byte the line at position i of the previous version
  // given to Parse (false without one).
  bool SameAsPrevious(size_t i) const { return i < same_.size() && same_[i] != 0; }
  // The first record from i on that is not the previous version's line (record_count()
  // when none is).
  size_t NextChanged(size_t i) const {
    if (i >= same_.size()) return i < records_.size() ? i : records_.size();
    const void* zero = memchr(&same_[i], 0, same_.size() - i);
    if (zero == nullptr) return std::min(same_.size(), records_.size());
    return std::min(static_cast<size_t>(static_cast<const uint8_t*>(zero) - same_.data()),
                    records_.size());
  }
  // The bytes of record i's line (its fields ended by NULs, its line end included).
  const char* RecordBytes(size_t i, size_t* length) const {
    const size_t end = i + 1 < records_.size() ? records_[i + 1].offset : trailer_at_;
    *length = end - records_[i].offset;
    return &data_[records_[i].offset];
  }
  const char* Field(size_t i, const char* name) const;
  // The field of record i by its index in the record's layout (which must exist).
  const char* FieldAt(size_t i, size_t field) const;

 private:
  MarketFile() = default;
  // The UTF-16 fields of every record, copied out on the first use of one (scans and most
  // passes never read a name).
  void CopyUnits() const;

  std::shared_ptr<const Template> template_;  // keeps the layouts alive
  const FileLayout* layout_ = nullptr;
  ByteBuffer data_;  // the file, with each separator and line end turned into a NUL
  std::vector<Record> records_;
  size_t unit_count_ = 0;  // units the UTF-16 copies take
  // Set once the names are copied; a copy that found no memory is tried again by the next
  // read (a throwing call_once never returns again in libstdc++).
  mutable std::atomic<bool> units_copied_{false};
  mutable std::mutex units_mutex_;
  mutable std::vector<uint16_t> units_;  // UTF-16 fields copied out, aligned and zero-terminated
  size_t body_at_ = 0;                   // where the header line ends
  size_t trailer_at_ = 0;                // where the trailer line begins
  std::vector<uint8_t> same_;            // per record: 1 when its line is the previous version's
};

}  // namespace vantor::analyzer

#endif  // VANTOR_PLATFORM_ANALYZER_MARKET_FILE_H_
