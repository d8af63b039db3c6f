// `latency`: the time from an atomic rewrite of the quotes to the host's first push of a
// moved price, over the demo's folder without the simulator's own thread.
#ifndef VANTOR_PLATFORM_HOST_SESSION_LATENCY_H_
#define VANTOR_PLATFORM_HOST_SESSION_LATENCY_H_

#include <string>

struct LatencyOptions {
  int rewrites = 1000;          // how many rewrites are timed
  std::string folder;           // for the files (default: a new temporary folder)
  bool keep = false;            // keep the temporary folder at exit (--folder's stays)
  bool scan_on_change = false;  // [HGTHQ] scan_on_change=1 in the INI
  std::string publish_urls;     // published through these NATS servers, timed at a subscriber
  int securities = 0;           // synthetic securities instead of the sample's (0: the sample)
  double moved_percent = 10;    // of the securities, moved by each rewrite
  bool to_last = false;         // timed to the last moved price's push, not the first's
};

// Rewrites mktdt04 the given number of times (each moves some prices, atomically) and
// measures, for each, the time from the new version in place (its rename) to the host's
// first push of a moved price (RealCall's 112202 or the scan's 620025), or to the push of
// the last one with to_last; with publish_urls, to that push's message arriving at a
// subscriber of the command's own. Prints the median, 90th and 99th percentiles and the
// maximum as one JSON line, with the same from the write's start ("from_write") and of the
// write itself ("write"). Returns 0, 1 when the host cannot start, 2 when publishing cannot,
// or 3 when a moved price was never pushed.
int RunLatency(const std::string& plugin_path, const LatencyOptions& options);

#endif  // VANTOR_PLATFORM_HOST_SESSION_LATENCY_H_
