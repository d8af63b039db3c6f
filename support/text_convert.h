// Converts the 16-bit security names of the real-time files to GB2312 text.
#ifndef VANTOR_SUPPORT_TEXT_CONVERT_H_
#define VANTOR_SUPPORT_TEXT_CONVERT_H_

#include <stdint.h>

// Converts the units before the first zero unit into out. 0 on success; -1 when a character
// has no GB2312 form, the text and its terminator do not fit in outSize bytes, or iconv is
// unavailable. out is always terminated (on failure after the part converted), whenever
// outSize is at least 1.
int Ucs2ToGb2312(const uint16_t* units, char* out, int outSize);

#endif  // VANTOR_SUPPORT_TEXT_CONVERT_H_
