// A CDealHGT over reference files that a test writes into a scratch folder, in the exchange
// layout, read through the real analyzer, on a clock set to 19 December 2026, 10:00.
#ifndef VANTOR_TESTS_REFERENCE_REFERENCE_FIXTURE_H_
#define VANTOR_TESTS_REFERENCE_REFERENCE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "platform/osal/os_clock.h"
#include "realtime/deal_mktdt.h"
#include "reference/deal_hgt.h"
#include "tests/platform/analyzer/files.h"
#include "tests/plugin/capture.h"
#include "tests/plugin/fake_config.h"

class ReferenceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Capture::Install();
    clock_.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
    dir_ = ScratchDir();
    config_.Set("HGTHQ", "reff04", dir_ + "reff04MMDD.txt");
    config_.Set("HGTHQ", "zxjc", dir_ + "zxjcMMDD.txt");
    config_.Set("HGTHQ", "exra04", dir_ + "exra04MMDD.txt");
  }
  void TearDown() override {
    hgt_.Release();
    mktdt_.Release();
    Capture::Clear();
  }

  void Write(const std::string& name, const std::string& content) {
    WriteAtomically(dir_ + name, content);
  }

  ManualClock clock_;
  ScopedClock scoped_{&clock_};
  std::string dir_;
  FakeConfig config_;
  CDealMktdt mktdt_;
  CDealHGT hgt_{&mktdt_};
};

#endif  // VANTOR_TESTS_REFERENCE_REFERENCE_FIXTURE_H_
