// The host's call loops on their threads: the TimeCall cycle, the RealCall loop, and a 391
// and a 392 request every second (the scan thread is the plug-in's own).
#ifndef VANTOR_PLATFORM_HOST_SESSION_CALL_LOOPS_H_
#define VANTOR_PLATFORM_HOST_SESSION_CALL_LOOPS_H_

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/core/host.h"
#include "platform/host/operate/status.h"

class CallLoops {
 public:
  ~CallLoops() { Stop(); }

  // The 391 requests cycle through codes (00700 when empty); tracker (may be null) sees
  // what each RealCall answers.
  void Start(Host* host, std::vector<std::string> codes, StatusTracker* tracker = nullptr);
  void Stop();

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_CALL_LOOPS_H_
