/*
 * Turns an entry into one flat run of bytes and back. Serialise and ParseEntry share a fixed field
 * order with no tags, so a field added or moved in one must follow in the other and in
 * kFixedBytes. Strings carry 32-bit lengths, which any size that passes TooLarge fits.
 */
#include "platform/host/record/journal_entry_bytes.h"

#include "platform/host/record/journal_frame.h"

namespace vantor::journal {

namespace {

// The bytes of an entry besides those of its strings: kind, time, the strings' lengths and
// the integers.
constexpr uint64_t kFixedBytes = 1 + 8 + 5 * 4 + 4 * 4 + 8;

}  // namespace

std::string Serialise(const Entry& e, const std::string* version_slot) {
  std::string out;
  const std::string& bytes = version_slot != nullptr ? *version_slot : e.bytes;
  out.reserve(kFixedBytes + e.file.size() + e.name.size() + bytes.size() + e.text.size() +
              e.code.size());
  out.push_back(static_cast<char>(e.kind));
  PutU64(&out, static_cast<uint64_t>(e.time_ns));
  PutString(&out, e.file);
  PutString(&out, e.name);
  PutString(&out, bytes);
  PutString(&out, e.text);
  PutString(&out, e.code);
  PutU32(&out, static_cast<uint32_t>(e.channel));
  PutU32(&out, static_cast<uint32_t>(e.function));
  PutU32(&out, static_cast<uint32_t>(e.level));
  PutU32(&out, static_cast<uint32_t>(e.category));
  PutU64(&out, static_cast<uint64_t>(e.number));
  return out;
}

// Counts e.bytes even for a version, so it differs from the size of Serialise's result when a
// version_slot of another size stands in.
uint64_t RawSize(const Entry& e) {
  return kFixedBytes + e.file.size() + e.name.size() + e.bytes.size() + e.text.size() +
         e.code.size();
}

bool TooLarge(const Entry& e) {
  const uint64_t limit = kMaxBytes;
  return e.file.size() > limit || e.name.size() > limit || e.bytes.size() > limit ||
         e.text.size() > limit || e.code.size() > limit;
}

std::string ParseEntry(std::string_view raw, Entry* out, std::string_view* bytes) {
  Cursor c(raw);
  uint8_t kind = 0;
  uint64_t time = 0, number = 0;
  if (!c.U8(&kind)) return "the entry is empty";
  if (kind < static_cast<uint8_t>(EntryKind::kStart) ||
      kind > static_cast<uint8_t>(EntryKind::kCall)) {
    return "the entry is of unknown kind " + std::to_string(kind);
  }
  Entry e;
  e.kind = static_cast<EntryKind>(kind);
  // The chain reads in the order Serialise wrote and stops at the first field that runs out. By
  // then *bytes may already be set, but *out is untouched. The view in *bytes lasts only as long
  // as raw's storage.
  if (!c.U64(&time) || !c.String(&e.file) || !c.String(&e.name) || !c.View(bytes) ||
      !c.String(&e.text) || !c.String(&e.code) || !c.I32(&e.channel) || !c.I32(&e.function) ||
      !c.I32(&e.level) || !c.I32(&e.category) || !c.U64(&number)) {
    return "the entry ends inside a field";
  }
  if (!c.at_end()) return "bytes follow the entry's last field";
  e.time_ns = static_cast<int64_t>(time);
  e.number = static_cast<int64_t>(number);
  *out = std::move(e);
  return "";
}

}  // namespace vantor::journal
