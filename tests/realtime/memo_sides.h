// Two CDealMktdt over copies of one file, read through the real analyzer, one of them walking
// every row in full: what each gave out (results, pushes, log lines), call by call.
#ifndef VANTOR_TESTS_REALTIME_MEMO_SIDES_H_
#define VANTOR_TESTS_REALTIME_MEMO_SIDES_H_

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/analyzer/change_watch.h"
#include "platform/osal/os_clock.h"
#include "platform/sdk/decoder.h"
#include "platform/sim/generator.h"
#include "realtime/deal_mktdt.h"
#include "support/analyzer_extensions.h"
#include "support/host_link.h"
#include "tests/platform/analyzer/files.h"
#include "tests/plugin/capture.h"
#include "tests/plugin/fake_config.h"
#include "tests/scratch.h"

// A row of a file as the test writes it, with what its mutations need to undo
// them: the code it was made with, the price its prices move around and the values blanked.
struct FileRow {
  vantor::gen::Values values;
  std::string own_code;
  double base = 1;
  std::map<std::string, std::string> blanked;  // field -> the value it has once back

  const std::string& Type() const { return values.at("MDStreamID"); }
  std::string Get(const std::string& field) const {
    auto it = blanked.find(field);
    if (it != blanked.end()) return it->second;
    auto value = values.find(field);
    return value == values.end() ? std::string() : value->second;
  }
  // A blanked field stays blank: what is set is the value it gets back.
  void Set(const std::string& field, const std::string& value) {
    auto it = blanked.find(field);
    if (it != blanked.end()) {
      it->second = value;
    } else {
      values[field] = value;
    }
  }
  void Blank(const std::string& field) {
    if (blanked.count(field) != 0) return;
    blanked[field] = values[field];
    values[field] = "";
  }
  void Unblank(const std::string& field) {
    auto it = blanked.find(field);
    if (it == blanked.end()) return;
    values[field] = it->second;
    blanked.erase(it);
  }
};

// A fixed-width file of layout: the header and rows the generator makes, then as the test
// changes them.
struct RowsFile {
  const char* layout = "mktdt04";
  vantor::gen::Values header;
  std::vector<FileRow> rows;

  std::string Bytes() const {
    static const vantor::analyzer::Template t = ShippedTemplate();
    vantor::gen::FixedFile f;
    f.header = header;
    for (const FileRow& r : rows) f.records.push_back(r.values);
    std::string out, error;
    EXPECT_TRUE(
        vantor::gen::WriteFixedFile(LayoutOf(t, layout), f, vantor::gen::Tear::kNone, &out, &error))
        << error;
    return out;
  }
  // The position of the first row of a type and code, or -1.
  int Find(const std::string& type, const std::string& code) const {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].Type() == type && rows[i].Get("SecurityID") == code) return static_cast<int>(i);
    }
    return -1;
  }
};

// What a CDealMktdt gave out: a call's result, a push or a log line, in the order of the
// calls (within a call: its result, its pushes, its lines).
struct Out {
  std::string call;   // the call that gave it
  std::string shown;  // as printed: the result, the push decoded, the line with its level
  std::string bytes;  // a push's bytes and kind, compared as well
  int function = 0;   // a push's
  std::map<std::string, std::string> fields;  // a push's: the packed fields, the scan record
  int level = -1;                             // a log line's

  bool operator==(const Out& o) const { return shown == o.shown && bytes == o.bytes; }
};

inline std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c != 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

inline std::string ValueText(const vantor::sdk::Value& v) {
  return v.kind == 'I' ? std::to_string(v.integer) : v.bytes;
}

