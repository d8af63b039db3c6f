// The defaults the host gives its own process's environment.
#include "platform/host/os/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

void Set(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

TEST(EnvironmentTest, ADefaultTakesTheUnsetAndTheEmptyAndLeavesAValue) {
  const char* kName = "VANTOR_ENVIRONMENT_TEST";
  vantor::host_os::SetEnvironmentDefault(kName, "settle");  // unset (or left by a run before)
  ASSERT_NE(getenv(kName), nullptr);
  EXPECT_STREQ(getenv(kName), "settle");
  Set(kName, "poll");
  vantor::host_os::SetEnvironmentDefault(kName, "settle");
  EXPECT_STREQ(getenv(kName), "poll");  // a value of the operator's stays
#if !defined(_WIN32)                    // Windows has no empty variables: setting "" removes one
  Set(kName, "");
  vantor::host_os::SetEnvironmentDefault(kName, "settle");
  EXPECT_STREQ(getenv(kName), "settle");  // empty counts as unset, as on Windows
#endif
}

}  // namespace
