/*
 * Gives one environment variable a fallback value in the running process.
 */
#include "platform/host/os/environment.h"

#include <stdlib.h>

namespace vantor::host_os {

void SetEnvironmentDefault(const char* name, const char* value) {
  const char* set = getenv(name);
  if (set != nullptr && *set != 0) return;
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  // The 1 allows overwriting: without it a variable set to empty would stay empty.
  setenv(name, value, 1);
#endif
}

}  // namespace vantor::host_os
