// Shared libraries as the host loads them: opened by path, their exports found by name.
#ifndef VANTOR_PLATFORM_HOST_OS_LIBRARY_H_
#define VANTOR_PLATFORM_HOST_OS_LIBRARY_H_

#include <string>

namespace vantor::host_os {

// The file name of the library stem on this system: "vantor.dll", "libvantor.so".
std::string LibraryFileName(const std::string& stem);

// Loads the library at path (its own dependencies resolved now, its symbols kept to itself);
// null with the system's reason in *why when it cannot.
void* OpenLibrary(const std::string& path, std::string* why);
// The address of the export name of an open library; null when it has none.
void* LibrarySymbol(void* library, const char* name);
// Unloads an open library.
void CloseLibrary(void* library);

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_LIBRARY_H_
