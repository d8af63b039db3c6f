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

bool LastValueStore::IsChanged(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return true;
  const std::string_view k = Kept(key), v = Kept(value);
  size_t at = entries_.Locate(k);
  if (at != entries_.kNone && Unchanged(entries_.At(at), v)) {
    entries_.Passed(at);
    return false;
  }
  entries_.Get(k).assign(v);
  return true;
}

bool LastValueStore::Differs(std::string_view key, std::string_view value) const {
  size_t at = entries_.Locate(Kept(key));
  return at == entries_.kNone || !Unchanged(entries_.At(at), Kept(value));
}

void LastValueStore::Store(std::string_view key, std::string_view value) {
  entries_.Get(Kept(key)).assign(Kept(value));
}

const char* LastValueStore::Find(const char* key) const {
  if (key == nullptr) return nullptr;
  // Not through the hint: another thread's look-ups must not move the passes' place.
  const std::string* value = entries_.Find(std::string(Kept(key)));
  return value == nullptr ? nullptr : value->c_str();
}

bool FirstRowFilter::Meet(std::string_view code) {
  Marks& m = codes_.Get(code);
  if (m.walk == walk_) return false;
  m.walk = walk_;
  m.content = content_;
  return true;
}

bool FirstRowFilter::Tell(std::string_view code) {
  Marks& m = codes_.Get(code);
  if (m.walk != walk_ || m.content != content_ || m.told == content_) return false;
  m.told = content_;
  return true;
}
