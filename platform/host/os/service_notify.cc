#include "platform/host/os/service_notify.h"

#include <atomic>

namespace vantor::host_os {

namespace {

std::atomic<ServiceManager*> g_manager{nullptr};

ServiceManager& DefaultManager() {
  static ServiceManager none;
  return none;
}

}  // namespace

ServiceManager& TheServiceManager() {
  ServiceManager* set = g_manager.load();
  return set != nullptr ? *set : DefaultManager();
}

void SetServiceManager(ServiceManager* manager) { g_manager.store(manager); }

}  // namespace vantor::host_os
