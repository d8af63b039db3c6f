// The live view's frames: sized to the terminal, columns under their headers, the rows that
// moved last first, the quota and the legend; and the state gathered from the host's events.
#include "platform/host/operate/live_view.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// 36 securities as the sample day has them (wide names of several lengths); the one at i
// moved i-th, every third never.
ViewState SampleState() {
  // The names take 8, 10, 12, 4 and 0 display columns, so padding by bytes or by characters would
  // push the later columns out of line.
  static const char* const kNames[] = {"腾讯控股", "阿里巴巴-W", "中海油田服务", "HSBC", ""};
  ViewState s;
  s.mode = "demo";
  s.seconds = 12.34;
  s.rewrites = 30;
  s.market_status = "102";
  s.quota_left = "41407407456";
  s.quota_total = "42000000000";
  s.quota_status = "1";
  // The second file is the unreadable case: no time, no status and an age of -1, which leads to
  // the "cannot be read" line.
  s.files = {{"mktdt04", "/d/mktdt04.txt", true, "20261224-09:31:27.000", "102", 0.4},
             {"trdses04", "/d/trdses04.txt", false, "", "", -1}};
  for (int i = 0; i < 36; ++i) {
    ViewRow r;
    // Adding 10000 and dropping the leading 1 pads the code to four digits: 7 gives 10007 and then
    // "0007".
    r.code = std::to_string(10000 + i).substr(1);
    r.name = kNames[i % 5];
    // Unique prices, so that each can be found on its row; rises and falls alternate.
    r.prev_close = std::to_string(100 + i) + ".000";
    // The fraction repeats 100 + i, so row 34 goes from 134.000 to 135.134 and row 35 from 135.000
    // to 134.135.
    r.last = std::to_string(100 + i + (i % 2 == 0 ? 1 : -1)) + "." + std::to_string(100 + i);
    r.scanned = r.last;
    r.status = i == 27 ? "1" : "0";
    r.trade = "1/1";
    // Zero stands for never moved: 12 rows keep it and the other 24 get their own index, so row 35
    // is the latest.
    r.moved = i % 3 == 0 ? 0 : static_cast<uint64_t>(i);
    s.rows.push_back(r);
  }
  s.counts = {{"112202/0", 345}, {"112211/0", 2},  {"112211/1", 180}, {"112212/1", 15},
              {"112213/1", 5},   {"112214/0", 15}, {"112215/0", 47},  {"620025/2", 60}};
  s.replies = 12;
  for (int i = 0; i < 12; ++i) s.logs.push_back("2 line " + std::to_string(i));
  return s;
}

// The frame as the terminal shows it: its lines without the escape sequences.
std::vector<std::string> Screen(const std::string& frame) {
  // Matches ESC, a bracket, parameters and one final letter, which covers cursor moves, clears and
  // colours alike, as in ESC[H, ESC[J and ESC[31m.
  static const std::regex kEscape("\x1b\\[[0-9;?]*[A-Za-z]");
  const std::string plain = std::regex_replace(frame, kEscape, "");
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = plain.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(plain.substr(at, nl - at));
  }
  // The last line has no newline after it and is added here, so 23 newlines make 24 lines.
  lines.push_back(plain.substr(at));
  return lines;
}

// Gives the index of the first line with this prefix, or -1. A line shorter than the prefix just
// fails to match.
int LineStarting(const std::vector<std::string>& lines, const std::string& start) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, start.size(), start) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The display column where text ends on line (text found after the code column).
size_t EndColumn(const std::string& line, const std::string& text) {
  // Starting at byte 5 passes the four-digit code and the character after it, so digits of the
  // code are not taken for the text.
  const size_t at = line.find(text, 5);
  if (at == std::string::npos) return 0;
  // Bytes are not columns: these Chinese characters are three bytes each in UTF-8 but two columns
  // wide, so the text up to the match is measured.
  return DisplayWidth(line.substr(0, at + text.size()));
}

// A status such as "0" also turns up inside codes and prices, so the caller gives the column from
// which a match counts. The answer is 0 when there is none.
size_t StartColumn(const std::string& line, const std::string& text, size_t from_column) {
  // The first occurrence at or after a display column.
  for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) {
    if (DisplayWidth(line.substr(0, at)) >= from_column) return DisplayWidth(line.substr(0, at));
  }
  return 0;
}

struct Size {
  int width;
  int height;
};

// GoogleTest registers the parameterised cases as Sizes/FrameTest, so the plain TEST cases named
// FrameTest further down form a separate suite and take no size.
class FrameTest : public ::testing::TestWithParam<Size> {};

