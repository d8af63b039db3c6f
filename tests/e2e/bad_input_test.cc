// Bad input end to end, one row a case: the host keeps running, what the plug-in reports is
// what the case calls for, and nothing of a bad file reaches the host. A file that is bad
// from the start is refused by its preparation, with its log lines; a bad rewrite of a file
// in use is refused silently and the last good data stays in force.
#include <gtest/gtest.h>

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"
#include "tests/e2e/host_runner.h"
#include "tests/platform/osal/non_regular_files.h"
#include "tests/wait.h"

namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) fs::remove_all(path, ec);
  SaveAtomically(path, bytes);
}

std::string Sample(const char* name) { return ReadAll(std::string(VANTOR_DATA_DIR) + "/" + name); }

// The sample day's quotes (MD401 rows only) with one change applied, written by a template.
std::string Quotes(const vantor::analyzer::Template& tmpl,
                   const std::function<void(vantor::gen::FixedFile*)>& change,
                   vantor::gen::Tear tear = vantor::gen::Tear::kNone) {
  vantor::gen::Market market = SampleDayMarket();
  market.closing_auction = false;  // quotes only: no MD404 or MD405 rows
  market.volatility_control = false;
  vantor::gen::FixedFile file = vantor::gen::Mktdt04(market);
  if (change) change(&file);
  std::string out, error;
  const vantor::analyzer::FileLayout* layout = tmpl.Match("mktdt04.txt");
  EXPECT_TRUE(layout != nullptr && vantor::gen::WriteFixedFile(*layout, file, tear, &out, &error))
      << error;
  return out;
}

std::string WiderNominalPrice() {
  vantor::analyzer::Template wide = ShippedTemplate();
  EXPECT_TRUE(vantor::analyzer::WidenField(&wide, "mktdt04", "NominalPrice", 12));
  return Quotes(wide, nullptr);
}

// What a case does to the file (or the folder entry) at path.
using Damage = std::function<void(const std::string& path)>;

Damage Bytes(std::function<std::string()> make) {
  return [make](const std::string& path) { Write(path, make()); };
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// On Windows a file that the plug-in reads at that moment is only marked for deletion and
// its name stays taken until the read ends: tried again until the folder is there.
void MakeDirectory(const std::string& path) {
  ASSERT_TRUE(vantor::test::WaitUntil("a folder in place of " + path, [&] {
    Remove(path);
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
  }));
}

#if !defined(_WIN32)
// A socket cannot be opened as a file, by root neither.
void MakeUnreadable(const std::string& path) {
  Remove(path);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(addr.sun_path));
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << path;
  close(fd);
}
#endif

std::string WithoutFirstLine(const std::string& bytes) {
  return bytes.substr(bytes.find('\n') + 1);
}

std::string Garbage() {
  std::string out;
  vantor::gen::Rng rng(7);
  for (int i = 0; i < 20000; ++i) out.push_back(static_cast<char>(rng.Below(256)));
  return out;
}

// The sample file with one record line made 10 MB long.
std::string TenMegabyteLine(const std::string& sample) {
  size_t second = sample.find('\n') + 1;
  size_t end = sample.find('\n', second);
  return sample.substr(0, end) + std::string(10 << 20, '7') + sample.substr(end);
}

std::string WithoutTrailer(const std::string& sample) {
  size_t trailer = sample.rfind("TRAILER");
  return sample.substr(0, trailer);
}

std::string WrongChecksum(const std::string& sample) {
  std::string out = sample;
  size_t at = out.rfind("TRAILER") + 8;  // "TRAILER|" then three digits
  out[at] = out[at] == '9' ? '1' : '9';
  return out;
}

// Quotes of securities whose names hold no line-end byte: read with the session's layout,
// which knows no MD401 and so ends such a record at its line end, they parse whole.
std::string PlainNamedQuotes() {
  return Quotes(ShippedTemplate(), [](vantor::gen::FixedFile* file) { file->records.resize(8); });
}

// Every quote row without a nominal price: each is refused by its row check.
std::string NoNominalPrices() {
  return Quotes(ShippedTemplate(), [](vantor::gen::FixedFile* file) {
    for (auto& record : file->records) {
      if (record["MDStreamID"] == "MD401") record["NominalPrice"] = "";
    }
  });
}

