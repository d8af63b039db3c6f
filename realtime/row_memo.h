// What a pass made of each row it walked, so that a row whose bytes are those it walked
// before is passed over at the cost of a compare: no field look-up, no trimming, no cache.
//
// Sound only while the pass's cache holds what those bytes gave. A row is kept only when
// its processing ended in that state (its change key compared, and sent when it changed: a
// refused or repeated row is never kept); its key is owned by the row that set it last, so
// that a later row of the same key (the file reordered) takes the ownership and the older
// row no longer passes. Rows whose messages also read header fields are kept with the
// header they read, and pass only while the header is the same. A pass that resets its
// caches (a release, a new file) clears the memo: the next walk is a full one.
#ifndef VANTOR_REALTIME_ROW_MEMO_H_
#define VANTOR_REALTIME_ROW_MEMO_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "realtime/last_value.h"

class RowMemo {
 public:
  // The kinds of row a pass tells apart (each with its own cache): MD401, MD405.
  static constexpr int kKinds = 2;

  struct Row {
    std::string bytes;
    std::string code;  // as the pass's first-row filter meets it
    std::string key;   // its cache key
    int kind = 0;
    uint64_t serial = 0;   // 0: nothing kept here
    uint64_t header = 0;   // the header serial it was kept under; 0: it reads no header field
    uint64_t version = 0;  // the content in which its bytes were last seen (0: unknown)
  };

  // The header fields the pass's rows may read, for the rows that are walked from now on.
  void SetHeader(std::string_view header) {
    if (header_serial_ != 0 && header == header_) return;
    header_.assign(header.data(), header.size());
    ++header_serial_;
  }

  // The row kept at position i while it still owns its key and its header is the current
  // one; null otherwise. Whether the row now at i has its bytes is the caller's to tell
  // (Holds, or the analyzer's own comparison with the content of r.version).
  const Row* Kept(size_t i) const {
    if (i >= rows_.size()) return nullptr;
    const Row& r = rows_[i];
    if (r.serial == 0 || (r.header != 0 && r.header != header_serial_)) return nullptr;
    const size_t at = owners_[r.kind].Locate(r.key);
    return at != owners_[r.kind].kNone && owners_[r.kind].At(at) == r.serial ? &r : nullptr;
  }
  static bool Holds(const Row& r, const char* bytes, size_t length) {
    return r.bytes.size() == length && memcmp(r.bytes.data(), bytes, length) == 0;
  }
  // Row i's bytes were found again in the content version.
  void Seen(size_t i, uint64_t version) { rows_[i].version = version; }

  // Row i was processed to the end: its cache under key holds what bytes (of the content
  // version) gave.
  void Keep(size_t i, const char* bytes, size_t length, uint64_t version, int kind,
            std::string_view code, std::string_view key, bool reads_header) {
    if (i >= rows_.size()) rows_.resize(i + 1);
    Row& r = rows_[i];
    r.bytes.assign(bytes, length);
    r.code.assign(code.data(), code.size());
    r.key.assign(key.data(), key.size());
    r.kind = kind;
    r.version = version;
    r.serial = ++serial_;
    r.header = reads_header ? header_serial_ : 0;
    owners_[kind].Get(key) = r.serial;
  }

  // Row i was not processed to the end (refused, repeated): it is walked in full next time.
  void Forget(size_t i) {
    if (i < rows_.size()) rows_[i].serial = 0;
  }

  void Clear() {
    rows_.clear();
    for (auto& owners : owners_) owners.Clear();
    header_.clear();
    header_serial_ = 0;
  }

 private:
  std::vector<Row> rows_;
  OrderedEntries<uint64_t> owners_[kKinds];  // per kind: key -> the serial of its owner
  std::string header_;
  uint64_t header_serial_ = 0;
  uint64_t serial_ = 0;
};

#endif  // VANTOR_REALTIME_ROW_MEMO_H_
