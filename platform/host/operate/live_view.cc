/*
 * Folds the host's events into the state of a terminal view and draws that state as text.
 * ViewEvents::Take updates the counters, logs and securities under a mutex, and Snapshot copies
 * them under the same one, so a frame is drawn from its copy while events go on arriving.
 * RenderFrame and RenderStatusLine work from the ViewState alone: they build Lines, cut them to
 * the terminal's width and return the text without writing it. Widths are counted in display
 * columns, not bytes, because names can hold wide characters.
 */
#include "platform/host/operate/live_view.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "support/market_phase.h"

namespace {

// Terminal colour sequences. They take up no column, so a Line keeps them apart from its text and
// leaves them out of the width count.
constexpr char kGreen[] = "\x1b[32m";
constexpr char kRed[] = "\x1b[31m";
constexpr char kReset[] = "\x1b[0m";

// A line of the frame: pieces of text, each with its colour (or none).
struct Line {
  struct Piece {
    std::string text;
    const char* colour = nullptr;
  };
  std::vector<Piece> pieces;

  Line& Add(std::string text, const char* colour = nullptr) {
    pieces.push_back({std::move(text), colour});
    return *this;
  }

  // The line cut to width columns, colours only when wanted.
  std::string Draw(size_t width, bool colour) const {
    std::string out;
    // Columns used so far, counted across all the pieces, so the cut can fall inside any of them.
    size_t used = 0;
    for (const Piece& piece : pieces) {
      const bool coloured = colour && piece.colour != nullptr;
      if (coloured) out += piece.colour;
      for (size_t at = 0; at < piece.text.size();) {
        const size_t start = at;
        const int w = CodePointWidth(NextCodePoint(piece.text, &at));
        // Stops before the first character that does not fit, so a wide one is never halved: with
        // width 5 and 4 columns used, a two-column character ends the line at 4. The reset must go
        // out first, or the colour would run on into the following text.
        if (used + static_cast<size_t>(w) > width) {
          if (coloured) out += kReset;
          return out;
        }
        used += static_cast<size_t>(w);
        out.append(piece.text, start, at - start);
      }
      if (coloured) out += kReset;
    }
    return out;
  }
};

// Fills with blanks up to width display columns. Longer text comes back uncut, so a caller that
// needs a fixed column has to cut it first, as Row does with the name.
std::string Pad(const std::string& text, size_t width, bool right) {
  const size_t w = DisplayWidth(text);
  if (w >= width) return text;
  const std::string fill(width - w, ' ');
  return right ? fill + text : text + fill;
}

// Seconds with one decimal: "12.3 s".
std::string Seconds(double seconds) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%.1f s", seconds);
  return buf;
}

std::string Percent(double percent) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%+.2f%%", percent);
  return buf;
}

// The securities' table: its columns, the wider ones only where there is room.
struct Column {
  const char* header;
  size_t width;
  bool right;
  bool optional;  // shown only when the terminal is wide enough
};

// Indexes Table's columns and the cells arrays, so the order here must match both initialisers;
// kColumns stays last because it serves as the count.
enum ColumnId { kCode, kName, kLast, kChange, kStatus, kTrade, kPrevClose, kScanned, kColumns };

struct Table {
  Column columns[kColumns] = {
      {"code", 5, false, false},      {"name", 4, false, false},   {"last", 10, true, false},
      {"change", 8, true, false},     {"status", 6, false, false}, {"trade", 5, false, false},
      {"prev close", 10, true, true}, {"scanned", 10, true, true},
  };
  bool shown[kColumns] = {};

  // Chooses the columns from left to right. The name column is as wide as the longest name,
  // between 4 and 20. With names of 4 columns the six fixed ones take 48 including their gaps of
  // two, so "prev close" appears from width 60 and "scanned" from 72; with names of 20, from 76
  // and 88.
  Table(const std::vector<ViewRow>& rows, size_t width) {
    size_t name = 4;
    for (const ViewRow& r : rows) name = std::max(name, DisplayWidth(r.name));
    columns[kName].width = std::min<size_t>(name, 20);
    size_t used = 0;
    for (int c = 0; c < kColumns; ++c) {
      const size_t need = (used == 0 ? 0 : 2) + columns[c].width;
      // Only optional columns are dropped. The others stay even on a narrow terminal, where
      // Line::Draw cuts the row at the edge.
      if (columns[c].optional && used + need > width) continue;
      shown[c] = true;
      used += need;
    }
  }