// The sample quotes with the header's record count set to count: complete (its checksum made
// right again), but its header disagrees with its body.
std::string WithRecordCount(std::string sample, const std::string& count) {
  const vantor::analyzer::FileLayout* layout = ShippedTemplate().Match("mktdt04.txt");
  EXPECT_TRUE(layout != nullptr &&
              vantor::gen::WithHeaderField(*layout, "TotNumTradeReports", count, &sample));
  return sample;
}

#if !defined(_WIN32)
void MakeFifo(const std::string& path) {
  Remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

void LinkToDevZero(const std::string& path) {
  Remove(path);
  fs::create_symlink("/dev/zero", path);
}

// A sparse file of 64 GB: no disk taken, far past any file a layout can hold.
void MakeHuge(const std::string& path) {
  Remove(path);
  { std::ofstream(path, std::ios::binary) << "HEADER"; }
  ASSERT_EQ(truncate(path.c_str(), 64LL << 30), 0) << path;
}
#endif

struct FileCase {
  const char* name;
  const char* file;  // "mktdt04.txt" or "trdses04.txt"
  Damage damage;
  // Log texts the preparation gives ({path} the file's path); empty: none expected.
  std::vector<std::string> start_logs;
  bool rows_refused = false;  // the file is read, its rows refused (logged on every pass)
  // Why the analyzer refuses such a content when it replaces a file in use: told once it
  // stays in place. Empty: the file is not refused but gone (the last content stays, and
  // nothing is said), or the case is one of a file's rows.
  std::string why;
  bool start_only = false;  // a case of the preparation alone
};

const char kQuotesOpenFailed[] = "[CDealMktdt::Init]打开行情文件[{path}]失败,请确认路径!";
const char kQuotesHqFailed[] = "[CDealMktdt::Init]行情文件[{path}]调用HqInitEx()初始化失败!";
const char kQuotesInitFailed[] = "[CDealMktdt::InitMktdt]港股通Mktdt文件准备失败! 返回码: -4!";
const char kInitMktdtFailed[] = "[InitHQScan]港股通Mktdt文件初始化失败! 返回码: -9!";
const char kTrdsesOpenFailed[] =
    "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[{path}]失败,请确认路径!";
const char kTrdsesHqFailed[] =
    "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[{path}]调用HqInitEx()初始化失败!";
const char kInitTrdsesFailed[] = "[InitHQScan]港股通交易盘实时文件初始化失败! 返回码: -6!";

std::vector<FileCase> FileCases() {
  const std::string quotes = Sample("mktdt04.txt"), session = Sample("trdses04.txt");
  // A content the analyzer refuses at the start: the lines of the failed preparation, the
  // second giving the analyzer's reason.
  auto refused = [](const std::string& why) -> std::vector<std::string> {
    return {kQuotesHqFailed, "[CDealMktdt::Init]行情文件[{path}]初始化失败的原因: " + why,
            kQuotesInitFailed, kInitMktdtFailed};
  };
  auto session_refused = [](const std::string& why) -> std::vector<std::string> {
    return {kTrdsesHqFailed,
            "[CDealMktdt::PrePareTrdses]港股通交易盘实时文件[{path}]初始化失败的原因: " + why,
            "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: -5!", kInitTrdsesFailed};
  };
  // A path that cannot be opened as a file: what is there, when it is something.
  auto unopened = [](const std::string& kind) {
    std::vector<std::string> logs = {kQuotesOpenFailed, kQuotesInitFailed, kInitMktdtFailed};
    if (!kind.empty()) logs.push_back("[CDealMktdt::Init]行情文件[{path}]不是普通文件: " + kind);
    return logs;
  };
  auto not_regular = [](const std::string& kind) { return "not a regular file (" + kind + ")"; };
  const std::string records = std::to_string(2 * vantor::gen::SampleSecurities().size() + 1);
  std::vector<FileCase> cases = {
      {"quotes missing", "mktdt04.txt", Remove, unopened(""), false, ""},
      {"quotes empty", "mktdt04.txt", Bytes([] { return std::string(); }),
       refused("no header line"), false, "no header line"},
      {"quotes a directory", "mktdt04.txt", MakeDirectory, unopened("a directory"), false,
       not_regular("a directory")},
      {"quotes header missing", "mktdt04.txt", Bytes([=] { return WithoutFirstLine(quotes); }),
       refused("no header line"), false, "no header line"},
      {"quotes byte-order mark in front", "mktdt04.txt",
       Bytes([=] { return "\xEF\xBB\xBF" + quotes; }),
       refused("a UTF-8 byte-order mark before the header line"), false,
       "a UTF-8 byte-order mark before the header line"},
      {"quotes wrong field widths", "mktdt04.txt", Bytes(WiderNominalPrice),
       refused("malformed MD401 record at line 2: NominalPrice is not 11 bytes wide"), false,
       "malformed MD401 record at line 2: NominalPrice is not 11 bytes wide"},
      {"quotes binary garbage", "mktdt04.txt", Bytes(Garbage), refused("no header line"), false,
       "no header line"},
      {"quotes a 10 MB line", "mktdt04.txt", Bytes([=] { return TenMegabyteLine(quotes); }),
       refused("malformed MD401 record at line 2: Timestamp is not 12 bytes wide"), false,
       "malformed MD401 record at line 2: Timestamp is not 12 bytes wide"},
      {"quotes trailer missing", "mktdt04.txt", Bytes([=] { return WithoutTrailer(quotes); }),
       refused("no trailer line"), false, "no trailer line"},
      {"quotes wrong checksum", "mktdt04.txt", Bytes([=] { return WrongChecksum(quotes); }),
       refused("CheckSum does not match"), false, "CheckSum does not match"},
      {"quotes record count below the body's", "mktdt04.txt",
       Bytes([=] { return WithRecordCount(quotes, "1"); }),
       refused("record count 1 in the header, " + records + " in the body"), false,
       "record count 1 in the header, " + records + " in the body"},
      {"quotes record count above the body's", "mktdt04.txt",
       Bytes([=] { return WithRecordCount(quotes, "99999"); }),
       refused("record count 99999 in the header, " + records + " in the body"), false,
       "record count 99999 in the header, " + records + " in the body"},
      {"quotes key's file holds the session layout",
       "mktdt04.txt",
       Bytes([=] { return session; }),
       {"[CDealMktdt::Init]配置项mktdt04的文件[{path}]是trdses04格式的文件,不转该文件行情信息!",
        kQuotesInitFailed, kInitMktdtFailed},
       false,
       "",
       true},
      {"quotes every row refused",
       "mktdt04.txt",
       Bytes(NoNominalPrices),
       {"DealMD04RealCall:NominalPrice取值有误,将不转该笔行情信息stockCode:00700,请检查文件",
        "DealMD04RealCall:NominalPrice取值有误,将不转该笔行情信息stockCode:00005,请检查文件"},
       true,
       ""},
      {"session missing",
       "trdses04.txt",
       Remove,
       {kTrdsesOpenFailed, "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: -3!",
        kInitTrdsesFailed},
       false,
       ""},
      {"session binary garbage", "trdses04.txt", Bytes(Garbage), session_refused("no header line"),
       false, "no header line"},
      {"session wrong checksum", "trdses04.txt", Bytes([=] { return WrongChecksum(session); }),
       session_refused("CheckSum does not match"), false, "CheckSum does not match"},
      {"session trailer missing", "trdses04.txt", Bytes([=] { return WithoutTrailer(session); }),
       session_refused("no trailer line"), false, "no trailer line"},
      {"session key's file holds the quotes layout",
       "trdses04.txt",
       Bytes(PlainNamedQuotes),
       {"[CDealMktdt::PrePareTrdses]配置项trdses04的文件[{path}]是mktdt04格式的文件,"
        "不转该文件行情信息!",
        "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: -5!", kInitTrdsesFailed},
       false,
       "",
       true},
  };
#if !defined(_WIN32)
  cases.push_back({"quotes unreadable (a socket)", "mktdt04.txt", MakeUnreadable,
                   unopened("a socket"), false, not_regular("a socket")});
  cases.push_back({"quotes a FIFO without a writer", "mktdt04.txt", MakeFifo, unopened("a FIFO"),
                   false, not_regular("a FIFO")});
  cases.push_back({"quotes a link to /dev/zero", "mktdt04.txt", LinkToDevZero, unopened("a device"),
                   false, not_regular("a character device")});
  cases.push_back({"quotes a sparse file of 64 GB", "mktdt04.txt", MakeHuge,
                   refused("too large: 68719476736 bytes, at most 22799868"), false,
                   "too large: 68719476736 bytes, at most 22799868"});
#endif
  return cases;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Log lines at a level that reports a problem (4, 8, 16), by text.
std::vector<std::string> ProblemLogs(const std::vector<Json>& lines) {
  std::vector<std::string> out;
  for (const Json& line : lines) {
    int level = line.value("level", 0);
    if (line.value("event", "") == "log" && (level == 4 || level == 8 || level == 16)) {
      std::string text = line["text"];
      out.push_back(text.substr(std::min(text.size(), std::string("vantor.dll...").size())));
    }
  }
  return out;
}

std::set<std::string> Distinct(const std::vector<std::string>& texts) {
  return std::set<std::string>(texts.begin(), texts.end());
}

std::string Lines(const std::set<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += "\n  " + text;
  return out;
}

std::vector<Json> Pushes(const std::vector<Json>& lines) {
  std::vector<Json> out;
  for (const Json& line : lines) {
    if (line.value("event", "") == "push") out.push_back(line);
  }
  return out;
}

// The reply row of the n-th demand.
Json Reply(const HostRun& run, int n) {
  Json result = run.Result("demand", n);
  return result.is_object() && result.value("result", Json(0)) == "buffer" ? result["reply"][0]
                                                                           : Json::object();
}

// Runs the cases side by side on four threads (each with its own folder and host). Not on
// Windows: a host started there inherits the handles the other threads hold open, and their
// files could then be neither removed nor replaced.
template <typename Case, typename Body>
void EachCase(const std::vector<Case>& cases, Body body) {
#if defined(_WIN32)
  for (size_t i = 0; i < cases.size(); ++i) body(cases[i], i);
#else
  // Four at a time: enough to overlap the hosts' sleeps without starving a small machine.
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();) body(cases[i], i);
    });
  }
  for (std::thread& t : threads) t.join();
