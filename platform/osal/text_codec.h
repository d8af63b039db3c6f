// Character conversion with iconv's contract, for platforms without iconv (Windows).
// GB2312 follows tables generated from the C library's iconv at build time, so it accepts
// exactly the characters glibc accepts; GBK needs the system code page 936.
#ifndef VANTOR_PLATFORM_OSAL_TEXT_CODEC_H_
#define VANTOR_PLATFORM_OSAL_TEXT_CODEC_H_

#include <stddef.h>
#include <stdint.h>

namespace vantor::codec {

enum class Charset { kUcs2Be, kUcs2Le, kUtf8, kGb2312, kGbk };

// GBK conversions of one character, supplied by the platform (code page 936 on Windows).
// Encode: bytes written (1 or 2) or 0 when the character has no GBK form.
// Decode: the character, or -1 when the bytes are no GBK character.
struct GbkHooks {
  int (*encode)(uint32_t unicode, unsigned char out[2]);
  int32_t (*decode)(const unsigned char* bytes, size_t length);
};
void SetGbkHooks(const GbkHooks* hooks);

// Case-insensitive charset names: UCS-2BE, UCS-2LE, UCS-2 (little-endian, as on Windows),
// UTF-8, GB2312 (also EUC-CN), GBK (also CP936; only with hooks installed).
bool ParseCharset(const char* name, Charset* out);

struct Converter {
  Charset from;
  Charset to;
};

// iconv's contract: converts whole characters while they fit; on error returns (size_t)-1
// with errno EILSEQ (invalid or unconvertible input), EINVAL (incomplete input at the end)
// or E2BIG (output full), pointers left at the first character not converted.
size_t Convert(const Converter& cv, char** in, size_t* in_left, char** out, size_t* out_left);

// The GB2312 code of a character (two bytes high first, or the byte for ASCII), 0 if none.
uint16_t Gb2312Encode(uint32_t unicode);

}  // namespace vantor::codec

#endif  // VANTOR_PLATFORM_OSAL_TEXT_CODEC_H_
