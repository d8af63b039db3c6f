// The host's call loops, as a production host runs them: the TimeCall cycle, the RealCall
// loop, the scan thread, a 391 and a 392 request every second; with a live terminal view
// or every event as JSON. `demo` runs them over a simulated day, `run` over real files.
#ifndef VANTOR_PLATFORM_HOST_LOOPS_H_
#define VANTOR_PLATFORM_HOST_LOOPS_H_

#include <string>

struct LoopOptions {
  int duration_s = 15;  // 0: until Ctrl-C
  bool json = false;    // every event as a JSON line instead of the view
  std::string folder;   // demo: where the day's files go (default: a new temporary folder)
};

// Makes a folder with today's sample files and an INI, starts the simulator, and runs the
// loops over them. Returns the process exit code.
int RunDemo(const std::string& plugin_path, const LoopOptions& options);
// Runs the loops with a real configuration.
int RunOperator(const std::string& plugin_path, const std::string& config_path,
                const LoopOptions& options);

#endif  // VANTOR_PLATFORM_HOST_LOOPS_H_
