// The status figures' own thread: once a second it looks at the five files through the
// host's analyzers and, with --status, rewrites the status document.
#ifndef VANTOR_PLATFORM_HOST_SESSION_STATUS_LOOP_H_
#define VANTOR_PLATFORM_HOST_SESSION_STATUS_LOOP_H_

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/analyzer/layout.h"
#include "platform/host/core/host.h"
#include "platform/host/operate/file_view.h"
#include "platform/host/operate/operator_log.h"
#include "platform/host/operate/status.h"

class StatusLoop {
 public:
  ~StatusLoop() { Stop(); }

  // status_path empty: the figures only. A second whose write fails is skipped (the next
  // one writes again); log (may be null) is told once, until a write succeeds again.
  void Start(Host* host, StatusTracker* tracker, const vantor::analyzer::Template& tmpl,
             const std::string& status_path, OperatorLog* log);
  // Its last document written.
  void Stop();

 private:
  // Today's names of the five files, as the plug-in resolves them, and what they hold.
  static void Look(Host* host, StatusTracker* tracker, FileView* watch);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_STATUS_LOOP_H_
