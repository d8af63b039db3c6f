/*
 * Keeps the running state of a host session behind one mutex and renders copies of it as a JSON
 * document, Prometheus text and a short health text. Events enter through Take, which counts
 * pushes and replies and reads the plug-in's Chinese alarm lines into a map keyed by path; file
 * figures, versions and sweep results enter through the tracker's other setters. Snapshot joins
 * these with the publisher's figures, the time and the uptime. The renderers are free functions
 * that work on that copy without the lock, and they rely on Snapshot having put nothing but raised
 * alarms in other_alarms.
 */
#include "platform/host/operate/status.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <utility>

#include "external/osal.h"
#include "platform/host/os/files.h"
#include "platform/host/os/signals.h"

namespace {

// These pieces must match the plug-in's text byte for byte, or its alarms go unseen. The raised
// middle begins with the unit of seconds, so the digits of the count end exactly where it is
// found.
constexpr char kRaisedHead[] = "[CDealMktdt::CheckStale]文件[";
constexpr char kRaisedMiddle[] = "秒没有新的完整版本,原因: ";
constexpr char kClearedMiddle[] = "]恢复更新,中断";

// Refusing empty text, signs and spaces here means the later strtol calls get a plain run of
// digits; a count too large for a long comes back as LONG_MAX.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// HH:MM:SS with digits where they belong.
bool IsClock(const std::string& text) {
  // The length is checked first, so the fixed indexes below stay inside the text. Values are not
  // range-checked: 99:99:99 passes.
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// A label value of the exposition format: backslash, quote and line feed escaped.
std::string Label(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The backslash goes in ahead of the character, which is then appended below, so a"b becomes
    // a\"b. A line feed is replaced outright and skips that append, since a raw one would end the
    // sample's line.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Fixed notation with three decimals keeps the milliseconds of a stamp and avoids an exponent for
// epoch seconds: 1.5 gives 1.500.
std::string Number(double value) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.3f", value);
  return buf;
}

// A local "YYYY-MM-DD HH:MM:SS.mmm" as seconds since the epoch (what Prometheus takes for a
// time); false for "none".
bool EpochSeconds(const std::string& stamp, double* out) {
  struct tm t = {};
  int ms = 0;
  // All seven fields must convert, so a text such as "none" stops at the first one and returns
  // false with *out untouched.
  if (sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d.%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
             &t.tm_min, &t.tm_sec, &ms) != 7) {
    return false;
  }
  // struct tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0. A tm_isdst
  // of -1 has mktime work out from the time zone whether summer time applies on that date.
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  const time_t at = mktime(&t);
  if (at == static_cast<time_t>(-1)) return false;
  *out = static_cast<double>(at) + ms / 1000.0;
  return true;
}

// Collects the text in call order. A family's HELP and TYPE lines must come before its samples, so
// callers write Family first and then that family's samples together.
class Exposition {
 public:
  void Family(const char* name, const char* type, const char* help) {
    text_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // Labels arrive ready-made, their values already passed through Label; an empty string leaves
  // out the braces, giving "name value".
  void Sample(const std::string& name, const std::string& labels, const std::string& value) {
    text_ += name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
  }
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// Publishing's families, with --publish only.
void PublishFamilies(const PublishStatus& p, Exposition* out) {
  out->Family("vantor_publish_connected", "gauge", "1 while connected to a NATS server.");
  out->Sample("vantor_publish_connected", "", p.connected ? "1" : "0");
  out->Family("vantor_publish_reconnects_total", "counter",
              "Connections to NATS made again after a loss.");
  out->Sample("vantor_publish_reconnects_total", "", std::to_string(p.reconnects));
  out->Family("vantor_publish_messages_total", "counter",
              "Messages published (with a stream: acknowledged by it).");
  out->Sample("vantor_publish_messages_total", "", std::to_string(p.published));
  out->Family("vantor_publish_dropped_total", "counter",
              "Messages numbered but never published: the queue or the client's buffer full.");
  out->Sample("vantor_publish_dropped_total", "", std::to_string(p.dropped));
  out->Family("vantor_publish_last_seconds", "gauge", "Seconds since the last message went.");
  // A negative age means there is none to report: the family's header still appears, without a
  // sample, rather than with a misleading number.
  if (p.last_age_s >= 0) out->Sample("vantor_publish_last_seconds", "", Number(p.last_age_s));
}

}  // namespace

// Tries the raised form, then the cleared one. *out is assigned just before each successful
// return, so a line that does not match leaves the caller's value as it was.
bool ParseAlarmLine(const std::string& text, AlarmLine* out) {
  const size_t head = text.find(kRaisedHead);
  if (head == std::string::npos) return false;
  const size_t path_at = head + sizeof(kRaisedHead) - 1;
  AlarmLine line;
  // The raised line: PATH]自HH:MM:SS起N秒没有新的完整版本,原因: WHY. Read from its fixed
  // middle backwards, so a path holding brackets still reads whole.
  const size_t middle = text.find(kRaisedMiddle, path_at);
  // For "/d/a.txt]自09:30:00起60" before the middle, in UTF-8: the start mark is at byte 20, the
  // clock fills bytes 12 to 19, the four-byte "]自" bytes 8 to 11, and the path is the first 8
  // bytes. The seconds are what follows the mark, 60.
  if (middle != std::string::npos) {
    const std::string before = text.substr(path_at, middle - path_at);
    const std::string start_mark = "起";
    const size_t since_end = before.rfind(start_mark);
    const std::string from_mark = "]自";
    // Without at least 12 bytes ahead of the mark, the unsigned subtractions below would wrap
    // round.
    if (since_end == std::string::npos || since_end < 8 + from_mark.size()) return false;
    const std::string seconds = before.substr(since_end + start_mark.size());
    const std::string since = before.substr(since_end - 8, 8);
    if (!AllDigits(seconds) || !IsClock(since) ||
        before.compare(since_end - 8 - from_mark.size(), from_mark.size(), from_mark) != 0) {
      return false;
    }
    line.raised = true;
    line.path = before.substr(0, since_end - 8 - from_mark.size());
    line.since = since;
    line.seconds = strtol(seconds.c_str(), nullptr, 10);
    line.why = text.substr(middle + sizeof(kRaisedMiddle) - 1);
    *out = std::move(line);
    return true;
  }
  // The cleared line: PATH]恢复更新,中断N秒.
  const size_t cleared = text.rfind(kClearedMiddle);
  const std::string unit = "秒";
  if (cleared == std::string::npos || cleared < path_at || text.size() < unit.size() ||
      text.compare(text.size() - unit.size(), unit.size(), unit) != 0) {
    return false;
  }
  const size_t n_at = cleared + sizeof(kClearedMiddle) - 1;
  // Keeps the length computed on the next line from wrapping below zero.
  if (text.size() < n_at + unit.size()) return false;
  const std::string seconds = text.substr(n_at, text.size() - unit.size() - n_at);
  if (!AllDigits(seconds)) return false;
  line.path = text.substr(path_at, cleared - path_at);
  line.seconds = strtol(seconds.c_str(), nullptr, 10);
  *out = std::move(line);
  return true;
}

// "YYYY-MM-DD HH:MM:SS.mmm", each field the last digits of its value: a stamp a push, written
// digit by digit.
std::string LocalStampOf(const OsDateTime& t) {
  // The widths add up to 17 and the six separators make 23, the length of the string. Each field
  // is filled from its last digit leftwards: a month of 3 writes '3', then '0'. A value wider than
  // its field loses its leading digits.
  const int fields[] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
  static constexpr int kWidth[] = {4, 2, 2, 2, 2, 2, 3};
  static constexpr char kAfter[] = "-- ::.";
  std::string out(23, '0');
  size_t at = 0;
  for (int k = 0; k < 7; ++k) {
    // The digit loop needs values of zero or more, as a negative remainder added to '0' would give
    // a character that is no digit.
    if (fields[k] < 0) {  // never from the clock; printed as it always was
      char buf[32];
      snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year % 10000,
               t.month % 100, t.day % 100, t.hour % 100, t.minute % 100, t.second % 100,
               t.millisecond % 1000);
      return buf;
    }
    int value = fields[k];
    for (int i = kWidth[k] - 1; i >= 0; --i, value /= 10)
      out[at + i] = static_cast<char>('0' + value % 10);
    at += kWidth[k];
    if (k < 6) out[at++] = kAfter[k];
  }
  return out;
}

std::string LocalTimestamp() {
  OsDateTime now;
  OsGetLocalTime(&now);
  return LocalStampOf(now);
}

// Absent values are written as null, so the keys of a file's entry stay the same whatever is known
// of it. The market's time and status are given just for files marked realtime.
Json StatusDocument(const StatusState& s) {
  Json files = Json::object();
  for (const FileStatus& f : s.files) {
    Json file = {{"path", f.path},
                 {"last_version", f.last_version},
                 {"md_time", f.realtime ? Json(f.md_time) : Json(nullptr)},
                 {"market_status", f.realtime ? Json(f.market_status) : Json(nullptr)},
                 {"age_s", f.age_s >= 0 ? Json(f.age_s) : Json(nullptr)},
                 {"versions", f.versions},
                 {"refused", f.refused},
                 {"last_refusal", f.last_refusal.empty() ? Json(nullptr) : Json(f.last_refusal)},
                 {"alarm",
                  {{"raised", f.alarm.raised},
                   {"since", f.alarm.since.empty() ? Json(nullptr) : Json(f.alarm.since)},
                   {"why", f.alarm.why.empty() ? Json(nullptr) : Json(f.alarm.why)}}}};
    files[f.key] = std::move(file);
  }
  Json pushes = Json::array();
  for (const auto& [at, count] : s.pushes) {
    pushes.push_back({{"function", at.first}, {"kind", at.second}, {"count", count}});
  }
  Json others = Json::object();
  for (const auto& [path, alarm] : s.other_alarms) {
    others[path] = {{"raised", alarm.raised}, {"since", alarm.since}, {"why", alarm.why}};
  }
  // Any entry in other_alarms counts as raised without a look at its flag, since Snapshot leaves
  // cleared ones out. A stopped host is unhealthy even with no alarm.
  bool raised = !s.other_alarms.empty();
  for (const FileStatus& f : s.files) raised = raised || f.alarm.raised;
  Json document = {{"time", s.time},
                   {"host_version", s.host_version},
                   {"plugin_version", s.plugin_version},
                   {"uptime_s", s.uptime_s},
                   {"state", s.state},
                   {"pid", s.pid},
                   {"healthy", !raised && s.state != "stopped"},
                   {"metrics", s.metrics.empty() ? Json(nullptr) : Json(s.metrics)},
                   {"files", std::move(files)},
                   {"other_alarms", std::move(others)},
                   {"pushes", std::move(pushes)},
                   {"replies", s.replies},
                   {"error_replies", s.error_replies},
                   {"last_sweep", s.last_sweep},
                   {"last_scan", s.last_scan}};
  // The publish member is left out entirely when publishing is off, rather than written as null.
  if (s.publish.enabled) {
    const PublishStatus& p = s.publish;
    document["publish"] = {{"url", p.url},
                           {"connected", p.connected},
                           {"reconnects", p.reconnects},
                           {"published", p.published},
                           {"dropped", p.dropped},
                           {"last_publish", p.last_publish}};
  }
  return document;
}

// Families are written whether or not a sample follows; a sample with no usable value is skipped,
// so a missing time does not show up as 0.
std::string PrometheusText(const StatusState& s) {
  Exposition out;
  out.Family("vantor_build_info", "gauge", "The plug-in's and the host's versions.");
  out.Sample("vantor_build_info",
             "plugin_version=\"" + Label(s.plugin_version) + "\",host_version=\"" +
                 Label(s.host_version) + "\"",
             "1");
  out.Family("vantor_uptime_seconds", "gauge", "Seconds since the host started.");
  out.Sample("vantor_uptime_seconds", "", Number(s.uptime_s));
  const auto file_label = [](const FileStatus& f) {
    return "file=\"" + Label(f.key) + "\",path=\"" + Label(f.path) + "\"";
  };
  out.Family("vantor_stale_alarm", "gauge",
             "1 while the plug-in's alarm is raised for the file: no new complete version.");
  for (const FileStatus& f : s.files) {
    out.Sample("vantor_stale_alarm", file_label(f), f.alarm.raised ? "1" : "0");
  }
  // Alarms for paths outside the file list keep the same label names with an empty file, so one
  // query on the metric covers both kinds.
  for (const auto& [path, alarm] : s.other_alarms) {
    out.Sample("vantor_stale_alarm", "file=\"\",path=\"" + Label(path) + "\"", "1");
  }
  out.Family("vantor_file_versions_total", "counter",
             "New versions of the file the host's analyzer took in.");
  for (const FileStatus& f : s.files) {
    out.Sample("vantor_file_versions_total", file_label(f), std::to_string(f.versions));
  }
  out.Family("vantor_file_refused_total", "counter",
             "Contents of the file the host's analyzer refused.");
  for (const FileStatus& f : s.files) {
    out.Sample("vantor_file_refused_total", file_label(f), std::to_string(f.refused));
  }
  out.Family("vantor_file_age_seconds", "gauge", "Seconds since the file was last written.");
  for (const FileStatus& f : s.files) {
    if (f.age_s >= 0) out.Sample("vantor_file_age_seconds", file_label(f), Number(f.age_s));
  }
  out.Family("vantor_file_last_version_timestamp_seconds", "gauge",
             "When the host's analyzer last took in a new version of the file.");
  for (const FileStatus& f : s.files) {
    double at = 0;
    // A stamp that does not parse, such as that of a file with no version yet, yields no sample.
    if (EpochSeconds(f.last_version, &at)) {
      out.Sample("vantor_file_last_version_timestamp_seconds", file_label(f), Number(at));
    }
  }
  out.Family("vantor_pushes_total", "counter", "Pushes by function number and kind.");
  for (const auto& [at, count] : s.pushes) {
    out.Sample(
        "vantor_pushes_total",
        "function=\"" + std::to_string(at.first) + "\",kind=\"" + std::to_string(at.second) + "\"",
        std::to_string(count));
  }
  out.Family("vantor_replies_total", "counter", "Replies to requests.");
  out.Sample("vantor_replies_total", "", std::to_string(s.replies));
  out.Family("vantor_error_replies_total", "counter", "391 and 392 replies carrying error_no.");
  out.Sample("vantor_error_replies_total", "", std::to_string(s.error_replies));
  double at = 0;
  out.Family("vantor_last_sweep_timestamp_seconds", "gauge",
             "When RealCall last finished a full sweep.");
  if (EpochSeconds(s.last_sweep, &at)) {
    out.Sample("vantor_last_sweep_timestamp_seconds", "", Number(at));
  }
  out.Family("vantor_last_scan_timestamp_seconds", "gauge", "When the last scan pass pushed.");
  if (EpochSeconds(s.last_scan, &at)) {
    out.Sample("vantor_last_scan_timestamp_seconds", "", Number(at));
  }
  if (s.publish.enabled) PublishFamilies(s.publish, &out);
  return out.text();
}

// One line per raised alarm, or "ok"; the result is true when there are none. Alarms alone decide
// here: the stopped state, which makes the JSON document unhealthy, is not looked at.
bool HealthText(const StatusState& s, std::string* text) {
  std::string alarms;
  auto add = [&](const std::string& path, const AlarmState& alarm) {
    alarms += "stale: " + path + " has had no new complete version since " + alarm.since + ": " +
              alarm.why + "\n";
  };
  for (const FileStatus& f : s.files) {
    if (f.alarm.raised) add(f.path, f.alarm);
  }
  for (const auto& [path, alarm] : s.other_alarms) add(path, alarm);
  *text = alarms.empty() ? "ok\n" : alarms;
  return alarms.empty();
}

// The replace handler puts U+FFFD in place of bytes that are not valid UTF-8, for instance in a
// path or a plug-in's text; the library's default would throw instead.
bool WriteStatusFile(const std::string& path, const Json& document, std::string* error) {
  return vantor::host_os::ReplaceFile(
      path, document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n", error);
}

// The steady clock measures the uptime, so a change of the system's time does not disturb it.
StatusTracker::StatusTracker() : start_(std::chrono::steady_clock::now()) {
  state_.pid = vantor::host_os::ProcessId();
}

// Replaces the whole list, matching old entries by key: a key carried over keeps its figures under
// its new path, and a key no longer named is dropped. Alarms are held apart, by path, so one
// raised for the old path does not pass to the new one.
void StatusTracker::SetFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<FileStatus> next;
  for (const auto& [key, path] : files) {
    FileStatus file;
    for (const FileStatus& old : state_.files) {
      if (old.key == key) file = old;  // the counts go on across a new day's name
    }
    file.key = key;
    file.path = path;
    file.realtime = key == "mktdt04" || key == "trdses04";
    next.push_back(std::move(file));
  }
  state_.files = std::move(next);
}

void StatusTracker::SetVersions(std::string plugin, std::string host) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.plugin_version = std::move(plugin);
  state_.host_version = std::move(host);
}

