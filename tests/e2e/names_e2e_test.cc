// Security names whose UTF-16LE units hold bytes that are line ends, the separator or zero,
// carried end to end through the sample day: the 391 reply, the basic-information record and
// the real-time quote of each such security come out whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"
#include "tests/e2e/host_runner.h"

namespace {

struct AwkwardName {
  std::vector<unsigned char> bytes;  // bytes of the name's UTF-16LE units
  const char* code;
  const char* name;  // as the host shows it (UTF-8)
};

const std::vector<AwkwardName> kNames = {
    {{0x00}, "09988", "阿里巴巴-W"},      // '-' and 'W' are units 00xx
    {{0x0A}, "02607", "上海医药"},        // 上 U+4E0A, right after the separator
    {{0x0D}, "02196", "复星医药"},        // 复 U+590D, right after the separator
    {{0x0D}, "02883", "中海油田服务"},    // 服 U+670D, mid-name
    {{0x0A, 0x0D}, "01385", "上海复旦"},  // 上 U+4E0A, 复 U+590D
    {{0x7C}, "01810", "小米集团-W"},      // 米 U+7C73
};

// The bytes of a security's Symbol units in the sample's mktdt04, up to its first zero unit.
std::string SymbolBytes(const std::string& code) {
  std::ifstream in(VANTOR_DATA_DIR "/mktdt04.txt", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = file.find("\nMD401|" + code + "|");
  const vantor::analyzer::FileLayout* layout = ShippedTemplate().Match("mktdt04.txt");
  if (at == std::string::npos || layout == nullptr) return "";
  const vantor::analyzer::RecordLayout* md401 = layout->Find("MD401", 5);
  const vantor::analyzer::FieldSpec& symbol =
      md401->fields[static_cast<size_t>(md401->FieldIndex("Symbol"))];
  const std::string units = file.substr(at + 1 + symbol.offset, symbol.width);
  std::string out;
  for (size_t i = 0; i + 1 < units.size() && (units[i] != 0 || units[i + 1] != 0); i += 2) {
    out += units.substr(i, 2);
  }
  return out;
}

const vantor::gen::Security* SampleSecurity(const std::vector<vantor::gen::Security>& all,
                                            const std::string& code) {
  for (const vantor::gen::Security& s : all) {
    if (s.code == code) return &s;
  }
  return nullptr;
}

// The row of the one push of function and kind for code.
Json RowOf(const std::vector<Json>& lines, int function, int kind, const std::string& code) {
  Json found;
  int count = 0;
  for (const Json& push : PushesOf(lines, function)) {
    if (push["kind"] == kind && push["items"]["8"][0]["stock_code"] == code) {
      found = push["items"]["8"][0];
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << function << " for " << code;
  return found;
}

TEST(NamesE2eTest, AwkwardBytesInANameKeepItsRecordsWhole) {
  std::string dir = E2eScratch("names");
  const std::string mmdd = TodayMmdd();
  for (const char* name : {"reff04", "zxjc", "exra04"}) {
    std::filesystem::copy_file(std::string(VANTOR_DATA_DIR) + "/" + name + "1219.txt",
                               dir + name + mmdd + ".txt");
  }
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  std::string ini = RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt") + "reff04=" + dir +
                    "reff04MMDD.txt\nzxjc=" + dir + "zxjcMMDD.txt\nexra04=" + dir +
                    "exra04MMDD.txt\n";
  const auto securities = vantor::gen::SampleSecurities();
  std::string commands = "init\nstart\n";
  for (const AwkwardName& n : kNames) commands += std::string("demand 391 ") + n.code + "\n";
  // A sweep of mktdt04 and trdses04, then a cycle of the reference records, which carry the
  // prices the sweep sent.
  commands += Repeat("realcall", static_cast<int>(2 * securities.size()) + 8) +
              Repeat("timecall", static_cast<int>(securities.size()) + 1) + "stop\nrelease\n";
  HostRun run = RunHostScript(ini, commands);
  ASSERT_EQ(run.exit_code, 0);

  for (size_t i = 0; i < kNames.size(); ++i) {
    const AwkwardName& n = kNames[i];
    SCOPED_TRACE(n.code);
    for (unsigned char byte : n.bytes) {
      EXPECT_NE(SymbolBytes(n.code).find(static_cast<char>(byte)), std::string::npos)
          << "the sample's name holds no byte " << static_cast<int>(byte);
    }
    const vantor::gen::Security* s = SampleSecurity(securities, n.code);
    ASSERT_NE(s, nullptr);
    const std::string price = vantor::gen::Price(s->price);
    const std::string close = vantor::gen::Price(s->pre_close);
    const std::string volume = std::to_string(s->volume);

    // The 391 reply: the name, and the values on both sides of it in MD401 and MD405.
    Json reply = run.Result("demand", static_cast<int>(i));
    ASSERT_EQ(reply["result"], "buffer");
    const Json& row = reply["reply"][0];
    EXPECT_EQ(row["stock_name"], n.name);
    EXPECT_EQ(row["english_name"], s->name_en);
    EXPECT_EQ(row["last_price"], price);
    EXPECT_EQ(row["close_price"], close);
    EXPECT_EQ(row["business_amount"], volume);
    EXPECT_EQ(row["down_price"], vantor::gen::Price(s->price * 0.95));
    EXPECT_EQ(row["up_price"], vantor::gen::Price(s->price * 1.05));

    // The real-time quote.
    Json quote = RowOf(run.lines, 112202, 0, n.code);
    EXPECT_EQ(quote["last_price"], price);
    EXPECT_EQ(quote["close_price"], close);
    EXPECT_EQ(quote["business_amount"], volume);
    EXPECT_EQ(quote["hktrade_ctrlstr"], s->status);

    // The basic-information record, from reff04 (GBK), with the price the quote sent.
    Json basic = RowOf(run.lines, 112211, 1, n.code);
    EXPECT_EQ(basic["stock_name"], n.name);
    EXPECT_EQ(basic["english_name"], s->name_en);
    EXPECT_EQ(basic["buy_unit"], std::to_string(s->round_lot));
    EXPECT_EQ(basic["last_price"], price);
  }
}

}  // namespace
