// Files that are not regular files, for the tests that readers neither block on them nor read
// them: a FIFO without a writer, a bound socket's name (POSIX only).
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
#include <functional>
#include <string>
#include <thread>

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

// Runs call on a thread and fails when it does not return within the bound. A call stuck in
// opening the FIFO at fifo is freed by opening it for writing, so the test fails, never hangs.
inline ::testing::AssertionResult ReturnsWithoutBlocking(const std::string& fifo,
                                                         const std::function<void()>& call) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done.store(true);
  });
  ::testing::AssertionResult returned =
      WaitUntil("a call that must not block on " + fifo, [&] { return done.load(); });
  const auto give_up = std::chrono::steady_clock::now() + Bound();
  while (!done.load() && std::chrono::steady_clock::now() < give_up) {
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // frees a reader blocked in open
    if (writer >= 0) close(writer);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!done.load()) {
    // Stuck elsewhere than in opening the FIFO: the test fails; the process ends with it.
    caller.detach();
    returned << " (still blocked: left behind)";
    return returned;
  }
  caller.join();
  return returned;
}

}  // namespace vantor::test

#endif  // !_WIN32

#endif  // VANTOR_TESTS_PLATFORM_OSAL_NON_REGULAR_FILES_H_
