// Build-time generator: asks the C library's iconv which UCS-2 characters GB2312 holds and
// writes them as C++ tables, so the Windows adapter accepts exactly what glibc accepts.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>

#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  iconv_t cd = iconv_open("GB2312", "UCS-2BE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    perror("iconv_open");
    return 1;
  }
  std::vector<std::pair<unsigned, unsigned>> pairs;  // (unicode, gb2312 code)
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    char in[2] = {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) continue;
    size_t n = sizeof(out) - ol;
    unsigned code =
        n == 1 ? static_cast<unsigned char>(out[0])
               : (static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]);
    if (n == 1 && code != u) {
      fprintf(stderr, "unexpected single-byte mapping U+%04X -> %02X\n", u, code);
      return 1;
    }
    if (n == 2) pairs.emplace_back(u, code);
    if (n != 1 && n != 2) {
      fprintf(stderr, "unexpected %zu-byte mapping of U+%04X\n", n, u);
      return 1;
    }
  }
  iconv_close(cd);
  if (pairs.size() < 7000) {
    fprintf(stderr, "only %zu GB2312 characters found: is glibc's GB2312 module there?\n",
            pairs.size());
    return 1;
  }
  FILE* f = fopen(argv[1], "w");
  if (f == nullptr) {
    perror(argv[1]);
    return 1;
  }
  fprintf(f, "// Generated from the C library's iconv by gb2312_gen.cc; do not edit.\n");
  fprintf(f, "// {unicode, gb2312} for every double-byte character, sorted by unicode.\n");
  fprintf(f, "static const uint16_t kGb2312ByUnicode[][2] = {\n");
  for (auto& p : pairs) fprintf(f, "{0x%04X,0x%04X},\n", p.first, p.second);
  fprintf(f, "};\n");
  // Decoding is asked of glibc separately: it need not be the exact inverse of encoding.
  iconv_t back = iconv_open("UCS-2BE", "GB2312");
  if (back == reinterpret_cast<iconv_t>(-1)) {
    perror("iconv_open");
    return 1;
  }
  fprintf(f, "// {gb2312, unicode} for every valid double-byte code, sorted by code.\n");
  fprintf(f, "static const uint16_t kUnicodeByGb2312[][2] = {\n");
  for (unsigned code = 0x8080; code <= 0xFFFF; ++code) {
    if ((code & 0xFF) < 0x80) continue;
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = sizeof(out);
    iconv(back, nullptr, nullptr, nullptr, nullptr);
    if (iconv(back, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof(out) - ol != 2) {
      continue;
    }
    unsigned u = (static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]);
    fprintf(f, "{0x%04X,0x%04X},\n", code, u);
  }
  fprintf(f, "};\n");
  iconv_close(back);
  if (fclose(f) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
