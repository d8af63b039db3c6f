// The operator's log of `run` and `demo` (--log FILE): one line per event, stamped with the
// local time to the millisecond, a new file each day, the oldest removed beyond a count.
#ifndef VANTOR_PLATFORM_HOST_OPERATE_OPERATOR_LOG_H_
#define VANTOR_PLATFORM_HOST_OPERATE_OPERATOR_LOG_H_

#include <memory>
#include <string>

#include "platform/host/core/host.h"

namespace spdlog {
class logger;
}

class OperatorLog {
 public:
  OperatorLog();
  ~OperatorLog();
  OperatorLog(const OperatorLog&) = delete;
  OperatorLog& operator=(const OperatorLog&) = delete;

  // Opens the day's file: "run.log" becomes "run_2026-12-24.log", a new one after each
  // midnight of the OS layer's local time (OsGetLocalTime, which stamps the lines too); keep
  // files are kept (today's included), older ones of the same name removed, 0 keeps all. A
  // file of the day already there is appended to. False with *error when the file cannot be
  // opened.
  bool Open(const std::string& path, int keep, std::string* error);
  bool is_open() const { return logger_ != nullptr; }
  // Opens the day's file by its name again (SIGHUP, for an outside rotator): the next line
  // goes to a file of that name, made anew when the old one was moved away. Without a log
  // open it does nothing. False with *error when the file cannot be made.
  bool Reopen(std::string* error);

  // Writes the event's line, for the events an operator reads: the plug-in's log lines (its
  // level as a name and a number, its text in UTF-8), the market's phase as the plug-in
  // sends it, the host's results and its summary. Other pushes and the replies are counted
  // in the summary, not written one by one.
  void Write(const Json& event);
  // A line of the host's own.
  void Info(const std::string& text);
  void Warn(const std::string& text);
  void Error(const std::string& text);

  // The file name of the day given as YYYY-MM-DD, as Open names it.
  static std::string DailyName(const std::string& path, const std::string& day);
  // Makes the folder of the file at path, and those above it, as Open makes the log's own
  // (spdlog's routine), so that the host's other files given by name (--status) treat a
  // missing folder as --log does. False with *error when it cannot be made or is no folder.
  static bool MakeFolderOf(const std::string& path, std::string* error);

 private:
  class DailySink;
  std::shared_ptr<DailySink> sink_;  // the logger's own, to reopen
  std::shared_ptr<spdlog::logger> logger_;
};

#endif  // VANTOR_PLATFORM_HOST_OPERATE_OPERATOR_LOG_H_
