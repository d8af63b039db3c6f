// Recording a day: the demo recorded (the simulator rewriting in place, so that the recorder
// meets half-written files), read back with the journal's reader against what the simulator
// wrote and what the host received; `vantor-host diff` over it and over changed copies;
// `--record` refusing a folder; and the recorder of the files on its own, look by look.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "external/messaging.h"
#include "platform/analyzer/file_io.h"
#include "platform/host/core/host.h"
#include "platform/host/core/ini_config.h"
#include "platform/host/record/file_recorder.h"
#include "platform/host/record/journal.h"
#include "platform/host/session/demo.h"
#include "platform/osal/os_clock.h"
#include "platform/sdk/decode_json.h"
#include "platform/sdk/decoder.h"
#include "platform/sim/generator.h"
#include "platform/sim/simulator.h"
#include "tests/e2e/host_runner.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;
using vantor::journal::Entry;
using vantor::journal::EntryKind;

std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Every entry of a recording; *problem says where it stopped being readable ("" when not).
std::vector<Entry> ReadRecording(const std::string& dir, std::string* problem = nullptr) {
  vantor::journal::Reader reader;
  std::string error;
  EXPECT_TRUE(reader.Open(dir, &error)) << error;
  std::vector<Entry> entries;
  for (Entry e; reader.Next(&e);) entries.push_back(e);
  if (problem != nullptr) *problem = reader.problem() != nullptr ? reader.problem()->why : "";
  return entries;
}

void WriteRecording(const std::string& dir, const std::vector<Entry>& entries) {
  vantor::journal::Writer writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir, &error)) << error;
  for (const Entry& e : entries) ASSERT_TRUE(writer.Append(e, &error)) << error;
  writer.Close();
}

std::string Host() { return std::string("\"") + VANTOR_HOST_EXE + "\" "; }

// The push message with row 0's field of its item-8 table set to value, packed again.
std::string WithField(const std::string& push, const std::string& field, const std::string& value) {
  vantor::sdk::Message message;
  vantor::sdk::Table table;
  std::string error;
  EXPECT_TRUE(vantor::sdk::DecodeMessage(push.data(), push.size(), &message, &error)) << error;
  const vantor::sdk::Item* item = message.Find(8);
  EXPECT_TRUE(item != nullptr &&
              vantor::sdk::DecodeTable(item->raw.data(), item->raw.size(), &table, &error))
      << error;
  IPacker* packer = NewPacker(table.packer_version);
  packer->AddRef();
  packer->BeginPack();
  for (const vantor::sdk::FieldInfo& f : table.fields) {
    packer->AddField(f.name.c_str(), f.type, static_cast<int>(f.width), static_cast<int>(f.scale));
  }
  for (size_t r = 0; r < table.rows.size(); ++r) {
    for (size_t i = 0; i < table.rows[r].size(); ++i) {
      const vantor::sdk::Value& v = table.rows[r][i];
      const std::string bytes = r == 0 && table.fields[i].name == field ? value : v.bytes;
      if (v.kind == 'I') {
        packer->AddInt(v.integer);
      } else if (v.kind == 'C') {
        packer->AddChar(bytes[0]);
      } else if (v.kind == 'R') {
        packer->AddRaw(bytes.data(), static_cast<int>(bytes.size()));
      } else {
        packer->AddStr(bytes.c_str());
      }
    }
  }
  packer->EndPack();
  const std::string packed(static_cast<const char*>(packer->GetPackBuf()),
                           static_cast<size_t>(packer->GetPackLen()));
  packer->Release();
  IESBMessage* esb = NewESBMessage(0);
  esb->AddRef();
  esb->Prepare(message.packet_type, message.function_no);
  for (const vantor::sdk::Item& i : message.items) {
    const std::string& raw = i.tag == 8 ? packed : i.raw;
    if (i.kind == 'I') {
      esb->GetItem(static_cast<int>(i.tag))->SetInt(i.integer);
    } else {
      esb->GetItem(static_cast<int>(i.tag))->SetRawData(raw.data(), static_cast<int>(raw.size()));
    }
  }
  int length = 0;
  const char* buffer = static_cast<const char*>(esb->GetBuffer(&length));
  std::string out(buffer, static_cast<size_t>(length));
  esb->Release();
  return out;
}