// Reads the layout back from the rendered text: the lines between the header and the "… N more"
// line are taken as rows, each is matched to its ViewRow by code, and its values must sit at the
// columns measured on the header.
TEST_P(FrameTest, FitsTheTerminalWithEachColumnUnderItsHeader) {
  const Size size = GetParam();
  const ViewState state = SampleState();
  const std::string frame = RenderFrame(state, size.width, size.height, false);
  // Redrawn in place: home, lines cleared to their ends, the rest cleared; never the screen.
  EXPECT_EQ(frame.compare(0, 3, "\x1b[H"), 0);
  EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(frame.substr(frame.size() - 3), "\x1b[J");
  const std::vector<std::string> lines = Screen(frame);
  ASSERT_EQ(lines.size(), static_cast<size_t>(size.height));
  for (const std::string& line : lines) {
    // The bound is strict, so the last column stays free: at 80 columns a line may take 79.
    EXPECT_LT(DisplayWidth(line), static_cast<size_t>(size.width)) << line;
  }

  const int header = LineStarting(lines, "code");
  ASSERT_GE(header, 0);
  const int more = LineStarting(lines, "… ");
  ASSERT_GT(more, header);
  const int shown = more - header - 1;
  EXPECT_EQ(lines[static_cast<size_t>(more)], "… " + std::to_string(36 - shown) + " more");
  const std::string& head = lines[static_cast<size_t>(header)];
  // Numbers are right-aligned and so compared by where they end; status is left-aligned and
  // compared by where it starts.
  const size_t last_end = EndColumn(head, "last"), change_end = EndColumn(head, "change");
  const size_t status_start = StartColumn(head, "status", change_end);
  for (int i = header + 1; i < more; ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    const ViewRow* row = nullptr;
    for (const ViewRow& r : state.rows) {
      // Codes are unique in the sample, so at most one row matches and the loop needs no early
      // exit.
      if (line.compare(0, r.code.size(), r.code) == 0) row = &r;
    }
    ASSERT_NE(row, nullptr) << line;
    EXPECT_EQ(EndColumn(line, row->last), last_end) << line;
    EXPECT_EQ(EndColumn(line, "%"), change_end) << line;
    // Searching from the end of the change column keeps a 0 or 1 inside the prices from being
    // taken for the status.
    EXPECT_EQ(StartColumn(line, row->status, change_end), status_start) << line;
  }

  const int quota = LineStarting(lines, "quota: ");
  ASSERT_GE(quota, 0);
  EXPECT_EQ(lines[static_cast<size_t>(quota)],
            "quota: 41,407,407,456 left of 42,000,000,000 (status 1)");
  EXPECT_GE(LineStarting(lines, "market: trading (MktStatus 102)"), 0);
  EXPECT_GE(LineStarting(lines, "status: 0 trading, 1 suspended   trade: board lot/odd lot"), 0);
  EXPECT_GE(LineStarting(lines, "mktdt04  MDTime 20261224-09:31:27.000"), 0);
  EXPECT_GE(LineStarting(lines, "trdses04 cannot be read: /d/trdses04.txt"), 0);
  EXPECT_NE(lines[0].find("simulator rewrites: 30"), std::string::npos);
  // The latest log line always shows.
  EXPECT_EQ(lines.back(), "  2 line 11");
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameTest, ::testing::Values(Size{80, 24}, Size{160, 50}),
                         [](const ::testing::TestParamInfo<Size>& param) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, hence 80x24 rather than a sign or a space.
                           return std::to_string(param.param.width) + "x" +
                                  std::to_string(param.param.height);
                         });

TEST(FrameTest, WiderTerminalsShowMoreColumnsAndRows) {
  const ViewState state = SampleState();
  const std::vector<std::string> narrow = Screen(RenderFrame(state, 80, 24, false));
  const std::vector<std::string> wide = Screen(RenderFrame(state, 160, 50, false));
  const std::string& narrow_head = narrow[static_cast<size_t>(LineStarting(narrow, "code"))];
  const std::string& wide_head = wide[static_cast<size_t>(LineStarting(wide, "code"))];
  EXPECT_EQ(narrow_head.find("scanned"), std::string::npos);
  EXPECT_NE(wide_head.find("prev close"), std::string::npos);
  EXPECT_NE(wide_head.find("scanned"), std::string::npos);
  // Each difference is the number of rows shown plus one, so comparing the two compares the rows.
  EXPECT_GT(LineStarting(wide, "… ") - LineStarting(wide, "code"),
            LineStarting(narrow, "… ") - LineStarting(narrow, "code"));
}

