// The service manager of a host that systemd runs (Type=notify): sd_notify's READY=1,
// WATCHDOG=1 and STOPPING=1. Linux only; elsewhere there is none.
#ifndef VANTOR_PLATFORM_HOST_OS_SYSTEMD_NOTIFY_H_
#define VANTOR_PLATFORM_HOST_OS_SYSTEMD_NOTIFY_H_

#include "platform/host/os/service_notify.h"

namespace vantor::host_os {

// systemd's manager when this process was started with NOTIFY_SOCKET set, else null. It
// lives as long as the process.
ServiceManager* SystemdManager();

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_SYSTEMD_NOTIFY_H_