  Line Draw(const std::string (&cells)[kColumns], const char* change_colour) const {
    Line line;
    bool first = true;
    for (int c = 0; c < kColumns; ++c) {
      if (!shown[c]) continue;
      if (!first) line.Add("  ");
      first = false;
      line.Add(Pad(cells[c], columns[c].width, columns[c].right),
               c == kChange ? change_colour : nullptr);
    }
    return line;
  }

  Line Header() const {
    std::string cells[kColumns];
    for (int c = 0; c < kColumns; ++c) cells[c] = columns[c].header;
    return Draw(cells, nullptr);
  }

  Line Row(const ViewRow& r) const {
    // atof gives 0 for an empty or non-numeric text, so a row that lacks either price shows no
    // change, and the division below never meets a zero close.
    const double last = atof(r.last.c_str()), close = atof(r.prev_close.c_str());
    std::string change;
    const char* colour = nullptr;
    if (last > 0 && close > 0) {
      const double percent = (last - close) / close * 100;
      change = Percent(percent);
      // A change under 0.005 either way prints as 0.00, so it gets no colour. A last price of
      // 10.50 on a close of 10.00 gives +5.00% in green.
      colour = percent > 0.005 ? kGreen : percent < -0.005 ? kRed : nullptr;
    }
    // A name wider than its column is cut, a wide character at the edge left out whole.
    std::string name = Line().Add(r.name).Draw(columns[kName].width, false);
    const std::string cells[kColumns] = {r.code,   name,    r.last,       change,
                                         r.status, r.trade, r.prev_close, r.scanned};
    return Draw(cells, colour);
  }
};

// An amount in digits with its thousands marked: 42,000,000,000; other text as it is.
std::string Amount(const std::string& digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return digits;
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // with 6 left and one with 3 left, 1,234,567. The test for i > 0 keeps 123456 from starting
    // with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Quota(const ViewState& s) {
  if (s.quota_left.empty() && s.quota_total.empty()) return "quota: none received yet";
  return "quota: " + Amount(s.quota_left) + " left of " + Amount(s.quota_total) + " (status " +
         s.quota_status + ")";
}

std::string Market(const ViewState& s) {
  if (s.market_status.empty()) return "market: no status received yet";
  return std::string("market: ") + PhaseName(PhaseOfStatus(s.market_status)) + " (MktStatus " +
         s.market_status + ")";
}

std::string Title(const ViewState& s) {
  std::string title = "vantor-host " + s.mode + " — 港股通 (market G)   " + Seconds(s.seconds);
  // A negative count leaves the simulator's part out of the title.
  if (s.rewrites >= 0) title += "   simulator rewrites: " + std::to_string(s.rewrites);
  return title;
}

Line FileLine(const ViewFile& f) {
  Line line;
  line.Add(Pad(f.name, 9, false));
  if (!f.readable) {
    line.Add("cannot be read: " + f.path);
  } else {
    line.Add("MDTime " + f.md_time + "   MktStatus " + f.status);
    if (f.age_s >= 0) line.Add("   written " + Seconds(f.age_s) + " ago");
  }
  if (f.stale) line.Add("   STALE", kRed);  // no new complete version for too long
  return line;
}

// The message counters, wrapped onto at most lines lines of width columns.
std::vector<Line> Counts(const ViewState& s, size_t width, size_t lines) {
  std::vector<Line> out;
  std::string text = "messages (function/kind):";
  for (const auto& [key, n] : s.counts) {
    const std::string item = "  " + key + "=" + std::to_string(n);
    // Wraps only while another line is allowed. The last one takes all the remaining items,
    // however long it grows, and is cut when drawn.
    if (DisplayWidth(text) + item.size() > width && out.size() + 1 < lines) {
      out.push_back(Line().Add(text));
      text = "   ";
    }
    text += item;
  }
  out.push_back(Line().Add(text));
  return out;
}

}  // namespace

