#include "plugin/guarded.h"

#include <stdio.h>

#include "support/log.h"

namespace guarded_detail {

void TellFailure(GuardSite* site, const char* what, bool out_of_memory) noexcept {
  if (site->failing.exchange(true, std::memory_order_relaxed)) return;  // told already
  char line[400];
  if (out_of_memory) {
    snprintf(line, sizeof(line), "[%s]内存不足,本次调用未完成,下次调用重试!", site->name);
  } else {
    snprintf(line, sizeof(line), "[%s]发生异常,本次调用未完成,下次调用重试: %s", site->name,
             what != nullptr ? what : "unknown");
  }
  try {
    vantor::Log(out_of_memory ? vantor::kLogCreation : vantor::kLogError, line);
  } catch (...) {  // the host's log could not take it: the result still tells the failure
  }
}

}  // namespace guarded_detail
