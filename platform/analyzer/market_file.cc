#include "platform/analyzer/market_file.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
bool Fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what;
  return false;
}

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

// One version's walk in MarketFile::Build: the bytes it checks and ends field by field, the
// layout they follow, the records found so far, and the field the last line broke.
struct Walk {
  Walk(ByteBuffer& bytes, const FileLayout& file_layout, std::string* reason,
       std::vector<MarketFile::Record>& found, size_t& units)
      : d(bytes),
        size(bytes.size()),
        layout(file_layout),
        sep(file_layout.separator),
        trailer_tag(file_layout.trailer.fields[0].name),
        error(reason),
        records(found),
        unit_count(units) {}

  ByteBuffer& d;
  const size_t size;
  const FileLayout& layout;
  const char sep;
  const std::string& trailer_tag;
  std::string* error;
  std::vector<MarketFile::Record>& records;
  size_t& unit_count;
  const FieldSpec* wrong = nullptr;
  // The version this one follows, if any, and where each record's comparison with it goes.
  const MarketFile* previous = nullptr;
  std::vector<uint8_t>* same = nullptr;

  // Notes whether the line just walked, [pos, next), is the previous version's line at the
  // same position: compared now, while its bytes are in cache.
  void Compare(size_t pos, size_t next) {
    const size_t i = records.size();
    if (previous == nullptr || i >= previous->record_count()) return;
    size_t length = 0;
    const char* before = previous->RecordBytes(i, &length);
    if (same->size() <= i) same->resize(previous->record_count(), 0);
    (*same)[i] = length == next - pos && memcmp(before, &d[pos], length) == 0;
  }

  // Fails the version with what as the reason.
  bool Fail(const std::string& what) const { return analyzer::Fail(error, what); }

  // Whether the bytes at pos begin with literal (and do not run past the end).
  bool StartsWith(size_t pos, const std::string& literal) const {
    return pos + literal.size() <= size && memcmp(&d[pos], literal.data(), literal.size()) == 0;
  }

  // "malformed MD401 record at line 7: SecurityID is not 5 bytes wide".
  bool Malformed(const std::string& what, size_t line_number) const {
    std::string text = "malformed " + what + " at line " + std::to_string(line_number);
    if (wrong != nullptr) {
      text += ": " + wrong->name + " is not " + std::to_string(wrong->width) + " bytes wide";
    }
    return Fail(text);
  }

  // Checks one line laid out by rec at pos and ends each field with a NUL (a version that
  // fails is thrown away, so ending fields as we go is safe). Returns the position after
  // the line end, or 0 when the line does not follow the layout; then wrong is the field
  // whose width the line does not keep, or null when the file ends inside the line.
  size_t Line(const RecordLayout& rec, size_t pos, bool eof_ok) {
    const FieldSpec* f = rec.fields.data();
    const size_t n = rec.fields.size();
    wrong = nullptr;
    if (pos + rec.length > size) {
      // Short of the layout's length: the file ends inside the line (it is being written),
      // unless a trailer line follows it, which makes it a line shorter than its layout.
      // (A UTF-16 name may hold a '\n' byte: only a line end before the trailer counts.)
      const std::string tag = "\n" + trailer_tag;
      const size_t line_end = std::string_view(&d[pos], size - pos).find(tag);
      if (line_end == std::string_view::npos) return 0;
      for (size_t i = 1; i < n; ++i) {
        const size_t at = f[i].offset - 1;
        if (at >= line_end || d[pos + at] != sep) {
          wrong = &f[i - 1];
          return 0;
        }
      }
      wrong = &f[n - 1];
      return 0;
    }
    char* base = &d[pos];
    for (size_t i = 1; i < n; ++i) {
      char& at = base[f[i].offset - 1];
      if (at != sep) {
        wrong = &f[i - 1];
        return 0;
      }
      at = '\0';
    }
    size_t end = pos + rec.length;
    if (end == size && eof_ok) return end;
    if (end < size && d[end] == '\n') {
      d[end] = '\0';
      return end + 1;
    }
    if (end + 1 < size && d[end] == '\r' && d[end + 1] == '\n') {
      d[end] = '\0';
      return end + 2;
    }
    wrong = &f[n - 1];
    return 0;
  }

