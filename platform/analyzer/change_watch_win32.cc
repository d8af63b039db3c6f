// The change watch on Windows (ReadDirectoryChangesW): not yet; the handles follow the stamps.
#include "platform/analyzer/change_watch.h"

namespace vantor::analyzer {

std::unique_ptr<ChangeWatch> StartOsWatch(const std::string&, std::string* why) {
  if (why != nullptr) *why = "no change watch on this system yet";
  return nullptr;
}

void SettleWatches() {}

}  // namespace vantor::analyzer
