/*
 * Measures and cuts text by terminal columns: each step decodes one code point, moves the byte
 * offset past it and looks up its width, so a character is never split.
 */
#include "platform/host/core/display_width.h"

uint32_t NextCodePoint(std::string_view text, size_t* at) {
  const unsigned char c = static_cast<unsigned char>(text[*at]);
  const size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text uses up the rest as one U+FFFD, which ends the
  // callers' loops.
  if (*at + n > text.size()) {
    *at = text.size();
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: E4 B8 AD gives 4, then 0x138, then 0x4E2D.
  uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
  for (size_t i = 1; i < n; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(text[*at + i]) & 0x3F);
  *at += n;
  return cp;
}

int CodePointWidth(uint32_t cp) {
  static const uint32_t kWide[][2] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF},
                                      {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
                                      {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F},
                                      {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};
  for (const auto& range : kWide) {
    if (cp >= range[0] && cp <= range[1]) return 2;
  }
  return 1;
}

size_t DisplayWidth(std::string_view text) {
  size_t w = 0;
  for (size_t at = 0; at < text.size();)
    w += static_cast<size_t>(CodePointWidth(NextCodePoint(text, &at)));
  return w;
}

std::string FitColumns(std::string_view text, size_t width, bool right) {
  std::string cut;
  size_t used = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const size_t w = static_cast<size_t>(CodePointWidth(NextCodePoint(text, &at)));
    // Stopping before used grows keeps width - used from wrapping.
    if (used + w > width) break;
    used += w;
    cut.append(text.substr(start, at - start));
  }
  const std::string fill(width - used, ' ');
  return right ? fill + cut : cut + fill;
}
