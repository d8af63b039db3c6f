// What the host tells the service manager that runs it: that it is ready (the plug-in
// initialised and the loops running), that its loops are alive, and that it is stopping.
// Under systemd these are sd_notify's READY=1, WATCHDOG=1 and STOPPING=1; a Windows service
// reports them to the service control manager. Outside a service manager they do nothing.
#ifndef VANTOR_PLATFORM_HOST_OS_SERVICE_NOTIFY_H_
#define VANTOR_PLATFORM_HOST_OS_SERVICE_NOTIFY_H_

#include <string>

namespace vantor::host_os {

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual void Ready() {}
  // Called at every pass of the run loop while the loops are alive (and only then).
  virtual void Alive() {}
  virtual void Stopping() {}
};

// The manager of this process: the one given to SetServiceManager, else systemd's when the
// process runs under it, else one that does nothing.
ServiceManager& TheServiceManager();
// Replaces it (a Windows service installs its own); null restores the default.
void SetServiceManager(ServiceManager* manager);

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_SERVICE_NOTIFY_H_
