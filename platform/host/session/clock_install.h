// A replay's clock in the host's OS layer and in the plug-in's (through the replay build's
// control export), from before the recording starts until the plug-in is released.
#ifndef VANTOR_PLATFORM_HOST_SESSION_CLOCK_INSTALL_H_
#define VANTOR_PLATFORM_HOST_SESSION_CLOCK_INSTALL_H_

#include <string>

#include "external/os_replay_clock.h"
#include "platform/host/core/host.h"
#include "platform/host/session/screen.h"
#include "platform/host/session/session.h"

class ClockInstall {
 public:
  ~ClockInstall() { Uninstall(); }

  // replay may be null: nothing to install. False (exit code 2) when the plug-in must take
  // the clock and cannot, or refuses it.
  bool Install(SessionReplay* replay, const PluginApi& api, const std::string& plugin_path,
               const Screen& screen);
  // Before the plug-in is unloaded: both back on the system's clock.
  void Uninstall();

 private:
  VantorClockTable table_ = {};
  const PluginApi* api_ = nullptr;
  bool installed_ = false;
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_CLOCK_INSTALL_H_
