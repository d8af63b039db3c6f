#include "platform/host/operate/operator_log.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <regex>
#include <vector>

#include <spdlog/details/file_helper.h>
#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "external/osal.h"
#include "support/market_phase.h"

namespace {

namespace fs = std::filesystem;

// The plug-in's levels (support/log.h) as an operator reads them.
spdlog::level::level_enum LevelOf(int level) {
  switch (level) {
    case 4:
      return spdlog::level::warn;
    case 8:
    case 16:
      return spdlog::level::err;
    default:
      return spdlog::level::info;
  }
}

// The day's file name split where the date goes in: stem and extension.
void Split(const std::string& path, std::string* stem, std::string* extension) {
  const fs::path p(path);
  *extension = p.extension().string();
  *stem = path.substr(0, path.size() - extension->size());
}

// Removes the oldest daily files of path beyond keep: at the start too, as a host restarted
// every day would otherwise never get rid of any.
void RemoveOld(const std::string& path, size_t keep) {
  std::string stem, extension;
  Split(path, &stem, &extension);
  const fs::path base(stem);
  fs::path folder = base.parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = base.filename().string() + "_";
  static const std::regex kDay("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  std::vector<fs::path> days;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() != prefix.size() + 10 + extension.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0 ||
        !std::regex_match(name.substr(prefix.size(), 10), kDay)) {
      continue;
    }
    days.push_back(e.path());
  }
  if (days.size() <= keep) return;
  // The dates sort as the names do.
  std::sort(days.begin(), days.end());
  for (size_t i = 0; i + keep < days.size(); ++i) fs::remove(days[i], ec);
}

}  // namespace

// The day's file, by the OS layer's local time (a test's clock when one is installed): the
// lines' stamps and the day of their file are the same reading, and the first line after
// midnight opens the new day's file and removes the oldest beyond keep (0 keeps all).
class OperatorLog::DailySink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  DailySink(std::string path, size_t keep) : path_(std::move(path)), keep_(keep) {
    OsDateTime now;
    OsGetLocalTime(&now);
    OpenDay(now);
  }

  // The day's file by its name again: made anew when an outside rotator moved it away.
  void Reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.close();
    file_.open(OperatorLog::DailyName(path_, day_), false);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    OsDateTime now;
    OsGetLocalTime(&now);
    const bool new_day = DayOf(now) != day_;
    if (new_day) OpenDay(now);
    char stamp[32];
    const int n = snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d.%03d ",
                           now.year % 10000, now.month % 100, now.day % 100, now.hour % 100,
                           now.minute % 100, now.second % 100, now.millisecond % 1000);
    spdlog::memory_buf_t line;
    line.append(stamp, stamp + std::max(0, std::min(n, static_cast<int>(sizeof(stamp)) - 1)));
    formatter_->format(msg, line);  // the level and the text, after the stamp
    file_.write(line);
    if (new_day && keep_ > 0) RemoveOld(path_, keep_);
  }
  void flush_() override { file_.flush(); }

 private:
  static std::string DayOf(const OsDateTime& t) {
    char day[16];
    snprintf(day, sizeof(day), "%04d-%02d-%02d", t.year % 10000, t.month % 100, t.day % 100);
    return day;
  }
  void OpenDay(const OsDateTime& now) {
    day_ = DayOf(now);
    file_.open(OperatorLog::DailyName(path_, day_), false);
  }

  const std::string path_;
  const size_t keep_;
  std::string day_;
  spdlog::details::file_helper file_;
};

OperatorLog::OperatorLog() = default;

OperatorLog::~OperatorLog() {
  if (logger_ != nullptr) logger_->flush();
}

std::string OperatorLog::DailyName(const std::string& path, const std::string& day) {
  std::string stem, extension;
  Split(path, &stem, &extension);
  return stem + "_" + day + extension;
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
    auto sink = std::make_shared<DailySink>(path, static_cast<size_t>(std::max(keep, 0)));
    // After the sink's stamp (local time to the millisecond): the level, the text.
    sink->set_pattern("%-7l %v");
    sink_ = sink;
    logger_ = std::make_shared<spdlog::logger>("vantor-host", std::move(sink));
    logger_->set_level(spdlog::level::trace);
    // Few lines, each written at once: an operator reading the file of a host that stopped
    // finds every line up to the stop.
    logger_->flush_on(spdlog::level::trace);
    if (keep > 0) RemoveOld(path, static_cast<size_t>(keep));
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

void OperatorLog::Write(const Json& event) {
  if (logger_ == nullptr) return;
  const std::string kind = event.value("event", "");
  const auto text = [](const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  if (kind == "log") {
    const int level = event.value("level", 0);
    logger_->log(LevelOf(level), "plug-in {}: {}", level, event.value("text", ""));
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
    logger_->info("market: {} (MktStatus {})", PhaseName(PhaseOfStatus(status)), status);
  } else if (kind == "summary") {
    logger_->info("summary: {}", text(event));
  } else if (event.contains("cmd") && event["cmd"] != "demand") {
    logger_->info("{}: {}", event["cmd"].get<std::string>(), text(event));
  } else if (event.contains("error")) {
    logger_->error("{}", text(event));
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
