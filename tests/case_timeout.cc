// Linked into every test program: with VANTOR_CASE_TIMEOUT=N set (CTest runs a suite's cases in
// one process, cmake/test_suites.cmake), a case still running after N seconds ends the program
// with a message naming it, so that each case keeps a bound of its own.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

class CaseTimeout : public ::testing::EmptyTestEventListener {
 public:
  explicit CaseTimeout(int seconds) : seconds_(seconds) {}
  ~CaseTimeout() override { Stop(); }  // a program that ends without its end event

  void OnTestProgramStart(const ::testing::UnitTest&) override {
    watcher_ = std::thread([this] { Watch(); });
  }
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = std::string(info.test_suite_name()) + "." + info.name();
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    running_ = true;
    changed_.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    changed_.notify_all();
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { Stop(); }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    if (watcher_.joinable()) watcher_.join();
  }
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!running_) {
        changed_.wait(lock);
        continue;
      }
      if (std::chrono::steady_clock::now() < deadline_) {
        changed_.wait_until(lock, deadline_);
        continue;
      }
      fprintf(stderr, "[ TIMEOUT  ] %s still running after %d s\n", name_.c_str(), seconds_);
      fflush(stderr);
      _Exit(1);
    }
  }

  const int seconds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string name_;
  std::chrono::steady_clock::time_point deadline_;
  bool running_ = false;
  bool stop_ = false;
  std::thread watcher_;
};

const bool kInstalled = [] {
  const char* text = getenv("VANTOR_CASE_TIMEOUT");
  const int seconds = text != nullptr ? atoi(text) : 0;
  if (seconds <= 0) return false;
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseTimeout(seconds));
  return true;
}();

}  // namespace
