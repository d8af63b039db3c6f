#include "platform/analyzer/market_file.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "platform/analyzer/line_check.h"

namespace vantor::analyzer {
namespace {

// Parses a decimal of blank-padded digits; false for anything else.
bool ParseCount(const char* text, uint64_t* out) {
  size_t n = strlen(text);
  size_t b = 0, e = n;
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b == e || e - b > 18) return false;
  uint64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *out = v;
  return true;
}

// Sets *error, when one is asked for, and fails.
// Whether the n bytes at a and b are the same: for a record's few type bytes, where a call
// of memcmp costs more than the compare.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  size_t i = 0;
  if (n >= 4) {
    uint32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    if (x != y) return false;
    i = 4;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Records are placed by 32-bit offsets.
constexpr size_t kMostBytes = 0x7FFFFFF0u;

// Why a file does not begin with its header line. A byte-order mark is named: the exchange's
// files carry none, and "no header line" alone would hide the header that follows it.
std::string NoHeaderReason(const char* bytes, size_t size) {
  static const struct {
    std::string_view mark;
    const char* name;
  } kMarks[] = {{"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16LE"}, {"\xFE\xFF", "UTF-16BE"}};
  const std::string_view head(bytes, size);
  for (const auto& m : kMarks) {
    if (head.substr(0, m.mark.size()) == m.mark) {
      return std::string("a ") + m.name + " byte-order mark before the header line";
    }
  }
  return "no header line";
}

}  // namespace

// One version's walk over its bytes as they arrive: the stage it is in, the place it has
// reached, the sum of the bytes so far, and how the records compare with the previous
// version's. It decides about a line only once the bytes that decide it have arrived (all of
// them, once the read has ended), so a walk in pieces decides as a walk over the whole.
struct MarketFile::Walk {
  enum class Stage { kHeader, kRecords, kTrailer, kFailed };

  Walk(ByteBuffer* bytes, const FileLayout& file_layout, MarketFile* into, const MarketFile* prev)
      : d(bytes),
        layout(file_layout),
        sep(file_layout.separator),
        trailer_tag(file_layout.trailer.fields[0].name),
        probe(std::max({trailer_tag.size(), file_layout.trailer.fields[0].width,
                        file_layout.type_width}) +
              1),
        file(into),
        previous(prev) {
    masks.reserve(file_layout.records.size());  // never moved: last_mask points into it
  }

  ByteBuffer* d;     // the bytes as read so far
  size_t size = 0;   // how many have arrived
  bool eof = false;  // all of them
  const FileLayout& layout;
  const char sep;
  const std::string& trailer_tag;
  const size_t probe;  // bytes a record's start needs to tell its type or the trailer
  MarketFile* const file;
  const MarketFile* const previous;  // the version this one follows, or null
  Stage stage = Stage::kHeader;
  size_t pos = 0;                       // the next line's start
  size_t newline_from = 0;              // an unknown line's end is looked for from here
  const RecordLayout* last = nullptr;   // records mostly repeat the type before them
  const LineMask* last_mask = nullptr;  // last's, when its masks serve here
  uint64_t sum = 0;
  size_t changed = 0;  // records not byte for byte the previous version's at their position
  bool header_same = false;
  std::string reason;
  const FieldSpec* wrong = nullptr;  // the field the last line broke
  std::vector<LineMask> masks;       // of the record layouts met so far

  char& at(size_t i) { return (*d)[i]; }

  // Fails the version with what as the reason; always false.
  bool Fail(const std::string& what) {
    reason = what;
    stage = Stage::kFailed;
    return false;
  }

  // Whether the bytes at i begin with literal (and do not run past the end).
  bool StartsWith(size_t i, const std::string& literal) {
    return i + literal.size() <= size && memcmp(&at(i), literal.data(), literal.size()) == 0;
  }

  // "malformed MD401 record at line 7: SecurityID is not 5 bytes wide".
  bool Malformed(const std::string& what, size_t line_number) {
    std::string text = "malformed " + what + " at line " + std::to_string(line_number);
    if (wrong != nullptr) {
      text += ": " + wrong->name + " is not " + std::to_string(wrong->width) + " bytes wide";
    }
    return Fail(text);
  }

