#include "support/text_convert.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr size_t kChunkUnits = 64;

// Stops with -1 after printing the failure, as iconv users conventionally do.
int Failed(const char* what) {
  fprintf(stderr, "%s: %s\n", what, strerror(errno));
  return -1;
}

}  // namespace

int Ucs2ToGb2312(const uint16_t* units, char* out, int outSize) {
  if (out == nullptr || outSize <= 0) return -1;
  out[0] = '\0';
  if (units == nullptr) return -1;
  size_t n = 0;
  while (units[n] != 0) ++n;

  // The bytes are written high byte first whatever the machine's order, so the conversion
  // must say so: plain "UCS-2" means the machine's order to glibc.
  iconv_t cd = iconv_open("GB2312", "UCS-2BE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return Failed("iconv_open() error");

  char* dst = out;
  size_t dst_left = static_cast<size_t>(outSize) - 1;  // one byte kept for the terminator
  int result = 0;
  char chunk[kChunkUnits * 2];
  for (size_t done = 0; done < n && result == 0;) {
    size_t count = n - done < kChunkUnits ? n - done : kChunkUnits;
    for (size_t i = 0; i < count; ++i) {
      chunk[2 * i] = static_cast<char>(units[done + i] >> 8);
      chunk[2 * i + 1] = static_cast<char>(units[done + i] & 0xFF);
    }
    char* src = chunk;
    size_t src_left = count * 2;
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
      result = Failed("iconv() error");
    }
    done += count;
  }
  *dst = '\0';
  iconv_close(cd);
  return result;
}