void StatusTracker::SetMetricsAddress(std::string address) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.metrics = std::move(address);
}

void StatusTracker::SetStopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  // StatusDocument compares with this exact word to report the host unhealthy.
  state_.state = "stopped";
}

// Sorts one event under the lock. Events of other kinds, and log lines that are no alarm, change
// nothing.
void StatusTracker::Take(const Json& e) {
  const std::string event = e.value("event", "");
  std::lock_guard<std::mutex> lock(mutex_);
  if (event == "push") {
    const int function = e.value("function", 0);
    ++state_.pushes[{function, e.value("kind", 0)}];
    if (function == 620025) state_.last_scan = LocalTimestamp();
  } else if (event == "log") {
    AlarmLine line;
    if (!ParseAlarmLine(e.value("text", ""), &line)) return;
    AlarmState& alarm = alarms_[line.path];
    alarm.raised = line.raised;
    // A cleared line carries neither start nor reason, so those of the last raise stay in the
    // entry. The entry itself stays too, which lets Snapshot mark the file as cleared.
    if (line.raised) {
      alarm.since = line.since;
      alarm.why = line.why;
    }
  } else if (e.value("cmd", "") == "demand" && e.value("result", Json(0)) == "buffer") {
    ++state_.replies;
    const int function = e.value("function", 0);
    const Json& reply = e.contains("reply") ? e["reply"] : Json();
    // An error may be the reply object itself or any row of an array. However many rows carry
    // error_no, the reply counts once.
    bool error = reply.is_object() && reply.contains("error_no");
    if (reply.is_array()) {
      for (const Json& row : reply) error = error || (row.is_object() && row.contains("error_no"));
    }
    if (error && (function == 391 || function == 392)) ++state_.error_replies;
  }
}

