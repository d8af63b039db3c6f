// The host's operator figures (docs/host.md, "Status, metrics and health"): what it gathers
// from the plug-in's pushes, replies and alarm log lines and from its own view of the files,
// and the forms it hands them out in: the status document, the Prometheus text, /health.
#ifndef VANTOR_PLATFORM_HOST_OPERATE_STATUS_H_
#define VANTOR_PLATFORM_HOST_OPERATE_STATUS_H_

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/core/host.h"

// One of the plug-in's two alarm lines, after the host's "vantor.dll..." prefix.
struct AlarmLine {
  bool raised = false;  // the raised line; false: the cleared one
  std::string path;
  std::string since;  // raised: HH:MM:SS, the local time since which no new version came
  long seconds = 0;   // raised: seconds since then; cleared: how long the break lasted
  std::string why;    // raised: "no new version", "refused: ...", "not ready: ..."
};
// False when text is neither line.
bool ParseAlarmLine(const std::string& text, AlarmLine* out);

struct AlarmState {
  bool raised = false;
  std::string since;  // of the episode raised last, kept once cleared
  std::string why;
};

// One of the five files as the host sees it. Times are local, "2026-12-24 11:40:01.123", or
// "none".
struct FileStatus {
  std::string key;  // the configuration key, "mktdt04"
  std::string path;
  bool realtime = false;
  std::string last_version = "none";  // when the host's analyzer last took in a new version
  std::string md_time;                // real-time files: the header's MDTime, MktStatus
  std::string market_status;
  double age_s = -1;  // seconds since the file was last written; negative: unknown
  long versions = 0;  // new versions the host's analyzer took in
  long refused = 0;   // contents it refused
  std::string last_refusal;
  AlarmState alarm;
};

// Publishing through NATS (--publish), as the publisher tells it.
struct PublishStatus {
  bool enabled = false;  // false: no --publish, nothing of it shown
  std::string url;       // the servers asked for
  bool connected = false;
  long long reconnects = 0;
  long long published = 0;
  long long dropped = 0;
  std::string last_publish = "none";
  double last_age_s = -1;  // seconds since the last message went; negative: none yet
};

struct StatusState {
  std::string time;               // when the figures were taken
  std::string state = "running";  // "stopped" in the document written last, at the stop
  long pid = 0;                   // the host's process
  std::vector<FileStatus> files;
  std::map<std::pair<int, int>, long> pushes;  // by (function, kind)
  long replies = 0;
  long error_replies = 0;  // 391 and 392 replies whose table carries error_no
  std::string last_sweep = "none";
  std::string last_scan = "none";
  std::string plugin_version;
  std::string host_version;
  double uptime_s = 0;
  std::string metrics;  // the address /metrics is served on, empty: none
  // Alarms raised for a path that is none of the files' (a file's name changed meanwhile).
  std::map<std::string, AlarmState> other_alarms;
  PublishStatus publish;
};

// The status document (docs/host.md lists its fields).
Json StatusDocument(const StatusState& state);
// The same figures in the Prometheus text exposition format.
std::string PrometheusText(const StatusState& state);
// /health's answer: true and "ok" while no alarm is raised, else false and one line per
// alarm raised: the file, since when and why.
bool HealthText(const StatusState& state, std::string* text);

// Writes the document to path at once (aside, then renamed over it): a reader sees the old
// document or the new one, never part of one.
bool WriteStatusFile(const std::string& path, const Json& document, std::string* error);

// The local time now, to the millisecond, as the status document, the JSON events and the log
// give times.
std::string LocalTimestamp();
// A local time as the host's documents and logs write it: "2027-01-02 09:30:00.123".
std::string LocalStampOf(const OsDateTime& t);

// Gathers the figures from the host's events and loops (on any thread).
class StatusTracker {
 public:
  StatusTracker();

  // The five files, in order: keys and today's paths (a new day changes them).
  void SetFiles(const std::vector<std::pair<std::string, std::string>>& files);
  void SetVersions(std::string plugin, std::string host);
  void SetMetricsAddress(std::string address);
  // Where the snapshots take publishing's figures from (on the caller's thread).
  void SetPublishSource(std::function<PublishStatus()> source);
  // The host stopped: the documents from now on say so, and are not healthy.
  void SetStopped();
  // A host event: pushes, replies, log lines.
  void Take(const Json& event);
  // What RealCall answered: 1 after 0s ends a full sweep.
  void RealCallAnswered(int result);
  // The host's own view of a file, filled by its watcher (alarm, key and path are kept).
  void UpdateFile(const FileStatus& file);

  StatusState Snapshot() const;
  // Whether the alarm is raised for the file at path, and why.
  bool AlarmRaised(const std::string& path, std::string* why) const;

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point start_;
  StatusState state_;
  std::map<std::string, AlarmState> alarms_;  // by path, as the plug-in names the file
  bool rows_in_sweep_ = false;
  std::function<PublishStatus()> publish_source_;
};

#endif  // VANTOR_PLATFORM_HOST_OPERATE_STATUS_H_
