// What `vantor-host listen` makes of the published market: each message's line, and the
// sequence numbers' gaps, duplicates, late ones and publisher restarts (docs/host.md,
// "listen"). No connection here: it takes a subject and a payload, so a test drives it.
#ifndef VANTOR_PLATFORM_HOST_PUBLISH_LISTENER_H_
#define VANTOR_PLATFORM_HOST_PUBLISH_LISTENER_H_

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host/core/host.h"

struct ListenFilter {
  std::string prefix = "vantor";
  std::string code;  // empty: every security
  int function = 0;  // 0: every function
  bool json = false;
};

// Sequence numbers from first to last, both included, of one run of the publisher (1 is the
// first run the listener saw).
struct SeqRange {
  int run = 1;
  uint64_t first = 0;
  uint64_t last = 0;
};

struct ListenCounts {
  uint64_t received = 0;    // live messages that carry a seq (pushes and alarms)
  uint64_t shown = 0;       // of those, the ones printed (that passed the filter)
  uint64_t heartbeats = 0;  // live heartbeats
  uint64_t missed = 0;      // seq numbers never received, late ones taken off
  uint64_t duplicates = 0;
  uint64_t out_of_order = 0;  // came after a later one, once reported missed
  uint64_t in_snapshot = 0;   // live ones the snapshot already held, not printed
  uint64_t snapshot = 0;      // messages the snapshot read
  uint64_t unreadable = 0;    // not a JSON object, or a push without a seq
  uint64_t dropped = 0;       // as the publisher's latest heartbeat tells
  int restarts = 0;
};

class Listener {
 public:
  explicit Listener(ListenFilter filter);

  // A live message: the lines to print for it (its own line when it passes the filter, and
  // whatever it tells of the sequence: a gap, a restart, a duplicate, a late one).
  std::vector<std::string> Take(const std::string& subject, const std::string& payload);

  // A message of the stream's last value per subject, in the stream's order: it prints
  // nothing until EndSnapshot.
  void TakeSnapshot(const std::string& subject, const std::string& payload);
  // The snapshot's lines (one a security, then the rest), each marked as the snapshot's.
  // The live messages join where the stream's newest message stands: its seq (a
  // heartbeat's, the last assigned) is the last one the snapshot covers.
  std::vector<std::string> EndSnapshot();
  // Whether a live message follows what the snapshot holds without a hole: its seq at most
  // the snapshot's newest plus 1 (a heartbeat's: at most the newest; a restarted
  // publisher's is low too), or unreadable (nothing to wait for).
  bool Joins(const std::string& subject, const std::string& payload) const;

  // The lines that close the listening: what was received, missed (which), duplicated,
  // late; a JSON object with --json.
  std::vector<std::string> Summary() const;
  const ListenCounts& counts() const { return counts_; }
  // The seq numbers never received, every run's, in order.
  std::vector<SeqRange> MissedRanges() const;

 private:
  struct Security {
    std::string name, last, prev_close, scanned, status, trade;
  };
  struct Parsed;

  bool Parse(const std::string& subject, const std::string& payload, Parsed* out) const;
  bool Passes(const Parsed& m) const;
  void Remember(const Parsed& m);
  std::string Line(const Parsed& m, const std::string& when);
  std::string QuoteLine(const std::string& code, const std::string& when) const;
  std::string QuoteHeader() const;

  // The sequence rules, in the order they are tried; each may add report lines.
  // False when the message is not to be shown: a duplicate, or one the snapshot held.
  bool Sequence(const Parsed& m, std::vector<std::string>* out);
  void NewRun(const Parsed& m, std::vector<std::string>* out);
  void Missed(uint64_t first, uint64_t last, std::vector<std::string>* out);
  bool TakeLate(uint64_t seq);
  std::string Report(const char* event, const std::string& text, Json detail) const;

  ListenFilter filter_;
  ListenCounts counts_;
  std::map<std::string, Security> securities_;
  // The snapshot until it is printed: the securities met, the other subjects' lines, and
  // with --json the marked payloads.
  std::set<std::string> snapshot_codes_;
  std::map<std::string, std::string> others_;
  std::vector<std::string> snapshot_json_;
  bool header_printed_ = false;

  // The sequence state of the publisher's current run.
  bool seen_ = false;
  int run_ = 1;
  uint64_t highest_ = 0;                  // the highest seq seen (or the heartbeat's last assigned)
  std::string latest_published_;          // the latest "published" stamp seen
  std::string first_published_;           // the stamp of this run's seq 1, when seen
  uint64_t snapshot_seq_ = 0;             // live ones at or below it the snapshot held
  std::map<uint64_t, uint64_t> missing_;  // this run's ranges not received: first -> last
  std::vector<SeqRange> past_ranges_;     // the earlier runs' ranges never received
};

#endif  // VANTOR_PLATFORM_HOST_PUBLISH_LISTENER_H_