// ---- A demo day recorded, the simulator rewriting in place ----

// One demo run, in this process, shared by the cases below: what the simulator wrote, what
// the host received, and the recording.
class RecordedDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new std::string(vantor::test::ScratchFolder("record_demo"));
    written_ = new std::map<std::string, std::vector<std::string>>();
    received_ = new std::vector<Json>();
    DemoOptions options;
    options.quiet = true;
    options.duration_s = 4;
    options.folder = *scratch_ + "day";
    options.record_dir = *scratch_ + "recording";
    options.in_place = true;
    options.in_place_chunk = 512;  // some 30 ms of a torn mktdt04 at each rewrite
    options.command_line = {"vantor-host", "demo", "--record", options.record_dir};
    options.on_version = [](const std::string& name, const std::string& bytes) {
      std::lock_guard<std::mutex> lock(mutex_);
      (*written_)[name].push_back(bytes);
    };
    options.observer = [](const Json& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      received_->push_back(e);
    };
    exit_code_ = RunDemo(VANTOR_PLUGIN_LIB, options);
  }
  static void TearDownTestSuite() {
    delete received_;
    delete written_;
    delete scratch_;
  }

  static std::string Recording() { return *scratch_ + "recording"; }
  static std::string Day() { return *scratch_ + "day"; }

  static std::mutex mutex_;
  static std::string* scratch_;
  static std::map<std::string, std::vector<std::string>>* written_;  // by file name
  static std::vector<Json>* received_;
  static int exit_code_;
};

std::mutex RecordedDemo::mutex_;
std::string* RecordedDemo::scratch_ = nullptr;
std::map<std::string, std::vector<std::string>>* RecordedDemo::written_ = nullptr;
std::vector<Json>* RecordedDemo::received_ = nullptr;
int RecordedDemo::exit_code_ = -1;

TEST_F(RecordedDemo, StartsWithWhatItIsOfAndKeepsEveryVersionTheSimulatorWroteInOrder) {
  ASSERT_EQ(exit_code_, 0);
  std::string problem;
  const std::vector<Entry> entries = ReadRecording(Recording(), &problem);
  EXPECT_EQ(problem, "");
  ASSERT_FALSE(entries.empty());
  ASSERT_EQ(entries[0].kind, EntryKind::kStart);
  const Json start = Json::parse(entries[0].text);
  EXPECT_EQ(start["mode"], "demo");
  EXPECT_EQ(start["plugin"], VANTOR_PLUGIN_LIB);
  EXPECT_EQ(start["config"], Day() + "/vantor.ini");
  EXPECT_EQ(start["config_text"], ReadAll(Day() + "/vantor.ini"));
  EXPECT_EQ(start["command_line"][1], "demo");
  EXPECT_NE(start["host_version"].get<std::string>().find("commit"), std::string::npos);

  std::map<std::string, std::vector<std::string>> kept;  // by file name
  std::map<std::string, int> refused;
  for (const Entry& e : entries) {
    if (e.kind == EntryKind::kVersion) {
      EXPECT_EQ(e.file, BaseName(e.name).substr(0, e.file.size())) << e.name;
      kept[BaseName(e.name)].push_back(e.bytes);
    } else if (e.kind == EntryKind::kRefused) {
      EXPECT_NE(e.text, "") << e.name;
      ++refused[e.file];
    }
  }
  // The five files, each version written kept once and in order, and nothing torn among
  // them: the recorder looks far more often than the simulator rewrites.
  ASSERT_EQ(kept.size(), 5u);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [name, versions] : *written_) {
    SCOPED_TRACE(name);
    ASSERT_EQ(kept[name].size(), versions.size());
    for (size_t i = 0; i < versions.size(); ++i) EXPECT_TRUE(kept[name][i] == versions[i]) << i;
  }
  EXPECT_GT(kept["mktdt04.txt"].size(), 5u);
  EXPECT_TRUE(kept["mktdt04.txt"].back() == ReadAll(Day() + "/mktdt04.txt"));
  // Half-written files were met, and noted rather than kept.
  EXPECT_GT(refused["mktdt04"], 0);
}

