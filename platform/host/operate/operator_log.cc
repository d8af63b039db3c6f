#include "platform/host/operate/operator_log.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <vector>

#include <spdlog/details/file_helper.h>
#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "external/osal.h"
#include "platform/host/core/json_text.h"
#include "platform/host/operate/status.h"
#include "platform/osal/calendar.h"
#include "support/market_phase.h"
#include "vantor_version.h"

namespace {

namespace fs = std::filesystem;

// The plug-in's levels (support/log.h) as an operator reads them, and the line's own level.
struct PluginLevel {
  int level;
  const char* name;
  spdlog::level::level_enum line;
};
constexpr PluginLevel kPluginLevels[] = {
    {2, "report", spdlog::level::info},   // success and reports
    {4, "warning", spdlog::level::warn},  // configuration or data problems
    {8, "error", spdlog::level::err},     // preparation and conversion errors
    {16, "failure", spdlog::level::err},  // creation failures
    {31, "scan", spdlog::level::info},    // the scan thread's events
};

const PluginLevel& PluginLevelOf(int level) {
  static const PluginLevel kOther = {0, "message", spdlog::level::info};
  for (const PluginLevel& l : kPluginLevels) {
    if (l.level == level) return l;
  }
  return kOther;
}

// The priority journald reads from a line's head (sd-daemon(3)'s SD_ERR, SD_WARNING, ...).
const char* SyslogPrefix(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err:
      return "<3>";
    case spdlog::level::warn:
      return "<4>";
    case spdlog::level::info:
      return "<6>";
    default:
      return "<7>";
  }
}

// A line's stamp: the local time to the millisecond and the zone's offset from UTC at that
// moment (the system's zone, also when a replay's or a test's clock gives the time).
std::string LogStamp(const OsDateTime& t) {
  struct tm fields = {};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  fields.tm_isdst = -1;
  const time_t seconds = mktime(&fields);
  return LocalStampOf(t) + " " + UtcOffsetText(UtcOffsetMinutesAt(seconds)) + " ";
}

std::string DayOf(const OsDateTime& t) {
  char day[16];
  snprintf(day, sizeof(day), "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
  return day;
}

bool IsDay(const std::string& text) {
  static const std::regex kDay("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  return std::regex_match(text, kDay);
}

// The log's name split where the date goes in: stem and extension.
void SplitLogName(const std::string& path, std::string* stem, std::string* extension) {
  *extension = fs::path(path).extension().string();
  *stem = path.substr(0, path.size() - extension->size());
}

// Removes the oldest dated files of path beyond keep: at the start too, as a host restarted
// every day would otherwise never get rid of any.
void RemoveOldDays(const std::string& path, size_t keep) {
  std::string stem, extension;
  SplitLogName(path, &stem, &extension);
  const fs::path base(stem);
  fs::path folder = base.parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = base.filename().string() + ".";
  std::vector<fs::path> days;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() != prefix.size() + 10 + extension.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0 ||
        !IsDay(name.substr(prefix.size(), 10))) {
      continue;
    }
    days.push_back(e.path());
  }
  if (days.size() <= keep) return;
  // The dates sort as the names do.
  std::sort(days.begin(), days.end());
  for (size_t i = 0; i + keep < days.size(); ++i) fs::remove(days[i], ec);
}

// 1234567 as "1,234,567", for the summary's figures.
std::string Grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return (n < 0 ? "-" : "") + digits;
}

std::string Plural(long long n, const char* one, const char* many) {
  return Grouped(n) + " " + (n == 1 ? one : many);
}

// The summary of a session as a sentence with its figures.
std::string SummarySentence(const Json& s) {
  long long pushes = 0;
  std::string by_function;
  if (s.contains("counts") && s["counts"].is_object()) {
    for (const auto& [key, n] : s["counts"].items()) {
      pushes += n.get<long long>();
      by_function += (by_function.empty() ? "" : ", ") + key + " " + Grouped(n.get<long long>());
    }
  }
  std::string text = "summary: " + Plural(pushes, "push", "pushes");
  if (!by_function.empty()) text += " (" + by_function + ")";
  text += ", " + Plural(s.value("replies", 0LL), "reply", "replies") + ", " +
          Plural(s.value("problem_logs", 0LL), "problem line", "problem lines");
  if (s.contains("rewrites")) {
    text += ", " + Plural(s.value("rewrites", 0LL), "rewrite", "rewrites") + ", " +
            Plural(s.value("lost", 0LL), "price lost", "prices lost");
  }
  char seconds[32];
  snprintf(seconds, sizeof(seconds), "%.1f", s.value("seconds", 0.0));
  text += std::string(", ran ") + seconds + " s";
  if (s.contains("folder")) text += ", files in " + s.value("folder", "");
  if (s.contains("recording") && s["recording"].is_object()) {
    const Json& r = s["recording"];
    text += ", recorded into " + r.value("folder", "") + " (" +
            Plural(r.value("versions", 0LL), "version", "versions") + ")";
  }
  return text;
}

