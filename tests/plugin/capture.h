// Host callbacks for the plug-in's unit tests: every log line and push is recorded.
#ifndef VANTOR_TESTS_PLUGIN_CAPTURE_H_
#define VANTOR_TESTS_PLUGIN_CAPTURE_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "external/callconv.h"

struct LogLine {
  std::string text;
  int level;
  int category;
};

struct Push {
  std::string data;
  int reserved1;
  int reserved2;
  int kind;
};

class Capture {
 public:
  // Registers both callbacks with the plug-in and forgets what was recorded.
  static void Install();
  // Unregisters both (the plug-in then drops lines and skips pushes).
  static void Uninstall();
  static void Clear();

  static std::vector<LogLine> Logs();
  static std::vector<Push> Pushes();
  // Lines whose text, after the "vantor.dll..." prefix, equals text.
  static int Count(const std::string& text);

  // Called for every log line before it is recorded (may block, to simulate a slow host).
  static void SetLogHook(std::function<void(const std::string&)> hook);

  static int VANTOR_STDCALL OnLog(const char* text, int level, int category);
  static int VANTOR_STDCALL OnPush(const char* data, int length, int r1, int r2, int kind);
};

#endif  // VANTOR_TESTS_PLUGIN_CAPTURE_H_