TEST_F(RecordedDemo, HoldsEveryPushLogLineAndReplyAsThePlugInGaveThem) {
  ASSERT_EQ(exit_code_, 0);
  std::map<std::pair<int, int>, int> pushes, pushes_seen;  // (function, kind)
  std::vector<std::string> logs, logs_seen;
  std::map<int, int> replies, replies_seen;
  for (const Entry& e : ReadRecording(Recording())) {
    if (e.kind == EntryKind::kPush) {
      vantor::sdk::Message message;
      std::string error;
      ASSERT_TRUE(vantor::sdk::DecodeMessage(e.bytes.data(), e.bytes.size(), &message, &error))
          << error;
      ++pushes[{message.function_no, e.channel}];
    } else if (e.kind == EntryKind::kLog) {
      logs.push_back(vantor::sdk::GbkToUtf8(e.bytes) + "/" + std::to_string(e.level) + "/" +
                     std::to_string(e.category));
    } else if (e.kind == EntryKind::kReply) {
      EXPECT_FALSE(e.bytes.empty());
      EXPECT_EQ(e.code.empty(), e.function == 392);
      ++replies[e.function];
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Json& e : *received_) {
      if (e.value("event", "") == "push") {
        ++pushes_seen[{e.value("function", 0), e.value("kind", -1)}];
      } else if (e.value("event", "") == "log") {
        logs_seen.push_back(e.value("text", "") + "/" + std::to_string(e.value("level", 0)) + "/" +
                            std::to_string(e.value("category", 0)));
      } else if (e.value("cmd", "") == "demand") {
        ++replies_seen[e.value("function", 0)];
      }
    }
  }
  // What the host printed, taken at the source: the same pushes by function and kind, the
  // same log lines (their GBK bytes as given), a reply for each request.
  EXPECT_EQ(pushes, pushes_seen);
  EXPECT_GT((pushes[{112202, 0}]), 0);
  EXPECT_GT((pushes[{620025, 2}]), 0);
  std::sort(logs.begin(), logs.end());
  std::sort(logs_seen.begin(), logs_seen.end());
  EXPECT_EQ(logs, logs_seen);
  EXPECT_FALSE(logs.empty());
  EXPECT_EQ(replies, replies_seen);
  EXPECT_GT(replies[391], 0);
}