  // Notes whether record i is byte for byte the previous version's at its position.
  void Note(size_t i, bool same) {
    if (previous == nullptr || i >= previous->record_count()) {
      ++changed;
      return;
    }
    std::vector<uint8_t>& flags = file->same_;
    if (flags.size() <= i) flags.resize(previous->record_count(), 0);
    flags[i] = same;
    if (!same) ++changed;
  }

  // The previous version's line at the position of the next record, when it is length
  // bytes long; null otherwise.
  const char* Before(size_t length) const {
    const size_t i = file->records_.size();
    if (previous == nullptr || i >= previous->record_count()) return nullptr;
    size_t before_length = 0;
    const char* before = previous->RecordBytes(i, &before_length);
    return before_length == length ? before : nullptr;
  }

  // Notes whether the line just walked, [from, next), is the previous version's line at the
  // same position: compared now, while its bytes are in cache.
  void Compare(size_t from, size_t next) {
    const char* before = Before(next - from);
    Note(file->records_.size(), before != nullptr && memcmp(before, &at(from), next - from) == 0);
  }

  // The vector masks of rec, made when first met; null when they do not serve here.
  const LineMask* MaskOf(const RecordLayout& rec) {
    for (const LineMask& m : masks) {
      if (m.layout() == &rec) return m.usable() ? &m : nullptr;
    }
    masks.emplace_back(rec, sep);
    return masks.back().usable() ? &masks.back() : nullptr;
  }

  // The line of rec (whose masks are mask, or null) at from in base, checked, ended and
  // compared by its masks: the position after
  // its line end, or 0 when the field-by-field walk is to decide (no masks here, a separator
  // missing, no line end where the layout ends).
  size_t MaskedLine(const RecordLayout& rec, const LineMask* mask, char* base, size_t from) {
    if (mask == nullptr) return 0;
    const size_t end = from + rec.length;
    size_t next;
    if (end < size && base[end] == '\n') {
      next = end + 1;
    } else if (end + 1 < size && base[end] == '\r' && base[end + 1] == '\n') {
      next = end + 2;
    } else {
      return 0;
    }
    // Lines of one length end alike: the bytes after the layout's length match too.
    const int same = mask->Check(base + from, Before(next - from));
    if (same < 0) return 0;
    base[end] = '\0';
    Note(file->records_.size(), same == 1);
    return next;
  }

  // Checks one line laid out by rec at from and ends each field with a NUL (a version that
  // fails is thrown away, so ending fields as we go is safe). Returns the position after
  // the line end, or 0 when the line does not follow the layout; then wrong is the field
  // whose width the line does not keep, or null when the file ends inside the line.
  size_t Line(const RecordLayout& rec, size_t from, bool eof_ok) {
    const FieldSpec* f = rec.fields.data();
    const size_t n = rec.fields.size();
    wrong = nullptr;
    if (from + rec.length > size) {
      // Short of the layout's length: the file ends inside the line (it is being written),
      // unless a trailer line follows it, which makes it a line shorter than its layout.
      // (A UTF-16 name may hold a '\n' byte: only a line end before the trailer counts.)
      const std::string tag = "\n" + trailer_tag;
      const size_t line_end = std::string_view(&at(from), size - from).find(tag);
      if (line_end == std::string_view::npos) return 0;
      for (size_t i = 1; i < n; ++i) {
        const size_t offset = f[i].offset - 1;
        if (offset >= line_end || at(from + offset) != sep) {
          wrong = &f[i - 1];
          return 0;
        }
      }
      wrong = &f[n - 1];
      return 0;
    }
    char* base = &at(from);
    for (size_t i = 1; i < n; ++i) {
      char& c = base[f[i].offset - 1];
      if (c != sep) {
        wrong = &f[i - 1];
        return 0;
      }
      c = '\0';
    }
    const size_t end = from + rec.length;
    if (end == size && eof_ok) return end;
    if (end < size && at(end) == '\n') {
      at(end) = '\0';
      return end + 1;
    }
    if (end + 1 < size && at(end) == '\r' && at(end + 1) == '\n') {
      at(end) = '\0';
      return end + 2;
    }
    wrong = &f[n - 1];
    return 0;
  }

