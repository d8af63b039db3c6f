// The host's environment variables: the defaults it gives the analyzers of its own process.
#ifndef VANTOR_PLATFORM_HOST_OS_ENVIRONMENT_H_
#define VANTOR_PLATFORM_HOST_OS_ENVIRONMENT_H_

namespace vantor::host_os {

// Sets name to value for this process unless it is set to a non-empty value already (an
// empty one counts as unset, on every system alike).
void SetEnvironmentDefault(const char* name, const char* value);

}  // namespace vantor::host_os

#endif  // VANTOR_PLATFORM_HOST_OS_ENVIRONMENT_H_