TEST(FrameTest, RowsThatMovedLastComeFirst) {
  const std::vector<std::string> lines = Screen(RenderFrame(SampleState(), 160, 50, false));
  const int header = LineStarting(lines, "code");
  // Moved: 35, 34, 32, 31, 29 ... (every third never), then the unmoved by code.
  std::vector<std::string> expected;
  for (int i = 35; i >= 0; --i) {
    if (i % 3 != 0) expected.push_back(std::to_string(10000 + i).substr(1));
  }
  // The twelve that never moved come in ascending code order: 0000, 0003 and so on up to 0033.
  for (int i = 0; i < 36; i += 3) expected.push_back(std::to_string(10000 + i).substr(1));
  // Only the rows on screen are compared. The loop ends at the "more" line, so the sample must
  // keep more rows than a frame of 50 lines can show.
  for (int i = header + 1; lines[static_cast<size_t>(i)].rfind("… ", 0) != 0; ++i) {
    EXPECT_EQ(lines[static_cast<size_t>(i)].substr(0, 4),
              expected[static_cast<size_t>(i - header - 1)]);
  }
}

TEST(FrameTest, ColoursRisesAndFallsOnlyWhenAsked) {
  const ViewState state = SampleState();
  const std::string plain = RenderFrame(state, 80, 24, false);
  // ESC[3 begins the foreground colours 30 to 37; the home and clear sequences do not match it.
  EXPECT_EQ(plain.find("\x1b[3"), std::string::npos);
  const std::string coloured = RenderFrame(state, 80, 24, true);
  // Row 35 moved last and fell; 34 rose.
  const size_t fall = coloured.find("\n0035");
  // The leading newline ties the code to the start of a line, so the same digits elsewhere are not
  // found.
  const size_t rise = coloured.find("\n0034");
  ASSERT_NE(fall, std::string::npos);
  ASSERT_NE(rise, std::string::npos);
  // The search for the end starts one past the newline that was matched, or it would find that one
  // again and give an empty line.
  const std::string fall_line = coloured.substr(fall, coloured.find('\n', fall + 1) - fall);
  const std::string rise_line = coloured.substr(rise, coloured.find('\n', rise + 1) - rise);
  // Falls are red (31) and rises green (32).
  EXPECT_NE(fall_line.find("\x1b[31m"), std::string::npos) << fall_line;
  EXPECT_NE(rise_line.find("\x1b[32m"), std::string::npos) << rise_line;
  // Colour may add escape sequences only; the text and its spacing must stay the same.
  EXPECT_EQ(Screen(coloured), Screen(plain));
}

TEST(FrameTest, RunShowsNoSimulatorAndATinyTerminalKeepsItsSize) {
  ViewState state = SampleState();
  state.mode = "run";
  // In run mode, with a rewrite count below zero, the title line has no simulator part.
  state.rewrites = -1;
  const std::vector<std::string> lines = Screen(RenderFrame(state, 30, 6, false));
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].find("simulator"), std::string::npos);
  EXPECT_EQ(lines[0].compare(0, 15, "vantor-host run"), 0);
  for (const std::string& line : lines) EXPECT_LT(DisplayWidth(line), 30u) << line;
  // Before anything came.
  const std::vector<std::string> empty = Screen(RenderFrame(ViewState(), 80, 24, false));
  EXPECT_GE(LineStarting(empty, "quota: none received yet"), 0);
  EXPECT_GE(LineStarting(empty, "market: no status received yet"), 0);
  // Without rows nothing is left out, so there is no "more" line.
  EXPECT_EQ(LineStarting(empty, "… "), -1);
}

TEST(FrameTest, AFileIsMarkedStaleOnlyWhileItsAlarmIsRaised) {
  ViewState state = SampleState();
  std::vector<std::string> lines = Screen(RenderFrame(state, 120, 40, false));
  for (const std::string& line : lines) EXPECT_EQ(line.find("STALE"), std::string::npos) << line;
  // Raised for both: one readable, one that cannot be read (the mark shows either way).
  state.files[0].stale = true;
  state.files[1].stale = true;
  const std::string frame = RenderFrame(state, 120, 40, true);
  lines = Screen(frame);
  const int mktdt = LineStarting(lines, "mktdt04");
  const int trdses = LineStarting(lines, "trdses04");
  ASSERT_GE(mktdt, 0);
  ASSERT_GE(trdses, 0);
  // The mark follows the age and does not replace it; for a file that cannot be read it follows
  // the path.
  EXPECT_NE(lines[mktdt].find("written 0.4 s ago   STALE"), std::string::npos) << lines[mktdt];
  EXPECT_NE(lines[trdses].find("cannot be read: /d/trdses04.txt   STALE"), std::string::npos)
      << lines[trdses];
  // Checked on the raw frame, as Screen has removed the colours. The red covers the three spaces
  // and the word, then is reset.
  EXPECT_NE(frame.find("\x1b[31m   STALE\x1b[0m"), std::string::npos);  // in red
}

