// The last-value stores: per security and kind of row, the text last sent, so that a row
// goes out only when it changed; the first row of each security in a walk over a file; and
// the once-a-day set of reported faulty values.
#ifndef VANTOR_REALTIME_LAST_VALUE_H_
#define VANTOR_REALTIME_LAST_VALUE_H_

#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Values per key (not locked). The passes ask for the keys in the order of the file, the
// same order every pass: the entries are kept in the order they came, and the entry after
// the last one asked for is tried before the hash index, so a pass costs about one short
// compare a row.
template <typename Value>
class OrderedEntries {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Where key is, or kNone; remembers it as the place to try first next time.
  size_t Locate(std::string_view key) const {
    for (size_t at : {hint_, hint_ + 1}) {
      if (at < entries_.size() && entries_[at].key == key) return hint_ = at;
    }
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return kNone;
    return hint_ = it->second;
  }
  // The value of key, added as Value() when new; the next look starts after it.
  Value& Get(std::string_view key) {
    size_t at = Locate(key);
    if (at == kNone) {
      // Indexed first, then kept: a failure of either (no memory) leaves neither.
      at = entries_.size();
      const auto indexed = index_.emplace(std::string(key), at).first;
      try {
        entries_.push_back({std::string(key), Value()});
      } catch (...) {
        index_.erase(indexed);
        throw;
      }
    }
    hint_ = at + 1;
    return entries_[at].value;
  }
  Value& At(size_t at) { return entries_[at].value; }
  const Value& At(size_t at) const { return entries_[at].value; }
  // The entry after at is the next one tried.
  void Passed(size_t at) const { hint_ = at + 1; }
  // A pass that jumps over rows moves the place tried first with it: to entry at (a guess),
  // or rows entries on (one entry a row passed over). A wrong guess costs the hash look-up.
  void Seek(size_t at) const { hint_ = at; }
  void Skip(size_t rows) const { hint_ += rows; }
  // The value of key through the index alone (the place tried first stays), or null.
  const Value* Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].value;
  }
  void Clear() {
    entries_.clear();
    index_.clear();
    hint_ = 0;
  }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;
    Value value;
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
  mutable size_t hint_ = 0;
};

// Compare-and-update of the text last sent per key (not locked). Keys and values are kept
// up to 127 characters (longer ones are cut; callers stay well below).
class LastValueStore {
 public:
  // True (changed) when key or value is missing, when the key is new, or when the stored
  // value does not begin with value (strncmp over value's length); the value is then stored.
  bool IsChanged(const char* key, const char* value);
  // The changed-test of IsChanged without storing anything, and the store alone (both cut
  // at 127 like the others).
  bool Differs(std::string_view key, std::string_view value) const;
  void Store(std::string_view key, std::string_view value);
  // The stored value of key, or null.
  const char* Find(const char* key) const;
  // The place the next look-up tries first follows a pass's jump (OrderedEntries::Seek, Skip).
  void Seek(size_t at) const { entries_.Seek(at); }
  void Skip(size_t rows) const { entries_.Skip(rows); }
  void Clear() { entries_.Clear(); }
  size_t size() const { return entries_.size(); }

 private:
  OrderedEntries<std::string> entries_;
};

// The first row of each security in a walk over a file (not locked). A later row of the
// same code in the walk is passed over, so that a file holding a code twice sends one row
// for it, always the same one; such a code is told once per content of the file.
class FirstRowFilter {
 public:
  // A walk from the file's first row begins: every code may come first again.
  void NewWalk() { ++walk_; }
  // The content being walked is newer than before: later rows are told again.
  void NewContent() { ++content_; }
  // Meets a row of code: true when it is the first of its code in this walk.
  bool Meet(std::string_view code);
  // For a later row of code, passed over: true when it is to be told, the first time in this
  // content. A later row whose code came first in an older content (the file was replaced
  // during the walk) is not told: the new content's earlier rows were not read, so it may as
  // well be the code's first row there, moved.
  bool Tell(std::string_view code);
  // The place the next meeting tries first follows a pass's jump (OrderedEntries::Seek, Skip).
  void Seek(size_t at) const { codes_.Seek(at); }
  void Skip(size_t rows) const { codes_.Skip(rows); }
  void Clear() { codes_.Clear(); }

 private:
  struct Marks {
    uint64_t walk = 0;     // the walk in which the code last came first
    uint64_t content = 0;  // the content in which it did
    uint64_t told = 0;     // the content in which its later rows were last told
  };
  OrderedEntries<Marks> codes_;
  uint64_t walk_ = 1;
  uint64_t content_ = 1;
};

#endif  // VANTOR_REALTIME_LAST_VALUE_H_