// A push as the host gets it, decoded: its function, then each item of the message.
inline Out Decode(const Push& p) {
  Out out;
  out.bytes = std::to_string(p.kind) + ":" + p.data;
  out.shown = "push (kind " + std::to_string(p.kind) + ")";
  vantor::sdk::Message m;
  std::string error;
  if (!vantor::sdk::DecodeMessage(p.data.data(), p.data.size(), &m, &error)) {
    out.shown += " not a message: " + error;
    return out;
  }
  out.function = m.function_no;
  out.shown += " function " + std::to_string(m.function_no);
  for (const vantor::sdk::Item& item : m.items) {
    out.shown += " [" + std::to_string(item.tag) + "]";
    vantor::sdk::Table table;
    if (item.kind == 'I') {
      out.shown += std::to_string(item.integer);
    } else if (vantor::sdk::LooksLikeTable(item.raw.data(), item.raw.size()) &&
               vantor::sdk::DecodeTable(item.raw.data(), item.raw.size(), &table, nullptr)) {
      for (const auto& row : table.rows) {
        for (size_t i = 0; i < table.fields.size() && i < row.size(); ++i) {
          out.shown += " " + table.fields[i].name + "=" + Printable(ValueText(row[i]));
          if (item.tag == 8 && &row == &table.rows.front()) {
            out.fields[table.fields[i].name] = ValueText(row[i]);
          }
        }
      }
    } else {
      out.shown += " " + Printable(item.raw);
      if (item.tag == 8) out.fields["record"] = item.raw;
    }
  }
  return out;
}

// One CDealMktdt over its own copy of the file, and what it gave out since the
// test last looked.
struct Side {
  const char* name;
  std::string dir;
  std::string path;
  FakeConfig config;
  CDealMktdt mktdt;
  std::vector<Out> out;
};

// The log lines of level 3 and above, each after its level ("4 text").
inline std::vector<std::string> Lines(const std::vector<Out>& out) {
  std::vector<std::string> lines;
  for (const Out& o : out) {
    if (o.level >= 3) lines.push_back(o.shown.substr(strlen("log ")));
  }
  return lines;
}

// Changes to a file drawn at random, the same for a seed on every platform: Apply draws a kind
// and makes it (the subclass's Make), counting how often each kind was drawn.
class RandomChanges {
 public:
  RandomChanges(uint64_t seed, int kinds, const char* const* names)
      : hits(static_cast<size_t>(kinds)), rng_(seed), names_(names) {}
  virtual ~RandomChanges() = default;

  uint64_t Below(uint64_t n) { return rng_.Below(n); }

  // Applies one change drawn at random to file; what it did.
  std::string Apply(RowsFile* file) {
    const int kind = static_cast<int>(rng_.Below(hits.size()));
    ++hits[static_cast<size_t>(kind)];
    return std::string(names_[kind]) + ": " + Make(file, kind);
  }

  // One to most changes, each drawn at random; what they did.
  std::string ApplySome(RowsFile* file, int most) {
    std::string done;
    for (int k = 1 + static_cast<int>(rng_.Below(static_cast<uint64_t>(most))); k > 0; --k) {
      done += Apply(file) + "; ";
    }
    return done;
  }

  std::vector<int> hits;  // per kind

 protected:
  virtual std::string Make(RowsFile* file, int kind) = 0;
  // A row of the type at random, or -1.
  int Pick(const RowsFile& file, const std::string& type) {
    std::vector<int> of;
    for (size_t i = 0; i < file.rows.size(); ++i) {
      if (file.rows[i].Type() == type) of.push_back(static_cast<int>(i));
    }
    return of.empty() ? -1 : of[rng_.Below(of.size())];
  }