  // The records from body up to the trailer line, whose position goes to *trailer_at.
  bool Records(size_t body, size_t* trailer_at) {
    const RecordLayout& trailer = layout.trailer;
    const size_t tw = layout.type_width;
    size_t pos = body;
    const RecordLayout* last = nullptr;  // records mostly repeat the type before them
    records.reserve((size - body) / (layout.records[0].length + 1) + 1);
    for (;;) {
      const size_t line_number = records.size() + 2;  // the header is line 1
      if (pos >= size) return Fail("no trailer line");
      if (d[pos] == trailer_tag[0] && StartsWith(pos, trailer_tag) &&
          (trailer.fields.size() == 1 ||
           (pos + trailer.fields[0].width < size && d[pos + trailer.fields[0].width] == sep))) {
        *trailer_at = pos;
        return true;
      }
      if (pos + tw >= size) return Fail("no trailer line");
      if (d[pos + tw] != sep) {
        return Fail("malformed record at line " + std::to_string(line_number) +
                    ": the record type is not " + std::to_string(tw) + " bytes wide");
      }
      const RecordLayout* rec = last;
      if (rec == nullptr || memcmp(rec->type.data(), &d[pos], tw) != 0) {
        rec = layout.Find(&d[pos], tw);
        if (rec != nullptr && rec->type.size() != tw)
          rec = nullptr;  // only exact types have widths
        last = rec;
      }
      MarketFile::Record r{static_cast<uint32_t>(pos), static_cast<uint32_t>(unit_count), rec};
      size_t next;
      if (rec != nullptr) {
        next = Line(*rec, pos, false);
        if (next == 0) {
          return wrong == nullptr ? Fail("no trailer line")
                                  : Malformed(rec->type + " record", line_number);
        }
        unit_count += rec->units;
      } else {
        // A type the template does not know: its fields are unknown, the line ends at '\n'.
        const void* nl = memchr(&d[pos], '\n', size - pos);
        if (nl == nullptr) return Fail("no trailer line");
        d[pos + tw] = '\0';
        next = static_cast<size_t>(static_cast<const char*>(nl) - d.data()) + 1;
      }
      Compare(pos, next);
      records.push_back(r);
      pos = next;
    }
  }

  // Completeness: the body's length, the checksum and the count of records.
  bool Complete(size_t body, size_t trailer_at, uint32_t sum) const {
    const RecordLayout& header = layout.header;
    const RecordLayout& trailer = layout.trailer;
    uint64_t declared = 0;
    int length_field = header.FieldIndex("BodyLength");
    if (length_field >= 0 && (!ParseCount(&d[header.fields[length_field].offset], &declared) ||
                              declared != trailer_at - body)) {
      return Fail("BodyLength does not match the body");
    }
    int sum_field = trailer.FieldIndex("CheckSum");
    if (sum_field >= 0 &&
        (!ParseCount(&d[trailer_at + trailer.fields[sum_field].offset], &declared) ||
         declared != sum % 256)) {
      return Fail("CheckSum does not match");
    }
    int count_field = header.FieldIndex("TotNumTradeReports");
    if (count_field >= 0) {
      const char* text = &d[header.fields[count_field].offset];
      if (!ParseCount(text, &declared) || declared != records.size()) {
        std::string shown(text);
        shown.erase(0, shown.find_first_not_of(' '));
        shown.erase(shown.find_last_not_of(' ') + 1);
        return Fail("record count " + (shown.empty() ? std::string("(blank)") : shown) +
                    " in the header, " + std::to_string(records.size()) + " in the body");
      }
    }
    return true;
  }
};

}  // namespace

// Fingerprint: multiply-xor over 8-byte words in four independent lanes (so the multiplies
// overlap); any changed byte changes it, up to the odds of a collision (2^-64). Sum: with
// SSE2, PSADBW adds each 8 bytes into a 64-bit lane; without, the bytes of each word are
// added in 16-bit lanes, folded before a lane can overflow.
MarketFile::Digester::Digester()
    : h_{0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
         0x27D4EB2F165667C5ULL} {}

void MarketFile::Digester::Blocks(const unsigned char* p, size_t blocks) {
  constexpr uint64_t kMul = 0xFF51AFD7ED558CCDULL;
  uint64_t h0 = h_[0], h1 = h_[1], h2 = h_[2], h3 = h_[3];
  auto mix = [](uint64_t h, const unsigned char* at) {
    uint64_t w;
    memcpy(&w, at, 8);
    h = (h ^ w) * kMul;
    return h ^ (h >> 29);
  };
#if defined(__SSE2__)
  __m128i sums = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (size_t b = 0; b < blocks; ++b, p += 32) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
    h0 = mix(h0, p);
    h1 = mix(h1, p + 8);
    h2 = mix(h2, p + 16);
    h3 = mix(h3, p + 24);
  }
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  sum_ += halves[0] + halves[1];
#else
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFULL;
  while (blocks > 0) {
    // Each block adds at most 4 * 2 * 255 to a lane: 32 blocks stay below 65536.
    uint64_t lanes = 0;
    for (int step = 0; step < 32 && blocks > 0; ++step, --blocks, p += 32) {
      for (int lane = 0; lane < 4; ++lane) {
        uint64_t w;
        memcpy(&w, p + 8 * lane, 8);
        lanes += (w & kLowBytes) + ((w >> 8) & kLowBytes);
      }
      h0 = mix(h0, p);
      h1 = mix(h1, p + 8);
      h2 = mix(h2, p + 16);
      h3 = mix(h3, p + 24);
    }
    sum_ += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
#endif
  h_[0] = h0;
  h_[1] = h1;
  h_[2] = h2;
  h_[3] = h3;
}

