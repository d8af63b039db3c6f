/*
 * Loads a plug-in library, looks its exports up by name and offers them as a table of function
 * pointers, and works out where the plug-in's builds lie. Open fills a local table and publishes
 * it only when every required export is there, so api() shows a full set or nulls. Close ends the
 * use of those pointers, so calls into the plug-in must be over before it.
 */
#include "platform/host/core/plugin_library.h"

#include <stdio.h>
#include <string.h>

#include "external/osal.h"
#include "platform/host/os/library.h"

namespace {

// The plug-in that ships and its replay build (docs/recording.md), by stem.
constexpr char kPluginStem[] = "vantor";
constexpr char kReplayPluginStem[] = "vantor_replay";

// Resolves one export; a missing one is added to *missing ("StopScan, RealCall").
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* out, std::string* missing) {
  // On a missing export *out is left as it was, which for a fresh PluginApi is null.
  void* address = vantor::host_os::LibrarySymbol(handle, name);
  if (address == nullptr) {
    *missing += (missing->empty() ? "" : ", ") + std::string(name);
    return false;
  }
  *out = reinterpret_cast<Fn>(address);
  return true;
}

}  // namespace

bool PluginLibrary::Open(const std::string& path, std::string* error) {
  // The library held so far goes first, so a failed Open leaves nothing loaded.
  Close();
  std::string why;
  handle_ = vantor::host_os::OpenLibrary(path, &why);
  if (handle_ == nullptr) {
    *error = "cannot load " + path + ": " + why;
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
  // The replay clock's absence is collected apart, so it does not count as a missing export.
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
  if (handle_ != nullptr) vantor::host_os::CloseLibrary(handle_);
  // Clearing the handle makes a second Close harmless, such as the destructor's after an explicit
  // one.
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
  // The 1 keeps the separator: "/opt/v/host" gives "/opt/v/", ready for a file name.
  return std::string(exe, static_cast<size_t>(cut - exe) + 1);
}

}  // namespace

std::string PluginLibrary::DefaultPath() {
  return ExecutableFolder() + vantor::host_os::LibraryFileName(kPluginStem);
}

std::string PluginLibrary::ReplayPath() {
  return ExecutableFolder() + vantor::host_os::LibraryFileName(kReplayPluginStem);
}

std::string PluginLibrary::DefaultReplayPath() {
  const std::string replay = ReplayPath();
  // Opening for reading is the test, so a replay build that exists but cannot be read also falls
  // back.
  if (FILE* f = fopen(replay.c_str(), "rb")) {
    fclose(f);
    return replay;
  }
  return DefaultPath();
}
