#include "realtime/last_value.h"

namespace {

// Keys and values are kept up to 127 characters.
std::string_view Kept(const char* text) { return std::string_view(text, strnlen(text, 127)); }
std::string_view Kept(std::string_view text) { return text.substr(0, 127); }

// A prefix test, as the exchange's consumers have always had it: a value that is a leading
// part of the stored one counts as unchanged.
bool Unchanged(const std::string& stored, std::string_view value) {
  return stored.compare(0, value.size(), value) == 0;
}

}  // namespace

size_t LastValueStore::Locate(std::string_view key) const {
  for (size_t at : {hint_, hint_ + 1}) {
    if (at < entries_.size() && entries_[at].key == key) return hint_ = at;
  }
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return kNone;
  return hint_ = it->second;
}

void LastValueStore::Put(std::string_view key, std::string_view value) {
  size_t at = Locate(key);
  if (at == kNone) {
    at = entries_.size();
    entries_.push_back({std::string(key), std::string(value)});
    index_.emplace(std::string(key), at);
  } else {
    entries_[at].value.assign(value);
  }
  hint_ = at + 1;
}

bool LastValueStore::IsChanged(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return true;
  const std::string_view k = Kept(key), v = Kept(value);
  size_t at = Locate(k);
  if (at != kNone && Unchanged(entries_[at].value, v)) {
    hint_ = at + 1;
    return false;
  }
  Put(k, v);
  return true;
}

bool LastValueStore::Differs(const char* key, const char* value) const {
  if (key == nullptr || value == nullptr) return true;
  return Differs(std::string_view(key, strnlen(key, 127)),
                 std::string_view(value, strnlen(value, 127)));
}

bool LastValueStore::Differs(std::string_view key, std::string_view value) const {
  size_t at = Locate(Kept(key));
  return at == kNone || !Unchanged(entries_[at].value, Kept(value));
}

void LastValueStore::Store(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return;
  Put(Kept(key), Kept(value));
}

void LastValueStore::Store(std::string_view key, std::string_view value) {
  Put(Kept(key), Kept(value));
}

const char* LastValueStore::Find(const char* key) const {
  if (key == nullptr) return nullptr;
  // Not through the hint: another thread's look-ups must not move the passes' place.
  auto it = index_.find(std::string(Kept(key)));
  return it == index_.end() ? nullptr : entries_[it->second].value.c_str();
}

void LastValueStore::Clear() {
  entries_.clear();
  index_.clear();
  hint_ = 0;
}
