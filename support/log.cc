/*
 * Passes each line to the one installed sink, turning null text into an empty string first.
 */
#include "support/log.h"

#include <atomic>

namespace vantor {
namespace {
std::atomic<LogSink> g_sink{nullptr};
}  // namespace

void SetLogSink(LogSink sink) { g_sink.store(sink); }

void Log(int level, const char* text) {
  LogSink sink = g_sink.load();
  if (sink != nullptr) sink(text == nullptr ? "" : text, level);
}

}  // namespace vantor
