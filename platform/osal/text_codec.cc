/*
 * Converts text one character at a time through its Unicode value: Convert has Decode read a
 * character in the source charset and Encode write it in the target one. UCS-2 and UTF-8 are
 * computed, GB2312 is looked up in two generated tables, and GBK goes to the hooks in g_gbk, the
 * one piece of shared state that changes. SetGbkHooks must have run before ParseCharset accepts a
 * GBK name. Nothing is remembered between calls to Convert, so a caller resumes from the pointers
 * it was left with.
 */
#include "platform/osal/text_codec.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <atomic>

namespace vantor::codec {
namespace {

#include "gb2312_table.inc"

std::atomic<const GbkHooks*> g_gbk{nullptr};

// Both are negative, so neither can be mistaken for a decoded character, which is 0 or more.
constexpr int32_t kInvalid = -1;     // EILSEQ
constexpr int32_t kIncomplete = -2;  // EINVAL

// Binary search on the first column, so the rows must be in ascending order of it; the generator
// writes them that way. A key above 0xFFFF cannot be in a 16-bit row.
template <size_t N>
int32_t Lookup(const uint16_t (&table)[N][2], uint32_t key) {
  if (key > 0xFFFF) return kInvalid;
  auto* end = table + N;
  auto* it =
      std::lower_bound(table, end, key, [](const uint16_t* row, uint32_t k) { return row[0] < k; });
  return it != end && (*it)[0] == key ? (*it)[1] : kInvalid;
}

// Just a is folded to capitals, so b must already be in capitals, as the entries of kNames are.
// The last comparison holds when both strings ended together: "UTF" does not match "UTF-8".
bool EqualsIgnoreCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}

// Decodes one character; *used receives the bytes it took.
int32_t Decode(Charset cs, const unsigned char* p, size_t n, size_t* used) {
  switch (cs) {
    case Charset::kUcs2Be:
    case Charset::kUcs2Le: {
      if (n < 2) return kIncomplete;
      *used = 2;
      uint32_t u = cs == Charset::kUcs2Be ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0];
      // A surrogate is half of a UTF-16 pair and no character by itself, so a pair in the input is
      // refused at its first half.
      return u >= 0xD800 && u <= 0xDFFF ? kInvalid : static_cast<int32_t>(u);
    }
    case Charset::kUtf8: {
      unsigned c = p[0];
      // 0xC0 and 0xC1 could start nothing but overlong forms, and a lead above 0xF4 would pass
      // U+10FFFF, so they get length 0 like stray continuation bytes.
      size_t len = c < 0x80                 ? 1
                   : c >= 0xC2 && c <= 0xDF ? 2
                   : c >= 0xE0 && c <= 0xEF ? 3
                   : c >= 0xF0 && c <= 0xF4 ? 4
                                            : 0;
      if (len == 0) return kInvalid;
      // The mask keeps the payload of the lead byte. For E4 B8 AD, len is 3 and the mask 0x0F, so
      // u goes 0x4, 0x138, 0x4E2D.
      uint32_t u = len == 1 ? c : c & (0x7F >> len);
      for (size_t i = 1; i < len; ++i) {
        // Checked byte by byte, so a wrong byte that is present is reported as invalid before a
        // missing one counts as incomplete.
        if (i >= n) return kIncomplete;
        if ((p[i] & 0xC0) != 0x80) return kInvalid;
        u = (u << 6) | (p[i] & 0x3F);
      }
      static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      // kMin refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must
      // reach.
      if (u < kMin[len] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return kInvalid;
      *used = len;
      return static_cast<int32_t>(u);
    }
    case Charset::kGb2312: {
      if (p[0] < 0x80) {
        *used = 1;
        return p[0];
      }
      // A lone last byte counts as incomplete only when it is from 0xA1 to 0xF7; otherwise it is
      // invalid and waiting for more input is pointless.
      if (n < 2) return p[0] >= 0xA1 && p[0] <= 0xF7 ? kIncomplete : kInvalid;
      *used = 2;
      return Lookup(kUnicodeByGb2312, (p[0] << 8) | p[1]);
    }
    case Charset::kGbk: {
      const GbkHooks* hooks = g_gbk.load();
      if (p[0] < 0x80) {
        *used = 1;
        return p[0];
      }
      // 0x80 and 0xFF are refused before the length check, so even at the end of the input they
      // are invalid, not incomplete.
      if (hooks == nullptr || p[0] == 0x80 || p[0] == 0xFF) return kInvalid;
      if (n < 2) return kIncomplete;
      *used = 2;
      return hooks->decode(p, 2);
    }
  }
  return kInvalid;
}

// Encodes one character into out (room for 4 bytes); the byte count, or 0 when it has none.
size_t Encode(Charset cs, uint32_t u, unsigned char* out) {
  switch (cs) {
    case Charset::kUcs2Be:
    case Charset::kUcs2Le:
      // Characters from U+10000 up would take a surrogate pair, which UCS-2 does not have.
      if (u > 0xFFFF) return 0;
      out[cs == Charset::kUcs2Be ? 0 : 1] = static_cast<unsigned char>(u >> 8);
      out[cs == Charset::kUcs2Be ? 1 : 0] = static_cast<unsigned char>(u & 0xFF);
      return 2;
    case Charset::kUtf8:
      if (u < 0x80) {
        out[0] = static_cast<unsigned char>(u);
        return 1;
      }
      if (u < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 2;
      }
      if (u < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 3;
      }
      out[0] = static_cast<unsigned char>(0xF0 | (u >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      return 4;
    case Charset::kGb2312: {
      uint16_t code = Gb2312Encode(u);
      // Gb2312Encode returns 0 for "no code", but 0 is also the right code of U+0000, so that one
      // is let through.
      if (code == 0 && u != 0) return 0;
      if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        return 1;
      }
      out[0] = static_cast<unsigned char>(code >> 8);
      out[1] = static_cast<unsigned char>(code & 0xFF);
      return 2;
    }
    case Charset::kGbk: {
      if (u < 0x80) {
        out[0] = static_cast<unsigned char>(u);
        return 1;
      }
      const GbkHooks* hooks = g_gbk.load();
      return hooks == nullptr ? 0 : static_cast<size_t>(hooks->encode(u, out));
    }
  }
  return 0;
}

}  // namespace

// Keeps the pointer, not a copy, so the hooks must stay alive as long as conversions may run.
void SetGbkHooks(const GbkHooks* hooks) { g_gbk.store(hooks); }

// On failure *out is left unchanged.
bool ParseCharset(const char* name, Charset* out) {
  static const struct {
    const char* name;
    Charset charset;
  } kNames[] = {
      {"UCS-2BE", Charset::kUcs2Be}, {"UCS-2LE", Charset::kUcs2Le}, {"UCS-2", Charset::kUcs2Le},
      {"UTF-8", Charset::kUtf8},     {"UTF8", Charset::kUtf8},      {"GB2312", Charset::kGb2312},
      {"EUC-CN", Charset::kGb2312},  {"GBK", Charset::kGbk},        {"CP936", Charset::kGbk},
  };
  if (name == nullptr) return false;
  for (const auto& entry : kNames) {
    if (EqualsIgnoreCase(name, entry.name)) {
      if (entry.charset == Charset::kGbk && g_gbk.load() == nullptr) return false;
      *out = entry.charset;
      return true;
    }
  }
  return false;
}

uint16_t Gb2312Encode(uint32_t unicode) {
  if (unicode < 0x80) return static_cast<uint16_t>(unicode);
  int32_t code = Lookup(kGb2312ByUnicode, unicode);
  return code < 0 ? 0 : static_cast<uint16_t>(code);
}

// The pointers and counts move only after a whole character is written, so on an error they still
// stand at the character that caused it.
size_t Convert(const Converter& cv, char** in, size_t* in_left, char** out, size_t* out_left) {
  if (in == nullptr || *in == nullptr) return 0;  // reset: these charsets keep no state
  while (*in_left > 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(*in);
    size_t used = 0;
    int32_t u = Decode(cv.from, p, *in_left, &used);
    if (u < 0) {
      errno = u == kIncomplete ? EINVAL : EILSEQ;
      return static_cast<size_t>(-1);
    }
    unsigned char bytes[4];
    // Encoding into a scratch buffer before checking the room means nothing is written in part,
    // and a character the target lacks gives EILSEQ even when the output is full.
    size_t n = Encode(cv.to, static_cast<uint32_t>(u), bytes);
    if (n == 0) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    if (out == nullptr || *out == nullptr || out_left == nullptr || n > *out_left) {
      errno = E2BIG;
      return static_cast<size_t>(-1);
    }
    memcpy(*out, bytes, n);
    *out += n;
    *out_left -= n;
    *in += used;
    *in_left -= used;
  }
  return 0;
}

}  // namespace vantor::codec
