/*
 * Drives a plug-in from script lines and turns its results and callbacks into JSON events. Load
 * reads the configuration, opens the library, then publishes this host in g_host, through which
 * the static callbacks find it. RunCommand calls the plug-in's functions, while OnPush and OnLog
 * may run on the plug-in's own threads; both sides report under output_mutex_. That lock also
 * guards the push counts and log texts which Wait polls, so a script can act on what has already
 * been printed. An entry sink, when set, gets the raw bytes before they are decoded.
 */
#include "platform/host/core/host.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "external/osal.h"
#include "platform/analyzer/file_io.h"
#include "platform/host/core/host_clock.h"
#include "vantor_version.h"

namespace {

// The plug-in calls back through plain functions; they reach the host that registered them.
std::atomic<Host*> g_host{nullptr};

// The field may be filled to its last byte without a terminator, so the scan stops at size as well
// as at a NUL.
std::string FixedText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return vantor::sdk::GbkToUtf8(std::string(field, n));
}

bool ParseInt(const std::string& text, int* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long n = strtol(text.c_str(), &end, 10);
  // Parsing has to reach the end of the text, so "12x" fails; out is written only on success.
  if (*end != '\0' || n < -2147483647L - 1 || n > 2147483647L) return false;
  *out = static_cast<int>(n);
  return true;
}

// The text of line after its first n words, without the blanks around it.
std::string AfterWords(const std::string& line, size_t n) {
  const char* blanks = " \t\r\n\v\f";
  size_t at = 0;
  // Runs n + 1 rounds: each skips blanks, and the first n skip a word too. "wait 500 log a  b"
  // with n = 3 gives "a  b", its inner blanks kept, which joining the split words would lose.
  for (size_t i = 0; i <= n && at != std::string::npos; ++i) {
    at = line.find_first_not_of(blanks, at);
    if (i < n && at != std::string::npos) at = line.find_first_of(blanks, at);
  }
  if (at == std::string::npos) return "";
  return line.substr(at, line.find_last_not_of(blanks) + 1 - at);
}

}  // namespace

