/*
 * Codes a version of a file as a slot and rebuilds it. A slot is a form byte, followed for changes
 * by the length, checksum, piece count and pieces. EncodeVersion takes the new content chunk by
 * chunk, looks each up in LastVersion and lets PieceWriter merge neighbours into pieces;
 * RebuildVersion reads the fields in the same order, has ApplyPieces join the pieces and checks
 * the result. Copies name chunks only by number, so both sides must hold the same previous
 * version, split the same way.
 */
#include "platform/host/record/journal_delta.h"

#include <algorithm>

#include "platform/host/record/journal_frame.h"

namespace vantor::journal {

namespace {

// The pieces of a kChanges version.
constexpr uint8_t kCopy = 1;
constexpr uint8_t kLiteral = 2;

// The bytes of chunks [first, first + count) of content.
std::string_view Chunks(std::string_view content, const std::vector<uint32_t>& starts, size_t first,
                        size_t count) {
  // first must be a valid index. For "a\nbc\nd" the starts are 0, 2 and 5: chunk 1 alone is bytes
  // 2 to 5, and chunks 1 and 2 run to the end of content, as no start follows them.
  const size_t begin = starts[first];
  const size_t end = first + count < starts.size() ? starts[first + count] : content.size();
  return content.substr(begin, end - begin);
}

// Writes a kChanges slot's pieces: runs of chunks copied from the last version, and the bytes
// between them as they are.
class PieceWriter {
 public:
  explicit PieceWriter(std::string* out) : out_(out) {}

  // Only notes the copy, so that Extend can still lengthen it. Literal ends a pending copy and
  // this ends both kinds, so at most one is ever pending and pieces are written in content order.
  void Copy(size_t first) {
    EndCopy();
    EndLiteral();
    copy_first_ = first;
    copy_count_ = 1;
  }
  // Whether chunk is the one after the copy under way in last (which then takes it).
  bool Extend(const LastVersion& last, std::string_view chunk) {
    if (copy_count_ == 0) return false;
    const size_t next = copy_first_ + copy_count_;
    if (next >= last.chunks.starts.size() || last.chunks.Chunks(next, 1) != chunk) return false;
    ++copy_count_;
    return true;
  }
  void Literal(std::string_view chunk) {
    EndCopy();
    literal_.append(chunk.data(), chunk.size());
  }
  // Ends the last piece; the number written.
  uint32_t Finish() {
    EndCopy();
    EndLiteral();
    return pieces_;
  }

 private:
  void EndCopy() {
    if (copy_count_ == 0) return;
    out_->push_back(static_cast<char>(kCopy));
    PutU32(out_, static_cast<uint32_t>(copy_first_));
    PutU32(out_, static_cast<uint32_t>(copy_count_));
    ++pieces_;
    copy_count_ = 0;
  }
  void EndLiteral() {
    if (literal_.empty()) return;
    out_->push_back(static_cast<char>(kLiteral));
    PutString(out_, literal_);
    ++pieces_;
    literal_.clear();
  }

