#include "platform/host/session/replay.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/core/file_keys.h"
#include "platform/host/core/host.h"
#include "platform/host/core/ini_config.h"
#include "platform/host/os/environment.h"
#include "platform/host/os/files.h"
#include "platform/host/record/journal.h"
#include "platform/host/record/replay_clock.h"
#include "platform/host/session/configured_run.h"
#include "platform/osal/os_clock.h"

using vantor::host::BaseName;
using vantor::host::FolderOf;
using vantor::host::IsFileKey;
using vantor::journal::Entry;
using vantor::journal::EntryKind;

namespace {

constexpr int64_t kMillisecondNs = 1000000;
constexpr int64_t kSecondNs = 1000 * kMillisecondNs;

}  // namespace

namespace {

// The scratch folder of a replay: new, removed at exit.
struct Scratch {
  std::string folder;
  ~Scratch() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  bool Make(std::string* error) {
    std::error_code ec;
    const std::string stem = (std::filesystem::temp_directory_path(ec) /
                              ("vantor-replay-" + std::to_string(time(nullptr))))
                                 .string();
    for (int n = 0; n < 1000 && !ec; ++n) {
      const std::string at = n == 0 ? stem : stem + "-" + std::to_string(n);
      if (std::filesystem::create_directory(at, ec)) {
        folder = at;
        return true;
      }
    }
    *error = stem + ": cannot make the folder" + (ec ? " (" + ec.message() + ")" : "");
    return false;
  }
};

// The recorded configuration with the five files' keys pointed at the scratch folder (their
// file names kept); empty when it cannot be parsed or names none of them.
std::string PointedConfig(const std::string& text, const std::string& folder) {
  IniConfig parsed;
  std::string error;
  if (text.empty() || !parsed.LoadText(text, &error)) return "";
  std::istringstream lines(text);
  std::string out, section;
  bool pointed = false;
  for (std::string line; std::getline(lines, line);) {
    const std::string trimmed = TrimIniSpace(line);
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.back() == ']') {
      section = TrimIniSpace(trimmed.substr(1, trimmed.size() - 2));
    } else if (section == "HGTHQ" && trimmed.find('=') != std::string::npos &&
               trimmed.front() != ';' && trimmed.front() != '#') {
      const size_t eq = trimmed.find('=');
      const std::string key = TrimIniSpace(trimmed.substr(0, eq));
      const std::string value = TrimIniSpace(trimmed.substr(eq + 1));
      if (IsFileKey(key) && !value.empty()) {
        out += key + "=" + folder + "/" + BaseName(value) + "\n";
        pointed = true;
        continue;
      }
    }
    out += line + "\n";
  }
  return pointed ? out : "";
}

// A configuration made from the recorded names alone: the plug-in enabled and each file's
// key naming the file the recording has versions of (its first version's name).
std::string DerivedConfig(const std::map<std::string, std::string>& first_names,
                          const std::string& folder) {
  std::string out = "[exchange_enable]\nvantor.dll_G_enable=1\n[HGTHQ]\n";
  for (const char* key : vantor::host::kFileKeys) {
    const auto named = first_names.find(key);
    if (named != first_names.end()) {
      out += std::string(key) + "=" + folder + "/" + BaseName(named->second) + "\n";
    }
  }
  return out;
}

// What a replay needs to know of a recording before it starts, read through once: the
// recorded configuration, the first look (each file's first version, before any file's
// second), each file's first name, and whether a bad entry ends it. The other versions are
// read again as they are written.
struct Survey {
  std::string config_text;
  std::vector<Entry> first_look;
  std::map<std::string, std::string> first_names;
  size_t versions = 0;
  bool has_problem = false;
  vantor::journal::Problem problem;

  bool Read(const std::string& dir, std::string* error) {
    vantor::journal::Reader reader;
    if (!reader.Open(dir, error)) return false;
    bool looking = true;  // still in the first look
    for (Entry e; reader.Next(&e);) {
      if (e.kind == EntryKind::kStart && versions == 0) {
        const Json start = Json::parse(e.text, nullptr, false);
        if (start.is_object() && start.contains("config_text") &&
            start["config_text"].is_string()) {
          config_text = start["config_text"].get<std::string>();
        }
      } else if (e.kind == EntryKind::kVersion) {
        ++versions;
        first_names.emplace(e.file, e.name);
        for (const Entry& v : first_look) looking = looking && v.file != e.file;
        if (looking) first_look.push_back(std::move(e));
      }
    }
    if (const vantor::journal::Problem* p = reader.problem()) {
      has_problem = true;
      problem = *p;
    }
    return true;
  }
};