  // Two rows at random change places.
  std::string SwapTwo(RowsFile* file) {
    std::vector<FileRow>& rows = file->rows;
    const size_t n = rows.size();
    const size_t i = rng_.Below(n);
    const size_t j = (i + 1 + rng_.Below(n - 1)) % n;
    std::swap(rows[i], rows[j]);
    return "rows " + std::to_string(i) + " and " + std::to_string(j);
  }
  // One time in two, when rows have taken other codes, one of them has its own back: true,
  // with what it did in *what.
  bool CodeBack(RowsFile* file, std::string* what) {
    std::vector<FileRow>& rows = file->rows;
    std::vector<size_t> taken;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].Get("SecurityID") != rows[i].own_code) taken.push_back(i);
    }
    if (taken.empty() || rng_.Below(2) != 0) return false;
    FileRow& r = rows[taken[rng_.Below(taken.size())]];
    r.Set("SecurityID", r.own_code);
    *what = "a row of code " + r.own_code + " has it back";
    return true;
  }

  // One time in two, when rows have blanked values, one of them has a value back: true, with
  // what it did in *what.
  bool ValueBack(RowsFile* file, std::string* what) {
    std::vector<FileRow>& rows = file->rows;
    std::vector<size_t> bad;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].blanked.empty()) bad.push_back(i);
    }
    if (bad.empty() || rng_.Below(2) != 0) return false;
    const size_t i = bad[rng_.Below(bad.size())];
    const std::string field = rows[i].blanked.begin()->first;
    rows[i].Unblank(field);
    *what = "row " + std::to_string(i) + " has its " + field + " back";
    return true;
  }

  vantor::gen::Rng rng_;

 private:
  const char* const* names_;
};

class MemoSidesTest : public ::testing::Test {
 protected:
  // key: the file's key in [HGTHQ] and its name; walker: the object whose position names the
  // record a call read.
  MemoSidesTest(const char* key, IMarketAnalyzer* CDealMktdt::*walker)
      : key_(key), walker_(walker) {}

  void SetUp() override {
    // A watch whose thread takes in the events may not have seen a write yet when a pass
    // looks: the two sides could then read different versions. Settled, each look takes in
    // what the OS has queued (a run on the stamps alone is left as it is).
    if (vantor::analyzer::CurrentWatchMode() == vantor::analyzer::WatchMode::kOn) {
      static const vantor::analyzer::WatchMode kSettle = vantor::analyzer::WatchMode::kSettle;
      vantor::analyzer::SetWatchModeForTesting(&kSettle);
      watch_forced_ = true;
    }
    Capture::Install();
    clock_.SetLocalTime({2026, 12, 19, 10, 0, 0, 0});
    ResetPushCounters();  // the push count report never falls due: the ticks stand still
    full_.name = "walked in full";
    memo_.name = "with the memo";
    full_.mktdt.UseRowMemo(false);
    static int folders = 0;  // a folder per side and test, whatever the test's name holds
    for (Side* s : {&full_, &memo_}) {
      s->dir = vantor::test::ScratchFolder("row_memo_" + std::to_string(folders++));
      s->path = s->dir + key_ + ".txt";
      s->config.Set("HGTHQ", key_, s->path);
    }
    stamps_ = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  }
  void TearDown() override {
    for (Side* s : {&full_, &memo_}) s->mktdt.Release();
    Capture::Clear();
    if (watch_forced_) vantor::analyzer::SetWatchModeForTesting(nullptr);
  }

  // A new version of both copies, each replaced at once. Versions of one size written within
  // one tick of the file system's clock could share their stamps (a freed inode is reused),
  // and the analyzer would take the later one only after a while, perhaps on one side only:
  // each version gets a time of its own, old enough to be settled.
  void Write(const RowsFile& file) {
    const std::string bytes = file.Bytes();
    ++versions_;
    for (Side* s : {&full_, &memo_}) {
      WriteAtomically(s->path, bytes);
      std::error_code ec;
      std::filesystem::last_write_time(s->path, stamps_ + std::chrono::seconds(versions_), ec);
      ASSERT_FALSE(ec) << s->path << ": " << ec.message();
    }
  }

  // Writes the first version and prepares both sides on it.
  void Start(const RowsFile& file) {
    Write(file);
    const bool quotes = strcmp(key_, "mktdt04") == 0;
    Both(quotes ? "InitMktdt" : "InitTrdses", [quotes](Side& s) {
      return quotes ? s.mktdt.InitMktdt(&s.config) : s.mktdt.InitTrdses(&s.config);
    });
    for (Side* s : {&full_, &memo_}) {
      ASSERT_TRUE(quotes ? s->mktdt.IsMktdtReady() : s->mktdt.IsTrdsesReady()) << s->name;
      const RealtimeFile& f = quotes ? s->mktdt.m_mktdt : s->mktdt.m_trdses;
      // Without these the memo is never used, and the comparison proves nothing.
      ASSERT_TRUE(Offers(f.ext, &HqExtensions::RecordBytes));
      ASSERT_TRUE(Offers(f.ext, &HqExtensions::ViewVersion));
    }
  }