  // Walks as far as the bytes that have arrived decide.
  void Advance() {
    if (stage == Stage::kHeader) Header();
    if (stage == Stage::kRecords) Records();
  }

  void Header() {
    const RecordLayout& header = layout.header;
    if (!eof && size < header.length + 2) return;  // its line end is yet to come
    if (!StartsWith(0, header.fields[0].name)) {
      Fail(NoHeaderReason(d->data(), size));
      return;
    }
    const size_t body = Line(header, 0, false);
    if (body == 0) {
      wrong == nullptr ? Fail("no trailer line") : Malformed("header line", 1);
      return;
    }
    file->body_at_ = body;
    header_same = previous != nullptr && previous->body_at_ == body &&
                  memcmp(previous->data_.data(), d->data(), body) == 0;
    file->records_.reserve((std::max(size, previous != nullptr ? previous->bytes() : 0) - body) /
                               (layout.records[0].length + 1) +
                           1);
    pos = newline_from = body;
    stage = Stage::kRecords;
  }

  // The records from pos up to the trailer line, as far as the bytes decide.
  void Records() {
    const RecordLayout& trailer = layout.trailer;
    const size_t tw = layout.type_width;
    std::vector<MarketFile::Record>& records = file->records_;
    for (;;) {
      if (!eof && pos + probe > size) return;
      const size_t line_number = records.size() + 2;  // the header is line 1
      if (pos >= size) {
        Fail("no trailer line");
        return;
      }
      if (at(pos) == trailer_tag[0] && StartsWith(pos, trailer_tag) &&
          (trailer.fields.size() == 1 ||
           (pos + trailer.fields[0].width < size && at(pos + trailer.fields[0].width) == sep))) {
        stage = Stage::kTrailer;
        return;
      }
      if (pos + tw >= size) {
        Fail("no trailer line");
        return;
      }
      if (at(pos + tw) != sep) {
        Fail("malformed record at line " + std::to_string(line_number) +
             ": the record type is not " + std::to_string(tw) + " bytes wide");
        return;
      }
      char* const base = d->data();  // it moves only between pieces
      const RecordLayout* rec = last;
      if (rec == nullptr || !SameBytes(rec->type.data(), base + pos, tw)) {
        rec = layout.Find(base + pos, tw);
        if (rec != nullptr && rec->type.size() != tw)
          rec = nullptr;  // only exact types have widths
        last = rec;
        last_mask = rec != nullptr ? MaskOf(*rec) : nullptr;
      }
      MarketFile::Record r{static_cast<uint32_t>(pos), static_cast<uint32_t>(file->unit_count_),
                           rec};
      size_t next;
      if (rec != nullptr) {
        if (!eof && pos + rec->length + 2 > size) return;  // its line end is yet to come
        next = MaskedLine(*rec, last_mask, base, pos);
        if (next == 0) {
          next = Line(*rec, pos, false);
          if (next == 0) {
            wrong == nullptr ? Fail("no trailer line")
                             : Malformed(rec->type + " record", line_number);
            return;
          }
          Compare(pos, next);
        }
        file->unit_count_ += rec->units;
      } else {
        // A type the template does not know: its fields are unknown, the line ends at '\n'.
        const size_t from = std::max(newline_from, pos);
        const void* nl = memchr(&at(from), '\n', size - from);
        if (nl == nullptr) {
          newline_from = size;
          if (eof) Fail("no trailer line");
          return;
        }
        at(pos + tw) = '\0';
        next = static_cast<size_t>(static_cast<const char*>(nl) - d->data()) + 1;
        Compare(pos, next);
      }
      records.push_back(r);
      pos = newline_from = next;
    }
  }

