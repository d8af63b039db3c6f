#include "platform/host/os/systemd_notify.h"

#if defined(VANTOR_HAVE_SYSTEMD)

#include <stdint.h>
#include <stdlib.h>
#include <systemd/sd-daemon.h>

#include <atomic>
#include <chrono>

namespace vantor::host_os {

namespace {

using Clock = std::chrono::steady_clock;

class Systemd : public ServiceManager {
 public:
  Systemd() {
    uint64_t usec = 0;
    // Zero for the environment to stay: a child the host starts is not the service.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
      // Four pings a period: one lost or late datagram is not a restart.
      ping_every_ = std::chrono::microseconds(usec / 4);
      watchdog_ = true;
    }
  }

  void Ready() override {
    sd_notify(0, "READY=1\nSTATUS=running: the plug-in initialised, its loops started");
  }

  // Alive comes at every pass of the run loop (up to fifty a second in a replay): a ping
  // goes out only once per quarter of the watchdog's period.
  void Alive() override {
    if (!watchdog_) return;
    const Clock::time_point now = Clock::now();
    if (pinged_ && now - last_ping_ < ping_every_) return;
    pinged_ = true;
    last_ping_ = now;
    sd_notify(0, "WATCHDOG=1");
  }

  void Stopping() override { sd_notify(0, "STOPPING=1\nSTATUS=stopping"); }

 private:
  bool watchdog_ = false;
  bool pinged_ = false;
  Clock::duration ping_every_{};
  Clock::time_point last_ping_;
};

}  // namespace

ServiceManager* SystemdManager() {
  const char* socket = getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') return nullptr;
  static Systemd systemd;
  return &systemd;
}

}  // namespace vantor::host_os

#else

namespace vantor::host_os {

ServiceManager* SystemdManager() { return nullptr; }

}  // namespace vantor::host_os

#endif
