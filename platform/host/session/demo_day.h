// The demo's folder: today's sample files written by a simulator, and the INI over them.
// `demo` runs the loops over it, `latency` times its rewrites.
#ifndef VANTOR_PLATFORM_HOST_SESSION_DEMO_DAY_H_
#define VANTOR_PLATFORM_HOST_SESSION_DEMO_DAY_H_

#include <stddef.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/analyzer/layout.h"
#include "platform/sim/simulator.h"

struct DemoDayOptions {
  std::string folder;     // where the day's files go (default: a new temporary folder)
  bool keep = false;      // keep the temporary folder at exit (--folder's stays)
  int interval_ms = 400;  // between the simulator's rewrites
  bool in_place = false;  // the simulator rewrites in place, not atomically
  size_t in_place_chunk = 4096;
  vantor::sim::Faults faults;   // the simulator's pause, corrupt version, held status
  int stale_seconds = 0;        // [HGTHQ] stale_seconds in its INI (0: the key absent)
  std::string trading_hours;    // [HGTHQ] trading_hours in its INI (empty: absent)
  bool scan_on_change = false;  // [HGTHQ] scan_on_change=1 in its INI
  int securities = 0;           // synthetic securities instead of the sample's (0: the sample)
  int permille = 100;           // securities whose price a rewrite moves, per thousand
  // Sees every complete version the simulator writes (file name, bytes).
  std::function<void(const std::string&, const std::string&)> on_version;
  // Sees the file name of every complete version just before its rename.
  std::function<void(const std::string&)> on_replacing;
};

struct DemoDay {
  std::string folder;
  std::string ini;
  vantor::analyzer::Template tmpl;
  std::unique_ptr<vantor::sim::Simulator> sim;  // not started
  bool remove_at_exit = false;                  // a temporary folder, not asked to be kept

  ~DemoDay();
  // The folder made, the template loaded, the day's first files and the INI written.
  bool Make(const DemoDayOptions& options, std::string* error);
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_DEMO_DAY_H_
