#include "platform/host/core/plugin_library.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "external/osal.h"

namespace {

#if defined(_WIN32)
constexpr char kPluginFile[] = "vantor.dll";
constexpr char kReplayPluginFile[] = "vantor_replay.dll";
void* OpenLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* Symbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::string LastError() { return "error " + std::to_string(GetLastError()); }
#else
constexpr char kPluginFile[] = "libvantor.so";
constexpr char kReplayPluginFile[] = "libvantor_replay.so";
void* OpenLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }
void CloseLibrary(void* handle) { dlclose(handle); }
std::string LastError() {
  const char* e = dlerror();
  return e != nullptr ? e : "unknown error";
}
#endif

// Resolves one export; a missing one is added to *missing ("StopScan, RealCall").
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* out, std::string* missing) {
  void* address = Symbol(handle, name);
  if (address == nullptr) {
    *missing += (missing->empty() ? "" : ", ") + std::string(name);
    return false;
  }
  *out = reinterpret_cast<Fn>(address);
  return true;
}

}  // namespace

bool PluginLibrary::Open(const std::string& path, std::string* error) {
  Close();
  handle_ = OpenLibrary(path);
  if (handle_ == nullptr) {
    *error = "cannot load " + path + ": " + LastError();
    return false;
  }
  PluginApi api;
  std::string missing;  // every export that is not there, not only the first
  Resolve(handle_, "GetNewProperty", &api.GetNewProperty, &missing);
  Resolve(handle_, "CallbackRegister", &api.CallbackRegister, &missing);
  Resolve(handle_, "InitHQScan", &api.InitHQScan, &missing);
  Resolve(handle_, "StartScan", &api.StartScan, &missing);
  Resolve(handle_, "StopScan", &api.StopScan, &missing);
  Resolve(handle_, "SpecialDeal", &api.SpecialDeal, &missing);
  Resolve(handle_, "ReleaseHQScan", &api.ReleaseHQScan, &missing);
  Resolve(handle_, "TimeCall", &api.TimeCall, &missing);
  Resolve(handle_, "RealCall", &api.RealCall, &missing);
  Resolve(handle_, "DemandStock", &api.DemandStock, &missing);
  std::string optional;
  Resolve(handle_, "VantorReplayClock", &api.ReplayClock, &optional);
  if (!missing.empty()) {
    *error = path + " exports no " + missing;
    Close();
    return false;
  }
  api_ = api;
  return true;
}

void PluginLibrary::Close() {
  if (handle_ != nullptr) CloseLibrary(handle_);
  handle_ = nullptr;
  api_ = PluginApi();
}

namespace {

// The folder of the running executable, with its separator; empty when unknown.
std::string ExecutableFolder() {
  char exe[4096];
  if (OsGetExecutablePath(exe, sizeof(exe)) < 0) return "";
  const char* cut = strrchr(exe, OsPathSeparator());
  if (cut == nullptr) return "";
  return std::string(exe, static_cast<size_t>(cut - exe) + 1);
}

}  // namespace

std::string PluginLibrary::DefaultPath() { return ExecutableFolder() + kPluginFile; }

std::string PluginLibrary::DefaultReplayPath() {
  const std::string replay = ExecutableFolder() + kReplayPluginFile;
  if (FILE* f = fopen(replay.c_str(), "rb")) {
    fclose(f);
    return replay;
  }
  return DefaultPath();
}