#endif
}

// A sweep of mktdt04 (each security's MD401 and MD405, and its MD404) and trdses04, and more.
const std::string kCalls =
    Repeat("realcall", 2 * static_cast<int>(vantor::gen::SampleSecurities().size()) + 8);

// A folder with the sample day (the reference files under today's names).
std::string SampleDay(const std::string& name) {
  std::string dir = E2eScratch(name);
  CopySample(dir, {"mktdt04.txt", "trdses04.txt"});
  for (const char* file : {"reff04", "zxjc", "exra04"}) {
    fs::copy_file(std::string(VANTOR_DATA_DIR) + "/" + file + "1219.txt",
                  dir + file + TodayMmdd() + ".txt");
  }
  return dir;
}

std::string FullIni(const std::string& dir) {
  return RealtimeIni(dir + "mktdt04.txt", dir + "trdses04.txt") + "reff04=" + dir +
         "reff04MMDD.txt\nzxjc=" + dir + "zxjcMMDD.txt\nexra04=" + dir + "exra04MMDD.txt\n";
}

TEST(BadInputTest, AFileBadFromTheStartIsRefusedByItsPreparation) {
  EachCase(FileCases(), [](const FileCase& c, size_t index) {
    SCOPED_TRACE(c.name);
    std::string dir = SampleDay("bad_start_" + std::to_string(index));
    const std::string path = dir + c.file;
    c.damage(path);
    // A host that opened a FIFO would wait there for a writer: it is freed at once and the
    // row fails, instead of the whole case hanging.
    vantor::test::FifoReaderRelease fifo(path);
    // The sleep lets the scan thread pass over the bad file a few times: what is asserted is
    // that nothing of it went out, which holds however long the thread ran.
    HostRun run =
        RunHostScript(FullIni(dir), "init\nstart\n" + kCalls +
                                        "sleep 600\ndemand 391 00700\ndemand 392\nstop\nrelease\n");
    EXPECT_EQ(fifo.freed(), 0) << "the host opened the FIFO at " << path;
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.Result("release").value("cmd", ""), "release");
    // Each expected line is there, and nothing else (a failed preparation is tried again by
    // every call, so its lines repeat).
    std::set<std::string> problems = Distinct(ProblemLogs(run.lines)), expected;
    for (const std::string& text : c.start_logs) expected.insert(Replace(text, "{path}", path));
    if (c.rows_refused) {
      for (const std::string& text : expected) EXPECT_TRUE(problems.count(text)) << text;
    } else {
      EXPECT_EQ(problems, expected) << Lines(problems);
    }
    // Nothing of the bad file goes out; requests on it answer "not ready", the other file's
    // still work.
    const bool quotes = std::string(c.file) == "mktdt04.txt";
    for (const Json& push : Pushes(run.lines)) {
      int function = push["function"];
      if (quotes) {
        // The quota record carries the header's market status of a file whose rows are all
        // refused.
        EXPECT_TRUE(function == 112214 || function == 112215 ||
                    (c.rows_refused && function == 620025 &&
                     push["items"]["8"].get<std::string>()[0] == '8'))
            << push.dump();
      } else {
        EXPECT_TRUE(function == 112202 || function == 112211 ||
                    (function == 112214 && push["items"]["8"][0]["action_in"] == "1") ||
                    (function == 620025 && push["items"]["8"].get<std::string>()[0] == '0'))
            << push.dump();
      }
    }
    Json quote = Reply(run, 0), quota = Reply(run, 1);
    if (quotes && !c.rows_refused) {
      EXPECT_EQ(quote.value("error_no", 0), 620908) << quote.dump();
      EXPECT_EQ(quota.value("total_quota", ""), "42000000000");
    } else if (!quotes) {
      EXPECT_EQ(quote.value("last_price", ""), "355.293");
      EXPECT_EQ(quota.value("error_no", 0), 620908) << quota.dump();
    }
  });
}

