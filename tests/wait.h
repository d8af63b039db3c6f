// Waiting in tests: for a condition, never for a fixed time, with a bound scaled for the
// slow builds (sanitizers, Wine), failing with what was waited for.
#ifndef VANTOR_TESTS_WAIT_H_
#define VANTOR_TESTS_WAIT_H_

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vantor::test {

// How much slower than a plain build this one runs its threads.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 4;
#elif defined(_WIN32)
constexpr int kSlowdown = 4;  // under Wine every file call goes through one server
#else
constexpr int kSlowdown = 1;
#endif

// A bound for a wait: generous on a plain build and scaled for this one.
inline std::chrono::milliseconds Bound(int seconds = 20) {
  return std::chrono::milliseconds(1000LL * seconds * kSlowdown);
}

// Polls done() until it holds or the bound passes. Use as
//   ASSERT_TRUE(WaitUntil("ten walks", [&] { return walks >= 10; }));
template <typename Done>
::testing::AssertionResult WaitUntil(const std::string& what, Done&& done,
                                     std::chrono::milliseconds bound = Bound()) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (done()) return ::testing::AssertionSuccess();
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > bound) {
      return ::testing::AssertionFailure()
             << "waited " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
             << " ms for " << what << ", in vain";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Threads of a test that are stopped and joined whatever way the test leaves: an assertion
// that returns early never leaves a joinable thread behind (std::terminate).
class TestThreads {
 public:
  explicit TestThreads(std::atomic<bool>* stop) : stop_(stop) {}
  ~TestThreads() { JoinAll(); }
  TestThreads(const TestThreads&) = delete;
  TestThreads& operator=(const TestThreads&) = delete;

  template <typename Body>
  void Start(Body&& body) {
    threads_.emplace_back(std::forward<Body>(body));
  }
  // Asks every thread to stop and waits for them.
  void JoinAll() {
    stop_->store(true);
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  std::atomic<bool>* stop_;
  std::vector<std::thread> threads_;
};

}  // namespace vantor::test

#endif  // VANTOR_TESTS_WAIT_H_
