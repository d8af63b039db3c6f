// The demo with the simulator rewriting both real-time files in place (never atomically)
// 20 times a second while every host loop runs: each row the host receives must be a row of
// some complete version the simulator wrote, and the host's last prices the final ones.
// VANTOR_TORN_SECONDS sets the length (default VANTOR_TORN_DEFAULT_SECONDS: 30, or 10 in the
// sanitizer builds, where each second costs most).
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/host/core/host.h"
#include "platform/host/session/demo.h"
#include "support/trim.h"
#include "tests/scratch.h"

namespace {

// Where a pushed value comes from: a field of a record type ("HEADER" for the header) of one
// real-time file; cut > 0 compares only the first cut characters.
struct Source {
  const char* file;
  const char* record;
  const char* field;
  size_t cut = 0;
};

// A kind of pushed row: its name (as PushValues names it) and each value's source. All
// values of one row come from one record of one version (with that version's header).
struct RowCheck {
  const char* name;
  std::vector<std::pair<const char*, Source>> values;
};

const std::vector<RowCheck>& Checks() {
  static const std::vector<RowCheck> checks = {
      {"112202",
       {{"stock_code", {"mktdt04", "MD401", "SecurityID"}},
        {"last_price", {"mktdt04", "MD401", "NominalPrice"}},
        {"high_price", {"mktdt04", "MD401", "HighPrice"}},
        {"low_price", {"mktdt04", "MD401", "LowPrice"}},
        {"close_price", {"mktdt04", "MD401", "PreClosePx"}},
        {"business_balance", {"mktdt04", "MD401", "TotalValueTraded"}},
        {"business_amount", {"mktdt04", "MD401", "TradeVolume"}},
        {"hktrade_ctrlstr", {"mktdt04", "MD401", "SecTradingStatus"}}}},
      {"112211",
       {{"stock_code", {"mktdt04", "MD405", "SecurityID"}},
        {"down_price", {"mktdt04", "MD405", "CASLowerPrice"}},
        {"up_price", {"mktdt04", "MD405", "CASUpperPrice"}}}},
      {"112214/1", {{"hkmarket_status", {"mktdt04", "HEADER", "MktStatus"}}}},
      {"112214/2",
       {{"total_quota", {"trdses04", "MD402", "ThresholdAmount"}},
        {"surplus_quota", {"trdses04", "MD402", "PosAmt"}},
        {"hkquota_status", {"trdses04", "MD402", "AmountStatus"}},
        {"secumarket_ctrlstr", {"trdses04", "HEADER", "MktStatus"}},
        {"valid_date", {"trdses04", "HEADER", "MDTime"}}}},
      {"112215",
       {{"stock_code", {"trdses04", "MD403", "SecurityID"}},
        {"roundlot_ctrlstr", {"trdses04", "MD403", "SecTradingStatus1"}},
        {"oddlot_ctrlstr", {"trdses04", "MD403", "SecTradingStatus2"}}}},
      {"620025/0",
       {{"code", {"mktdt04", "MD401", "SecurityID"}},
        {"price", {"mktdt04", "MD401", "NominalPrice"}},
        {"close", {"mktdt04", "MD401", "PreClosePx"}}}},
      // The quota record reads trdses04 twice in one pass: each value on its own.
      {"620025/8/threshold", {{"threshold", {"trdses04", "MD402", "ThresholdAmount"}}}},
      {"620025/8/remaining", {{"remaining", {"trdses04", "MD402", "PosAmt"}}}},
      {"620025/8/status", {{"status", {"trdses04", "MD402", "AmountStatus"}}}},
      {"620025/8/trdses", {{"trdses", {"trdses04", "HEADER", "MktStatus"}}}},
      {"620025/8/mktdt", {{"mktdt", {"mktdt04", "HEADER", "MktStatus"}}}},
      {"620025/8/time", {{"time", {"trdses04", "HEADER", "MDTime", 8}}}},
  };
  return checks;
}

// The lines of a fixed-width file without their line ends. A record takes the bytes of its
// layout, as the analyzer reads it: a UTF-16LE name may hold 0x0A or 0x0D. A line of no
// known type (the trailer) ends at the next line feed.
std::vector<std::string> RecordLines(const vantor::analyzer::FileLayout& layout,
                                     const std::string& bytes) {
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size();) {
    const vantor::analyzer::RecordLayout* rec =
        out.empty()
            ? &layout.header
            : layout.Find(bytes.data() + at, std::min(layout.type_width, bytes.size() - at));
    size_t end = rec != nullptr && at + rec->length <= bytes.size() ? at + rec->length
                                                                    : bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (rec == nullptr && !line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    at = end;
    if (at < bytes.size() && bytes[at] == '\r') ++at;
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return out;
}

// A field of a fixed-width line by its layout, trimmed; "\x01" when it is not there.
std::string FieldOf(const std::string& line, const vantor::analyzer::RecordLayout& rec,
                    const char* name) {
  int i = rec.FieldIndex(name);
  if (i < 0) return "\x01";
  const vantor::analyzer::FieldSpec& f = rec.fields[static_cast<size_t>(i)];
  if (line.size() < f.offset + f.width) return "\x01";
  return std::string(TrimBlanksView(std::string_view(line).substr(f.offset, f.width)));
}

std::string Cut(const std::string& value, size_t cut) {
  return cut > 0 ? value.substr(0, cut) : value;
}

// Every row each check could see in the complete versions, as joined values.
class Versions {
 public:
  explicit Versions(const vantor::analyzer::Template& tmpl) : template_(tmpl) {}

  void Add(const std::string& name, const std::string& bytes) {
    const vantor::analyzer::FileLayout* layout = template_.Match(name);
    if (layout == nullptr) return;  // reference files are written once and never torn
    std::vector<std::string> lines = RecordLines(*layout, bytes);
    if (lines.empty()) return;
    const std::string& header = lines[0];
    std::lock_guard<std::mutex> lock(mutex_);
    ++versions_;
    for (const RowCheck& check : Checks()) {
      if (check.values[0].second.file != layout->name) continue;
      const char* record = nullptr;
      for (const auto& [field, source] : check.values) {
        if (std::string(source.record) != "HEADER") record = source.record;
      }
      auto key_of = [&](const std::string& line) {
        std::string key;
        for (const auto& [field, source] : check.values) {
          const bool in_header = std::string(source.record) == "HEADER";
          const vantor::analyzer::RecordLayout* rec =
              in_header ? &layout->header : layout->Find(source.record, strlen(source.record));
          key += Cut(FieldOf(in_header ? header : line, *rec, source.field), source.cut) + "|";
        }
        return key;
      };
      if (record == nullptr) {
        seen_[check.name].insert(key_of(header));
        continue;
      }
      for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].compare(0, strlen(record), record) == 0) {
          seen_[check.name].insert(key_of(lines[i]));
        }
      }
    }
  }

  bool Holds(const std::string& check, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_[check].count(key) != 0;
  }
  int versions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return versions_;
  }

 private:
  const vantor::analyzer::Template& template_;
  std::mutex mutex_;
  std::map<std::string, std::set<std::string>> seen_;
  int versions_ = 0;
};