// The line that tells a refused rewrite which stays in place ({path} the file's path).
std::string RefusedLine(const FileCase& c) {
  return std::string(c.file) == "mktdt04.txt"
             ? "[CDealMktdt::CheckMktdtDay]行情文件[{path}]的新内容未被采用,仍用上一版本,原因: " +
                   c.why
             : "[CDealMktdt::CheckTrdsesDay]港股通交易盘实时文件[{path}]的新内容未被采用,"
               "仍用上一版本,原因: " +
                   c.why;
}

TEST(BadInputTest, ABadRewriteOfAFileInUseIsRefusedAndToldOnceItStays) {
  std::vector<FileCase> cases;
  for (const FileCase& c : FileCases()) {
    if (!c.start_only) cases.push_back(c);
  }
  EachCase(cases, [](const FileCase& c, size_t index) {
    SCOPED_TRACE(c.name);
    std::string dir = SampleDay("bad_rewrite_" + std::to_string(index));
    const std::string path = dir + c.file;
    // The first sweep and scan pass run over good files; the damage comes while the host
    // waits for it. A refused content that stays is told once it has stood two seconds: two
    // sweeps look at it that far apart (the sleep is how long it stands, the line that the
    // host then waits for is the proof). A file that is gone is not refused: the scan thread
    // passes over it for as long as the sleep (nothing depends on how often), and nothing is
    // told. Then everything runs again.
    const std::string first_pass =
        "push 620025 " + std::to_string(vantor::gen::SampleSecurities().size() + 1);
    const std::string flag = dir + "damaged";
    const std::string told = Replace(RefusedLine(c), "{path}", path);
    // The host's wait ends at the refusal told with any reason: a wrong one fails the row at
    // once, without waiting out the bound for the right one.
    const std::string told_any = told.substr(0, told.size() - c.why.size());
    vantor::test::FifoReaderRelease fifo(path);  // as in the case above
    bool damaged = false;
    size_t at = 0;
    std::atomic<size_t> seen{0};
    HostRun run = RunHostScript(
        FullIni(dir),
        "init\nstart\n" + kCalls + WaitLine(first_pass) + WaitLine("file " + flag) +
            (c.why.empty() ? "sleep 800\n"
                           : kCalls + "sleep 2100\n" + kCalls + WaitLine("log " + told_any)) +
            kCalls + "demand 391 00700\ndemand 392\nstop\nrelease\n",
        [&](const Json& line) {
          ++seen;
          if (line.value("cmd", "") == "wait" && !damaged) {
            c.damage(path);
            std::ofstream(flag) << "done\n";
            damaged = true;
            at = seen;
          }
        });
    EXPECT_EQ(fifo.freed(), 0) << "the host opened the FIFO at " << path;
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(run.WaitsCame(c.why.empty() ? 2 : 3));
    std::vector<Json> before(run.lines.begin(), run.lines.begin() + static_cast<long>(at));
    std::vector<Json> after(run.lines.begin() + static_cast<long>(at), run.lines.end());
    EXPECT_FALSE(PushesOf(before, 112202).empty());
    EXPECT_TRUE(ProblemLogs(before).empty()) << testing::PrintToString(ProblemLogs(before));
    if (c.rows_refused) {
      // A complete file whose rows are refused: each row says so and none goes out.
      std::vector<std::string> problems = ProblemLogs(after);
      for (const std::string& expected : c.start_logs) {
        EXPECT_TRUE(Contains(problems, expected)) << expected;
      }
      EXPECT_TRUE(PushesOf(after, 112202).empty());
    } else {
      EXPECT_TRUE(Pushes(after).empty()) << Pushes(after)[0].dump();
      // Told once (at level 8) when it is refused, nothing when it is gone.
      const std::vector<std::string> expected =
          c.why.empty() ? std::vector<std::string>{} : std::vector<std::string>{told};
      EXPECT_EQ(ProblemLogs(after), expected) << testing::PrintToString(ProblemLogs(after));
      // The last good version answers the requests.
      EXPECT_EQ(Reply(run, 0).value("last_price", ""), "355.293") << Reply(run, 0).dump();
      EXPECT_EQ(Reply(run, 1).value("total_quota", ""), "42000000000") << Reply(run, 1).dump();
    }
  });
}

