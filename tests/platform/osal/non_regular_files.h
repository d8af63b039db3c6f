// Files that are not regular files, for the tests that readers neither block on them nor read
// them: a FIFO without a writer, a bound socket's name (POSIX only), and what frees a reader
// that blocks on such a FIFO, so that the test fails instead of hanging.
#ifndef VANTOR_TESTS_PLATFORM_OSAL_NON_REGULAR_FILES_H_
#define VANTOR_TESTS_PLATFORM_OSAL_NON_REGULAR_FILES_H_

#if !defined(_WIN32)

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "tests/wait.h"

namespace vantor::test {

inline void MakeFifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path << ": " << strerror(errno);
}

// A socket bound to path, closed by the destructor (the name stays until removed).
class BoundSocket {
 public:
  explicit BoundSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof(address.sun_path)) << path;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
        << path << ": " << strerror(errno);
  }
  ~BoundSocket() { close(fd_); }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

 private:
  int fd_;
};

// While it lives, frees whoever opens the FIFO at path for reading: it opens the FIFO's
// writer end without blocking whenever a reader has it open, and closes it at once, so a
// reader stuck in its open goes on (and reads an empty file). No reader that refuses a FIFO
// unopened is ever counted. Inert while no FIFO stands at path.
class FifoReaderRelease {
 public:
  explicit FifoReaderRelease(std::string path)
      : path_(std::move(path)), thread_([this] { Run(); }) {}
  ~FifoReaderRelease() {
    stop_.store(true);
    thread_.join();
  }
  FifoReaderRelease(const FifoReaderRelease&) = delete;
  FifoReaderRelease& operator=(const FifoReaderRelease&) = delete;

  // How often a reader had the FIFO open (one that never blocks on it opens it never).
  int freed() const { return freed_.load(); }

 private:
  void Run() {
    while (!stop_.load()) {
      struct stat st;
      if (lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK);  // fails without a reader
        if (writer >= 0) {
          freed_.fetch_add(1);
          close(writer);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  const std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> freed_{0};
  std::thread thread_;
};

// Frees a reader that holds the FIFO at path open (one blocked in its open, or in a read):
// opens the writer end without blocking, which succeeds only while a reader is there, and
// closes it. Answers whether there was one.
inline bool FreeFifoReader(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer < 0) return false;
  close(writer);
  return true;
}

// Runs call on a thread and fails when, a second after it began (more in the slow builds), it
// has not returned and holds the FIFO at fifo open: a call that never blocks has opened it at
// most for a moment, long before. The call is then freed, so that the row fails then and there,
// never hangs. A call that has not returned but holds no FIFO is only slow (a loaded machine):
// it is waited for within the usual bound.
inline ::testing::AssertionResult ReturnsWithoutBlocking(const std::string& fifo,
                                                         const std::function<void()>& call) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread caller([done, call] {
    call();
    done->store(true);
  });
  const auto returned = [&] { return done->load(); };
  if (!WaitUntil("the call", returned, Bound(1)) && FreeFifoReader(fifo)) {
    FifoReaderRelease release(fifo);  // in case it opens the FIFO again
    const bool freed = WaitUntil("the blocked call freed", returned);
    if (freed)
      caller.join();
    else
      caller.detach();
    return ::testing::AssertionFailure() << "the call blocked on the FIFO at " << fifo
                                         << (freed ? "" : " (still blocked: left behind)");
  }
  if (!WaitUntil("a call that must not block on " + fifo, returned)) {
    caller.detach();  // stuck elsewhere than in the FIFO: the process ends with the test
    return ::testing::AssertionFailure() << "the call did not return (left behind)";
  }
  caller.join();
  return ::testing::AssertionSuccess();
}

}  // namespace vantor::test

#else  // _WIN32: no FIFOs to free

#include <string>

namespace vantor::test {

class FifoReaderRelease {
 public:
  explicit FifoReaderRelease(const std::string&) {}
  int freed() const { return 0; }
};

}  // namespace vantor::test

#endif  // !_WIN32

#endif  // VANTOR_TESTS_PLATFORM_OSAL_NON_REGULAR_FILES_H_
