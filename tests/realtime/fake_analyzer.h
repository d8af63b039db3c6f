// An IMarketAnalyzer over rows held in memory, for checks the exchange's layouts cannot
// produce (absent fields, values of any length) and for counting what a pass reads.
#ifndef VANTOR_TESTS_REALTIME_FAKE_ANALYZER_H_
#define VANTOR_TESTS_REALTIME_FAKE_ANALYZER_H_

#include <map>
#include <string>
#include <vector>

#include "external/market_analyzer.h"

class FakeAnalyzer final : public IMarketAnalyzer {
 public:
  using Row = std::map<std::string, std::string>;  // "type" is the record type

  std::map<std::string, std::string> header;
  std::vector<Row> rows;
  bool header_ok = true;
  int refresh_result = 0;   // what Refresh answers: non-zero for new content
  int newer_refreshes = 0;  // so many next Refresh calls answer new content, whatever the above
  // Which content the object views (what ViewVersion answers) and which the file holds: a
  // MoveFirst or MoveTo brings the view to the file's. The rows are the same either way.
  unsigned long long view_version = 0;
  unsigned long long file_version = 0;
  int move_firsts = 0;  // MoveFirst calls, each the start of a walk or a sync
  int steps = 0;        // MoveNext calls: a walk over n rows takes n - 1

  // ViewVersion answering a FakeAnalyzer's view_version, and a table offering it alone.
  static unsigned long long VANTOR_STDCALL ViewVersionOf(IMarketAnalyzer* analyzer) {
    return static_cast<FakeAnalyzer*>(analyzer)->view_version;
  }
  static const HqExtensions* ViewVersionTable() {
    static const HqExtensions table = [] {
      HqExtensions t = {};
      t.size = sizeof(t);
      t.ViewVersion = &ViewVersionOf;
      return t;
    }();
    return &table;
  }

  // A row of type MD401 with every field the quote message reads.
  // A Symbol field as the analyzer hands it over: UTF-16 units, then a zero unit.
  static std::string Units(const std::u16string& name) {
    std::string bytes;
    for (char16_t u : name) {
      bytes.push_back(static_cast<char>(u & 0xFF));
      bytes.push_back(static_cast<char>(u >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
  }
  static Row Quote(const std::string& code, const std::string& price) {
    return {{"type", "MD401"},
            {"SecurityID", code},
            {"NominalPrice", price},
            {"HighPrice", "13.000"},
            {"LowPrice", "12.000"},
            {"PreClosePx", "12.500"},
            {"TotalValueTraded", "1000.00"},
            {"TradeVolume", "100"},
            {"SecTradingStatus", "0"}};
  }

  int VANTOR_STDCALL ReadHeader() override { return header_ok ? 0 : -1; }
  const char* VANTOR_STDCALL GetHeaderField(const char* name) override {
    auto it = header.find(name);
    return it == header.end() ? nullptr : it->second.c_str();
  }
  const char* VANTOR_STDCALL GetField(const char* name) override {
    if (cursor_ >= rows.size()) return nullptr;
    auto it = rows[cursor_].find(name);
    return it == rows[cursor_].end() || it->first == "type" ? nullptr : it->second.c_str();
  }
  int VANTOR_STDCALL MoveFirst() override {
    ++move_firsts;
    view_version = file_version;
    cursor_ = 0;
    return rows.empty() ? -1 : 0;
  }
  int VANTOR_STDCALL MoveNext() override {
    ++steps;
    if (cursor_ < rows.size()) ++cursor_;
    return cursor_ < rows.size() ? 0 : -1;
  }
  const char* VANTOR_STDCALL GetRecordType() override {
    if (cursor_ >= rows.size()) return nullptr;
    auto it = rows[cursor_].find("type");
    return it == rows[cursor_].end() ? nullptr : it->second.c_str();
  }
  int VANTOR_STDCALL MoveTo(int position) override {
    view_version = file_version;
    if (position < 1 || static_cast<size_t>(position) > rows.size()) return -1;
    cursor_ = static_cast<size_t>(position) - 1;
    return 0;
  }
  int VANTOR_STDCALL GetPosition() override { return static_cast<int>(cursor_) + 1; }
  void VANTOR_STDCALL LockReload() override {}
  void VANTOR_STDCALL UnlockReload() override {}
  int VANTOR_STDCALL Refresh() override {
    if (newer_refreshes == 0) return refresh_result;
    --newer_refreshes;
    return 1;
  }

 private:
  size_t cursor_ = 0;
};

#endif  // VANTOR_TESTS_REALTIME_FAKE_ANALYZER_H_
