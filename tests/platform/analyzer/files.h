// Scratch folders and file writers for the analyzer tests.
#ifndef VANTOR_TESTS_PLATFORM_ANALYZER_FILES_H_
#define VANTOR_TESTS_PLATFORM_ANALYZER_FILES_H_

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/analyzer/layout.h"
#include "platform/sim/simulator.h"
#include "tests/scratch.h"

// An empty folder of its own for each test, under the test temp dir.
inline std::string ScratchDir() {
  static std::atomic<int> serial{0};
  return vantor::test::ScratchFolder(
      "an_" + std::to_string(serial++) + "_" +
      ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Replaces the file's content at once (write aside, then rename), as the exchange does.
inline void WriteAtomically(const std::string& path, const std::string& bytes) {
  std::string error;
  ASSERT_TRUE(vantor::sim::ReplaceFile(path, bytes, &error)) << error;
}

// Rewrites the file in place (truncate and write), as a careless writer would.
inline void WriteInPlace(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline vantor::analyzer::Template ShippedTemplate() {
  vantor::analyzer::Template t;
  std::string error;
  EXPECT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &t, &error)) << error;
  return t;
}

inline const vantor::analyzer::FileLayout& LayoutOf(const vantor::analyzer::Template& t,
                                                    const std::string& name) {
  for (const auto& f : t.files) {
    if (f.name == name) return f;
  }
  ADD_FAILURE() << "no layout " << name;
  return t.files.front();
}

#endif  // VANTOR_TESTS_PLATFORM_ANALYZER_FILES_H_