void ViewEvents::Take(const Json& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string kind = e.value("event", "");
  if (kind == "log") {
    int level = e.value("level", 0);
    // The problem count goes on growing, while the log text below keeps only the ten latest lines,
    // the most RenderFrame shows.
    if (level == 4 || level == 8 || level == 16) ++view_.problem_logs;
    view_.logs.push_back(std::to_string(level) + " " + e.value("text", ""));
    if (view_.logs.size() > 10) view_.logs.erase(view_.logs.begin());
    return;
  }
  if (kind != "push") {
    if (e.value("cmd", "") == "demand" && e.value("result", Json(0)) == "buffer") ++view_.replies;
    return;
  }
  int function = e.value("function", 0);
  // Counted before the items are looked at, so a push without usable data still shows in the
  // counters.
  view_.counts[std::to_string(function) + "/" + std::to_string(e.value("kind", -1))]++;
  if (!e.contains("items") || !e["items"].contains("8")) return;
  const Json& item = e["items"]["8"];
  if (function == 620025 && item.is_string()) {
    ScanRecord record;  // 0: G, code, price, close, flag; 8: the quota and the statuses
    if (!ParseScanRecord(item, &record)) return;
    // The size checks here and below cover the highest index read: values[2] needs three values,
    // values[5] needs six.
    if (record.kind == '0' && record.values.size() >= 3) {
      ViewRow& s = Row(record.values[1]);
      // moved takes the next number of one counter shared with the last price, and only when the
      // price differs: a repeated price does not lift the row in the table, a first one does.
      if (s.scanned != record.values[2]) s.moved = ++moves_;
      s.scanned = record.values[2];
    } else if (record.kind == '8' && record.values.size() >= 6) {
      // The 112214 pushes below set the same four fields, so the view shows whichever message came
      // last.
      view_.quota_total = record.values[1];
      view_.quota_left = record.values[2];
      view_.quota_status = record.values[3];
      view_.market_status = record.values[5];  // mktdt04's
    }
    return;
  }
  if (!item.is_array() || item.empty()) return;
  // Only the first row of the array is taken in.
  const Json& row = item[0];
  std::string code = row.value("stock_code", "");
  if (function == 112202) {
    ViewRow& s = Row(code);
    const std::string last = row.value("last_price", "");
    if (s.last != last) s.moved = ++moves_;
    s.last = last;
    s.prev_close = row.value("close_price", "");
    s.status = row.value("hktrade_ctrlstr", "");
  } else if (function == 112211 && e.value("kind", 0) == 1) {
    Row(code).name = row.value("stock_name", "");
  } else if (function == 112215) {
    Row(code).trade = row.value("roundlot_ctrlstr", "") + "/" + row.value("oddlot_ctrlstr", "");
  } else if (function == 112214 && row.value("action_in", "") == "1") {
    view_.market_status = row.value("hkmarket_status", "");
  } else if (function == 112214 && row.value("action_in", "") == "2") {
    view_.quota_total = row.value("total_quota", "");
    view_.quota_left = row.value("surplus_quota", "");
    view_.quota_status = row.value("hkquota_status", "");
  }
}

ViewState ViewEvents::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ViewState out = view_;
  for (const auto& [code, s] : securities_) {
    // A security is listed only while it has a last price. Rows made earlier by a name, trade or
    // scan message wait in securities_ with what they hold.
    if (!s.last.empty()) out.rows.push_back(s);
  }
  return out;
}

// Finds the security's row or makes an empty one. It takes no lock itself: the caller must hold
// mutex_, as Take does.
ViewRow& ViewEvents::Row(const std::string& code) {
  ViewRow& s = securities_[code];
  s.code = code;
  return s;
}

