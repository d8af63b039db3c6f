// Build-time generator: asks the C library's iconv which UCS-2 characters GB2312 holds and
// writes them as C++ tables, so the Windows adapter accepts exactly what glibc accepts.
#include <iconv.h>
#include <stdio.h>

#include <utility>
#include <vector>

namespace {

// Converts one 16-bit value given high byte first; the output bytes as a number (high byte
// first) and their count, or 0 when iconv refuses it.
size_t ConvertOne(iconv_t cd, unsigned value, unsigned* out_value) {
  char in[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 2, ol = sizeof(out);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return 0;
  size_t n = sizeof(out) - ol;
  *out_value = 0;
  for (size_t i = 0; i < n; ++i)
    *out_value = (*out_value << 8) | static_cast<unsigned char>(out[i]);
  return n;
}

iconv_t Open(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) perror("iconv_open");
  return cd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  iconv_t to_gb = Open("GB2312", "UCS-2BE");
  iconv_t from_gb = Open("UCS-2BE", "GB2312");
  if (to_gb == reinterpret_cast<iconv_t>(-1) || from_gb == reinterpret_cast<iconv_t>(-1)) return 1;

  std::vector<std::pair<unsigned, unsigned>> encode;  // (unicode, gb2312 code)
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    unsigned code = 0;
    size_t n = ConvertOne(to_gb, u, &code);
    if (n == 2) {
      encode.emplace_back(u, code);
    } else if (n != 0 && !(n == 1 && code == u)) {
      fprintf(stderr, "unexpected %zu-byte mapping of U+%04X\n", n, u);
      return 1;
    }
  }
  // Decoding is asked of glibc separately: it need not be the exact inverse of encoding.
  std::vector<std::pair<unsigned, unsigned>> decode;  // (gb2312 code, unicode)
  for (unsigned code = 0x8080; code <= 0xFFFF; ++code) {
    unsigned u = 0;
    if ((code & 0xFF) >= 0x80 && ConvertOne(from_gb, code, &u) == 2) decode.emplace_back(code, u);
  }
  iconv_close(to_gb);
  iconv_close(from_gb);
  if (encode.size() < 7000 || decode.size() < 7000) {
    fprintf(stderr, "only %zu GB2312 characters found: is glibc's GB2312 module there?\n",
            encode.size());
    return 1;
  }

  FILE* f = fopen(argv[1], "w");
  if (f == nullptr) {
    perror(argv[1]);
    return 1;
  }
  fprintf(f, "// Generated from the C library's iconv by gb2312_gen.cc; do not edit.\n");
  const struct {
    const char* comment;
    const char* name;
    const std::vector<std::pair<unsigned, unsigned>>* rows;
  } kTables[] = {
      {"{unicode, gb2312} of every double-byte character, by unicode", "kGb2312ByUnicode", &encode},
      {"{gb2312, unicode} of every valid double-byte code, by code", "kUnicodeByGb2312", &decode},
  };
  for (const auto& t : kTables) {
    fprintf(f, "// %s.\nstatic const uint16_t %s[][2] = {\n", t.comment, t.name);
    for (const auto& row : *t.rows) fprintf(f, "{0x%04X,0x%04X},\n", row.first, row.second);
    fprintf(f, "};\n");
  }
  if (fclose(f) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