// The sentence of a call's result, by the command that made it (the script's names).
std::string CallSentence(const Json& event) {
  const std::string cmd = event.value("cmd", "");
  const std::string result = event.contains("result") ? JsonText(event["result"]) : "";
  struct Call {
    const char* cmd;
    const char* done;    // the sentence when the call returned 0 (or returns nothing)
    const char* failed;  // the sentence otherwise
    const char* call;    // the plug-in's export
  };
  static const Call kCalls[] = {
      {"init", "the plug-in is initialised", "the plug-in's initialisation failed", "InitHQScan"},
      {"start", "the scan started", "the scan did not start", "StartScan"},
      {"stop", "the scan stopped", "the scan stopped", "StopScan"},
      {"release", "the plug-in is released", "the plug-in is released", "ReleaseHQScan"},
      {"timecall", "the timed call ran", "the timed call failed", "TimeCall"},
      {"realcall", "the real-time call ran", "the real-time call failed", "RealCall"},
      {"special", "the special call ran", "the special call failed", "SpecialDeal"},
      {"props", "the plug-in's properties were read", "the plug-in's properties cannot be read",
       "GetNewProperty"},
  };
  for (const Call& c : kCalls) {
    if (cmd != c.cmd) continue;
    if (result.empty()) return std::string(c.done) + " (" + c.call + ")";
    return std::string(result == "0" ? c.done : c.failed) + " (" + c.call + " returned " + result +
           ")";
  }
  Json rest = event;
  rest.erase("cmd");
  return "the command " + cmd + " answered " + JsonText(rest);
}

}  // namespace

// Where the lines go: a regular file by its own name, moved aside at each new day of the OS
// layer's local time (a test's clock when one is installed: the lines' stamps and the day are
// the same reading); a file of another kind as it is; or standard error.
class OperatorLog::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  Sink(std::string path, size_t keep) : path_(std::move(path)), keep_(keep) {
    if (path_ == "-") return;
    std::error_code ec;
    const fs::file_status status = fs::status(path_, ec);
    rotated_ = !fs::exists(status) || fs::is_regular_file(status);
    OsDateTime now;
    OsGetLocalTime(&now);
    day_ = DayOf(now);
    // A file of an earlier day, left by a host stopped over the night.
    if (rotated_) {
      const std::string held = DayHeld();
      if (!held.empty() && held != day_) MoveAside(held);
    }
    file_.open(path_, false);
    RemoveOld();
  }

  // The file by its name again: made anew when an outside rotator moved it away.
  void Reopen() {
    if (path_ == "-") return;
    std::lock_guard<std::mutex> lock(mutex_);
    file_.close();
    file_.open(path_, false);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    OsDateTime now;
    OsGetLocalTime(&now);
    const bool new_day = rotated_ && DayOf(now) != day_;
    if (new_day) {
      file_.close();
      MoveAside(day_);
      day_ = DayOf(now);
      file_.open(path_, false);
    }
    const std::string stamp = LogStamp(now);
    spdlog::memory_buf_t line;
    line.append(stamp.data(), stamp.data() + stamp.size());
    formatter_->format(msg, line);  // the level and the text, after the stamp
    if (path_ == "-") {
      const std::string prefix = SyslogPrefix(msg.level);
      fwrite(prefix.data(), 1, prefix.size(), stderr);
      fwrite(line.data(), 1, line.size(), stderr);
      fflush(stderr);
      return;
    }
    file_.write(line);
    if (new_day) RemoveOld();
  }
  void flush_() override {
    if (path_ != "-") file_.flush();
  }

 private:
  // The day of the file's first line, empty when it has none.
  std::string DayHeld() const {
    std::ifstream in(path_, std::ios::binary);
    char head[10] = {};
    if (!in.read(head, sizeof(head))) return "";
    const std::string day(head, sizeof(head));
    return IsDay(day) ? day : "";
  }
  // The file's lines of day under the day's name: appended to a file of that name already
  // there (a clock set back), so that no line is lost.
  void MoveAside(const std::string& day) {
    const std::string dated = OperatorLog::DatedName(path_, day);
    std::error_code ec;
    if (!fs::exists(dated, ec)) {
      fs::rename(path_, dated, ec);
      if (!ec) return;
    }
    {
      std::ifstream in(path_, std::ios::binary);
      std::ofstream out(dated, std::ios::binary | std::ios::app);
      if (!in || !(out << in.rdbuf())) return;
    }
    fs::remove(path_, ec);
    // A file that cannot go (on Windows, held open by a reader that shares no delete) is
    // emptied instead: its lines are in the dated file now, and the new day's start afresh.
    if (ec) std::ofstream(path_, std::ios::binary | std::ios::trunc);
  }
  void RemoveOld() const {
    if (rotated_ && keep_ > 0) RemoveOldDays(path_, keep_ - 1);
  }

  const std::string path_;
  const size_t keep_;
  bool rotated_ = false;
  std::string day_;
  spdlog::details::file_helper file_;
};

