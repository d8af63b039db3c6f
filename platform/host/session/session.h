// What the commands that run the host's loops (run, demo, replay) share: the session's
// options, and the narrow hold a replay has on the session it drives.
#ifndef VANTOR_PLATFORM_HOST_SESSION_SESSION_H_
#define VANTOR_PLATFORM_HOST_SESSION_SESSION_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/core/host.h"
#include "platform/host/record/replay_clock.h"

struct SessionOptions {
  int duration_s = 0;    // 0: until Ctrl-C
  bool json = false;     // every event as a JSON line instead of the view
  bool quiet = false;    // neither: events go to the observer only (and the summary out)
  std::string log_path;  // the operator's log (--log), empty: none
  int log_keep = 7;      // the log's daily files kept
  // The status document, rewritten each second (--status), and where /metrics and /health
  // are served (--metrics); empty: none.
  std::string status_path;
  std::string metrics_address;
  // The folder the day is recorded into (--record, a replay's --out); empty: none. The
  // command line goes into the recording's start.
  std::string record_dir;
  std::vector<std::string> command_line;
  // Publishing through NATS (--publish URLS, --publish-prefix, --publish-stream,
  // --publish-queue); empty URLs: none. An empty prefix is the wire's default.
  std::string publish_urls;
  std::string publish_prefix;
  std::string publish_stream;
  long publish_queue = 65536;  // messages waiting to be published; more are dropped
  // Sees every event as it happens (the summary last).
  std::function<void(const Json&)> observer;
};

// A replay driving a session (session/replay.cc): the session runs as `run` runs, in the
// mode "replay", its recording named by --out, on the replay's clock and until the replay
// is done.
class SessionReplay {
 public:
  virtual ~SessionReplay() = default;

  // Installed in the host's OS layer and, through the replay build's control export, in
  // the plug-in's, from before the recording starts until the plug-in is released.
  virtual ReplayClock* clock() = 0;
  // A stepped replay: a plug-in without the export does not start (exit code 2), and the
  // steps end once the loops are to stop (EndSteps), the recording taking nothing after.
  // Otherwise the plug-in without the export is told, and runs on the system's clock.
  virtual bool stepped() const = 0;
  // Asked every frame once the loops run; they end when it answers true.
  virtual bool Done() = 0;
  // A stepped replay's steps end: the loops then stop on the system's time.
  virtual void EndSteps() = 0;
  // What the recording writes in place of a text in its start, log lines and file names
  // (the scratch folder by the recorded one), in order.
  virtual std::vector<std::pair<std::string, std::string>> Renames() const = 0;
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_SESSION_H_