struct ConfigCase {
  const char* name;
  // The [HGTHQ] lines, {dir} the folder with the sample files; the section header and the
  // enable switch come first.
  std::string hgthq;
  std::vector<std::string> logs;  // {dir}, {mmdd} replaced
};

TEST(BadInputTest, BadConfigurationIsReportedAndTheRestRuns) {
  const std::string good_rt = "mktdt04={dir}mktdt04.txt\ntrdses04={dir}trdses04.txt\n";
  const std::string good_ref =
      "reff04={dir}reff04MMDD.txt\nzxjc={dir}zxjcMMDD.txt\nexra04={dir}exra04MMDD.txt\n";
  const std::string long_path = "{dir}" + std::string(1100, 'x') + ".txt";
  const std::string quotes_empty =
      "[CDealMktdt::PrePareMktdt]港股通Mktdt文件路径为空,将不转该文件行情信息!";
  const std::string quotes_failed = "[CDealMktdt::InitMktdt]港股通Mktdt文件准备失败! 返回码: -2!";
  const std::string session_failed =
      "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: -2!";
  const std::string reff_failed = "[CDealMktdt::InitReff]基础信息准备失败，返回值: !-2";
  const std::string reff_init = "[InitHQScan]Reff基础信息初始化失败，返回值: -4";
  const std::vector<ConfigCase> cases = {
      {"quotes key missing",
       "trdses04={dir}trdses04.txt\n" + good_ref,
       {quotes_empty, quotes_failed, kInitMktdtFailed}},
      {"quotes key empty",
       "mktdt04=\ntrdses04={dir}trdses04.txt\n" + good_ref,
       {quotes_empty, quotes_failed, kInitMktdtFailed}},
      {"quotes key over-long",
       "mktdt04=" + long_path + "\ntrdses04={dir}trdses04.txt\n" + good_ref,
       {"[CDealMktdt::PrePareMktdt]港股通Mktdt文件路径超过1023个字符,将不转该文件行情信息!",
        quotes_failed, kInitMktdtFailed}},
      {"quotes date placeholder, no file for today",
       "mktdt04={dir}mktdt04_MMDD.txt\ntrdses04={dir}trdses04.txt\n" + good_ref,
       {"[CDealMktdt::Init]打开行情文件[{dir}mktdt04_{mmdd}.txt]失败,请确认路径!",
        kQuotesInitFailed, kInitMktdtFailed}},
      {"session key missing",
       "mktdt04={dir}mktdt04.txt\n" + good_ref,
       {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件为空,将不转该文件行情信息!", session_failed,
        kInitTrdsesFailed}},
      {"session key over-long",
       "mktdt04={dir}mktdt04.txt\ntrdses04=" + long_path + "\n" + good_ref,
       {"[CDealMktdt::PrePareTrdses]港股通交易盘实时文件路径超过1023个字符,将不转该文件行情信息!",
        session_failed, kInitTrdsesFailed}},
      {"basic information key missing",
       good_rt + "zxjc={dir}zxjcMMDD.txt\nexra04={dir}exra04MMDD.txt\n",
       {"沪港通基础信息文件路径为空，请确认!", reff_failed, reff_init}},
      {"basic information key over-long",
       good_rt + "reff04=" + long_path + "\nzxjc={dir}zxjcMMDD.txt\nexra04={dir}exra04MMDD.txt\n",
       {"沪港通基础信息文件路径(reff04)超过1023个字符，请确认!", reff_failed, reff_init}},
      {"basic information date placeholder, no file for today",
       good_rt +
           "reff04={dir}reff04_MMDD.txt\nzxjc={dir}zxjcMMDD.txt\nexra04={dir}exra04MMDD.txt\n",
       {"沪港通基础信息文件[{dir}reff04_{mmdd}.txt]不存在,请确认路径!", reff_failed, reff_init}},
      {"exchange rates key empty",
       good_rt + "reff04={dir}reff04MMDD.txt\nzxjc={dir}zxjcMMDD.txt\nexra04=\n",
       {"沪港通参考汇率文件路径为空，请确认!",
        "[CDealMktdt::InitExra]汇率文件准备失败，返回值: !-2",
        "[InitHQScan]汇率文件初始化失败，返回值: -4"}},
  };
  const std::string mmdd = TodayMmdd();
  EachCase(cases, [&](const ConfigCase& c, size_t index) {
    SCOPED_TRACE(c.name);
    std::string dir = SampleDay("bad_config_" + std::to_string(index));
    std::string ini =
        "[exchange_enable]\nvantor.dll_G_enable=1\n[HGTHQ]\n" + Replace(c.hgthq, "{dir}", dir);
    // The sleep only lets the scan thread run: the lines asserted come from the calls.
    HostRun run = RunHostScript(ini, "init\nstart\n" + kCalls + Repeat("timecall", 3) +
                                         "sleep 300\ndemand 392\nstop\nrelease\n");
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.Result("release").value("cmd", ""), "release");
    std::set<std::string> problems = Distinct(ProblemLogs(run.lines)), expected;
    for (const std::string& text : c.logs) {
      expected.insert(Replace(Replace(text, "{dir}", dir), "{mmdd}", mmdd));
    }
    EXPECT_EQ(problems, expected) << Lines(problems);
  });
}

}  // namespace