TEST_F(RecordedDemo, DiffTellsEqualRecordingsAndNamesTheFieldThatDiffers) {
  ASSERT_EQ(exit_code_, 0);
  const ProgramRun same =
      RunProgram(Host() + "diff \"" + Recording() + "\" \"" + Recording() + "\"");
  EXPECT_EQ(same.exit_code, 0) << same.output;
  EXPECT_NE(same.output.find("equal: "), std::string::npos) << same.output;

  // A copy with one push's last price changed: that push, that field, both values.
  std::vector<Entry> entries = ReadRecording(Recording());
  int changed = -1;
  int nth = 0;
  for (size_t i = 0; i < entries.size() && changed < 0; ++i) {
    vantor::sdk::Message m;
    if (entries[i].kind != EntryKind::kPush ||
        !vantor::sdk::DecodeMessage(entries[i].bytes.data(), entries[i].bytes.size(), &m,
                                    nullptr) ||
        m.function_no != 112202) {
      continue;
    }
    if (++nth == 3) changed = static_cast<int>(i);
  }
  ASSERT_GE(changed, 0);
  entries[static_cast<size_t>(changed)].bytes =
      WithField(entries[static_cast<size_t>(changed)].bytes, "last_price", "999.999");
  const std::string copy = *scratch_ + "changed";
  WriteRecording(copy, entries);
  const ProgramRun differ = RunProgram(Host() + "diff \"" + Recording() + "\" \"" + copy + "\"");
  EXPECT_EQ(differ.exit_code, 1) << differ.output;
  EXPECT_NE(differ.output.find("112202 #3 ("), std::string::npos) << differ.output;
  EXPECT_NE(differ.output.find("8[0].last_price: \""), std::string::npos) << differ.output;
  EXPECT_NE(differ.output.find("\" in A, \"999.999\" in B"), std::string::npos) << differ.output;
  EXPECT_NE(differ.output.find("not equal: 1 message differs, 0 only in A, 0 only in B"),
            std::string::npos)
      << differ.output;

  // A recording cut short in its last entry: read up to it, the problem told, exit 2; what
  // the cut one lacks is only in A.
  const std::string cut = *scratch_ + "cut";
  WriteRecording(cut, ReadRecording(Recording()));
  const std::string journal = cut + "/" + vantor::journal::kJournalFile;
  fs::resize_file(journal, fs::file_size(journal) - 3);
  const ProgramRun bad = RunProgram(Host() + "diff \"" + Recording() + "\" \"" + cut + "\"");
  EXPECT_EQ(bad.exit_code, 2) << bad.output;
  EXPECT_NE(bad.output.find("B (" + cut + "): entry "), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("compared up to it"), std::string::npos) << bad.output;
  // The entry cut is a file's version or a message: either way nothing else differs.
  EXPECT_TRUE((bad.output.find("equal: ") != std::string::npos &&
               bad.output.find("not equal") == std::string::npos) ||
              bad.output.find("not equal: 0 messages differ, 1 only in A, 0 only in B") !=
                  std::string::npos)
      << bad.output;

  const ProgramRun none = RunProgram(Host() + "diff \"" + Recording() + "\" \"" + Day() + "\"");
  EXPECT_EQ(none.exit_code, 2) << none.output;
}

// --record on a folder that holds a recording, or on a path that is no folder: the host does
// not start, says why, and leaves what is there as it was.
TEST_F(RecordedDemo, RecordRefusesAFolderItCannotRecordInto) {
  ASSERT_EQ(exit_code_, 0);
  const std::string file = *scratch_ + "a_file";
  std::ofstream(file, std::ios::binary) << "not a folder\n";
  const std::string journal = Recording() + "/" + vantor::journal::kJournalFile;
  const uintmax_t size = fs::file_size(journal);
  const std::string plugin = std::string(" --plugin \"") + VANTOR_PLUGIN_LIB + "\"";
  const std::string demo = "demo --quiet --duration 1 --folder \"" + *scratch_ + "again\"";
  const std::string run = "run --quiet --duration 1 --config \"" + Day() + "/vantor.ini\"";
  for (const std::string& command :
       {demo + " --record \"" + Recording() + "\"", run + " --record \"" + Recording() + "\"",
        demo + " --record \"" + file + "\""}) {
    SCOPED_TRACE(command);
    const ProgramRun refused = RunProgram(Host() + command + plugin);
    EXPECT_EQ(refused.exit_code, 2) << refused.output;
    EXPECT_NE(refused.output.find("vantor-host: --record: "), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("\"summary\""), std::string::npos) << refused.output;
  }
  EXPECT_EQ(fs::file_size(journal), size);
  EXPECT_EQ(ReadAll(file), "not a folder\n");
}

// ---- The recorder of the files, one look at a time ----

class FileRecorderTest : public ::testing::Test {
 protected:
  FileRecorderTest() : scoped_(&clock_) {
    dir_ = vantor::test::ScratchFolder("file_recorder");
    SetDate(2026, 12, 24);
    std::string error;
    EXPECT_TRUE(config_.LoadText(
        "[HGTHQ]\nmktdt04=" + dir_ + "mktdt04.txt\nreff04=" + dir_ + "reff04MMDD.txt\n", &error))
        << error;
    market_ = vantor::sim::SampleMarket("20261224");
  }

  void SetDate(int year, int month, int day) {
    clock_.SetLocalTime({year, month, day, 9, 30, 0, 0});
  }