  // Runs call on each side, each captured alone, and records what it gave out; the results.
  template <typename Call>
  std::pair<int, int> Both(const std::string& what, Call call) {
    // Where the analyzer of the sweeps stands (1-based; 0: nowhere) tells which row a call
    // read; it is not compared.
    IMarketAnalyzer* a = full_.mktdt.*walker_;
    const std::string label = what + " (call " + std::to_string(++calls_) +
                              " of the step, record " +
                              std::to_string(a != nullptr ? a->GetPosition() : 0) + ")";
    int rc[2] = {};
    Side* sides[2] = {&full_, &memo_};
    for (int i = 0; i < 2; ++i) {
      Side& s = *sides[i];
      Capture::Clear();
      rc[i] = call(s);
      Out result;
      result.call = label;
      result.shown = what + " -> " + std::to_string(rc[i]);
      s.out.push_back(std::move(result));
      for (const Push& p : Capture::Pushes()) {
        Out o = Decode(p);
        o.call = label;
        s.out.push_back(std::move(o));
      }
      for (const LogLine& l : Capture::Logs()) {
        std::string text = l.text;
        for (size_t at; (at = text.find(s.dir)) != std::string::npos;) {
          text.replace(at, s.dir.size(), "<folder>/");
        }
        Out o;
        o.call = label;
        o.shown = "log " + std::to_string(l.level) + " " + text.substr(strlen("vantor.dll..."));
        o.level = l.level;
        o.bytes = std::to_string(l.category);
        s.out.push_back(std::move(o));
      }
    }
    Capture::Clear();
    return {rc[0], rc[1]};
  }

  // Whether both sides gave out the same since the last look (into *out: what they gave);
  // otherwise the first difference, with what came just before it. Forgets both either way.
  ::testing::AssertionResult Agree(std::vector<Out>* out = nullptr) {
    const std::vector<Out>& a = full_.out;
    const std::vector<Out>& b = memo_.out;
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (i < a.size() || i < b.size()) {
      const Out& at = i < a.size() ? a[i] : b[i];
      result = ::testing::AssertionFailure();
      result << "first difference at output " << i << ", in " << at.call << "\n  " << full_.name
             << ": " << (i < a.size() ? a[i].shown : "(nothing more)") << "\n  " << memo_.name
             << ": " << (i < b.size() ? b[i].shown : "(nothing more)") << "\n  before it:";
      for (size_t k = i > 4 ? i - 4 : 0; k < i; ++k) result << "\n    " << a[k].shown;
    }
    for (const Out& o : memo_.out) {
      if (o.function != 0) ++seen_[std::to_string(o.function)];
      if (o.shown.find("代码重复") != std::string::npos) ++seen_["repeated"];
      for (const char* refused : {"将不转该笔行情信息", "将不转该笔额度信息", "stockcode:"}) {
        if (o.shown.find(refused) != std::string::npos) ++seen_["refused"];
      }
      if (o.shown.find("数据有误") != std::string::npos) ++seen_["faulty"];
    }
    if (out != nullptr) *out = memo_.out;
    full_.out.clear();
    memo_.out.clear();
    return result;
  }

  const char* key_;
  IMarketAnalyzer* CDealMktdt::*walker_;
  ManualClock clock_;
  ScopedClock scoped_{&clock_};
  Side full_;
  Side memo_;
  std::filesystem::file_time_type stamps_;
  int versions_ = 0;
  int calls_ = 0;
  bool watch_forced_ = false;
  std::map<std::string, int> seen_;  // what the memo side gave out: pushes, lines told
};

#endif  // VANTOR_TESTS_REALTIME_MEMO_SIDES_H_
