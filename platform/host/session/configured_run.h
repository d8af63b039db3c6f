// `run`: the host's loops over the files a real configuration names, for operators; a
// replay runs its recording through it too.
#ifndef VANTOR_PLATFORM_HOST_SESSION_CONFIGURED_RUN_H_
#define VANTOR_PLATFORM_HOST_SESSION_CONFIGURED_RUN_H_

#include <string>

#include "platform/host/session/session.h"

// The preflight first (its errors stop the host), then the loops. replay (may be null)
// drives the session. Returns 0, or 2 when the host cannot start (the preflight, the
// plug-in, the template, the log, the replay's clock or the recording's folder).
int RunConfigured(const std::string& plugin_path, const std::string& config_path,
                  const SessionOptions& options, SessionReplay* replay = nullptr);

#endif  // VANTOR_PLATFORM_HOST_SESSION_CONFIGURED_RUN_H_