// Writes the versions after the first look at their recorded times, on the replay's clock:
// from the first time the loops ask, on a thread of its own (a stepped clock schedules it
// with the loops).
class Feeder {
 public:
  // skip: the versions written before the loops (the first look).
  Feeder(const std::string& dir, size_t skip, const std::string& folder, ReplayClock* clock,
         std::ostream& err)
      : dir_(dir), skip_(skip), folder_(folder), clock_(clock), err_(err) {}
  ~Feeder() { Stop(); }

  // The loops' question each frame: the first one starts the writes; true once the last
  // version is 2 s old.
  bool Done() {
    if (!started_.exchange(true)) {
      clock_->Begin();  // a paced clock runs from the loops' first frame
      thread_ = OsStartThread([this] { Run(); });
    }
    return finished_.load() && clock_->NowNs() >= end_ns_.load();
  }

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  size_t written() const { return written_; }

 private:
  // Until the time comes (false: stopped first), looking at the stop request at least
  // every 100 ms of the replay's time.
  bool Await(int64_t time_ns) {
    while (!stop_.load()) {
      const int64_t now = clock_->NowNs();
      if (now >= time_ns) return true;
      clock_->SleepUntil(std::min(time_ns, now + 100 * kMillisecondNs));
    }
    return false;
  }

  // The versions read one at a time (a bad entry ends them: it was told by the survey).
  void Run() {
    int64_t last = clock_->NowNs();
    vantor::journal::Reader reader;
    std::string error;
    if (reader.Open(dir_, &error)) {
      size_t seen = 0;
      for (Entry v; reader.Next(&v);) {
        if (v.kind != EntryKind::kVersion || ++seen <= skip_) continue;
        if (!Await(v.time_ns)) break;
        last = std::max(last, v.time_ns);
        if (!vantor::host_os::ReplaceFileAt(folder_ + "/" + BaseName(v.name), v.bytes, v.time_ns,
                                            &error)) {
          err_ << "vantor-host: replay: " << error << "\n";
        } else {
          ++written_;
        }
      }
    } else {
      err_ << "vantor-host: " << dir_ << ": " << error << "\n";
    }
    end_ns_.store(last + 2 * kSecondNs);
    finished_.store(true);
  }

  const std::string dir_;
  const size_t skip_;
  const std::string folder_;
  ReplayClock* const clock_;
  std::ostream& err_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> end_ns_{0};
  std::atomic<size_t> written_{0};
  std::thread thread_;
};

// The command line without --out and its folder: a stepped replay's journal is the same
// whichever folder it goes to.
std::vector<std::string> WithoutOut(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--out") {
      ++i;
    } else if (words[i].rfind("--out=", 0) != 0) {
      kept.push_back(words[i]);
    }
  }
  return kept;
}

// The journal names the recorded files where the replay's own are meant: each file's first
// name, then the folder of the first (a bare name: no folder at all).
std::vector<std::pair<std::string, std::string>> RenamesFor(const Survey& survey,
                                                            const std::string& scratch) {
  std::vector<std::pair<std::string, std::string>> renames;
  for (const auto& [key, name] : survey.first_names) {
    renames.emplace_back(scratch + "/" + BaseName(name), name);
  }
  const std::string recorded = FolderOf(survey.first_look.front().name, /*both_separators=*/true);
  if (recorded.empty()) {
    renames.emplace_back(scratch + "/", "");
    renames.emplace_back(scratch, ".");
  } else if (recorded.back() == '/' || recorded.back() == '\\') {
    renames.emplace_back(scratch + "/", recorded);  // the root
  } else {
    renames.emplace_back(scratch, recorded);
  }
  return renames;
}

