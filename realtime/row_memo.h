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
  // The kinds of row a pass tells apart (each with its own cache): MD401 and MD405 in
  // mktdt04, MD402 and MD403 in trdses04.
  static constexpr int kKinds = 2;

  // What the walk reads of a kept row: kept small, so that passing over a row touches one
  // short entry (its bytes, code and key are read only to compare or to meet the code).
  struct Row {
    uint64_t version = 0;  // the content in which its bytes were last seen (0: unknown)
    uint64_t header = 0;   // the header serial it was kept under; 0: it reads no header field
    uint8_t kind = 0;
    uint8_t state = kNone;
  };

  // The header fields the pass's rows may read, for the rows that are walked from now on.
  void SetHeader(std::string_view header) {
    if (header_serial_ != 0 && header == header_) return;
    header_.assign(header.data(), header.size());
    ++header_serial_;
  }

  // The row kept at position i while it still owns its key and its header is the current
  // one; null otherwise. Whether the row now at i has its bytes is the caller's to tell
  // (Holds, or the analyzer's own comparison with the content of version).
  const Row* Kept(size_t i) const {
    if (i >= rows_.size()) return nullptr;
    const Row& r = rows_[i];
    if (r.state != kOwner || (r.header != 0 && r.header != header_serial_)) return nullptr;
    return &r;
  }
  bool Holds(size_t i, const char* bytes, size_t length) const {
    const std::string& kept = texts_[i].bytes;
    return kept.size() == length && memcmp(kept.data(), bytes, length) == 0;
  }
  const std::string& Code(size_t i) const { return texts_[i].code; }
  // Row i's bytes were found again in the content version.
  void Seen(size_t i, uint64_t version) { rows_[i].version = version; }

  // Row i was processed to the end: its cache under key holds what bytes (of the content
  // version) gave. The row kept before under that key no longer owns it.
  void Keep(size_t i, const char* bytes, size_t length, uint64_t version, int kind,
            std::string_view code, std::string_view key, bool reads_header) {
    if (i >= rows_.size()) {
      rows_.resize(i + 1);
      texts_.resize(i + 1);
    }
    Row& r = rows_[i];
    Texts& t = texts_[i];
    t.bytes.assign(bytes, length);
    t.code.assign(code.data(), code.size());
    r.kind = static_cast<uint8_t>(kind);
    r.version = version;
    r.header = reads_header ? header_serial_ : 0;
    r.state = kOwner;
    size_t& owner = owners_[kind].Get(key);  // position + 1; 0: none yet
    if (owner != 0 && owner - 1 != i && owner - 1 < rows_.size() &&
        rows_[owner - 1].state == kOwner) {
      rows_[owner - 1].state = kDisowned;
    }
    owner = i + 1;
  }

  // The place the next keeping of a row of kind tries first follows a pass's jump
  // (OrderedEntries::Seek, Skip).
  void Seek(int kind, size_t at) const { owners_[kind].Seek(at); }
  void Skip(int kind, size_t rows) const { owners_[kind].Skip(rows); }

  // Row i was not processed to the end (refused, repeated): it is walked in full next time.
  void Forget(size_t i) {
    if (i < rows_.size()) rows_[i].state = kNone;
  }

  // A whole walk over a content, for a pass that may then visit only the rows that changed
  // (see the quote scan): the code each position held (empty: none that counts), whether a
  // code came twice, and the content and the number of rows it walked.
  void WalkCode(size_t i, std::string_view code) {
    if (i >= texts_.size()) {
      rows_.resize(i + 1);
      texts_.resize(i + 1);
    }
    texts_[i].walk_code.assign(code.data(), code.size());
  }
  const std::string& WalkCodeAt(size_t i) const {
    static const std::string kNoCode;
    return i < texts_.size() ? texts_[i].walk_code : kNoCode;
  }
  // header: the header fields the walk's rows read (a row refused for one of them is walked
  // again only when they change).
  void EndWalk(uint64_t version, int rows, bool repeats, std::string_view header = {}) {
    walked_version_ = repeats ? 0 : version;
    walked_rows_ = rows;
    walked_header_.assign(header.data(), header.size());
  }
  // The content last walked whole, without a repeated code, over rows rows, with that
  // header; 0: none.
  uint64_t walked_version() const { return walked_version_; }
  int walked_rows() const { return walked_rows_; }
  const std::string& walked_header() const { return walked_header_; }

  void Clear() {
    walked_version_ = 0;
    walked_rows_ = 0;
    rows_.clear();
    texts_.clear();
    for (auto& owners : owners_) owners.Clear();
    header_.clear();
    header_serial_ = 0;
  }

 private:
  // A row's states: nothing kept; kept and its key's owner; kept, but a later row took its
  // key (a row whose key another row took is disowned even if it was kept again under
  // another key since: walked in full once, which is only slower).
  static constexpr uint8_t kNone = 0, kOwner = 1, kDisowned = 2;
  struct Texts {
    std::string bytes;
    std::string code;       // as the pass's first-row filter meets it
    std::string walk_code;  // what the last whole walk found there (WalkCode)
  };
  std::vector<Row> rows_;
  std::vector<Texts> texts_;
  OrderedEntries<size_t> owners_[kKinds];  // per kind: key -> the position of its owner + 1
  std::string header_;
  uint64_t header_serial_ = 0;
  uint64_t walked_version_ = 0;
  int walked_rows_ = 0;
  std::string walked_header_;
};

#endif  // VANTOR_REALTIME_ROW_MEMO_H_
