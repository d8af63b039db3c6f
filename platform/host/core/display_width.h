// The columns UTF-8 text takes on a terminal, for the host's tables (the live view, the
// listener's lines): wide (CJK) characters take two.
#ifndef VANTOR_PLATFORM_HOST_CORE_DISPLAY_WIDTH_H_
#define VANTOR_PLATFORM_HOST_CORE_DISPLAY_WIDTH_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

// The code point at text[*at], moving *at past it; a stray byte counts as one character.
uint32_t NextCodePoint(std::string_view text, size_t* at);

// 2 for the East Asian wide and full-width blocks, 1 otherwise.
int CodePointWidth(uint32_t cp);

// Columns a UTF-8 text takes.
size_t DisplayWidth(std::string_view text);

// The text cut to at most width columns (a wide character at the edge left out whole), then
// padded with blanks to width: on the left when right is true.
std::string FitColumns(std::string_view text, size_t width, bool right);

#endif  // VANTOR_PLATFORM_HOST_CORE_DISPLAY_WIDTH_H_
