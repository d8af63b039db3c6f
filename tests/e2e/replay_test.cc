// `vantor-host replay` over a recorded demo: a moment of it looked at (the version in force
// and the pushes of a security, both taken from the recording itself), bad moments and a
// recording cut at a random byte; then the demo played to the plug-in again, recorded, and
// compared with `vantor-host diff`, whole and cut short; stepped replays through the replay
// build (the same journal twice, an altered build found by diff), and a recording that
// passes midnight.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/analyzer/file_io.h"
#include "platform/analyzer/market_file.h"
#include "platform/host/commands/moment.h"
#include "platform/host/record/journal.h"
#include "platform/host/record/message_diff.h"
#include "platform/host/session/replay.h"
#include "platform/sim/simulator.h"
#include "tests/e2e/host_runner.h"
#include "tests/scratch.h"
#if !defined(_WIN32)
#include "tests/platform/osal/non_regular_files.h"
#endif

namespace {

namespace fs = std::filesystem;
namespace va = vantor::analyzer;
using vantor::journal::Entry;
using vantor::journal::EntryKind;

constexpr int64_t kSecondNs = 1000000000;

std::string Host() { return std::string("\"") + VANTOR_HOST_EXE + "\" "; }
std::string Plugin() { return std::string(" --plugin \"") + VANTOR_PLUGIN_LIB + "\""; }
std::string ReplayPlugin() { return std::string(" --plugin \"") + VANTOR_REPLAY_LIB + "\""; }
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::vector<Entry> ReadRecording(const std::string& dir, bool* bad = nullptr) {
  vantor::journal::Reader reader;
  std::string error;
  EXPECT_TRUE(reader.Open(dir, &error)) << error;
  std::vector<Entry> entries;
  for (Entry e; reader.Next(&e);) entries.push_back(e);
  if (bad != nullptr) *bad = reader.problem() != nullptr;
  return entries;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The security codes a push names: its 112202/112211 rows' stock_code, its 620025 record's
// code.
std::vector<std::string> CodesOf(const Entry& push, int32_t* function) {
  DecodedMessage message;
  std::vector<std::string> codes;
  if (!DecodeEntry(push, &message)) return codes;
  *function = message.function;
  for (const MessageField& f : message.fields) {
    const bool row_code = (message.function == 112202 || message.function == 112211) &&
                          f.name.rfind("8[", 0) == 0 && f.name.size() > 12 &&
                          f.name.compare(f.name.size() - 12, 12, "].stock_code") == 0;
    const bool scan_code = message.function == 620025 && f.name == "8.code";
    if (row_code || scan_code) codes.push_back(f.value.substr(1));
  }
  return codes;
}

// A version's MD401 field of a security, unpadded ("" when it has no such row).
std::string Md401Field(const Entry& version, const std::string& code, const char* field) {
  auto tmpl = std::make_shared<const va::Template>(ShippedTemplate());
  std::string error;
  auto file = va::MarketFile::Parse(va::ByteBuffer::Copy(version.bytes), tmpl,
                                    tmpl->Match(version.name), &error);
  EXPECT_NE(file, nullptr) << error;
  if (file == nullptr) return "";
  for (size_t i = 0; i < file->record_count(); ++i) {
    if (std::string(file->RecordType(i)) != "MD401") continue;
    std::string id = file->Field(i, "SecurityID");
    if (id != code) continue;
    std::string value = file->Field(i, field);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
  }
  return "";
}

// One demo of 4 s recorded by the host, shared by the cases below.
class ReplayedDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new std::string(vantor::test::ScratchFolder("replay_demo"));
    const ProgramRun demo =
        RunProgram(Host() + "demo --quiet --duration 4 --record " + Quoted(Recording()) + Plugin());
    ASSERT_EQ(demo.exit_code, 0) << demo.output;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*scratch_, ec);
    delete scratch_;
  }
  static std::string Recording() { return *scratch_ + "recording"; }

  // A copy of the recording with its journal cut at a random byte (the seed in the trace);
  // *bad tells whether the cut fell inside an entry (a cut between two leaves a shorter
  // recording that reads to its end).
  static std::string CutCopy(const std::string& name, bool* bad) {
    const std::string cut = *scratch_ + name;
    fs::copy(Recording(), cut, fs::copy_options::recursive);
    const std::string journal = cut + "/" + vantor::journal::kJournalFile;
    std::string bytes;
    {
      std::ifstream in(journal, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto keep = [&](size_t n) {
      std::ofstream(journal, std::ios::binary | std::ios::trunc)
          .write(bytes.data(), static_cast<std::streamsize>(n));
    };
    const auto holds_quotes = [&](size_t n) {
      keep(n);
      for (const Entry& e : ReadRecording(cut)) {
        if (e.kind == EntryKind::kVersion && e.file == "mktdt04") return true;
      }
      return false;
    };
    // The cut falls past the first quotes version (the shortest prefix holding one, found by
    // halving from a tenth of the journal, past its header), so that something is replayed.
    size_t first = bytes.size() / 10, end = bytes.size();
    while (first < end) {
      const size_t mid = first + (end - first) / 2;
      if (holds_quotes(mid)) {
        end = mid;
      } else {
        first = mid + 1;
      }
    }
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    const size_t at = first < bytes.size() ? first + rng() % (bytes.size() - first) : first;
    keep(at);
    std::cout << "journal cut at byte " << at << " of " << bytes.size() << ", the first quotes "
              << "version whole from byte " << first << " (seed " << seed << ")\n";
    ReadRecording(cut, bad);
    return cut;
  }

  static std::string* scratch_;
};
std::string* ReplayedDemo::scratch_ = nullptr;

TEST_F(ReplayedDemo, AMomentShowsTheVersionInForceAndThePushesOfTheCode) {
  const std::vector<Entry> entries = ReadRecording(Recording());
  std::vector<const Entry*> quotes;
  for (const Entry& e : entries) {
    if (e.kind == EntryKind::kVersion && e.file == "mktdt04") quotes.push_back(&e);
  }
  ASSERT_GE(quotes.size(), 4u);
  // A whole second just after a version of the middle of the day: the one in force is the
  // last written before it, which is seldom the one looked at to choose it.
  const int64_t chosen = quotes[quotes.size() / 2]->time_ns;
  const int64_t moment = chosen - chosen % kSecondNs + kSecondNs;
  const Entry* in_force = nullptr;
  for (const Entry* q : quotes) {
    if (q->time_ns <= moment) in_force = q;
  }
  ASSERT_NE(in_force, nullptr);
  // The code of the first push of a price within a second of the moment.
  const int64_t from = moment - kSecondNs, to = moment + kSecondNs;
  std::string code;
  for (const Entry& e : entries) {
    int32_t function = 0;
    if (e.kind != EntryKind::kPush || e.time_ns < from || e.time_ns > to) continue;
    const std::vector<std::string> codes = CodesOf(e, &function);
    if (function == 112202 && !codes.empty()) {
      code = codes[0];
      break;
    }
  }
  ASSERT_FALSE(code.empty()) << "no 112202 push within a second of the moment";
  std::multiset<std::string> expected;  // "push TIME FUNCTION"
  for (const Entry& e : entries) {
    int32_t function = 0;
    if (e.kind != EntryKind::kPush || e.time_ns < from || e.time_ns > to) continue;
    for (const std::string& c : CodesOf(e, &function)) {
      if (c == code) {
        expected.insert("push " + LocalTimeOfDay(e.time_ns) + " " + std::to_string(function));
      }
    }
  }

  const std::string at = LocalTimeOfDay(moment).substr(0, 8);
  const ProgramRun run = RunProgram(
      Host() + "replay " + Quoted(Recording()) + " --at " + at + " --code " + code + " --window 1",
      false);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::string md401;
  std::multiset<std::string> pushes;
  for (const std::string& line : Lines(run.output)) {
    if (line.rfind("mktdt04 in force ", 0) == 0 &&
        line.find("MDStreamID=MD401 ") != std::string::npos) {
      md401 = line;
    }
    if (line.rfind("push ", 0) == 0) pushes.insert(line.substr(0, line.find(':', 17)));
  }
  EXPECT_EQ(
      md401.rfind("mktdt04 in force " + LocalTimeOfDay(in_force->time_ns) + " (mktdt04.txt)", 0),
      0u)
      << run.output;
  EXPECT_NE(md401.find("| SecurityID=" + code + " |"), std::string::npos) << md401;
  EXPECT_NE(md401.find("| TradePrice=" + Md401Field(*in_force, code, "TradePrice") + " |"),
            std::string::npos)
      << md401;
  EXPECT_NE(run.output.find("trdses04 in force "), std::string::npos) << run.output;
  EXPECT_EQ(pushes, expected) << run.output;
}

TEST_F(ReplayedDemo, BadMomentsUnknownCodesTakenFoldersAndCutRecordingsAreTold) {
  const std::vector<Entry> entries = ReadRecording(Recording());
  const std::string at = LocalTimeOfDay(entries.back().time_ns).substr(0, 8);
  const std::string taken = *scratch_ + "taken";  // a folder --out cannot record into
  fs::create_directories(taken);
  std::ofstream(taken + "/notes.txt") << "mine";
  struct Case {
    std::string arguments;
    int exit_code;
    std::string told;
  };
  const Case cases[] = {
      {"--at 25:00:00 --code 00700", 2, "--at 25:00:00: not a time of day"},
      {"--at 12:3:00 --code 00700", 2, "not a time of day"},
      {"--at noon --code 00700", 2, "not a time of day"},
      {"--at 12:00:00.5 --code 00700", 2, "not a time of day"},
      {"--at " + at + " --code 99999", 1, "nothing found for 99999"},
      {"--at " + at, 2, "--at and --code go together"},
      {"--speed 20 --out " + Quoted(taken), 2, "--out: " + taken + " is not empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProgramRun run = RunProgram(Host() + "replay " + Quoted(Recording()) + " " + c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_NE(run.output.find(c.told), std::string::npos) << run.output;
  }

  bool bad = false;
  const std::string cut = CutCopy("cut_moment", &bad);
  const ProgramRun run =
      RunProgram(Host() + "replay " + Quoted(cut) + " --at " + at + " --code 00700", false);
  if (bad) {
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_NE(run.output.find("recording " + cut + ", started "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nproblem: entry "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("cannot be read: "), std::string::npos) << run.output;
  } else {
    EXPECT_NE(run.exit_code, 2) << run.output;
  }
}

// The counts of each push function in `vantor-host diff`'s table, for A and for B.
std::map<std::string, std::pair<int, int>> DiffCounts(const std::string& output) {
  std::map<std::string, std::pair<int, int>> counts;
  for (const std::string& line : Lines(output)) {
    std::istringstream in(line);
    std::string function;
    int a = 0, b = 0, differ = 0;
    if (in >> function >> a >> b >> differ && function.size() == 6 &&
        function.find_first_not_of("0123456789") == std::string::npos) {
      counts[function] = {a, b};
    }
  }
  return counts;
}

TEST_F(ReplayedDemo, AReplayPushesWhatTheRecordingPushed) {
  const std::string out = *scratch_ + "replayed";
  const ProgramRun replay = RunProgram(Host() + "replay " + Quoted(Recording()) +
                                       " --quiet --speed 20 --out " + Quoted(out) + Plugin());
  ASSERT_EQ(replay.exit_code, 0) << replay.output;
  EXPECT_NE(replay.output.find("\"summary\""), std::string::npos) << replay.output;

  const ProgramRun diff = RunProgram(Host() + "diff " + Quoted(Recording()) + " " + Quoted(out));
  EXPECT_NE(diff.output.find("B: " + out + " (replay, started "), std::string::npos) << diff.output;
  const std::map<std::string, std::pair<int, int>> counts = DiffCounts(diff.output);
  // What the files' versions drive (RealCall's prices, the scan's records) comes out of both.
  // How many, and whether what the host's clocks drive (the TimeCall cycle, the requests)
  // comes at all in the replay's shorter time, depends on the machine's pace (a sanitizer
  // build, a loaded machine): only a stepped replay can be compared count for count.
  ASSERT_TRUE(counts.count("112202") && counts.count("620025")) << diff.output;
  for (const char* function : {"112202", "620025"}) {
    SCOPED_TRACE(function);
    EXPECT_GT(counts.at(function).first, 0) << diff.output;
    EXPECT_GT(counts.at(function).second, 0) << diff.output;
  }
  for (const auto& [function, n] : counts) EXPECT_GT(n.first, 0) << function << diff.output;

  // The replay's journal names the recorded folder where the replay's own scratch folder
  // was meant: its configuration and the versions' names are the recorded folder's.
  const std::vector<Entry> recorded = ReadRecording(Recording());
  const std::vector<Entry> replayed = ReadRecording(out);
  ASSERT_FALSE(replayed.empty());
  ASSERT_EQ(replayed.front().kind, EntryKind::kStart);
  const Json start = Json::parse(replayed.front().text);
  const std::string config = start.at("config").get<std::string>();
  std::string recorded_quotes, replayed_quotes;
  for (const Entry& e : recorded) {
    if (e.kind == EntryKind::kVersion && e.file == "mktdt04") recorded_quotes = e.name;
  }
  for (const Entry& e : replayed) {
    if (e.kind == EntryKind::kVersion && e.file == "mktdt04") replayed_quotes = e.name;
  }
  EXPECT_EQ(replayed_quotes, recorded_quotes);
  const std::string folder = recorded_quotes.substr(0, recorded_quotes.find_last_of("/\\"));
  EXPECT_EQ(config.rfind(folder, 0), 0u) << config << " is not in " << folder;
  EXPECT_EQ(config.substr(folder.size() + 1), "replay.ini") << config;
  EXPECT_EQ(start.at("config_text").get<std::string>().find("vantor-replay-"), std::string::npos);
}

TEST_F(ReplayedDemo, AReplayOfACutRecordingStopsAtTheCut) {
  bool bad = false;
  const std::string cut = CutCopy("cut_replay", &bad);
  const std::vector<Entry> kept = ReadRecording(cut);
  const Entry* last = nullptr;
  for (const Entry& e : kept) {
    if (e.kind == EntryKind::kVersion && e.file == "mktdt04") last = &e;
  }
  ASSERT_NE(last, nullptr);
  const std::pair<std::string, std::string> ways[] = {
      {"replayed_cut", " --speed 20" + Plugin()},
      {"replayed_cut_stepped", " --step" + ReplayPlugin()}};
  for (const auto& [name, how] : ways) {
    SCOPED_TRACE(how);
    const std::string out = *scratch_ + name;
    const ProgramRun replay =
        RunProgram(Host() + "replay " + Quoted(cut) + " --quiet --out " + Quoted(out) + how);
    EXPECT_NE(replay.output.find("\"summary\""), std::string::npos) << replay.output;
    if (bad) {
      EXPECT_EQ(replay.exit_code, 2) << replay.output;
      EXPECT_NE(replay.output.find("cannot be read: "), std::string::npos) << replay.output;
      EXPECT_NE(replay.output.find("replayed up to it"), std::string::npos) << replay.output;
    } else {
      EXPECT_EQ(replay.exit_code, 0) << replay.output;
    }
    // The replay's quotes end with the last version before the cut.
    const std::vector<Entry> replayed_entries = ReadRecording(out);
    const Entry* replayed = nullptr;
    for (const Entry& e : replayed_entries) {
      if (e.kind == EntryKind::kVersion && e.file == "mktdt04") replayed = &e;
    }
    ASSERT_NE(replayed, nullptr);
    EXPECT_EQ(replayed->bytes, last->bytes);
  }
}

TEST_F(ReplayedDemo, TwoSteppedReplaysWriteTheSameJournalAndAnAlteredBuildIsFound) {
  std::string journals[2];
  for (int i = 0; i < 2; ++i) {
    const std::string out = *scratch_ + "stepped" + std::to_string(i);
    const ProgramRun replay = RunProgram(Host() + "replay " + Quoted(Recording()) +
                                         " --quiet --step --out " + Quoted(out) + ReplayPlugin());
    ASSERT_EQ(replay.exit_code, 0) << replay.output;
    journals[i] = ReadAll(out + "/" + vantor::journal::kJournalFile);
  }
  ASSERT_FALSE(journals[0].empty());
  EXPECT_TRUE(journals[0] == journals[1]) << "two stepped replays wrote different journals";
  const std::string stepped = *scratch_ + "stepped0";
  // Every function the recording has is there, count for count (the replay's journal is
  // the recorded day's: its clock, its folder).
  const ProgramRun same =
      RunProgram(Host() + "diff " + Quoted(stepped) + " " + Quoted(*scratch_ + "stepped1"));
  EXPECT_EQ(same.exit_code, 0) << same.output;
  EXPECT_NE(same.output.find("equal: "), std::string::npos) << same.output;
  for (const Entry& e : ReadRecording(stepped)) {
    if (e.kind == EntryKind::kLog) {
      EXPECT_EQ(e.bytes.find("vantor-replay-"), std::string::npos) << e.bytes;
    }
  }

  // The altered build answers 392 with the total quota where the surplus belongs: diff
  // finds that field of those replies, and nothing else.
  const std::string altered = *scratch_ + "stepped_altered";
  const ProgramRun replay =
      RunProgram(Host() + "replay " + Quoted(Recording()) + " --quiet --step --out " +
                 Quoted(altered) + " --plugin \"" + VANTOR_ALTERED_LIB + "\"");
  ASSERT_EQ(replay.exit_code, 0) << replay.output;
  const ProgramRun diff =
      RunProgram(Host() + "diff " + Quoted(stepped) + " " + Quoted(altered) + " --max 1000");
  EXPECT_EQ(diff.exit_code, 1) << diff.output;
  int differences = 0;
  for (const std::string& line : Lines(diff.output)) {
    if (line.find(" #") == std::string::npos || line.find("(A ") == std::string::npos) continue;
    ++differences;
    EXPECT_EQ(line.rfind("reply 392 #", 0), 0u) << line;
    EXPECT_NE(line.find("reply[0].surplus_quota: "), std::string::npos) << line;
    EXPECT_EQ(line.find("more fields differ"), std::string::npos) << line;
  }
  EXPECT_GT(differences, 0) << diff.output;
  for (const std::string& line : Lines(diff.output)) {
    std::istringstream in(line);
    std::string first, second;
    int a = 0, b = 0, differ = -1;
    if (!(in >> first)) continue;
    if (first == "reply") in >> second;
    if (!(in >> a >> b >> differ)) continue;
    EXPECT_EQ(a, b) << line;
    EXPECT_EQ(differ != 0, second == "392") << line;
  }

  // The plug-in that ships has no replay clock: a stepped replay refuses it, and records
  // nothing.
  const std::string refused = *scratch_ + "stepped_refused";
  const ProgramRun plain = RunProgram(Host() + "replay " + Quoted(Recording()) +
                                      " --quiet --step --out " + Quoted(refused) + Plugin());
  EXPECT_EQ(plain.exit_code, 2) << plain.output;
  EXPECT_NE(plain.output.find("is not a replay build of the plug-in"), std::string::npos)
      << plain.output;
  // It names the full path where the replay build belongs: beside the host.
#if defined(_WIN32)
  const std::string replay_build = "vantor_replay.dll, or named by --plugin";
#else
  const std::string replay_build =
      fs::path(VANTOR_HOST_EXE).parent_path().string() + "/libvantor_replay.so, or named by";
#endif
  EXPECT_NE(plain.output.find("looked for at "), std::string::npos) << plain.output;
  EXPECT_NE(plain.output.find(replay_build), std::string::npos) << plain.output;
  EXPECT_FALSE(fs::exists(refused));
}

// The local wall-clock time of a day's moment, in nanoseconds since the epoch.
int64_t LocalNs(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t)) * kSecondNs;
}

// A recording made by hand: a simulated 30 June until 23:59:50, the 1 July's files from
// 00:00:05, replayed stepped. The plug-in's clock is the recording's: at its midnight it
// takes up the new day's dated files, and its quotes go on from the new day's.
TEST(ReplayAcrossMidnight, TheSteppedReplayRollsOverToTheNextDaysFiles) {
  const std::string scratch = vantor::test::ScratchFolder("replay_midnight");
  const std::string files = scratch + "files";
  fs::create_directories(files);
  std::vector<std::pair<std::string, std::string>> written;  // name, bytes
  vantor::sim::Options options;
  options.dir = files;
  options.on_version = [&](const std::string& name, const std::string& bytes) {
    written.emplace_back(name, bytes);
  };
  vantor::sim::Simulator sim(ShippedTemplate(), options, vantor::sim::SampleMarket("20260630"));
  std::string error;
  ASSERT_TRUE(sim.WriteDay(&error)) << error;
  const size_t first_day = written.size();
  ASSERT_TRUE(sim.Tick(&error)) << error;
  const size_t first_tick = written.size();
  ASSERT_TRUE(sim.NewDay("20260701", &error)) << error;
  const size_t second_day = written.size();
  ASSERT_TRUE(sim.Tick(&error)) << error;

  const std::string recorded = "/exchange/hk";  // where the files were, as the recording says
  const std::string recording = scratch + "recording";
  {
    vantor::journal::Writer writer;
    ASSERT_TRUE(writer.Open(recording, &error)) << error;
    Entry start;
    start.kind = EntryKind::kStart;
    start.time_ns = LocalNs(2026, 6, 30, 23, 59, 40);
    const std::string ini =
        "[exchange_enable]\nvantor.dll_G_enable=1\n[HGTHQ]\nmktdt04=" + recorded +
        "/mktdt04.txt\ntrdses04=" + recorded + "/trdses04.txt\nreff04=" + recorded +
        "/reff04MMDD.txt\nzxjc=" + recorded + "/zxjcMMDD.txt\nexra04=" + recorded +
        "/exra04MMDD.txt\n[init_date]\ncheck_init_date=1\n";
    start.text = Json{{"program", "vantor-host"}, {"mode", "run"}, {"config_text", ini}}.dump();
    ASSERT_TRUE(writer.Append(start, &error)) << error;
    for (size_t i = 0; i < written.size(); ++i) {
      Entry v;
      v.kind = EntryKind::kVersion;
      const std::string& name = written[i].first;
      v.file = name.rfind("mktdt04", 0) == 0    ? "mktdt04"
               : name.rfind("trdses04", 0) == 0 ? "trdses04"
               : name.rfind("reff04", 0) == 0   ? "reff04"
               : name.rfind("zxjc", 0) == 0     ? "zxjc"
                                                : "exra04";
      v.name = recorded + "/" + name;
      v.bytes = written[i].second;
      v.time_ns = i < first_day    ? LocalNs(2026, 6, 30, 23, 59, 41)
                  : i < first_tick ? LocalNs(2026, 6, 30, 23, 59, 50)
                  : i < second_day ? LocalNs(2026, 7, 1, 0, 0, 5)
                                   : LocalNs(2026, 7, 1, 0, 0, 8);
      ASSERT_TRUE(writer.Append(v, &error)) << error;
    }
    writer.Close();
  }

  const std::string out = scratch + "replayed";
  const ProgramRun replay = RunProgram(Host() + "replay " + Quoted(recording) +
                                       " --quiet --step --out " + Quoted(out) + ReplayPlugin());
  ASSERT_EQ(replay.exit_code, 0) << replay.output;
  const int64_t midnight = LocalNs(2026, 7, 1, 0, 0, 0);
  bool old_reff = false, new_reff_before = false, new_reff_after = false, old_quotes = false;
  int quotes_after = 0, quotes_before = 0;
  for (const Entry& e : ReadRecording(out)) {
    if (e.kind == EntryKind::kLog) {
      if (e.bytes.find(recorded + "/reff040630.txt") != std::string::npos) old_reff = true;
      if (e.bytes.find(recorded + "/reff040701.txt") != std::string::npos) {
        (e.time_ns >= midnight ? new_reff_after : new_reff_before) = true;
      }
      // At midnight the 30 June's quotes are no longer today's.
      if (e.time_ns >= midnight && e.time_ns < midnight + kSecondNs &&
          e.bytes.find("20260630") != std::string::npos &&
          e.bytes.find("20260701") != std::string::npos) {
        old_quotes = true;
      }
    }
    int32_t function = 0;
    if (e.kind == EntryKind::kPush && !CodesOf(e, &function).empty() && function == 112202) {
      ++(e.time_ns >= midnight ? quotes_after : quotes_before);
    }
  }
  EXPECT_TRUE(old_reff) << "the 30 June's reff04 was never opened";
  EXPECT_FALSE(new_reff_before);
  EXPECT_TRUE(old_quotes) << "the 30 June's quotes were not told apart at midnight";
  EXPECT_TRUE(new_reff_after) << "the 1 July's reff04 was not opened after midnight";
  EXPECT_GT(quotes_before, 0);
  EXPECT_GT(quotes_after, 0) << "no quote pushed on the new day";
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

// Folders that hold no readable recording, as `diff`, `replay --at` and `replay --step` meet
// them (called as the commands call them): each refused at once, never waiting for a writer
// of a FIFO, with exit code 2 and, first, the same reason from all three.
TEST(UnreadableRecordings, DiffAndReplayTellWhatIsWrongAtOnceAndAlike) {
  const std::string base = vantor::test::ScratchFolder("unreadable_recordings");
  const std::string marker = "vantor recording\nformat 2\n";
  auto folder = [&](const std::string& name, const char* marker_text, const char* journal) {
    fs::create_directories(base + name);
    if (marker_text != nullptr) std::ofstream(base + name + "/recording.txt") << marker_text;
    if (journal != nullptr) std::ofstream(base + name + "/journal.bin") << journal;
    return base + name;
  };
  struct Case {
    std::string dir;
    std::string fifo;  // a FIFO the commands could wait on ("" when none)
    std::string told;  // in the first line of what each command tells
  };
  std::vector<Case> cases = {
      {base + "nothing", "", base + "nothing holds no recording (there is no such folder)"},
      {base + "a_file", "", base + "a_file is a regular file, not a recording's folder"},
      {folder("no_marker", nullptr, ""), "", "holds no recording (no recording.txt)"},
      {folder("zeros", marker.c_str(), nullptr), "",
       "entry 1 (offset 0) cannot be read: no frame starts here (its mark is wrong)"},
  };
  std::ofstream(base + "a_file") << "x";
  folder("empty", marker.c_str(), "");
  std::ofstream(base + "zeros/journal.bin", std::ios::binary) << std::string(64, '\0');
#if !defined(_WIN32)
  vantor::test::MakeFifo(base + "a_fifo");
  fs::create_symlink(base + "loop", base + "loop");
  folder("fifo_marker", nullptr, "");
  vantor::test::MakeFifo(base + "fifo_marker/recording.txt");
  folder("fifo_journal", marker.c_str(), nullptr);
  vantor::test::MakeFifo(base + "fifo_journal/journal.bin");
  folder("device_journal", marker.c_str(), nullptr);
  fs::create_symlink("/dev/zero", base + "device_journal/journal.bin");
  cases.push_back({base + "a_fifo", base + "a_fifo", "a_fifo is a FIFO, not a recording's folder"});
  cases.push_back({base + "loop", "", "cannot open the recording " + base + "loop: "});
  cases.push_back({base + "fifo_marker", base + "fifo_marker/recording.txt",
                   "recording.txt: it is a FIFO, not a regular file"});
  cases.push_back({base + "fifo_journal", base + "fifo_journal/journal.bin",
                   "journal.bin: it is a FIFO, not a regular file"});
  cases.push_back({base + "device_journal", "", "journal.bin: it is a device, not a regular file"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string good = base + "empty";  // a recording of nothing: diff's A side
    std::ostringstream out, err[3];
    int rc[3] = {-1, -1, -1};
    auto commands = [&] {
      rc[0] = DiffRecordings(good, c.dir, DiffOptions(), out, err[0]);
      MomentOptions at;
      at.at = "09:30:00";
      at.code = "00700";
      rc[1] = LookAtMoment(c.dir, at, out, err[1]);
      ReplayOptions step;
      step.step = true;
      rc[2] = ReplayRecording(c.dir, VANTOR_REPLAY_LIB, step, err[2]);
    };
#if !defined(_WIN32)
    ASSERT_TRUE(
        vantor::test::ReturnsWithoutBlocking(c.fifo.empty() ? base + "no_fifo" : c.fifo, commands));
#else
    commands();
#endif
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rc[i], 2);
      const std::vector<std::string> lines = Lines(err[i].str());
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines.front().find(c.told), std::string::npos) << err[i].str();
    }
  }
  std::error_code ec;
  fs::remove_all(base, ec);
}

}  // namespace