// The rows a push carries, by check name, each as field → value. Pushes that no check
// covers (the reference records) give none.
std::vector<std::pair<std::string, std::map<std::string, std::string>>> PushValues(const Json& e) {
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> out;
  if (e.value("event", "") != "push" || !e.contains("items") || !e["items"].contains("8")) {
    return out;
  }
  const int function = e.value("function", 0);
  const Json& item = e["items"]["8"];
  if (function == 620025 && item.is_string()) {
    ScanRecord record;
    ParseScanRecord(item, &record);
    const std::vector<std::string>& v = record.values;
    if (record.kind == '0' && v.size() >= 4) {
      out.push_back({"620025/0", {{"code", v[1]}, {"price", v[2]}, {"close", v[3]}}});
    } else if (record.kind == '8' && v.size() >= 7) {
      const char* names[] = {"threshold", "remaining", "status", "trdses", "mktdt", "time"};
      for (size_t i = 0; i < 6; ++i) {
        out.push_back({std::string("620025/8/") + names[i], {{names[i], v[i + 1]}}});
      }
    } else {
      out.push_back({"620025/?", {}});  // malformed: never a row of any version
    }
    return out;
  }
  if (!item.is_array() || e.value("kind", -1) != 0) return out;
  std::string name = std::to_string(function);
  for (const Json& row : item) {
    std::map<std::string, std::string> values;
    for (const auto& [k, v] : row.items()) {
      if (v.is_string()) values[k] = v.get<std::string>();
    }
    if (function == 112214) name = "112214/" + values["action_in"];
    out.push_back({name, values});
  }
  return out;
}

