// vantor-host's core: loads the plug-in, offers it the INI configuration and both callbacks,
// and reports everything that comes back (results, pushes, log lines) as JSON events.
#ifndef VANTOR_PLATFORM_HOST_CORE_HOST_H_
#define VANTOR_PLATFORM_HOST_CORE_HOST_H_

#include <atomic>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/core/entry.h"
#include "platform/host/core/ini_config.h"
#include "platform/host/core/plugin_library.h"
#include "platform/sdk/decode_json.h"

using Json = vantor::sdk::Json;

// A scan push's text record (item 8 of function 620025): its kind byte, then the body's
// length right-aligned in bytes 1-5, then comma-terminated values; for example
// "0   22G,00700,350.2,348.6,1," gives kind '0' and {G, 00700, 350.2, 348.6, 1}.
struct ScanRecord {
  char kind = 0;
  std::vector<std::string> values;
};
// False when the text is too short to be one.
bool ParseScanRecord(const std::string& text, ScanRecord* out);

class Host {
 public:
  // Receives every event, one at a time (calls are serialised across threads).
  using Output = std::function<void(const Json&)>;
  // Receives what the plug-in hands over, as it arrives and on the thread it arrives on
  // (several at once): each push, log line and reply as an entry of a recording.
  using EntrySink = std::function<void(const vantor::journal::Entry&)>;

  explicit Host(Output output);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Reads the configuration, loads the plug-in and registers both callbacks.
  bool Load(const std::string& plugin_path, const std::string& config_path, std::string* error);
  // Unloads the plug-in.
  void Unload();

  const PluginApi& api() const { return library_.api(); }
  IniConfig* config() { return &config_; }

  // Runs one script command line and reports its result; false for an unknown or malformed
  // command (reported as an error event).
  bool RunCommand(const std::string& line);
  // Runs every line of in; returns the number of bad commands.
  int RunScript(std::istream& in);

  void Emit(const Json& event);

  // Every push (kPush), log line (kLog) and DemandStock reply (kReply) from now on also goes
  // to sink, with the wall-clock time it came (HostWallClockNs: a replay's clock while
  // one is installed), before it is reported. Set before the
  // plug-in is initialised and left alone while it runs; null: none.
  void SetEntrySink(EntrySink sink) { entry_sink_ = std::move(sink); }

  // A request as the command `demand` makes it; the result object it prints.
  Json Demand(int function, const char* code, int packer_version);

 private:
  static int VANTOR_STDCALL OnPush(const char* data, int length, int reserved1, int reserved2,
                                   int kind);
  static int VANTOR_STDCALL OnLog(const char* text, int level, int category);

  Json Props();
  // The command `wait MS CONDITION`: polls the condition until it holds or MS pass; the
  // result object it prints, or null when the condition is malformed.
  Json Wait(const std::vector<std::string>& words, const std::string& line);

  Output output_;
  EntrySink entry_sink_;
  std::mutex output_mutex_;
  // What a script's waits look at: pushes by function number and log texts since the
  // session's first command or its last `mark`, kept (under output_mutex_) as each is
  // printed, and only once a command has run.
  std::atomic<bool> watching_{false};
  std::map<int, int> pushes_seen_;
  std::vector<std::string> logs_seen_;
  IniConfig config_;
  PluginLibrary library_;
};

#endif  // VANTOR_PLATFORM_HOST_CORE_HOST_H_
