#include "realtime/last_value.h"

bool LastValueStore::IsChanged(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return true;
  LastValue k(key);
  LastValue v(value);
  auto it = values_.find(k);
  if (it != values_.end()) {
    // A prefix test, as the exchange's consumers have always had it: a value that is a
    // leading part of the stored one counts as unchanged.
    if (strncmp(it->second.text, v.text, strlen(v.text)) == 0) return false;
    it->second = v;
    return true;
  }
  values_.emplace(k, v);
  return true;
}

const char* LastValueStore::Find(const char* key) const {
  if (key == nullptr) return nullptr;
  auto it = values_.find(LastValue(key));
  return it == values_.end() ? nullptr : it->second.text;
}

bool LastValueStore::Differs(const char* key, const char* value) const {
  if (key == nullptr || value == nullptr) return true;
  LastValue v(value);
  auto it = values_.find(LastValue(key));
  return it == values_.end() || strncmp(it->second.text, v.text, strlen(v.text)) != 0;
}

void LastValueStore::Store(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return;
  values_.insert_or_assign(LastValue(key), LastValue(value));
}
