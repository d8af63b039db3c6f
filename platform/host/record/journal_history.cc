#include "platform/host/record/journal_history.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "platform/host/record/journal_frame.h"

namespace vantor::journal {

namespace {

// A repeat: the kind byte of an entry the same as one kept before, but for its time.
constexpr uint8_t kRepeatFlag = 0x80;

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

}  // namespace

const std::string* History::Back(uint32_t back) const {
  if (back == 0 || back > recent_.size()) return nullptr;
  return &recent_[recent_.size() - back];
}

void History::Add(std::string_view framed, std::string_view whole) {
  dictionary_.append(framed.data(), framed.size());
  if (dictionary_.size() > kDictionaryBytes) {
    dictionary_.erase(0, dictionary_.size() - kDictionaryBytes);
  }
  recent_bytes_ += whole.size();
  recent_.emplace_back(whole);
  ++added_;
  while (recent_bytes_ > kRecentBytes || recent_.size() > kRecentEntries) {
    recent_bytes_ -= recent_.front().size();
    recent_.pop_front();
  }
}

std::string RepeatWriter::RepeatFor(const std::string& raw, size_t* hash) const {
  *hash = HashButTime(raw);
  const auto seen = kept_.find(*hash);
  if (seen == kept_.end() || raw.size() > kRepeatMaxBytes) return "";
  const uint64_t back = history_.added() - seen->second + 1;
  const std::string* before = history_.Back(static_cast<uint32_t>(back));
  if (back > kRecentEntries || before == nullptr || !SameButTime(*before, raw)) return "";
  return RepeatOf(raw, static_cast<uint32_t>(back));
}

void RepeatWriter::Add(size_t hash, const std::string& framed, const std::string& raw) {
  kept_[hash] = history_.added() + 1;
  history_.Add(framed, raw);
  // Names of entries no longer kept go (a later look-up would find them gone anyway).
  if (kept_.size() > 4 * kRecentEntries) {
    const uint64_t oldest = history_.added() - std::min<uint64_t>(history_.added(), kRecentEntries);
    for (auto it = kept_.begin(); it != kept_.end();) {
      it = it->second <= oldest ? kept_.erase(it) : std::next(it);
    }
  }
}

std::string ResolveRepeat(const History& history, std::string* raw, std::string* framed,
                          bool* repeat) {
  *repeat = !raw->empty() && (static_cast<uint8_t>((*raw)[0]) & kRepeatFlag) != 0;
  if (!*repeat) return "";
  if (raw->size() != 13) return "the payload does not parse: a repeat of the wrong length";
  const uint32_t back = GetU32(reinterpret_cast<const unsigned char*>(raw->data()) + 9);
  const std::string* before = history.Back(back);
  if (before == nullptr) return "the payload does not parse: a repeat of an entry not kept";
  if (before->size() > kRepeatMaxBytes) {
    return "the payload does not parse: a repeat of an entry too large to repeat";
  }
  if (static_cast<uint8_t>((*before)[0]) != (static_cast<uint8_t>((*raw)[0]) & ~kRepeatFlag)) {
    return "the payload does not parse: a repeat of an entry of another kind";
  }
  *framed = *raw;
  *raw = before->substr(0, 1) + framed->substr(1, 8) + before->substr(9);
  return "";
}

}  // namespace vantor::journal
