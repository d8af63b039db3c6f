// The operator's log of `run` and `demo` (--log FILE): one sentence per event, stamped with the
// local time to the millisecond and its UTC offset, FILE itself moved aside at each new day.
#ifndef VANTOR_PLATFORM_HOST_OPERATE_OPERATOR_LOG_H_
#define VANTOR_PLATFORM_HOST_OPERATE_OPERATOR_LOG_H_

#include <memory>
#include <string>
#include <vector>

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

  // Opens the log. A regular file (or none yet) is written under its own name; the first line
  // of a new local day (OsGetLocalTime, which stamps the lines too) first renames it to
  // DatedName(path, the day it held) and opens path anew. A file left from an earlier day (a
  // host stopped over the night) is renamed so at the start, by the day of its first line.
  // keep days are kept, today's path included (so keep - 1 dated files), older dated files of
  // that name removed; 0 keeps all. Anything else (a FIFO, a character device) is written as it
  // is, never renamed. "-" writes to standard error, each line led by its syslog priority
  // ("<6>"), for journald. False with *error when the file cannot be opened.
  bool Open(const std::string& path, int keep, std::string* error);
  bool is_open() const { return logger_ != nullptr; }
  // Opens the file by its name again (SIGHUP, for an outside rotator): the next line goes to
  // a file of that name, made anew when the old one was moved away. Without a log open, or on
  // standard error, it does nothing. False with *error when the file cannot be made.
  bool Reopen(std::string* error);

  // Writes the event's line, for the events an operator reads: the plug-in's log lines (its
  // level's name and number, its text in UTF-8), the market's phase as the plug-in sends it,
  // the host's results and its summary, each as a sentence. Other pushes and the replies are
  // counted in the summary, not written one by one.
  void Write(const Json& event);
  // A line of the host's own.
  void Info(const std::string& text);
  void Warn(const std::string& text);
  void Error(const std::string& text);

  // A line of the plug-in's as the log writes it, its level named: "plug-in error (8): TEXT".
  static std::string PluginLine(int level, const std::string& text);
  // The session's first line: the program, its version and commit, and its command line
  // (without the program's name) with the configuration file given by its full path; a
  // configuration not on the command line (the demo's own) is named after it.
  static std::string StartLine(const std::vector<std::string>& arguments,
                               const std::string& config_path);
  // The name a day's lines are moved to: the day (YYYY-MM-DD) before the extension,
  // "run.log" -> "run.2027-01-01.log", "run" -> "run.2027-01-01".
  static std::string DatedName(const std::string& path, const std::string& day);
  // Makes the folder of the file at path, and those above it, as Open makes the log's own
  // (spdlog's routine), so that the host's other files given by name (--status) treat a
  // missing folder as --log does. False with *error when it cannot be made or is no folder.
  static bool MakeFolderOf(const std::string& path, std::string* error);

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;  // the logger's own, to reopen
  std::shared_ptr<spdlog::logger> logger_;
};

#endif  // VANTOR_PLATFORM_HOST_OPERATE_OPERATOR_LOG_H_