  // The bytes of a file for the market, complete or torn as asked.
  std::string Bytes(const char* layout, vantor::gen::Tear tear = vantor::gen::Tear::kNone) {
    std::string out, error;
    EXPECT_TRUE(vantor::gen::WriteFile(ShippedTemplate(), layout, market_, tear, &out, &error))
        << error;
    return out;
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The entries one look adds, as "kind name: bytes or reason".
  std::vector<std::string> Look() {
    const size_t before = entries_.size();
    recorder_.LookOnce();
    std::vector<std::string> added;
    for (size_t i = before; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      added.push_back(std::string(e.kind == EntryKind::kVersion ? "version " : "refused ") +
                      BaseName(e.name) + ": " + (e.kind == EntryKind::kVersion ? e.bytes : e.text));
    }
    return added;
  }

  ManualClock clock_;
  ScopedClock scoped_;
  std::string dir_;
  IniConfig config_;
  vantor::gen::Market market_;
  std::vector<Entry> entries_;
  FileRecorder recorder_{&config_, ShippedTemplate(),
                         [this](const Entry& e) { entries_.push_back(e); }};
};

TEST_F(FileRecorderTest, KeepsEachNewCompleteVersionOnceAndNotesEachRefusedContentOnce) {
  using vantor::gen::Tear;
  const std::string a = Bytes("mktdt04");
  EXPECT_EQ(Look(), std::vector<std::string>());  // nothing there yet
  Write("mktdt04.txt", a);
  EXPECT_EQ(Look(), std::vector<std::string>{"version mktdt04.txt: " + a});
  EXPECT_EQ(Look(), std::vector<std::string>());
  // A half-written file and a bad one: each noted once, with the analyzer's reason.
  const std::string torn = Bytes("mktdt04", Tear::kCutMidRecord);
  Write("mktdt04.txt", torn);
  std::vector<std::string> added = Look();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].rfind("refused mktdt04.txt: ", 0), 0u) << added[0];
  EXPECT_EQ(Look(), std::vector<std::string>());
  Write("mktdt04.txt", Bytes("mktdt04", Tear::kBadChecksum));
  added = Look();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_NE(added[0].find("CheckSum"), std::string::npos) << added[0];
  // The last version back again is no new version; a moved price is.
  Write("mktdt04.txt", a);
  EXPECT_EQ(Look(), std::vector<std::string>());
  vantor::gen::MoveMarket(&market_, 1000, 7);
  const std::string b = Bytes("mktdt04");
  Write("mktdt04.txt", b);
  EXPECT_EQ(Look(), std::vector<std::string>{"version mktdt04.txt: " + b});
  // The same torn content as before, after a version: noted again.
  Write("mktdt04.txt", torn);
  EXPECT_EQ(Look().size(), 1u);

  // A reference file: its last record without a line end is refused, then taken whole.
  const std::string ref = Bytes("reff04");
  Write("reff041224.txt", ref.substr(0, ref.size() - 1));
  added = Look();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].rfind("refused reff041224.txt: ", 0), 0u) << added[0];
  Write("reff041224.txt", ref);
  EXPECT_EQ(Look(), std::vector<std::string>{"version reff041224.txt: " + ref});
}