TEST(DisplayWidthTest, WideCharactersTakeTwoColumns) {
  EXPECT_EQ(DisplayWidth("00700"), 5u);
  EXPECT_EQ(DisplayWidth("腾讯控股"), 8u);
  // Four wide characters and two narrow ones: 4 x 2 + 2 = 10.
  EXPECT_EQ(DisplayWidth("阿里巴巴-W"), 10u);
  // The ellipsis and the dash count as one column each, though each is three bytes.
  EXPECT_EQ(DisplayWidth("… —"), 3u);
  EXPECT_EQ(DisplayWidth("ＡＢ"), 4u);  // full-width forms
}

// Builds a push event as ViewEvents takes it. The payload sits under "8" and is either a
// comma-separated record or an array of objects, depending on the function.
Json Push(int function, int kind, Json item) {
  return {{"event", "push"}, {"function", function}, {"kind", kind}, {"items", {{"8", item}}}};
}

TEST(ViewEventsTest, TheQuotaLineIsTheQuotaFromEitherSource) {
  ViewEvents events;
  // After the head come the total, what is left, the quota status and two market statuses, 102 and
  // 107; the second one is shown.
  events.Take(Push(620025, 2, "8   46G,42000000000,41407407456,1,102,107,20261224,"));
  ViewState s = events.Snapshot();
  EXPECT_EQ(s.quota_total, "42000000000");
  EXPECT_EQ(s.quota_left, "41407407456");
  EXPECT_EQ(s.quota_status, "1");
  EXPECT_EQ(s.market_status, "107");  // mktdt04's, not trdses04's
  // A quote record changes neither.
  events.Take(Push(620025, 2, "0   22G,00700,350.2,348.6,0,"));
  // With action_in 2 the item updates the quota, but its secumarket_ctrlstr of 102 must not
  // replace the market status.
  events.Take(Push(112214, 0,
                   Json::array({{{"action_in", "2"},
                                 {"total_quota", "42000000000"},
                                 {"surplus_quota", "40000000000"},
                                 {"hkquota_status", "2"},
                                 {"secumarket_ctrlstr", "102"}}})));
  s = events.Snapshot();
  EXPECT_EQ(s.quota_left, "40000000000");
  EXPECT_EQ(s.quota_status, "2");
  EXPECT_EQ(s.market_status, "107");
  // With action_in 1 the item carries the market status instead.
  events.Take(Push(112214, 0, Json::array({{{"action_in", "1"}, {"hkmarket_status", "0"}}})));
  EXPECT_EQ(events.Snapshot().market_status, "0");
  // Both 620025 records are counted, including the quote that changed nothing in the quota line.
  EXPECT_EQ(events.Snapshot().counts.at("620025/2"), 2);
}

TEST(ViewEventsTest, ARowMovesWhenItsPriceChanges) {
  ViewEvents events;
  auto quote = [&](const std::string& code, const std::string& price) {
    events.Take(Push(112202, 0,
                     Json::array({{{"stock_code", code},
                                   {"last_price", price},
                                   {"close_price", "100"},
                                   {"hktrade_ctrlstr", "0"}}})));
  };
  // A first price counts as a move, so 00005 is ahead once both have been quoted.
  quote("00700", "350.2");
  quote("00005", "69.1");
  quote("00700", "350.2");                                   // unchanged: 00005 stays the latest
  events.Take(Push(620025, 2, "0   20G,00939,5.3,5.4,0,"));  // scanned only: not a row yet
  ViewState s = events.Snapshot();
  ASSERT_EQ(s.rows.size(), 2u);
  // Nothing is assumed about the order of the snapshot's rows, so they are picked by code: a is
  // 00005 and b is 00700.
  const ViewRow& a = s.rows[0].code == "00005" ? s.rows[0] : s.rows[1];
  const ViewRow& b = s.rows[0].code == "00005" ? s.rows[1] : s.rows[0];
  EXPECT_GT(a.moved, b.moved);
  // A real change, from 350.2 to 351.0, puts 00700 ahead again.
  quote("00700", "351.0");
  s = events.Snapshot();
  const ViewRow& c = s.rows[0].code == "00700" ? s.rows[0] : s.rows[1];
  const ViewRow& d = s.rows[0].code == "00700" ? s.rows[1] : s.rows[0];
  EXPECT_GT(c.moved, d.moved);
}

}  // namespace
