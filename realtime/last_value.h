// The last-value stores: per security and kind of row, the text last sent, so that a row
// goes out only when it changed; and the once-a-day set of reported faulty values.
#ifndef VANTOR_REALTIME_LAST_VALUE_H_
#define VANTOR_REALTIME_LAST_VALUE_H_

#include <string.h>

#include <map>
#include <set>

// A fixed text of at most 127 characters; a longer one is cut (callers stay well below).
struct LastValue {
  char text[128];

  explicit LastValue(const char* s) {
    size_t n = strlen(s);
    if (n > sizeof(text) - 1) n = sizeof(text) - 1;
    memcpy(text, s, n);
    text[n] = '\0';
  }
  bool operator<(const LastValue& o) const { return strcmp(text, o.text) < 0; }
};

// Compare-and-update over an ordered map of LastValue -> LastValue (not locked).
class LastValueStore {
 public:
  // True (changed) when key or value is missing, when the key is new, or when the stored
  // value does not begin with value (strncmp over value's length); the value is then stored.
  bool IsChanged(const char* key, const char* value);
  // The changed-test of IsChanged without storing anything.
  bool Differs(const char* key, const char* value) const;
  void Store(const char* key, const char* value);
  // The stored value of key, or null.
  const char* Find(const char* key) const;
  void Clear() { values_.clear(); }
  size_t size() const { return values_.size(); }

 private:
  std::map<LastValue, LastValue> values_;
};

#endif  // VANTOR_REALTIME_LAST_VALUE_H_
