// The live view of `demo` and `run`: a frame drawn from what the host has seen, sized to the
// terminal, and the terminal it is drawn on (docs/host.md, "The live view").
#ifndef VANTOR_PLATFORM_HOST_OPERATE_LIVE_VIEW_H_
#define VANTOR_PLATFORM_HOST_OPERATE_LIVE_VIEW_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/core/display_width.h"
#include "platform/host/core/host.h"
#include "platform/host/os/terminal.h"

struct ViewRow {
  std::string code;
  std::string name;
  std::string last;        // 112202's last_price
  std::string prev_close;  // 112202's close_price
  std::string scanned;     // the scan's (620025) latest price
  std::string status;      // SecTradingStatus
  std::string trade;       // board lot/odd lot, from 112215
  uint64_t moved = 0;      // when the price last moved, as an ever-growing count; 0: never
};

// A real-time file as its header and the file system tell it.
struct ViewFile {
  std::string name;  // "mktdt04"
  std::string path;
  bool readable = false;
  std::string md_time;  // header MDTime
  std::string status;   // header MktStatus
  double age_s = -1;    // seconds since it was last written; negative: unknown
  bool stale = false;   // the plug-in's alarm is raised for it: no new complete version
};

struct ViewState {
  std::string mode;  // "demo" or "run"
  double seconds = 0;
  int rewrites = -1;          // demo: the simulator's rewrites; negative: not shown
  std::string market_status;  // mktdt04's MktStatus, as the plug-in last sent it
  std::string quota_left;     // the latest quota, from 112214 or the scan's record
  std::string quota_total;
  std::string quota_status;
  std::vector<ViewFile> files;
  std::vector<ViewRow> rows;
  std::map<std::string, int> counts;  // messages by "function/kind"
  int replies = 0;
  int problem_logs = 0;
  std::vector<std::string> logs;  // the latest last
};

// Gathers the view's state from the host's events (on any thread).
class ViewEvents {
 public:
  void Take(const Json& event);
  // The state as it stands, without the mode, the time and the files; a security is among
  // the rows once it has a price from 112202.
  ViewState Snapshot() const;

 private:
  ViewRow& Row(const std::string& code);

  mutable std::mutex mutex_;
  std::map<std::string, ViewRow> securities_;
  ViewState view_;  // all but the rows
  uint64_t moves_ = 0;
};

// One frame: the cursor sent home, then at most height lines, each cut to fit width columns
// and cleared to its end, then the rest of the screen cleared. Securities whose price moved
// most recently come first; those that do not fit are counted ("… N more"). With colour,
// rises are green and falls red.
std::string RenderFrame(const ViewState& state, int width, int height, bool colour);

// One plain line (no escapes) for a console that cannot redraw in place.
std::string RenderStatusLine(const ViewState& state, int width);

// The terminal the view is drawn on is the host's OS layer's.
using vantor::host_os::OpenTerminal;
using vantor::host_os::Terminal;
using vantor::host_os::TerminalSize;
using vantor::host_os::WriteTerminal;

#endif  // VANTOR_PLATFORM_HOST_OPERATE_LIVE_VIEW_H_
