/*
 * Puts one replay clock behind both the host's OS layer and the plug-in's, and takes it away in
 * the reverse order. An Install that fails leaves the host's layer without the clock, and only one
 * that succeeds gives Uninstall anything to undo.
 */
#include "platform/host/session/clock_install.h"

#include <iostream>

#include "platform/host/core/plugin_library.h"
#include "platform/osal/clock_table.h"
#include "platform/osal/os_clock.h"

bool ClockInstall::Install(SessionReplay* replay, const PluginApi& api,
                           const std::string& plugin_path, const Screen& screen) {
  if (replay == nullptr) return true;
  if (api.ReplayClock == nullptr) {
    const std::string why = plugin_path +
                            " is not a replay build of the plug-in (it exports no "
                            "VantorReplayClock)";
    if (replay->stepped()) {
      // Where the replay build was looked for, so that a package missing it is plain.
      Fail(screen, why +
                       ": a stepped replay runs only such a build (vantor_replay, looked for at " +
                       PluginLibrary::ReplayPath() + ", or named by --plugin)");
      return false;
    }
    std::cerr << "vantor-host: " << why << ": it runs on this machine's clock, not the "
              << "replay's\n";
  }
  // The plug-in gets this table's address, so the table is a member that outlives the call.
  table_ = ClockTableOf(replay->clock());
  OsSetClock(replay->clock());
  if (api.ReplayClock != nullptr && api.ReplayClock(&table_) != 0) {
    OsSetClock(nullptr);
    Fail(screen, plugin_path + ": the replay clock was refused");
    return false;
  }
  // Only a pointer is kept, so api must stay valid until Uninstall has run; RunConfigured declares
  // its Host before its ClockInstall, so the Host is destroyed later.
  api_ = &api;
  installed_ = true;
  return true;
}

void ClockInstall::Uninstall() {
  if (!installed_) return;
  // After an explicit Uninstall, the destructor's own call finds this false and returns.
  installed_ = false;
  if (api_->ReplayClock != nullptr) api_->ReplayClock(nullptr);
  OsSetClock(nullptr);
}
