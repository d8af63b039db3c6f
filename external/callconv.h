// Calling convention shared by the plug-in's exports, host callbacks and every interface method.
#ifndef VANTOR_EXTERNAL_CALLCONV_H_
#define VANTOR_EXTERNAL_CALLCONV_H_

// The host is a 32-bit Windows program that expects callee-cleans calls everywhere; on other
// platforms the convention is the native one.
#if defined(_WIN32) && !defined(_WIN64)
#define VANTOR_STDCALL __stdcall
#else
#define VANTOR_STDCALL
#endif

#endif  // VANTOR_EXTERNAL_CALLCONV_H_
