#include "platform/analyzer/line_check.h"

#include <string.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VANTOR_LINE_CHECK_AVX2 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantor::analyzer {
namespace {

constexpr size_t kPiece = 32;

#if defined(VANTOR_LINE_CHECK_AVX2)

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

// Puts the separator back at the places of the first n pieces (ended before a later piece
// was found wrong).
__attribute__((target("avx2"))) void Restore(char* line, const uint8_t* masks, size_t n,
                                             __m256i sep) {
  for (size_t k = 0; k < n; ++k) {
    __m256i* at = reinterpret_cast<__m256i*>(line + kPiece * k);
    const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + kPiece * k));
    _mm256_storeu_si256(at, _mm256_or_si256(_mm256_loadu_si256(at), _mm256_and_si256(mask, sep)));
  }
}

__attribute__((target("avx2"))) int CheckAvx2(char* line, const char* before, const uint8_t* masks,
                                              size_t pieces, size_t length, char separator) {
  const __m256i sep = _mm256_set1_epi8(separator);
  char* const last_at = line + length - kPiece;
  // The last 32 bytes as they were, before the pieces they overlap are ended.
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last_at));
  const __m256i last_mask =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + kPiece * pieces));
  __m256i differ = _mm256_setzero_si256();
  for (size_t k = 0; k < pieces; ++k) {
    char* at = line + kPiece * k;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + kPiece * k));
    // Every place holds the separator: (~(x == sep) & mask) is all zero.
    if (!_mm256_testc_si256(_mm256_cmpeq_epi8(x, sep), mask)) {
      Restore(line, masks, k, sep);
      return -1;
    }
    const __m256i ended = _mm256_andnot_si256(mask, x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), ended);
    if (before != nullptr) {
      const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before + kPiece * k));
      differ = _mm256_or_si256(differ, _mm256_xor_si256(ended, old));
    }
  }
  if (!_mm256_testc_si256(_mm256_cmpeq_epi8(last, sep), last_mask)) {
    Restore(line, masks, pieces, sep);
    return -1;
  }
  const __m256i ended = _mm256_andnot_si256(last_mask, last);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(last_at), ended);
  if (before == nullptr) return 0;
  const __m256i old =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before + length - kPiece));
  differ = _mm256_or_si256(differ, _mm256_xor_si256(ended, old));
  return _mm256_testz_si256(differ, differ) ? 1 : 0;
}

#endif

#if defined(VANTOR_LINE_CHECK_AVX2)
// With 32-byte vectors, VPSADBW adds each 8 bytes into a 64-bit lane, two sums in flight: the
// sum of the whole 64-byte blocks at *bytes, which are then passed over.
__attribute__((target("avx2"))) uint64_t SumAvx2(const unsigned char** bytes, size_t* size) {
  const unsigned char* p = *bytes;
  const __m256i zero = _mm256_setzero_si256();
  __m256i a = zero, b = zero;
  size_t n = *size;
  for (; n >= 64; n -= 64, p += 64) {
    a = _mm256_add_epi64(
        a, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), zero));
    b = _mm256_add_epi64(
        b, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), zero));
  }
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(a, b));
  *bytes = p;
  *size = n;
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

#endif

}  // namespace

// Without 32-byte vectors: with SSE2, PSADBW adds each 8 bytes into a 64-bit
// lane; without, the bytes of each word are added in 16-bit lanes, folded before one can
// overflow.
uint64_t SumOfBytes(const char* bytes, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  uint64_t sum = 0;
#if defined(VANTOR_LINE_CHECK_AVX2)
  if (HasAvx2()) sum = SumAvx2(&p, &size);  // the rest below
#endif
#if defined(__SSE2__)
  __m128i sums = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (; size >= 32; size -= 32, p += 32) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
  }
  uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  sum += halves[0] + halves[1];
#else
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFULL;
  while (size >= 8) {
    // Each word adds at most 2 * 255 to a lane: 128 words stay below 65536.
    uint64_t lanes = 0;
    for (int step = 0; step < 128 && size >= 8; ++step, size -= 8, p += 8) {
      uint64_t w;
      memcpy(&w, p, 8);
      lanes += (w & kLowBytes) + ((w >> 8) & kLowBytes);
    }
    sum += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
#endif
  for (; size > 0; --size) sum += *p++;
  return sum;
}

LineMask::LineMask(const RecordLayout& rec, char separator)
    : layout_(&rec), length_(rec.length), separator_(separator) {
#if defined(VANTOR_LINE_CHECK_AVX2)
  usable_ = length_ >= kPiece && HasAvx2();
#endif
  if (!usable_) return;
  std::vector<uint8_t> places(length_, 0);
  for (size_t i = 1; i < rec.fields.size(); ++i) places[rec.fields[i].offset - 1] = 0xFF;
  pieces_ = length_ / kPiece;
  masks_.assign(places.begin(), places.begin() + static_cast<std::ptrdiff_t>(kPiece * pieces_));
  masks_.insert(masks_.end(), places.end() - static_cast<std::ptrdiff_t>(kPiece), places.end());
}

int LineMask::Check(char* line, const char* before) const {
#if defined(VANTOR_LINE_CHECK_AVX2)
  if (usable_) return CheckAvx2(line, before, masks_.data(), pieces_, length_, separator_);
#endif
  (void)line;
  (void)before;
  return -1;
}

}  // namespace vantor::analyzer
