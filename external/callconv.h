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

// An optional entry point of a library: its address is null when no library linked in
// defines it, so the caller asks for it at run time and does without. The library that
// defines it defines VANTOR_DEFINES_OPTIONAL before its headers: its definition must be a
// strong one (in a Windows image a weak definition meeting a weak reference is null).
#if defined(VANTOR_DEFINES_OPTIONAL)
#define VANTOR_OPTIONAL
#else
#define VANTOR_OPTIONAL __attribute__((weak))
#endif

#endif  // VANTOR_EXTERNAL_CALLCONV_H_
