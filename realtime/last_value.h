// The last-value stores: per security and kind of row, the text last sent, so that a row
// goes out only when it changed; and the once-a-day set of reported faulty values.
#ifndef VANTOR_REALTIME_LAST_VALUE_H_
#define VANTOR_REALTIME_LAST_VALUE_H_

#include <string.h>

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Compare-and-update of the text last sent per key (not locked). Keys and values are kept
// up to 127 characters (longer ones are cut; callers stay well below). The passes ask for
// the keys in the order of the file, the same order every pass: the entries are kept in
// the order they came, and the entry after the last one asked for is tried before the hash
// index, so a pass costs about one short compare a row.
class LastValueStore {
 public:
  // True (changed) when key or value is missing, when the key is new, or when the stored
  // value does not begin with value (strncmp over value's length); the value is then stored.
  bool IsChanged(const char* key, const char* value);
  // The changed-test of IsChanged without storing anything.
  bool Differs(const char* key, const char* value) const;
  void Store(const char* key, const char* value);
  // The same for texts whose lengths the caller knows (cut at 127 like the others).
  bool Differs(std::string_view key, std::string_view value) const;
  void Store(std::string_view key, std::string_view value);
  // The stored value of key, or null.
  const char* Find(const char* key) const;
  void Clear();
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Where key is, or kNone; remembers it as the place to try first next time.
  size_t Locate(std::string_view key) const;
  void Put(std::string_view key, std::string_view value);

  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
  mutable size_t hint_ = 0;
};

#endif  // VANTOR_REALTIME_LAST_VALUE_H_
