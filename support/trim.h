// Trimming of field values: only the blank (0x20) counts, tabs and other spaces stay.
#ifndef VANTOR_SUPPORT_TRIM_H_
#define VANTOR_SUPPORT_TRIM_H_

#include <stddef.h>

#include <string_view>

// The value without its leading and trailing blanks.
std::string_view TrimBlanksView(std::string_view value);

// Copies the trimmed value into out (outSize bytes, terminated; a longer value is cut to
// fit) and returns the trimmed length, so a result >= outSize tells the value did not fit.
// A null value gives an empty text.
size_t TrimBlanks(const char* value, char* out, size_t outSize);

#endif  // VANTOR_SUPPORT_TRIM_H_