std::string RenderFrame(const ViewState& state, int width_in, int height_in, bool colour) {
  // One column short of the edge: a line that fills the last column leaves the terminal
  // waiting to wrap, and the clear after it would take that column.
  const size_t width = static_cast<size_t>(std::max(width_in, 20) - 1);
  // The minimum is applied before the cast, since a negative height would turn into a huge size_t.
  const size_t height = static_cast<size_t>(std::max(height_in, 1));
  std::vector<Line> top, bottom;
  top.push_back(Line().Add(Title(state)));
  top.push_back(Line().Add(Market(state)));
  top.push_back(Line().Add(Quota(state)));
  for (const ViewFile& f : state.files) top.push_back(FileLine(f));
  top.push_back(Line());
  const Table table(state.rows, width);
  top.push_back(table.Header());

  for (Line& l : Counts(state, width, 2)) bottom.push_back(std::move(l));
  bottom.push_back(
      Line().Add("replies: " + std::to_string(state.replies) +
                 "   problem log lines (level 4, 8, 16): " + std::to_string(state.problem_logs)));
  bottom.push_back(
      Line().Add("status: 0 trading, 1 suspended   trade: board lot/odd lot, 1 open, 0 shut"));
  // No log below 20 rows of height, three lines from 20, ten from 40, and never more than there
  // are.
  const size_t log_lines = std::min(state.logs.size(), height >= 40   ? size_t{10}
                                                       : height >= 20 ? 3
                                                                      : 0);
  if (log_lines > 0) {
    bottom.push_back(Line().Add("log:"));
    for (size_t i = state.logs.size() - log_lines; i < state.logs.size(); ++i) {
      bottom.push_back(Line().Add("  " + state.logs[i]));
    }
  }

  // The most recently moved first; those that never moved after them, by code.
  std::vector<const ViewRow*> rows;
  for (const ViewRow& r : state.rows) rows.push_back(&r);
  std::stable_sort(rows.begin(), rows.end(), [](const ViewRow* a, const ViewRow* b) {
    return a->moved != b->moved ? a->moved > b->moved : a->code < b->code;
  });
  const size_t fixed = top.size() + bottom.size();
  // The table gets what the fixed parts leave. The test keeps the unsigned subtraction from
  // wrapping round when they already fill the terminal.
  size_t room = height > fixed ? height - fixed : 0;
  std::vector<Line> middle;
  // When the rows do not all fit, one line of the room goes to the note on the rest: 30 rows in a
  // room of 12 show 11 and "… 19 more". With no room, neither is shown.
  const size_t shown = rows.size() <= room ? rows.size() : room > 0 ? room - 1 : 0;
  for (size_t i = 0; i < shown; ++i) middle.push_back(table.Row(*rows[i]));
  if (shown < rows.size() && room > 0) {
    middle.push_back(Line().Add("… " + std::to_string(rows.size() - shown) + " more"));
  }

  std::vector<const Line*> lines;
  for (const Line& l : top) lines.push_back(&l);
  for (const Line& l : middle) lines.push_back(&l);
  for (const Line& l : bottom) lines.push_back(&l);
  if (lines.size() > height) lines.resize(height);  // a tiny terminal: the top part only

  // Moves the cursor home and writes over the former frame, with no blank screen in between. Each
  // line then clears its own remainder, and the last sequence clears what a taller frame left
  // below.
  std::string out = "\x1b[H";
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i]->Draw(width, colour);
    out += "\x1b[K";
    if (i + 1 < lines.size()) out += "\n";  // no newline after the last: nothing scrolls
  }
  out += "\x1b[J";
  return out;
}

// The figures on one line, with no colour or cursor sequences. Take adds one to a counter per
// push, so their sum is the number of pushes.
std::string RenderStatusLine(const ViewState& state, int width) {
  int pushes = 0;
  for (const auto& [key, n] : state.counts) pushes += n;
  return Line()
      .Add(Seconds(state.seconds) + "   " + Market(state) + "   " + Quota(state) +
           "   pushes: " + std::to_string(pushes) + "   replies: " + std::to_string(state.replies) +
           "   problem log lines: " + std::to_string(state.problem_logs))
      .Draw(static_cast<size_t>(std::max(width, 20) - 1), false);
}
