// The demo's day: dated by the OS layer's clock (as the plug-in dates its files), in a
// folder of its own that goes at exit unless it was asked for or to be kept.
#include "platform/host/session/demo_day.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/osal/os_clock.h"
#include "tests/midnight_clock.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

TEST(DemoDayTest, DatesItsFilesByTheOsLayersClockAndRemovesOnlyAnUnkeptTemporaryFolder) {
  // A day far from the machine's: its reference files are named 0305.
  const OsDateTime day = {2031, 3, 5, 12, 0, 0, 0};
  MidnightClock clock(day, day, 0);
  ScopedClock installed(&clock);
  const std::string asked = vantor::test::ScratchFolder("demo_day") + "asked/for";
  const struct {
    const char* name;
    std::string folder;
    bool keep;
    bool kept_at_exit;
  } cases[] = {
      {"temporary", "", false, false},
      {"temporary, kept", "", true, true},
      {"asked for, made", asked, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DemoDayOptions options;
    options.folder = c.folder;
    options.keep = c.keep;
    options.stale_seconds = 7;
    std::string folder;
    {
      DemoDay demo;
      std::string error;
      ASSERT_TRUE(demo.Make(options, &error)) << error;
      folder = demo.folder;
      if (!c.folder.empty()) {
        EXPECT_EQ(folder, c.folder);
      }
      for (const char* name : {"reff04", "zxjc", "exra04"}) {
        EXPECT_TRUE(fs::is_regular_file(folder + "/" + name + "0305.txt")) << name;
      }
      EXPECT_TRUE(fs::is_regular_file(folder + "/mktdt04.txt"));
      std::ifstream in(demo.ini);
      const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(ini.find("stale_seconds=7\n"), std::string::npos) << ini;
      EXPECT_EQ(ini.find("scan_on_change"), std::string::npos) << ini;
    }
    EXPECT_EQ(fs::exists(folder), c.kept_at_exit) << folder;
    std::error_code ec;
    if (c.folder.empty()) fs::remove_all(folder, ec);
  }
}

}  // namespace