// A rewrite of the same size within one timestamp leaves the stamp as it was: the recorder
// reads again while the file's time is within the stamp's racy window of its last read (a
// quarter of a second for a stamp with a fraction), and then no more.
TEST_F(FileRecorderTest, ARewriteThatKeepsTheStampIsSeenWithinTheRacyWindow) {
  int64_t now = 0;
  int reads = 0;
  const int64_t frozen = vantor::analyzer::WallClockNs() / 1000000000 * 1000000000 + 123000000;
  vantor::analyzer::FileHooks hooks;
  hooks.adjust_stamp = [&](vantor::analyzer::FileStamp* stamp) { stamp->mtime_ns = frozen; };
  hooks.now_ns = [&] { return now; };
  hooks.on_read = [&](const std::string&) { ++reads; };
  vantor::analyzer::SetFileHooksForTesting(&hooks);
  struct Unhook {
    ~Unhook() { vantor::analyzer::SetFileHooksForTesting(nullptr); }
  } unhook;

  const std::string a = Bytes("mktdt04");
  vantor::gen::MoveMarket(&market_, 1000, 7);
  const std::string b = Bytes("mktdt04");
  vantor::gen::MoveMarket(&market_, 1000, 8);
  const std::string c = Bytes("mktdt04");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(b.size(), c.size());
  const std::string path = dir_ + "mktdt04.txt";
  Write("mktdt04.txt", a);
  now = frozen + 100000000;
  EXPECT_EQ(Look(), std::vector<std::string>{"version mktdt04.txt: " + a});
  // Rewritten in place: the same inode, size and (frozen) time.
  { std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << b; }
  now = frozen + 600000000;
  EXPECT_EQ(Look(), std::vector<std::string>{"version mktdt04.txt: " + b});
  now = frozen + 1200000000;  // a read more than a second after the file's time settles it
  EXPECT_EQ(Look(), std::vector<std::string>());
  { std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << c; }
  const int settled = reads;
  now = frozen + 1300000000;
  EXPECT_EQ(Look(), std::vector<std::string>());
  EXPECT_EQ(reads, settled);  // a look at the stamp, no read
}

// The window follows the stamp the file shows now: stamps with fractions, then whole even
// seconds (a copy from a coarse file system) get the wide window again at once.
TEST_F(FileRecorderTest, TheRacyWindowFollowsTheStampsTheFileShowsNow) {
  int64_t now = 0;
  int64_t stamp = vantor::analyzer::WallClockNs() / 2000000000 * 2000000000 + 123000000;
  vantor::analyzer::FileHooks hooks;
  hooks.adjust_stamp = [&](vantor::analyzer::FileStamp* s) { s->mtime_ns = stamp; };
  hooks.now_ns = [&] { return now; };
  vantor::analyzer::SetFileHooksForTesting(&hooks);
  struct Unhook {
    ~Unhook() { vantor::analyzer::SetFileHooksForTesting(nullptr); }
  } unhook;

  std::vector<std::string> versions;
  for (int i = 0; i < 3; ++i) {
    vantor::gen::MoveMarket(&market_, 1000, 7 + i);
    versions.push_back(Bytes("mktdt04"));
    ASSERT_EQ(versions[i].size(), versions[0].size());
  }
  const std::string path = dir_ + "mktdt04.txt";
  Write("mktdt04.txt", versions[0]);
  now = stamp + 600000000;  // a fraction of a second: settled after a quarter of a second
  EXPECT_EQ(Look(), std::vector<std::string>{"version mktdt04.txt: " + versions[0]});
  stamp = stamp - 123000000 + 10000000000;  // a whole even second, ten seconds on
  { std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << versions[1]; }
  now = stamp + 500000000;
  EXPECT_EQ(Look(), std::vector<std::string>{"version mktdt04.txt: " + versions[1]});
  now = stamp + 1200000000;  // still within two seconds of the stamp: read again
  EXPECT_EQ(Look(), std::vector<std::string>());
  { std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << versions[2]; }
  now = stamp + 1900000000;
  EXPECT_EQ(Look(), std::vector<std::string>{"version mktdt04.txt: " + versions[2]});
}

TEST_F(FileRecorderTest, AfterMidnightTheNewDaysNamesAreRecorded) {
  const std::string ref = Bytes("reff04");
  Write("reff041224.txt", ref);
  Write("reff041225.txt", ref);
  EXPECT_EQ(Look(), std::vector<std::string>{"version reff041224.txt: " + ref});
  SetDate(2026, 12, 25);
  // The new day's file is a file of its own: kept though its bytes are yesterday's.
  EXPECT_EQ(Look(), std::vector<std::string>{"version reff041225.txt: " + ref});
  EXPECT_EQ(entries_.back().file, "reff04");
}

}  // namespace