void MarketFile::Digester::Update(const char* bytes, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  total_ += size;
  if (pending_size_ > 0) {
    size_t take = std::min(size, sizeof(pending_) - pending_size_);
    memcpy(pending_ + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    size -= take;
    if (pending_size_ < sizeof(pending_)) return;
    Blocks(pending_, 1);
    pending_size_ = 0;
  }
  Blocks(p, size / 32);
  pending_size_ = size % 32;
  memcpy(pending_, p + size - pending_size_, pending_size_);
}

MarketFile::Digest MarketFile::Digester::Finish() {
  uint64_t out = (h_[0] ^ total_) ^ (h_[1] * 3) ^ (h_[2] * 5) ^ (h_[3] * 7);
  for (size_t i = 0; i < pending_size_; ++i) {
    out = (out ^ pending_[i]) * 0x100000001B3ULL;
    sum_ += pending_[i];
  }
  return {out ^ (out >> 31), static_cast<uint32_t>(sum_)};
}

MarketFile::Digest MarketFile::DigestOf(const char* bytes, size_t size) {
  Digester digester;
  digester.Update(bytes, size);
  return digester.Finish();
}

std::shared_ptr<const MarketFile> MarketFile::Parse(ByteBuffer bytes,
                                                    std::shared_ptr<const Template> tmpl,
                                                    const FileLayout* layout, std::string* error,
                                                    const Digest* digest,
                                                    const MarketFile* previous,
                                                    std::shared_ptr<BufferPool> pool) {
  std::shared_ptr<MarketFile> file;
  if (pool != nullptr) {
    file.reset(new MarketFile(), [pool](MarketFile* f) {
      pool->Give(std::move(f->data_));
      delete f;
    });
  } else {
    file.reset(new MarketFile());
  }
  file->template_ = std::move(tmpl);
  file->layout_ = layout;
  file->data_ = std::move(bytes);
  // A NUL after the last byte ends the last field of a file without a final line end.
  ByteBuffer& d = file->data_;
  if (d.capacity() <= d.size()) d.Reserve(d.size() + 1);
  d[d.size()] = '\0';
  if (layout == nullptr || layout->format != Format::kFixed) {
    if (error != nullptr) *error = "no fixed-width layout";
    return nullptr;
  }
  if (!file->Build(error, digest, previous)) return nullptr;
  return file;
}

bool MarketFile::Build(std::string* error, const Digest* given, const MarketFile* previous) {
  ByteBuffer& d = data_;
  const size_t size = d.size();
  if (size > 0x7FFFFFF0u) return Fail(error, TooLargeReason(size, 0x7FFFFFF0u));
  // Over the raw bytes, before the walk below turns separators into NULs.
  const Digest digest = given != nullptr ? *given : DigestOf(d.data(), size);
  fingerprint_ = digest.fingerprint;
  uint32_t sum = digest.sum;  // wraps modulo 2^32, a multiple of 256
  Walk walk(d, *layout_, error, records_, unit_count_);
  walk.previous = previous != nullptr && previous->layout_ == layout_ ? previous : nullptr;
  walk.same = &same_;

  const RecordLayout& header = layout_->header;
  const RecordLayout& trailer = layout_->trailer;
  if (!walk.StartsWith(0, header.fields[0].name)) return walk.Fail(NoHeaderReason(d.data(), size));
  size_t body = walk.Line(header, 0, false);
  if (body == 0) {
    return walk.wrong == nullptr ? walk.Fail("no trailer line") : walk.Malformed("header line", 1);
  }
  size_t trailer_at = 0;
  if (!walk.Records(body, &trailer_at)) return false;
  trailer_at_ = trailer_at;
  // The checksum covers everything before the trailer line.
  for (size_t i = trailer_at; i < size; ++i) sum -= static_cast<unsigned char>(d[i]);
  const size_t trailer_line = records_.size() + 2;
  const size_t after = walk.Line(trailer, trailer_at, true);
  if (after == 0) {
    return walk.wrong == nullptr ? walk.Fail("no trailer line")
                                 : walk.Malformed("trailer line", trailer_line);
  }
  if (after != size) return walk.Fail("bytes after the trailer line");
  return walk.Complete(body, trailer_at, sum);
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