// The scratch folder as the recording began: its configuration (the recorded one pointed
// there, or one made from the recorded names) written as *ini, and the first look's
// versions. False (exit code 2), told on err, when a file cannot be written.
bool LayOut(const Survey& survey, const std::string& folder, std::string* ini, std::ostream& err) {
  std::string config = PointedConfig(survey.config_text, folder);
  if (config.empty()) config = DerivedConfig(survey.first_names, folder);
  *ini = folder + "/replay.ini";
  if (!(std::ofstream(*ini) << config)) {
    err << "vantor-host: " << *ini << ": cannot be written\n";
    return false;
  }
  std::string error;
  for (const Entry& v : survey.first_look) {
    if (!vantor::host_os::ReplaceFileAt(folder + "/" + BaseName(v.name), v.bytes, v.time_ns,
                                        &error)) {
      err << "vantor-host: replay: " << error << "\n";
      return false;
    }
  }
  return true;
}

// The replay's hold on the session it drives: its clock, its end (the feeder's), the names
// the journal gives back.
class Replayer : public SessionReplay {
 public:
  Replayer(ReplayClock* clock, SteppedClock* stepped, Feeder* feeder,
           std::vector<std::pair<std::string, std::string>> renames)
      : clock_(clock), stepped_(stepped), feeder_(feeder), renames_(std::move(renames)) {}

  ReplayClock* clock() override { return clock_; }
  bool stepped() const override { return stepped_ != nullptr; }
  bool Done() override { return feeder_->Done(); }
  // The steps end with the last version's two seconds; the loops then stop on the
  // system's time, and the journal takes nothing more.
  void EndSteps() override { stepped_->Release(); }
  std::vector<std::pair<std::string, std::string>> Renames() const override { return renames_; }

 private:
  ReplayClock* const clock_;
  SteppedClock* const stepped_;  // null: a paced replay
  Feeder* const feeder_;
  const std::vector<std::pair<std::string, std::string>> renames_;
};

// Reads the survey; false (exit code 2), told on err, when there is nothing to replay.
bool Surveyed(const std::string& dir, Survey* survey, std::ostream& err) {
  std::string error;
  if (!survey->Read(dir, &error)) {
    err << "vantor-host: " << dir << ": " << error << "\n";
    return false;
  }
  if (survey->versions != 0) return true;
  // A bad entry before any version is the reason there is nothing to play, said first.
  err << "vantor-host: " << dir << ": "
      << (survey->has_problem ? survey->problem.Text() + "; no version of the files comes before it"
                              : std::string("the recording holds no versions of the files"))
      << "\n";
  return false;
}

}  // namespace

int ReplayRecording(const std::string& dir, const std::string& plugin_path,
                    const ReplayOptions& options, std::ostream& err) {
  Survey survey;
  if (!Surveyed(dir, &survey, err)) return 2;
  Scratch scratch;
  std::string error, ini;
  if (!scratch.Make(&error)) {
    err << "vantor-host: " << error << "\n";
    return 2;
  }
  // The first look is there before the host starts, as it was when the recording began.
  if (!LayOut(survey, scratch.folder, &ini, err)) return 2;
  // The replay's clock starts at the first look's last version.
  const int64_t start_ns = survey.first_look.back().time_ns;
  std::unique_ptr<ReplayClock> clock;
  SteppedClock* stepped = nullptr;
  if (options.step) {
    auto made = std::make_unique<SteppedClock>(start_ns);
    stepped = made.get();
    clock = std::move(made);
    // A look at a file takes in, first, every change already made to it: what the stepped
    // loops see of a version does not depend on when the system tells of it.
    vantor::host_os::SetEnvironmentDefault("VANTOR_WATCH", "settle");
  } else {
    clock = std::make_unique<PacedClock>(start_ns, options.speed);
  }
  Feeder feeder(dir, survey.first_look.size(), scratch.folder, clock.get(), err);
  Replayer replayer(clock.get(), stepped, &feeder, RenamesFor(survey, scratch.folder));
  SessionOptions session;  // until the replay is done
  session.json = options.json;
  session.quiet = options.quiet;
  session.record_dir = options.out;
  session.command_line = options.command_line;
  if (stepped != nullptr) {
    session.command_line = WithoutOut(session.command_line);
    stepped->Join();  // this thread is the loops' main one: scheduled with them
  }
  const int rc = RunConfigured(plugin_path, ini, session, &replayer);
  if (stepped != nullptr) stepped->Release();  // when the loops did not start
  feeder.Stop();
  if (survey.has_problem) {
    err << "vantor-host: " << dir << ": " << survey.problem.Text() << "; replayed up to it\n";
    return 2;
  }
  return rc;
}