  std::string* out_;
  std::string literal_;
  size_t copy_first_ = 0, copy_count_ = 0;
  uint32_t pieces_ = 0;
};

// Appends the pieces of a kChanges slot to *out, up to length bytes; "" or why it cannot.
std::string ApplyPieces(const Chunked* prev, const std::string& file_key, uint32_t length,
                        uint32_t pieces, Cursor* c, std::string* out) {
  for (uint32_t i = 0; i < pieces; ++i) {
    uint8_t kind = 0;
    if (!c->U8(&kind)) return "the version's changes are cut";
    std::string_view add;
    if (kind == kCopy) {
      uint32_t first = 0, count = 0;
      if (!c->U32(&first) || !c->U32(&count)) return "the version's changes are cut";
      if (prev == nullptr)
        return "the version copies from a version of " + file_key + " never seen";
      // Added in 64 bits: a first of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32 bits and
      // pass.
      if (count == 0 || static_cast<uint64_t>(first) + count > prev->starts.size()) {
        return "the version copies chunks the previous version does not hold";
      }
      add = prev->Chunks(first, count);
    } else if (kind == kLiteral) {
      if (!c->View(&add)) return "the version's changes are cut";
    } else {
      return "the version's changes hold a piece of unknown kind " + std::to_string(kind);
    }
    // out starts empty and never passes length, so the subtraction cannot wrap. With length 10 and
    // 7 bytes rebuilt, a piece of 4 is refused.
    if (add.size() > length - out->size()) return "the version grows past its length";
    out->append(add.data(), add.size());
  }
  return "";
}

}  // namespace

std::vector<uint32_t> ChunkStarts(std::string_view content) {
  std::vector<uint32_t> starts;
  size_t at = 0;
  while (at < content.size()) {
    starts.push_back(static_cast<uint32_t>(at));
    const size_t nl = content.find('\n', at);
    at = nl == std::string_view::npos ? content.size() : nl + 1;
  }
  return starts;
}

uint64_t ChunkCount(std::string_view content) {
  const uint64_t ends = static_cast<uint64_t>(std::count(content.begin(), content.end(), '\n'));
  // Bytes after the last '\n' make one more chunk: "a\nb" holds 2, "a\nb\n" also 2, and empty
  // content 0.
  return ends + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

std::string_view Chunked::Chunks(size_t first, size_t count) const {
  return journal::Chunks(content, starts, first, count);
}

void LastVersion::Take(const std::string& bytes) {
  // The keys are views into the old content, so they go before it is replaced.
  first_of.clear();
  chunks.content = bytes;
  chunks.starts = ChunkStarts(chunks.content);
  first_of.reserve(chunks.starts.size());
  for (size_t i = 0; i < chunks.starts.size(); ++i) {
    // emplace keeps the first index when a line repeats.
    first_of.emplace(chunks.Chunks(i, 1), static_cast<uint32_t>(i));
  }
}

std::string EncodeVersion(const LastVersion* last, const std::string& bytes) {
  std::string out;
  if (last != nullptr && last->chunks.content == bytes) {
    out.push_back(static_cast<char>(kSameAsPrevious));
    return out;
  }
  out.push_back(static_cast<char>(kChanges));
  PutU32(&out, static_cast<uint32_t>(bytes.size()));
  PutU32(&out, Crc(bytes.data(), bytes.size()));
  // The count is known only after the last piece, so four bytes are held here and filled in at the
  // end, by offset because appending may move the string's buffer.
  const size_t count_at = out.size();
  PutU32(&out, 0);

  PieceWriter pieces(&out);
  const std::string_view content(bytes);
  const std::vector<uint32_t> starts = ChunkStarts(content);
  for (size_t i = 0; i < starts.size(); ++i) {
    const std::string_view chunk = Chunks(content, starts, i, 1);
    if (last == nullptr) {
      pieces.Literal(chunk);
      continue;
    }
    // Tried before the lookup, so a run goes on through repeated lines instead of jumping back to
    // their first occurrence. From "a\nb\nc\n" to "a\nb\nx\nc\n": a starts a copy at 0, b extends
    // it to 2 chunks, x becomes a literal and c starts a copy at 2, which makes 3 pieces.
    if (pieces.Extend(*last, chunk)) continue;
    const auto found = last->first_of.find(chunk);
    if (found != last->first_of.end()) {
      pieces.Copy(found->second);
    } else {
      pieces.Literal(chunk);
    }
  }
  const uint32_t count = pieces.Finish();
  for (int i = 0; i < 4; ++i) out[count_at + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  return out;
}

std::string RebuildVersion(const Chunked* prev, const std::string& file_key, std::string_view slot,
                           const std::function<std::string(uint32_t length)>& admit,
                           std::string* out) {
  Cursor c(slot);
  uint8_t form = 0;
  if (!c.U8(&form)) return "the version's changes are empty";
  if (form == kSameAsPrevious) {
    if (prev == nullptr) return "the version repeats a version of " + file_key + " never seen";
    if (!c.at_end()) return "bytes follow a repeated version";
    *out = prev->content;
    return "";
  }
  if (form != kChanges) return "the version's changes are of unknown form " + std::to_string(form);
  uint32_t length = 0, crc = 0, pieces = 0;
  if (!c.U32(&length) || !c.U32(&crc) || !c.U32(&pieces)) return "the version's changes are cut";
  if (length > kMaxBytes) return "the version's length is over the limit";
  // Nothing is allocated for a version that would be refused once rebuilt.
  const std::string refused = admit(length);
  if (!refused.empty()) return refused;
  // out must not be prev's own content, which the copies still read. After a failure from here on
  // it may hold part of a version.
  out->clear();
  out->reserve(length);
  const std::string why = ApplyPieces(prev, file_key, length, pieces, &c, out);
  if (!why.empty()) return why;
  if (!c.at_end()) return "bytes follow the version's changes";
  if (out->size() != length) return "the version is shorter than its length";
  // Catches what the length cannot, such as copies taken from a different previous version whose
  // chunks happen to be as long.
  if (Crc(out->data(), out->size()) != crc) return "the rebuilt version's checksum does not match";
  return "";
}

}  // namespace vantor::journal