int Seconds() {
  const char* text = getenv("VANTOR_TORN_SECONDS");
  int n = text != nullptr ? atoi(text) : 0;
  return n > 0 ? n : VANTOR_TORN_DEFAULT_SECONDS;
}

TEST(TornWriteTest, EveryPushedRowIsARowOfACompleteVersion) {
  vantor::analyzer::Template tmpl;
  std::string error;
  ASSERT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &tmpl, &error)) << error;
  Versions versions(tmpl);

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> pushed;  // check name, joined values
  std::map<std::string, int> counts;
  int unchecked = 0;
  int preparation_failures = 0;
  Json summary;
  DemoOptions options;
  options.quiet = true;
  options.duration_s = Seconds();
  options.folder = vantor::test::ScratchFolder("torn_writes");  // the demo makes it anew
  options.interval_ms = 50;
  options.in_place = true;
  options.in_place_chunk = 1024;  // trdses04 (1.5 KB) is torn too
  options.on_version = [&](const std::string& name, const std::string& bytes) {
    versions.Add(name, bytes);
  };
  options.observer = [&](const Json& e) {
    if (e.value("event", "") == "summary") summary = e;
    if (e.value("event", "") == "log" && e.value("level", 0) != 2 && e.value("level", 0) != 31) {
      // A preparation that meets a half-written file fails, says so and is tried again by
      // the next call; nothing else may be reported.
      const std::string text = e.value("text", "");
      std::lock_guard<std::mutex> lock(mutex);
      if (text.find("初始化失败") != std::string::npos ||
          text.find("准备失败") != std::string::npos) {
        ++preparation_failures;
      } else if (text.find("Get391IndexByStk() fail!") != std::string::npos) {
        // A 391 request after the closing-auction limits left the file (the day's phases
        // come round every second here): the reply says "0.0" and the line says why.
      } else {
        ADD_FAILURE() << "log line: " << e.dump();
      }
    }
    for (auto& [name, values] : PushValues(e)) {
      const RowCheck* check = nullptr;
      for (const RowCheck& c : Checks()) {
        if (name == c.name) check = &c;
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (check == nullptr) {
        ++unchecked;
        continue;
      }
      std::string key;
      for (const auto& [field, source] : check->values) key += values[field] + "|";
      pushed.emplace_back(name, key);
      ++counts[name];
    }
  };
  std::filesystem::remove_all(options.folder);

  // Meanwhile a plain reader shows how often the file is caught half-written.
  std::atomic<bool> done{false};
  int reads = 0, torn = 0;
  std::thread reader([&] {
    const std::string path = options.folder + "/mktdt04.txt";
    while (!done.load()) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!bytes.empty() || in.is_open()) {
        ++reads;
        if (bytes.size() < 20 || bytes.find("TRAILER", bytes.size() - 20) == std::string::npos) {
          ++torn;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  int rc = RunDemo(VANTOR_PLUGIN_LIB, options);
  done.store(true);
  reader.join();

  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(summary.is_object());
  EXPECT_EQ(summary["lost"], 0) << summary.dump();
  const int rewrites = summary["rewrites"];
  printf(
      "%d s: %d rewrites, %d complete versions, %zu rows pushed, a plain reader caught "
      "%d of %d reads half-written, %d preparation failures reported\n",
      options.duration_s, rewrites, versions.versions(), pushed.size(), torn, reads,
      preparation_failures);
  EXPECT_GT(rewrites, options.duration_s * 10);
  EXPECT_GT(torn, 0);
  EXPECT_EQ(unchecked, 0);
  for (const char* name : {"112202", "112214/1", "112214/2", "112215", "620025/0",
                           "620025/8/threshold", "620025/8/time"}) {
    EXPECT_GT(counts[name], 0) << name;
  }
  int bad = 0;
  for (const auto& [name, key] : pushed) {
    if (!versions.Holds(name, key) && ++bad <= 10) {
      ADD_FAILURE() << name << " pushed a row no complete version holds: " << key;
    }
  }
  EXPECT_EQ(bad, 0);
  std::filesystem::remove_all(options.folder);
}

}  // namespace
