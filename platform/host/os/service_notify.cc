/*
 * Picks the object that receives the host's service notices: an installed one first, otherwise a
 * default chosen once, at first use. The pointer is atomic, so it can be swapped while other
 * threads read it.
 */
#include "platform/host/os/service_notify.h"

#include <atomic>

#include "platform/host/os/systemd_notify.h"

namespace vantor::host_os {

namespace {

std::atomic<ServiceManager*> g_manager{nullptr};

ServiceManager& DefaultManager() {
  static ServiceManager none;
  static ServiceManager* const manager = SystemdManager();
  return manager != nullptr ? *manager : none;
}

}  // namespace

ServiceManager& TheServiceManager() {
  ServiceManager* set = g_manager.load();
  return set != nullptr ? *set : DefaultManager();
}

// Only the pointer is kept, so the manager must outlive its use here.
void SetServiceManager(ServiceManager* manager) { g_manager.store(manager); }

}  // namespace vantor::host_os