  // The trailer and the completeness of the whole: the trailer's line, nothing after it, the
  // body's length, the checksum and the count of records. All bytes have arrived.
  bool End() {
    const RecordLayout& header = layout.header;
    const RecordLayout& trailer = layout.trailer;
    const size_t trailer_at = pos;
    file->trailer_at_ = trailer_at;
    // The checksum covers everything before the trailer line (the bytes as they were read:
    // the trailer's are not ended yet).
    uint32_t checksum = static_cast<uint32_t>(sum);  // wraps modulo 2^32, a multiple of 256
    for (size_t i = trailer_at; i < size; ++i) checksum -= static_cast<unsigned char>(at(i));
    const size_t trailer_line = file->records_.size() + 2;
    const size_t after = Line(trailer, trailer_at, true);
    if (after == 0) {
      return wrong == nullptr ? Fail("no trailer line") : Malformed("trailer line", trailer_line);
    }
    if (after != size) return Fail("bytes after the trailer line");
    const size_t body = file->body_at_;
    uint64_t declared = 0;
    int length_field = header.FieldIndex("BodyLength");
    if (length_field >= 0 && (!ParseCount(&at(header.fields[length_field].offset), &declared) ||
                              declared != trailer_at - body)) {
      return Fail("BodyLength does not match the body");
    }
    int sum_field = trailer.FieldIndex("CheckSum");
    if (sum_field >= 0 &&
        (!ParseCount(&at(trailer_at + trailer.fields[sum_field].offset), &declared) ||
         declared != checksum % 256)) {
      return Fail("CheckSum does not match");
    }
    int count_field = header.FieldIndex("TotNumTradeReports");
    if (count_field >= 0) {
      const char* text = &at(header.fields[count_field].offset);
      if (!ParseCount(text, &declared) || declared != file->records_.size()) {
        std::string shown(text);
        shown.erase(0, shown.find_first_not_of(' '));
        shown.erase(shown.find_last_not_of(' ') + 1);
        return Fail("record count " + (shown.empty() ? std::string("(blank)") : shown) +
                    " in the header, " + std::to_string(file->records_.size()) + " in the body");
      }
    }
    return true;
  }

  // Whether the version, complete, is byte for byte the previous one.
  bool SameAsPrevious() {
    if (previous == nullptr || !header_same || changed != 0 ||
        file->records_.size() != previous->record_count()) {
      return false;
    }
    const size_t trailer = size - file->trailer_at_;
    return previous->bytes() - previous->trailer_at_ == trailer &&
           memcmp(&previous->data_[previous->trailer_at_], &at(file->trailer_at_), trailer) == 0;
  }
};

// Fingerprint: multiply-xor over 8-byte words in four independent lanes (so the multiplies
// overlap); any changed byte changes it, up to the odds of a collision (2^-64).
MarketFile::Digest MarketFile::DigestOf(const char* bytes, size_t size) {
  constexpr uint64_t kMul = 0xFF51AFD7ED558CCDULL;
  uint64_t h[4] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                   0x27D4EB2F165667C5ULL};
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const size_t blocks = size / 32;
  for (size_t b = 0; b < blocks; ++b) {
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t w;
      memcpy(&w, p + 32 * b + 8 * lane, 8);
      h[lane] = (h[lane] ^ w) * kMul;
      h[lane] ^= h[lane] >> 29;
    }
  }
  uint64_t out = (h[0] ^ size) ^ (h[1] * 3) ^ (h[2] * 5) ^ (h[3] * 7);
  for (size_t i = 32 * blocks; i < size; ++i) out = (out ^ p[i]) * 0x100000001B3ULL;
  return {out ^ (out >> 31), static_cast<uint32_t>(SumOfBytes(bytes, size))};
}

MarketFile::Loader::Loader(ByteBuffer* bytes, std::shared_ptr<const Template> tmpl,
                           const FileLayout* layout, const MarketFile* previous,
                           std::shared_ptr<BufferPool> pool)
    : bytes_(bytes) {
  if (pool != nullptr) {
    file_.reset(new MarketFile(), [pool](MarketFile* f) {
      pool->Give(std::move(f->data_));
      delete f;
    });
  } else {
    file_.reset(new MarketFile());
  }
  file_->template_ = std::move(tmpl);
  file_->layout_ = layout;
  if (layout == nullptr || layout->format != Format::kFixed || layout->records.empty()) return;
  if (previous != nullptr && previous->layout_ != layout) previous = nullptr;
  walk_ = std::make_unique<Walk>(bytes, *layout, file_.get(), previous);
}

MarketFile::Loader::~Loader() = default;

void MarketFile::Loader::Take(const char* piece, size_t size) {
  if (walk_ == nullptr || walk_->stage == Walk::Stage::kFailed) return;
  Walk& w = *walk_;
  w.sum += SumOfBytes(piece, size);
  w.size += size;
  if (w.size > kMostBytes) {
    w.Fail(TooLargeReason(w.size, kMostBytes));
    return;
  }
  w.Advance();
}

