#include "support/log.h"

#include <string.h>

#include <atomic>
#include <string>

namespace vantor {
namespace {
std::atomic<LogSink> g_sink{nullptr};
}  // namespace

void SetLogSink(LogSink sink) { g_sink.store(sink); }

void Log(int level, const char* text) {
  LogSink sink = g_sink.load();
  if (sink == nullptr) return;
  std::string line(text == nullptr ? "" : text);
  sink(&line[0], level);
}

}  // namespace vantor
