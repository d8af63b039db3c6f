/*
 * Wraps the system's dynamic loader behind untyped pointers, so callers need no system headers.
 * The pointer from OpenLibrary is what LibrarySymbol and CloseLibrary take, and addresses found in
 * a library must not be used once it is unloaded.
 */
#include "platform/host/os/library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vantor::host_os {

#if defined(_WIN32)

std::string LibraryFileName(const std::string& stem) { return stem + ".dll"; }

void* OpenLibrary(const std::string& path, std::string* why) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) *why = "error " + std::to_string(GetLastError());
  return library;
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

std::string LibraryFileName(const std::string& stem) { return "lib" + stem + ".so"; }

void* OpenLibrary(const std::string& path, std::string* why) {
  // RTLD_NOW makes an unresolved symbol fail here rather than at its first call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* e = dlerror();
    *why = e != nullptr ? e : "unknown error";
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

#endif

}  // namespace vantor::host_os
