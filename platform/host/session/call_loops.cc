#include "platform/host/session/call_loops.h"

#include "external/osal.h"
#include "platform/osal/os_clock.h"

void CallLoops::Start(Host* host, std::vector<std::string> codes, StatusTracker* tracker) {
  if (codes.empty()) codes.push_back("00700");
  const PluginApi& api = host->api();
  stop_.store(false);
  for (std::atomic<uint64_t>& passes : passes_) passes.store(0);
  // Their pauses are the OS layer's sleeps: a replay's clock, when one is installed,
  // paces or steps them (and schedules the threads, started through it). TimeCall pauses
  // a second after each cycle, RealCall 100 ms after each full pass.
  threads_.push_back(OsStartThread([this, &api] {
    while (!stop_.load()) {
      int rc = api.TimeCall(0);
      passes_[0].fetch_add(1);
      OsSleep(rc == 1 ? 1000 : 1);
    }
  }));
  threads_.push_back(OsStartThread([this, &api, tracker] {
    while (!stop_.load()) {
      const int rc = api.RealCall();
      passes_[1].fetch_add(1);
      if (tracker != nullptr) tracker->RealCallAnswered(rc);
      if (rc == 1) OsSleep(100);
    }
  }));
  threads_.push_back(OsStartThread([this, host, codes] {
    for (size_t i = 0; !stop_.load(); ++i) {
      host->Emit(host->Demand(391, codes[i % codes.size()].c_str(), 33));
      host->Emit(host->Demand(392, nullptr, 33));
      passes_[2].fetch_add(1);
      for (int waited = 0; waited < 1000 && !stop_.load(); waited += 20) OsSleep(20);
    }
  }));
}

void CallLoops::Stop() {
  stop_.store(true);
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

CallLoops::Progress CallLoops::Passes() const {
  Progress passes{};
  for (size_t i = 0; i < kLoops; ++i) passes[i] = passes_[i].load();
  return passes;
}

bool LoopLiveness::Alive(const CallLoops::Progress& passes, Clock::time_point now) {
  bool alive = true;
  for (size_t i = 0; i < CallLoops::kLoops; ++i) {
    if (!looked_ || passes[i] != last_[i]) moved_[i] = now;
    if (now - moved_[i] > stall_bound_) alive = false;
  }
  looked_ = true;
  last_ = passes;
  return alive;
}