bool ParseScanRecord(const std::string& text, ScanRecord* out) {
  if (text.size() < 7) return false;
  out->kind = text[0];
  out->values.clear();
  // Values begin after the kind byte and the five length bytes; the length itself is not checked.
  // A final comma leaves at equal to the size, so "G,00700," gives two values, while an empty
  // value between two commas is kept.
  for (size_t at = 6; at < text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    out->values.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return true;
}

Host::Host(Output output) : output_(std::move(output)) {}

Host::~Host() { Unload(); }

bool Host::Load(const std::string& plugin_path, const std::string& config_path,
                std::string* error) {
  if (!config_.Load(config_path, error)) return false;
  if (!library_.Open(plugin_path, error)) return false;
  // The first event of every session: which host, built from which commit, loaded what.
  Emit({{"event", "start"},
        {"program", "vantor-host"},
        {"version", VANTOR_VERSION},
        {"commit", VANTOR_COMMIT},
        {"plugin", plugin_path}});
  // Stored before the callbacks are registered, so that one arriving at once finds its host. There
  // is a single slot: a second host that loads takes over the callbacks.
  g_host.store(this);
  api().CallbackRegister(kCallbackPush, reinterpret_cast<void*>(&Host::OnPush));
  api().CallbackRegister(kCallbackLog, reinterpret_cast<void*>(&Host::OnLog));
  return true;
}

void Host::Unload() {
  library_.Close();  // the plug-in's scan thread may still log until it is gone
  Host* self = this;
  // Clears the slot only if it still holds this host, so unloading one does not cut off another
  // loaded later. The exchange overwrites self when it fails, hence the local copy.
  g_host.compare_exchange_strong(self, nullptr);
}

void Host::Emit(const Json& event) {
  // Held while output_ runs, which keeps events whole and in order; an output_ that called Emit
  // again would deadlock.
  std::lock_guard<std::mutex> lock(output_mutex_);
  output_(event);
  // Counted once printed: a wait's result never comes before what it waited for.
  if (!watching_.load()) return;
  const std::string kind = event.value("event", "");
  // The function number comes from the decoded push, so a push without an integer one is printed
  // but not counted.
  if (kind == "push" && event.contains("function") && event["function"].is_number_integer()) {
    ++pushes_seen_[event["function"].get<int>()];
  } else if (kind == "log") {
    logs_seen_.push_back(event.value("text", ""));
  }
}

int VANTOR_STDCALL Host::OnPush(const char* data, int length, int /*reserved1*/, int /*reserved2*/,
                                int kind) {
  Host* host = g_host.load();
  if (host == nullptr) return 0;
  // Recorded before decoding, so the entry holds the bytes as given. The sink runs outside
  // output_mutex_ and may be entered by several threads at once.
  if (host->entry_sink_) {
    vantor::journal::Entry entry;
    entry.kind = vantor::journal::EntryKind::kPush;
    entry.time_ns = HostWallClockNs();
    entry.channel = kind;
    if (data != nullptr && length > 0) entry.bytes.assign(data, static_cast<size_t>(length));
    host->entry_sink_(entry);
  }
  Json event = {{"event", "push"}, {"kind", kind}, {"length", length}};
  if (data == nullptr || length < 0) {
    event["error"] = "no data";
  } else {
    Json decoded = vantor::sdk::BufferToJson(data, static_cast<size_t>(length));
    // The decoded fields join the event's top level, where Emit looks for "function"; one with the
    // same key as a field set above replaces it.
    for (auto& [key, value] : decoded.items()) event[key] = std::move(value);
  }
  host->Emit(event);
  return 0;
}

int VANTOR_STDCALL Host::OnLog(const char* text, int level, int category) {
  Host* host = g_host.load();
  if (host == nullptr) return 0;
  if (host->entry_sink_) {
    vantor::journal::Entry entry;
    entry.kind = vantor::journal::EntryKind::kLog;
    entry.time_ns = HostWallClockNs();
    entry.level = level;
    entry.category = category;
    if (text != nullptr) entry.bytes = text;  // GBK, as given
    host->entry_sink_(entry);
  }
  host->Emit({{"event", "log"},
              {"level", level},
              {"category", category},
              {"text", vantor::sdk::GbkToUtf8(text != nullptr ? text : "")}});
  return 0;
}

Json Host::Props() {
  char market[256] = {}, module[256] = {}, version[256] = {}, code[256] = {};
  char functions[256] = {}, section[256] = {};
  // One flat block of kPropertyFileCount records, kPropertyFileSize bytes each: the key first,
  // then the name and the pattern at their offsets.
  std::vector<char> files(static_cast<size_t>(kPropertyFileCount * kPropertyFileSize), '\0');
  int result =
      api().GetNewProperty(market, module, version, code, functions, section, files.data());
  Json out = {{"cmd", "props"}, {"result", result}};
  if (result != 0) return out;
  out["market"] = FixedText(market, sizeof(market));
  out["module"] = FixedText(module, sizeof(module));
  out["version"] = FixedText(version, sizeof(version));
  out["market_code"] = FixedText(code, sizeof(code));
  out["functions"] = FixedText(functions, sizeof(functions));
  out["section"] = FixedText(section, sizeof(section));
  Json list = Json::array();
  for (int i = 0; i < kPropertyFileCount; ++i) {
    const char* entry = files.data() + i * kPropertyFileSize;
    list.push_back({{"key", FixedText(entry, kPropertyNameOffset)},
                    {"name", FixedText(entry + kPropertyNameOffset, 1024)},
                    {"pattern", FixedText(entry + kPropertyPatternOffset, 1024)}});
  }
  out["files"] = std::move(list);
  return out;
}

Json Host::Demand(int function, const char* code, int packer_version) {
  // Passed in as the function number and read back as the reply's length, so function keeps the
  // number for the entry and the result.
  int function_and_length = function;
  intptr_t buffer = api().DemandStock(0, code, &function_and_length, packer_version);
  if (entry_sink_) {
    // The reply is copied at once: the plug-in's buffer is shared by every request. No
    // buffer (or a negative length) is recorded as a reply without bytes.
    vantor::journal::Entry entry;
    entry.kind = vantor::journal::EntryKind::kReply;
    entry.time_ns = HostWallClockNs();
    entry.function = function;
    if (code != nullptr) entry.code = code;
    if (buffer != 0 && function_and_length > 0) {
      entry.bytes.assign(reinterpret_cast<const char*>(buffer),
                         static_cast<size_t>(function_and_length));
    }
    entry_sink_(entry);
  }
  Json out = {{"cmd", "demand"}, {"function", function}};
  // A request without a code prints null, which keeps it apart from an empty code.
  out["code"] = code != nullptr ? Json(code) : Json(nullptr);
  out["packer"] = packer_version;
  if (buffer == 0) {
    out["result"] = 0;
    out["length"] = function_and_length;
    return out;
  }
  out["result"] = "buffer";
  out["length"] = function_and_length;
  if (function_and_length < 0) {
    out["error"] = "negative length";
  } else {
    Json decoded = vantor::sdk::BufferToJson(reinterpret_cast<const void*>(buffer),
                                             static_cast<size_t>(function_and_length));
    if (decoded.contains("table")) {
      out["reply"] = decoded["table"];
    } else {
      out["reply"] = decoded;
    }
  }
  return out;
}

Json Host::Wait(const std::vector<std::string>& words, const std::string& line) {
  int bound = 0;
  // A null result makes RunCommand fall through to its malformed-command error.
  if (words.size() < 4 || !ParseInt(words[1], &bound) || bound < 0) return Json();
  const std::string& kind = words[2];
  const std::string rest = AfterWords(line, 3);
  std::function<bool()> holds;
  int function = 0, count = 1;
  if (kind == "push" && words.size() <= 5 && ParseInt(words[3], &function) &&
      (words.size() == 4 || (ParseInt(words[4], &count) && count >= 1))) {
    // Runs under output_mutex_, as looking up a function not seen yet inserts a zero count.
    holds = [&] { return pushes_seen_[function] >= count; };
  } else if (kind == "log") {
    holds = [&] {
      for (const std::string& text : logs_seen_) {
        if (text.find(rest) != std::string::npos) return true;
      }
      return false;
    };
  } else if (kind == "file") {
    holds = [&] { return OsFileExists(rest.c_str()); };
  } else if (kind == "date" && words.size() == 4 && words[3].size() == 8 &&
             words[3].find_first_not_of("0123456789") == std::string::npos) {
    const long date = strtol(words[3].c_str(), nullptr, 10);
    holds = [date] {
      OsDateTime now;
      OsGetLocalTime(&now);
      // Dates compare as numbers: 5 March 2024 becomes 20240305. A date already past holds at
      // once.
      return now.year * 10000L + now.month * 100L + now.day >= date;
    };
  } else {
    return Json();
  }
  Json out = {{"cmd", "wait"}, {"for", AfterWords(line, 2)}, {"came", false}, {"ms", 0}};
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool came;
    {
      // Locked for the test only: holding it through the sleep would block the callbacks whose
      // events the wait needs.
      std::lock_guard<std::mutex> lock(output_mutex_);
      came = holds();
      if (kind == "push") out["seen"] = pushes_seen_[function];
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    // The condition is tested before the time, so a bound of 0 still gets one look, and a
    // condition found true late counts as come.
    if (came || waited >= bound) {
      out["came"] = came;
      out["ms"] = waited;
      if (!came) out["bound"] = bound;
      return out;
    }
    OsSleep(2);
  }
}

bool Host::RunCommand(const std::string& line) {
  // Set before the line is examined, so even a blank or comment line starts the counting.
  watching_.store(true);
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty() || words[0][0] == '#') return true;
  const std::string& cmd = words[0];
  auto bad = [&](const std::string& why) {
    Emit({{"error", why}, {"line", line}});
    return false;
  };
  // A missing word takes the fallback, but a present one must parse: "demand 5" uses packer 33,
  // "demand 5 - x" is malformed.
  auto arg = [&](size_t i, int fallback, int* out) {
    if (words.size() <= i) {
      *out = fallback;
      return true;
    }
    return ParseInt(words[i], out);
  };
  const PluginApi& p = api();
  // Checked ahead of the whole chain, so even sleep and wait need a loaded plug-in.
  if (p.InitHQScan == nullptr) return bad("no plug-in loaded");
  int a = 0, b = 0;
  Json event;
  if (cmd == "props" && words.size() == 1) {
    Emit(Props());
  } else if (cmd == "init" && words.size() == 1) {
    Emit({{"cmd", cmd}, {"result", p.InitHQScan("", 0, 0, &config_)}});
  } else if (cmd == "start" && words.size() <= 2 && arg(1, 1, &a)) {
    Emit({{"cmd", cmd}, {"push_switch", a}, {"result", p.StartScan(0, a, 0, 0)}});
  } else if (cmd == "stop" && words.size() == 1) {
    p.StopScan();
    Emit({{"cmd", cmd}});
  } else if (cmd == "release" && words.size() == 1) {
    p.ReleaseHQScan();
    Emit({{"cmd", cmd}});
  } else if (cmd == "timecall" && words.size() == 1) {
    Emit({{"cmd", cmd}, {"result", p.TimeCall(0)}});
  } else if (cmd == "realcall" && words.size() == 1) {
    Emit({{"cmd", cmd}, {"result", p.RealCall()}});
  } else if (cmd == "special" && words.size() == 2 && arg(1, 0, &a)) {
    Emit({{"cmd", cmd}, {"result", p.SpecialDeal(a)}});
  } else if (cmd == "sleep" && words.size() == 2 && arg(1, 0, &a) && a >= 0) {
    OsSleep(static_cast<uint32_t>(a));
    Emit({{"cmd", cmd}, {"ms", a}});
  } else if (cmd == "wait" && !(event = Wait(words, line)).is_null()) {
    Emit(event);
  } else if (cmd == "mark" && words.size() == 1) {
    // Clears and reports under one lock, so no event falls between the two. It calls output_
    // directly because Emit would take the same mutex again.
    std::lock_guard<std::mutex> lock(output_mutex_);
    pushes_seen_.clear();
    logs_seen_.clear();
    output_({{"cmd", cmd}});
  } else if (cmd == "demand" && words.size() >= 2 && words.size() <= 4 && arg(1, 0, &a) &&
             arg(3, 33, &b)) {
    // CODE "-" (or none) sends no code at all.
    const char* code = words.size() >= 3 && words[2] != "-" ? words[2].c_str() : nullptr;
    Emit(Demand(a, code, b));
  } else {
    return bad("unknown or malformed command");
  }
  return true;
}

int Host::RunScript(std::istream& in) {
  int bad = 0;
  for (std::string line; std::getline(in, line);) {
    // getline leaves the carriage return of a CRLF line, which would otherwise end up in the error
    // event's text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A bad command is counted and the script goes on.
    if (!RunCommand(line)) ++bad;
  }
  return bad;
}
