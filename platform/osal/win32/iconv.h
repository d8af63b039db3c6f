// iconv for Windows builds, over platform/osal/text_codec.h (mingw ships no iconv).
#ifndef VANTOR_PLATFORM_OSAL_WIN32_ICONV_H_
#define VANTOR_PLATFORM_OSAL_WIN32_ICONV_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif  // VANTOR_PLATFORM_OSAL_WIN32_ICONV_H_
