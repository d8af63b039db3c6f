// The one way every part of the plug-in logs: a message assembled from text pieces and
// decimal numbers, handed with its level to the sink the plug-in installs (its host log).
#ifndef VANTOR_SUPPORT_LOG_H_
#define VANTOR_SUPPORT_LOG_H_

#include <string>
#include <string_view>
#include <type_traits>

namespace vantor {

using LogSink = void (*)(const char* text, int level);

// The levels of the plug-in's lines, as its host reads them.
enum LogLevel : int {
  kLogReport = 2,      // a success, a report
  kLogSkip = 4,        // a configuration or data problem that skips a file or a row
  kLogError = 8,       // a preparation or conversion error
  kLogCreation = 16,   // a packer, an ESB message or a buffer that could not be created
  kLogScanThread = 31  // the scan thread's events
};

// nullptr (the default) drops every line.
void SetLogSink(LogSink sink);
void Log(int level, const char* text);

namespace log_detail {
inline void Append(std::string* out, std::string_view piece) { out->append(piece); }
inline void Append(std::string* out, const char* piece) {
  if (piece != nullptr) out->append(piece);
}
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
void Append(std::string* out, T number) {
  out->append(std::to_string(number));
}
}  // namespace log_detail

// LogParts(kLogError, "[X] failed for ", path, ", code: ", -3): pieces in order, integers in
// decimal without fill characters.
template <typename... Parts>
void LogParts(int level, const Parts&... parts) {
  std::string line;
  (log_detail::Append(&line, parts), ...);
  Log(level, line.c_str());
}

}  // namespace vantor

#endif  // VANTOR_SUPPORT_LOG_H_