OperatorLog::OperatorLog() = default;

OperatorLog::~OperatorLog() {
  if (logger_ != nullptr) logger_->flush();
}

std::string OperatorLog::StartLine(const std::vector<std::string>& arguments,
                                   const std::string& config_path) {
  std::error_code ec;
  const std::string full = fs::absolute(config_path, ec).lexically_normal().string();
  std::string text = "vantor-host " VANTOR_VERSION_TEXT " starts:";
  bool named = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const bool config = !config_path.empty() && arguments[i] == config_path;
    named = named || config;
    text += " " + (config ? full : arguments[i]);
  }
  if (!named && !config_path.empty()) text += ", with the configuration " + full;
  return text;
}

std::string OperatorLog::DatedName(const std::string& path, const std::string& day) {
  std::string stem, extension;
  SplitLogName(path, &stem, &extension);
  return stem + "." + day + extension;
}

bool OperatorLog::MakeFolderOf(const std::string& path, std::string* error) {
  const std::string folder = spdlog::details::os::dir_name(path);
  if (folder.empty()) return true;
  if (!spdlog::details::os::create_dir(folder)) {
    *error = "cannot make the folder " + folder + ": " + strerror(errno);
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = folder + " is not a folder";
    return false;
  }
  return true;
}

bool OperatorLog::Open(const std::string& path, int keep, std::string* error) {
  try {
    auto sink = std::make_shared<Sink>(path, static_cast<size_t>(std::max(keep, 0)));
    // After the sink's stamp (local time to the millisecond, UTC offset): the level, the text.
    sink->set_pattern("%-7l %v");
    sink_ = sink;
    logger_ = std::make_shared<spdlog::logger>("vantor-host", std::move(sink));
    logger_->set_level(spdlog::level::trace);
    // Few lines, each written at once: an operator reading the file of a host that stopped
    // finds every line up to the stop.
    logger_->flush_on(spdlog::level::trace);
  } catch (const spdlog::spdlog_ex& e) {
    *error = std::string("cannot open the log: ") + e.what();
    logger_.reset();
    sink_.reset();
    return false;
  }
  return true;
}

bool OperatorLog::Reopen(std::string* error) {
  if (sink_ == nullptr) return true;
  try {
    sink_->Reopen();
  } catch (const spdlog::spdlog_ex& e) {
    *error = std::string("cannot reopen the log: ") + e.what();
    return false;
  }
  return true;
}

std::string OperatorLog::PluginLine(int level, const std::string& text) {
  return std::string("plug-in ") + PluginLevelOf(level).name + " (" + std::to_string(level) +
         "): " + text;
}

void OperatorLog::Write(const Json& event) {
  if (logger_ == nullptr) return;
  const std::string kind = event.value("event", "");
  if (kind == "log") {
    const int level = event.value("level", 0);
    logger_->log(PluginLevelOf(level).line, "{}", PluginLine(level, event.value("text", "")));
  } else if (kind == "push") {
    // The market's phase changes, as the plug-in reports them; other pushes are only counted.
    const Json* row = nullptr;
    if (event.value("function", 0) == 112214 && event.contains("items") &&
        event["items"].contains("8") && event["items"]["8"].is_array() &&
        !event["items"]["8"].empty()) {
      row = &event["items"]["8"][0];
    }
    if (row == nullptr || row->value("action_in", "") != "1") return;
    const std::string status = row->value("hkmarket_status", "");
    logger_->info("the plug-in reports the market's phase: {} (MktStatus {})",
                  PhaseName(PhaseOfStatus(status)), status);
  } else if (kind == "summary") {
    logger_->info("{}", SummarySentence(event));
  } else if (event.contains("cmd") && event["cmd"] != "demand") {
    logger_->info("{}", CallSentence(event));
  } else if (event.contains("error")) {
    std::string text = "a command failed: " + event.value("error", "");
    if (event.contains("line")) text += " (the line: " + event.value("line", "") + ")";
    logger_->error("{}", text);
  }
}

void OperatorLog::Info(const std::string& text) {
  if (logger_ != nullptr) logger_->info("{}", text);
}

void OperatorLog::Warn(const std::string& text) {
  if (logger_ != nullptr) logger_->warn("{}", text);
}

void OperatorLog::Error(const std::string& text) {
  if (logger_ != nullptr) logger_->error("{}", text);
}
