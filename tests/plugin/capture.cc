/*
 * Records what the plug-in hands to its host. The callbacks append to file-level vectors under one
 * mutex, because they may run on the plug-in's threads while a test reads; readers get copies.
 */
#include "tests/plugin/capture.h"

#include "plugin/exports.h"

namespace {
std::mutex g_mutex;
std::vector<LogLine> g_logs;
std::vector<Push> g_pushes;
std::function<void(const std::string&)> g_hook;
}  // namespace

void Capture::Install() {
  // Cleared before registering, so a line arriving right after registration is kept.
  Clear();
  CallbackRegister(kCallbackLog, reinterpret_cast<void*>(&Capture::OnLog));
  CallbackRegister(kCallbackPush, reinterpret_cast<void*>(&Capture::OnPush));
}

void Capture::Uninstall() {
  CallbackRegister(kCallbackLog, nullptr);
  CallbackRegister(kCallbackPush, nullptr);
}

void Capture::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_logs.clear();
  g_pushes.clear();
  // Install clears too, so a hook has to be set after it.
  g_hook = nullptr;
}

std::vector<LogLine> Capture::Logs() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_logs;
}

std::vector<Push> Capture::Pushes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_pushes;
}

int Capture::Count(const std::string& text) {
  int n = 0;
  // Whole-line match; each comparison adds 0 or 1.
  for (const LogLine& line : Logs()) n += line.text == "vantor.dll..." + text;
  return n;
}

void Capture::SetLogHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = std::move(hook);
}

int VANTOR_STDCALL Capture::OnLog(const char* text, int level, int category) {
  std::function<void(const std::string&)> hook;
  {
    // The hook is copied out and called unlocked: it may block for long, and the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_hook;
  }
  if (hook) hook(text);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_logs.push_back({text, level, category});
  return 0;
}

int VANTOR_STDCALL Capture::OnPush(const char* data, int length, int r1, int r2, int kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_pushes.push_back({std::string(data, static_cast<size_t>(length)), r1, r2, kind});
  return 0;
}
