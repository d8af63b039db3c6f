#include "platform/host/session/call_loops.h"

#include "external/osal.h"
#include "platform/osal/os_clock.h"

void CallLoops::Start(Host* host, std::vector<std::string> codes, StatusTracker* tracker) {
  if (codes.empty()) codes.push_back("00700");
  const PluginApi& api = host->api();
  stop_.store(false);
  // Their pauses are the OS layer's sleeps: a replay's clock, when one is installed,
  // paces or steps them (and schedules the threads, started through it). TimeCall pauses
  // a second after each cycle, RealCall 100 ms after each full pass.
  threads_.push_back(OsStartThread([this, &api] {
    while (!stop_.load()) {
      int rc = api.TimeCall(0);
      OsSleep(rc == 1 ? 1000 : 1);
    }
  }));
  threads_.push_back(OsStartThread([this, &api, tracker] {
    while (!stop_.load()) {
      const int rc = api.RealCall();
      if (tracker != nullptr) tracker->RealCallAnswered(rc);
      if (rc == 1) OsSleep(100);
    }
  }));
  threads_.push_back(OsStartThread([this, host, codes] {
    for (size_t i = 0; !stop_.load(); ++i) {
      host->Emit(host->Demand(391, codes[i % codes.size()].c_str(), 33));
      host->Emit(host->Demand(392, nullptr, 33));
      for (int waited = 0; waited < 1000 && !stop_.load(); waited += 20) OsSleep(20);
    }
  }));
}

void CallLoops::Stop() {
  stop_.store(true);
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}