namespace {

struct TemplateCase {
  const char* name;
  std::function<std::string(const std::string& shipped)> xml;  // null: no template at all
  bool all_files;  // every file's preparation fails, not only the quotes'
  // What each line giving the analyzer's reason says (the template's path in it is the
  // plug-in's, written its platform's way); null: the analyzer takes the template.
  const char* reason;
};

// The template with the quotes' Symbol declared as plain text of its width.
std::string SymbolAsText(const std::string& xml) {
  const std::string utf16 = "<field name=\"Symbol\" width=\"32\" encoding=\"utf16le\"/>";
  return Replace(xml, utf16, "<field name=\"Symbol\" width=\"32\"/>");
}

// The template without the layout of one file.
std::string WithoutLayout(const std::string& xml, const std::string& name) {
  size_t at = xml.find("<file name=\"" + name + "\"");
  size_t end = xml.find("</file>", at);
  return xml.substr(0, at) + xml.substr(end + 7);
}

TEST(BadInputTest, ABadTemplateFailsThePreparationsThatNeedIt) {
  const std::vector<TemplateCase> cases = {
      {"template missing", nullptr, true, "cannot open template "},
      {"template malformed", [](const std::string& xml) { return xml.substr(0, xml.size() / 2); },
       true, "template: "},
      {"template without the quotes layout",
       [](const std::string& xml) { return WithoutLayout(xml, "mktdt04"); }, false,
       "no layout of the template matches the file name mktdt04.txt"},
      {"template with the quotes' names as plain text", SymbolAsText, false, nullptr},
  };
  const std::string shipped = ReadAll(VANTOR_TEMPLATE);
  const fs::path host = VANTOR_HOST_EXE, plugin = VANTOR_PLUGIN_LIB;
  // Each case's copy of the host and the plug-in, beside its template: all made before any
  // host starts (a program still open for writing in this process cannot be started).
  std::vector<std::string> dirs;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string dir = SampleDay("bad_template_" + std::to_string(i));
    fs::create_directories(dir + "bin");
    fs::copy_file(host, dir + "bin/" + host.filename().string());
    fs::copy_file(plugin, dir + "bin/" + plugin.filename().string());
    if (cases[i].xml) Write(dir + "bin/HGTTemplate.xml", cases[i].xml(shipped));
    dirs.push_back(dir);
  }
  EachCase(cases, [&](const TemplateCase& c, size_t index) {
    SCOPED_TRACE(c.name);
    const std::string& dir = dirs[index];
    const std::string bin = dir + "bin/";
    // The sleep only lets the scan thread run: what is asserted comes from the calls.
    HostRun run = RunHostScript(FullIni(dir),
                                "init\nstart\n" + kCalls + Repeat("timecall", 3) +
                                    "sleep 300\ndemand 391 00700\ndemand 392\nstop\nrelease\n",
                                nullptr, "", bin + host.filename().string());
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.Result("release").value("cmd", ""), "release");
    std::set<std::string> expected = {
        c.reason != nullptr
            ? Replace(kQuotesHqFailed, "{path}", dir + "mktdt04.txt")
            : "[CDealMktdt::Init]模板中MD401的Symbol不是32字节的UTF-16字段,不转行情文件[" + dir +
                  "mktdt04.txt]!",
        kQuotesInitFailed,
        kInitMktdtFailed,
    };
    if (c.all_files) {
      const std::string mmdd = TodayMmdd();
      expected.insert({
          Replace(kTrdsesHqFailed, "{path}", dir + "trdses04.txt"),
          "[CDealMktdt::InitTrdses]港股通交易盘实时文件准备失败! 返回码: -5!",
          kInitTrdsesFailed,
          "[CDealHGT::LoadRefXml]基础信息文件[" + dir + "reff04" + mmdd + ".txt]初始化失败!",
          "[CDealHGT::PrepareReff] 加载reff03转代码文件XML失败!",
          "[CDealMktdt::InitReff]基础信息准备失败，返回值: !-3",
          "[InitHQScan]Reff基础信息初始化失败，返回值: -4",
          "[CDealHGT::LoadRefXml]最小价差文件[" + dir + "zxjc" + mmdd + ".txt]初始化失败!",
          "[CDealHGT::PrepareZxjc] 加载最小差价XML文件失败!",
          "[CDealMktdt::InitZxjc]最小价差准备失败，返回值: !-3",
          "[InitHQScan]最小价差初始化失败，返回值: -5",
          "[CDealHGT::LoadExraCodeXml]参考汇率文件[" + dir + "exra04" + mmdd + ".txt]初始化失败!",
          "[CDealHGT::PrepareExra] 加载参考汇率文件XML失败!",
          "[CDealMktdt::InitExra]汇率文件准备失败，返回值: !-3",
          "[InitHQScan]汇率文件初始化失败，返回值: -4",
      });
    }
    // Each failed initialisation is followed by its reason: one for each file that fails.
    std::set<std::string> problems, reasons;
    for (const std::string& text : Distinct(ProblemLogs(run.lines))) {
      (text.find("初始化失败的原因: ") != std::string::npos ? reasons : problems).insert(text);
    }
    EXPECT_EQ(problems, expected) << Lines(problems);
    EXPECT_EQ(reasons.size(), c.reason == nullptr ? 0u : c.all_files ? 5u : 1u) << Lines(reasons);
    for (const std::string& text : reasons) {
      EXPECT_NE(text.find(std::string("初始化失败的原因: ") + (c.reason ? c.reason : "")),
                std::string::npos)
          << text;
    }
    EXPECT_TRUE(PushesOf(run.lines, 112202).empty());
    EXPECT_EQ(Reply(run, 0).value("error_no", 0), 620908);
    if (!c.all_files) {
      EXPECT_FALSE(PushesOf(run.lines, 112213).empty());
      EXPECT_EQ(Reply(run, 1).value("total_quota", ""), "42000000000");
    }
  });
}

}  // namespace
