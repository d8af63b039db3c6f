// The failures of a file's preparation told since it last succeeded: a preparation that
// keeps failing (tried again at every call) is told once per failure, not at every call.
#ifndef VANTOR_SUPPORT_TOLD_FAILURES_H_
#define VANTOR_SUPPORT_TOLD_FAILURES_H_

#include <stddef.h>

#include <algorithm>
#include <string>
#include <vector>

class ToldFailures {
 public:
  // True when failure was not told since the last Clear: it is to be told now. A few are
  // kept, so that a file whose failures alternate is not told at every change.
  bool First(const std::string& failure) {
    if (std::find(told_.begin(), told_.end(), failure) != told_.end()) return false;
    if (told_.size() == kKept) told_.erase(told_.begin());
    told_.push_back(failure);
    return true;
  }
  // A preparation succeeded: every failure is told again.
  void Clear() { told_.clear(); }
  bool empty() const { return told_.empty(); }

 private:
  static constexpr size_t kKept = 8;
  std::vector<std::string> told_;
};

#endif  // VANTOR_SUPPORT_TOLD_FAILURES_H_
