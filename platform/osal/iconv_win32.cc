// iconv_open/iconv/iconv_close on Windows: the converter of text_codec.h, with GBK taken
// from code page 936.
#include <errno.h>
#include <windows.h>

#include <new>

#include "platform/osal/text_codec.h"
#include "platform/osal/win32/iconv.h"

namespace {

// Converts one character to GBK for Encode. A character above U+FFFF needs two UTF-16 units, and
// just one wchar_t is passed here, so it is refused before the cast could cut it down.
int EncodeGbk(uint32_t unicode, unsigned char out[2]) {
  if (unicode > 0xFFFF) return 0;
  wchar_t wide = static_cast<wchar_t>(unicode);
  char bytes[4];
  BOOL used_default = FALSE;
  // The flag forbids look-alike substitutes, and used_default tells when the default character was
  // written. Both cases must end as 0, or a '?' would pass for a real conversion.
  int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof(bytes), nullptr,
                              &used_default);
  if (n <= 0 || n > 2 || used_default) return 0;
  out[0] = static_cast<unsigned char>(bytes[0]);
  if (n == 2) out[1] = static_cast<unsigned char>(bytes[1]);
  return n;
}

// There is room for two units so that bytes giving two characters show up as n == 2 and are
// refused; invalid bytes give n == 0.
int32_t DecodeGbk(const unsigned char* bytes, size_t length) {
  wchar_t wide[2];
  int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                              static_cast<int>(length), wide, 2);
  return n == 1 ? static_cast<int32_t>(wide[0]) : -1;
}

const vantor::codec::GbkHooks kGbk = {EncodeGbk, DecodeGbk};

}  // namespace

extern "C" iconv_t iconv_open(const char* tocode, const char* fromcode) {
  // This has to come before ParseCharset, which refuses GBK names while no hooks are set.
  vantor::codec::SetGbkHooks(&kGbk);
  vantor::codec::Converter cv;
  if (!vantor::codec::ParseCharset(fromcode, &cv.from) ||
      !vantor::codec::ParseCharset(tocode, &cv.to)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  // The caller owns this handle until iconv_close deletes it.
  auto* handle = new (std::nothrow) vantor::codec::Converter(cv);
  if (handle == nullptr) {
    errno = ENOMEM;
    return reinterpret_cast<iconv_t>(-1);
  }
  return handle;
}

extern "C" size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf,
                        size_t* outbytesleft) {
  if (cd == nullptr || cd == reinterpret_cast<iconv_t>(-1)) {
    errno = EBADF;
    return static_cast<size_t>(-1);
  }
  return vantor::codec::Convert(*static_cast<vantor::codec::Converter*>(cd), inbuf, inbytesleft,
                                outbuf, outbytesleft);
}

extern "C" int iconv_close(iconv_t cd) {
  if (cd == nullptr || cd == reinterpret_cast<iconv_t>(-1)) {
    errno = EBADF;
    return -1;
  }
  delete static_cast<vantor::codec::Converter*>(cd);
  return 0;
}
