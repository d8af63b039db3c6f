// Guarded: runs the body of an export, or of one of the scan thread's passes, so that no
// exception leaves it. A failure (most often memory that could not be had) becomes the
// call's own failure result, and is told once per episode: the first failure after a
// success logs one line, the failures that follow it say nothing until the call succeeds
// again and then fails anew.
#ifndef VANTOR_PLUGIN_GUARDED_H_
#define VANTOR_PLUGIN_GUARDED_H_

#include <atomic>
#include <exception>
#include <new>

// One guarded call: its name in the log line, and whether its failure is told already.
struct GuardSite {
  const char* name;
  std::atomic<bool> failing{false};
};

namespace guarded_detail {
// Logs the failure of site unless it is told already; never throws (the line is built
// without the heap).
void TellFailure(GuardSite* site, const char* what, bool out_of_memory) noexcept;
inline void Succeeded(GuardSite* site) noexcept {
  site->failing.store(false, std::memory_order_relaxed);
}
}  // namespace guarded_detail

// Runs body(); false when it threw (the failure told as above).
template <typename Body>
bool Attempt(GuardSite* site, Body&& body) noexcept {
  try {
    body();
    guarded_detail::Succeeded(site);
    return true;
  } catch (const std::bad_alloc&) {
    guarded_detail::TellFailure(site, nullptr, true);
  } catch (const std::exception& e) {
    guarded_detail::TellFailure(site, e.what(), false);
  } catch (...) {
    guarded_detail::TellFailure(site, nullptr, false);
  }
  return false;
}

// The result of body(), or failure when it throws.
template <typename Result, typename Body>
Result Guarded(GuardSite* site, Result failure, Body&& body) noexcept {
  Result result = failure;
  Attempt(site, [&] { result = body(); });
  return result;
}

#endif  // VANTOR_PLUGIN_GUARDED_H_