std::shared_ptr<const MarketFile> MarketFile::Loader::Finish(std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (walk_ == nullptr) return fail("no fixed-width layout");
  Walk& w = *walk_;
  if (w.stage != Walk::Stage::kFailed && bytes_->size() != w.size) {
    // Bytes the read did not show: taken now (fewer would be a read gone wrong).
    if (bytes_->size() < w.size) return fail("cannot be read");
    Take(bytes_->data() + w.size, bytes_->size() - w.size);
  }
  if (w.stage != Walk::Stage::kFailed) {
    w.eof = true;
    w.Advance();
  }
  if (w.stage == Walk::Stage::kFailed) return fail(w.reason);
  // A NUL after the last byte ends the last field of a file without a final line end.
  ByteBuffer& d = *bytes_;
  if (d.capacity() <= d.size()) d.Reserve(d.size() + 1);
  d[d.size()] = '\0';
  if (!w.End()) return fail(w.reason);
  same_as_previous_ = w.SameAsPrevious();
  file_->data_ = std::move(d);
  walk_.reset();
  return std::move(file_);
}

std::shared_ptr<const MarketFile> MarketFile::Parse(ByteBuffer bytes,
                                                    std::shared_ptr<const Template> tmpl,
                                                    const FileLayout* layout, std::string* error,
                                                    const MarketFile* previous,
                                                    std::shared_ptr<BufferPool> pool) {
  Loader loader(&bytes, std::move(tmpl), layout, previous, std::move(pool));
  loader.Take(bytes.data(), bytes.size());
  return loader.Finish(error);
}

void MarketFile::CopyUnits() const {
  units_.assign(unit_count_, 0);  // zero-filled: the terminators and any padding
  for (const Record& r : records_) {
    if (r.layout == nullptr || r.layout->units == 0) continue;
    for (const FieldSpec& f : r.layout->fields) {
      if (!f.utf16) continue;
      const unsigned char* src =
          reinterpret_cast<const unsigned char*>(&data_[r.offset + f.offset]);
      uint16_t* dst = &units_[r.units + f.unit_slot];
      for (size_t u = 0; u < f.width / 2; ++u) {
        uint16_t unit = static_cast<uint16_t>(src[2 * u] | (src[2 * u + 1] << 8));
        if (unit == 0) break;  // the rest stays zero
        dst[u] = unit;
      }
    }
  }
}

size_t MarketFile::footprint() const {
  // The UTF-16 copies counted as made, whether or not a name was read yet.
  return sizeof(*this) + data_.capacity() + records_.capacity() * sizeof(Record) +
         unit_count_ * sizeof(uint16_t);
}

const char* MarketFile::HeaderField(const char* name) const {
  if (name == nullptr) return nullptr;
  int i = layout_->header.FieldIndex(name);
  return i < 0 ? nullptr : &data_[layout_->header.fields[i].offset];
}

const char* MarketFile::Field(size_t i, const char* name) const {
  const Record& r = records_[i];
  if (r.layout == nullptr || name == nullptr) return nullptr;
  int f = r.layout->FieldIndex(name);
  return f < 0 ? nullptr : FieldAt(i, static_cast<size_t>(f));
}

const char* MarketFile::FieldAt(size_t i, size_t field) const {
  const Record& r = records_[i];
  const FieldSpec& spec = r.layout->fields[field];
  if (spec.utf16) {
    static const uint16_t kNoUnits[1] = {0};
    if (!units_copied_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(units_mutex_);
      if (!units_copied_.load(std::memory_order_relaxed)) {
        try {
          CopyUnits();
        } catch (const std::bad_alloc&) {
          return reinterpret_cast<const char*>(kNoUnits);  // this read only: the next tries again
        }
        units_copied_.store(true, std::memory_order_release);
      }
    }
    if (units_.empty()) return reinterpret_cast<const char*>(kNoUnits);
    return reinterpret_cast<const char*>(&units_[r.units + spec.unit_slot]);
  }
  return &data_[r.offset + spec.offset];
}

}  // namespace vantor::analyzer