// A sweep is stamped at the first 1 after at least one 0: the results 0, 0, 1, 1 stamp once, at
// the third call. Repeated 1s from idle calls leave the time alone, and other results change
// nothing.
void StatusTracker::RealCallAnswered(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (result == 0) {
    rows_in_sweep_ = true;
  } else if (result == 1) {
    if (rows_in_sweep_) state_.last_sweep = LocalTimestamp();
    rows_in_sweep_ = false;
  }
}

void StatusTracker::UpdateFile(const FileStatus& update) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (FileStatus& f : state_.files) {
    if (f.key != update.key) continue;
    // The path belongs to SetFiles, so an update prepared before a change of name cannot bring the
    // old one back. An update with an unknown key is ignored.
    const std::string path = f.path;
    f = update;
    f.path = path;
  }
}

void StatusTracker::SetPublishSource(std::function<PublishStatus()> source) {
  std::lock_guard<std::mutex> lock(mutex_);
  publish_source_ = std::move(source);
}

// The publisher's source is copied under the lock and called outside it: the mutex is not
// recursive, so a source that came back to the tracker would deadlock, and a slow one would hold
// up Take.
StatusState StatusTracker::Snapshot() const {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::function<PublishStatus()> publish = publish_source_;
  lock.unlock();
  StatusState out;
  if (publish) out.publish = publish();
  lock.lock();
  // Copying state_ overwrites the whole of out, so the figures just fetched are set aside and put
  // back afterwards.
  const PublishStatus published = out.publish;
  out = state_;
  out.publish = published;
  out.time = LocalTimestamp();
  out.uptime_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Alarms are joined to files by exact path. A cleared alarm still overwrites its file's entry,
  // while one for an unlisted path is passed on just while raised.
  for (const auto& [path, alarm] : alarms_) {
    bool known = false;
    for (FileStatus& f : out.files) {
      if (f.path != path) continue;
      f.alarm = alarm;
      known = true;
    }
    if (!known && alarm.raised) out.other_alarms[path] = alarm;
  }
  return out;
}

// False for a path with no alarm so far as well as for a cleared one; *why is then left untouched,
// and a caller that does not need the reason may pass null.
bool StatusTracker::AlarmRaised(const std::string& path, std::string* why) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = alarms_.find(path);
  if (at == alarms_.end() || !at->second.raised) return false;
  if (why != nullptr) *why = at->second.why;
  return true;
}
