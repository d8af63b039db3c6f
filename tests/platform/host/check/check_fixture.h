// The fixture of the preflight's tests: a folder of the exchange's files written by the
// generator under the OS layer's clock set to a known day, on a machine at the exchange's time.
#ifndef VANTOR_TESTS_PLATFORM_HOST_CHECK_CHECK_FIXTURE_H_
#define VANTOR_TESTS_PLATFORM_HOST_CHECK_CHECK_FIXTURE_H_

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/host/check/check.h"
#include "platform/osal/os_clock.h"
#include "platform/sim/generator.h"
#include "tests/scoped_zone.h"
#include "tests/scratch.h"

// Sets up a scratch folder with one day's generated market files and an INI that names them, and
// runs the preflight over it. A test calls WriteDay to put the files down, passes Ini's text,
// edited or not, to Check, and reads the report through File, About or All. The clock, the
// market's date and the dated file names must agree on one day, 19 December.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetLocalTime({2026, 12, 19, 8, 0, 0, 0});
    ASSERT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &template_, nullptr));
    // The test's own name goes into the folder's name, which keeps tests apart. File names are
    // appended to dir_ with no separator, so it has to end in one.
    dir_ = vantor::test::ScratchFolder(
        std::string("check_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    market_.date = "20261219";
    market_.securities = vantor::gen::SampleSecurities();
    market_.securities.resize(4);
    options_.template_path = VANTOR_TEMPLATE;
    options_.check_plugin = false;
    options_.config_path = dir_ + "op.ini";
  }

  void Write(const std::string& layout, const std::string& name,
             vantor::gen::Tear tear = vantor::gen::Tear::kNone) {
    std::string bytes, error;
    ASSERT_TRUE(vantor::gen::WriteFile(template_, layout, market_, tear, &bytes, &error)) << error;
    // Binary mode keeps the generated line ends as they are. The temporary stream closes at the
    // end of the statement, so the bytes are written out before a check reads them.
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  void WriteDay() {
    Write("reff04", "reff041219.txt");
    Write("zxjc", "zxjc1219.txt");
    Write("exra04", "exra041219.txt");
    Write("mktdt04", "mktdt04.txt");
    Write("trdses04", "trdses04.txt");
  }
  // The INI of a good day with changes: each (from, to) replaces a text of it.
  std::string Ini(const std::vector<std::pair<std::string, std::string>>& changes = {}) {
    std::string ini =
        "[exchange_enable]\nvantor.dll_G_enable=1\n"
        "[miscconfig]\nenable_quick=0\n"
        "[init_date]\ncheck_init_date=1\n"
        "[HGTHQ]\n"
        "reff04=" +
        dir_ +
        "reff04MMDD.txt\n"
        "zxjc=" +
        dir_ +
        "zxjcMMDD.txt\n"
        "exra04=" +
        dir_ +
        "exra04MMDD.txt\n"
        "mktdt04=" +
        dir_ +
        "mktdt04.txt\n"
        "trdses04=" +
        dir_ +
        "trdses04.txt\n"
        "stale_seconds=0\n"
        "trading_hours=09:30-12:00,13:00-16:10\n"
        "scan_on_change=0\n";
    // Changes apply in order, each to the first match in the text as already changed. A text that
    // is not found fails the test but leaves the INI usable.
    for (const auto& [from, to] : changes) {
      const size_t at = ini.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) ini.replace(at, from.size(), to);
    }
    return ini;
  }
  CheckReport Check(const std::string& ini) {
    std::ofstream(options_.config_path, std::ios::binary) << ini;
    return RunCheck(options_);
  }
  static const CheckFile& File(const CheckReport& r, const std::string& key) {
    for (const CheckFile& f : r.files) {
      if (f.key == key) return f;
    }
    // A static empty entry lets the caller go on after the failure is recorded, since a reference
    // must be returned.
    static const CheckFile none;
    ADD_FAILURE() << "no file " << key;
    return none;
  }
  // The findings about a subject, as "severity: message; hint" lines.
  static std::string About(const CheckReport& r, const std::string& subject) {
    std::string out;
    for (const CheckFinding& f : r.findings) {
      if (f.subject == subject) {
        out += std::string(SeverityName(f.severity)) + ": " + f.message + "; " + f.hint + "\n";
      }
    }
    return out;
  }
  static std::string All(const CheckReport& r) {
    std::ostringstream out;
    PrintCheckTable(r, out);
    return out.str();
  }

  ScopedZone zone_{kExchangeZone};  // the machine keeps the exchange's time
  ManualClock clock_;
  // Takes the address of clock_, so it must be declared after it; it is then also destroyed first.
  ScopedClock scoped_{&clock_};
  vantor::analyzer::Template template_;
  vantor::gen::Market market_;
  std::string dir_;
  CheckOptions options_;
};

#endif  // VANTOR_TESTS_PLATFORM_HOST_CHECK_CHECK_FIXTURE_H_
