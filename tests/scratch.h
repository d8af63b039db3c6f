// Scratch folders of a test process: named by the process, so that test executables running
// side by side (two builds' suites at once on one machine) never share one, and removed when
// the process ends.
#ifndef VANTOR_TESTS_SCRATCH_H_
#define VANTOR_TESTS_SCRATCH_H_

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vantor::test {

inline int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// A new empty folder "vantor_<pid>_<name>" under the test temp dir; its path ends in '/'.
inline std::string ScratchFolder(const std::string& name) {
  struct Made {
    std::mutex mutex;
    std::vector<std::string> dirs;
    ~Made() {
      std::error_code ec;
      for (const std::string& dir : dirs) std::filesystem::remove_all(dir, ec);
    }
  };
  static Made made;
  const std::string dir =
      ::testing::TempDir() + "vantor_" + std::to_string(ProcessId()) + "_" + name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  EXPECT_FALSE(ec) << dir << ": " << ec.message();
  {
    std::lock_guard<std::mutex> lock(made.mutex);
    made.dirs.push_back(dir);
  }
  return dir + "/";
}

}  // namespace vantor::test

#endif  // VANTOR_TESTS_SCRATCH_H_
