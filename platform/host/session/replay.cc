#include "platform/host/session/replay.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/analyzer/file_io.h"
#include "platform/analyzer/layout.h"
#include "platform/analyzer/market_file.h"
#include "platform/host/core/file_keys.h"
#include "platform/host/core/host.h"
#include "platform/host/core/ini_config.h"
#include "platform/host/os/environment.h"
#include "platform/host/record/journal.h"
#include "platform/host/record/message_diff.h"
#include "platform/host/record/replay_clock.h"
#include "platform/osal/calendar.h"
#include "platform/osal/os_clock.h"
#include "platform/sim/simulator.h"
#include "support/template_path.h"

namespace va = vantor::analyzer;
using vantor::host::BaseName;
using vantor::host::FolderOf;
using vantor::host::IsFileKey;
using vantor::journal::Entry;
using vantor::journal::EntryKind;

namespace {

constexpr int64_t kMillisecondNs = 1000000;
constexpr int64_t kSecondNs = 1000 * kMillisecondNs;

// The template the plug-in reads, beside the host's executable, as the recorder reads it.
bool LoadTemplateBesideHost(va::Template* tmpl, std::string* error) {
  const std::string at = TemplateBesideExecutable();
  if (va::LoadTemplate(at, tmpl, error)) return true;
  if (error->find(at) == std::string::npos) *error = "template " + at + ": " + *error;
  return false;
}

// ---- Looking at a moment ----

// "HH:MM:SS" or "HH:MM:SS.mmm" as milliseconds since midnight; false for anything else.
bool ParseTimeOfDay(const std::string& text, int64_t* ms) {
  auto two = [&](size_t at, int max, int* out) {
    if (at + 2 > text.size() || !isdigit(static_cast<unsigned char>(text[at])) ||
        !isdigit(static_cast<unsigned char>(text[at + 1]))) {
      return false;
    }
    *out = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return *out <= max;
  };
  int h = 0, m = 0, s = 0, milli = 0;
  if (!(text.size() == 8 || text.size() == 12) || !two(0, 23, &h) || text[2] != ':' ||
      !two(3, 59, &m) || text[5] != ':' || !two(6, 59, &s)) {
    return false;
  }
  if (text.size() == 12) {
    if (text[8] != '.') return false;
    for (size_t i = 9; i < 12; ++i) {
      if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
      milli = milli * 10 + (text[i] - '0');
    }
  }
  *ms = ((h * 60 + m) * 60 + s) * 1000LL + milli;
  return true;
}

// The wall-clock time of a time of day on the local day of day_ns.
int64_t OnDayOf(int64_t day_ns, int64_t ms_of_day) {
  struct tm local = {};
  LocalFieldsOf(static_cast<time_t>(day_ns / kSecondNs), &local);
  const int64_t seconds = ms_of_day / 1000;
  local.tm_hour = static_cast<int>(seconds / 3600);
  local.tm_min = static_cast<int>(seconds / 60 % 60);
  local.tm_sec = static_cast<int>(seconds % 60);
  local.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&local)) * kSecondNs + (ms_of_day % 1000) * 1000000;
}

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A zero-terminated UTF-16 field as UTF-8; a lone surrogate shows as U+FFFD.
std::string Utf16ToUtf8(const uint16_t* units) {
  std::string out;
  for (size_t i = 0; units[i] != 0; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

// A fixed-width field's value without the blanks that pad it to its width.
std::string Unpadded(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const size_t lead = text.find_first_not_of(' ');
  return lead == std::string::npos ? std::string() : text.substr(lead);
}

// The rows of code in a version of a real-time file, each as "Field=value | ..." and one a
// line; empty when it has none. *why says when the version does not parse.
std::string RowsOf(const std::string& name, const std::string& bytes,
                   const std::shared_ptr<const va::Template>& tmpl, const std::string& code,
                   std::string* why) {
  why->clear();
  const va::FileLayout* layout = tmpl->Match(name);
  if (layout == nullptr) {
    *why = "no layout of the template matches " + BaseName(name);
    return "";
  }
  const std::shared_ptr<const va::MarketFile> file =
      va::MarketFile::Parse(va::ByteBuffer::Copy(bytes), tmpl, layout, why);
  if (file == nullptr) return "";
  std::string rows;
  for (size_t i = 0; i < file->record_count(); ++i) {
    const va::RecordLayout* record = file->record(i).layout;
    if (record == nullptr) continue;
    const int id = record->FieldIndex("SecurityID");
    if (id < 0 || Unpadded(file->FieldAt(i, static_cast<size_t>(id))) != code) continue;
    std::string row;
    for (size_t f = 0; f < record->fields.size(); ++f) {
      const va::FieldSpec& spec = record->fields[f];
      const char* value = file->FieldAt(i, f);
      row += (f == 0 ? "" : " | ") + spec.name + "=" +
             Unpadded(spec.utf16 ? Utf16ToUtf8(reinterpret_cast<const uint16_t*>(value)) : value);
    }
    rows += row + "\n";
  }
  return rows;
}

// What one of the two real-time files held, as the entries go by.
struct Track {
  std::string key;
  // The last version read.
  bool seen = false;
  int64_t time_ns = 0;
  std::string name;
  std::string bytes;
  bool rows_known = false;  // rows are the last version's
  std::string rows;
  std::string why;
  // The version in force at the moment, once the entries are past it.
  bool forced = false;
  bool force_found = false;
  int64_t force_time_ns = 0;
  std::string force_name;
  std::string force_rows;
  std::string force_why;
  size_t versions = 0;             // within the window
  std::vector<std::string> lines;  // theirs
  bool named = false;              // a row of the code was shown
};

struct Inspection {
  Inspection(const InspectOptions& o, std::shared_ptr<const va::Template> t)
      : options(o), tmpl(std::move(t)) {}

  const InspectOptions& options;
  std::shared_ptr<const va::Template> tmpl;
  int64_t moment_ns = 0;
  int64_t from_ns = 0;
  int64_t to_ns = 0;
  Track tracks[2];
  std::vector<std::string> pushes;

  void KnowRows(Track* t) {
    if (t->rows_known) return;
    t->rows = RowsOf(t->name, t->bytes, tmpl, options.code, &t->why);
    t->rows_known = true;
  }

  void Force(Track* t) {
    t->forced = true;
    if (!t->seen) return;
    KnowRows(t);
    t->force_found = true;
    t->force_time_ns = t->time_ns;
    t->force_name = t->name;
    t->force_rows = t->rows;
    t->force_why = t->why;
    if (!t->rows.empty()) t->named = true;
  }

  void TakeVersion(Track* t, Entry* e) {
    if (!t->forced && e->time_ns > moment_ns) Force(t);
    const bool within = e->time_ns >= from_ns && e->time_ns <= to_ns;
    std::string before;
    bool had = false;
    if (within && t->seen) {
      KnowRows(t);
      before = t->rows;
      had = true;
    }
    t->seen = true;
    t->time_ns = e->time_ns;
    t->name = std::move(e->name);
    t->bytes = std::move(e->bytes);
    t->rows_known = false;
    if (!within) return;
    ++t->versions;
    KnowRows(t);
    const std::string head =
        t->key + " version " + LocalTimeOfDay(t->time_ns) + " (" + BaseName(t->name) + "): ";
    if (!t->why.empty()) {
      t->lines.push_back(head + "cannot be parsed: " + t->why);
    } else if (had && before == t->rows) {
      t->lines.push_back(head + "row as before");
    } else if (t->rows.empty()) {
      t->lines.push_back(head + "no row of " + options.code);
    } else {
      t->named = true;
      std::istringstream rows(t->rows);
      for (std::string row; std::getline(rows, row);) t->lines.push_back(head + row);
    }
  }

  // A push within the window: its rows (112202, 112211) or its record (620025) that name
  // the code, decoded as `diff` decodes them.
  void TakePush(const Entry& e) {
    if (e.time_ns < from_ns || e.time_ns > to_ns) return;
    DecodedMessage message;
    if (!DecodeEntry(e, &message)) return;
    std::vector<std::string> prefixes;
    const std::string wanted = "S" + options.code;
    if (message.function == 112202 || message.function == 112211) {
      for (const MessageField& f : message.fields) {
        const size_t dot = f.name.rfind("].stock_code");
        if (f.name.compare(0, 2, "8[") == 0 && dot != std::string::npos &&
            dot + 12 == f.name.size() && f.value == wanted) {
          prefixes.push_back(f.name.substr(0, dot + 2));
        }
      }
    } else if (message.function == 620025) {
      for (const MessageField& f : message.fields) {
        if (f.name == "8.code" && f.value == wanted) prefixes.push_back("8.");
      }
    }
    for (const std::string& prefix : prefixes) {
      std::string shown;
      for (const MessageField& f : message.fields) {
        if (f.name.compare(0, prefix.size(), prefix) != 0) continue;
        shown += (shown.empty() ? "" : " | ") + f.name.substr(prefix.size()) + "=" + f.shown;
      }
      pushes.push_back("push " + LocalTimeOfDay(e.time_ns) + " " +
                       std::to_string(message.function) + ": " + shown);
    }
  }

  void Print(std::ostream& out) {
    for (Track& t : tracks) {
      if (!t.forced) Force(&t);
      if (!t.force_found) {
        out << t.key << " in force: no version before the moment\n";
      } else {
        const std::string head = t.key + " in force " + LocalTimeOfDay(t.force_time_ns) + " (" +
                                 BaseName(t.force_name) + "): ";
        if (!t.force_why.empty()) {
          out << head << "cannot be parsed: " << t.force_why << "\n";
        } else if (t.force_rows.empty()) {
          out << head << "no row of " << options.code << "\n";
        } else {
          std::istringstream rows(t.force_rows);
          for (std::string row; std::getline(rows, row);) out << head << row << "\n";
        }
      }
      out << t.key << ": " << t.versions << " version" << (t.versions == 1 ? "" : "s")
          << " within the window\n";
      for (const std::string& line : t.lines) out << line << "\n";
    }
    for (const std::string& line : pushes) out << line << "\n";
    out << pushes.size() << " push" << (pushes.size() == 1 ? "" : "es") << " naming "
        << options.code << " within the window\n";
  }

  bool Found() const { return !pushes.empty() || tracks[0].named || tracks[1].named; }
};

}  // namespace

int InspectRecording(const std::string& dir, const InspectOptions& options, std::ostream& out,
                     std::ostream& err) {
  int64_t ms_of_day = 0;
  if (!ParseTimeOfDay(options.at, &ms_of_day)) {
    err << "vantor-host: --at " << options.at << ": not a time of day (HH:MM:SS or HH:MM:SS.mmm)\n";
    return 2;
  }
  if (options.code.empty()) {
    err << "vantor-host: --code: empty\n";
    return 2;
  }
  vantor::journal::Reader reader;
  std::string error;
  if (!reader.Open(dir, &error)) {
    err << "vantor-host: " << dir << ": " << error << "\n";
    return 2;
  }
  va::Template tmpl;
  if (!LoadTemplateBesideHost(&tmpl, &error)) {
    err << "vantor-host: " << error << "\n";
    return 2;
  }
  Inspection look{options, std::make_shared<const va::Template>(std::move(tmpl))};
  look.tracks[0].key = "mktdt04";
  look.tracks[1].key = "trdses04";
  const int64_t window_ns = static_cast<int64_t>(options.window_s * 1e9);
  bool placed = false;  // the moment is known once the first entry gives the day
  Entry e;
  while (reader.Next(&e)) {
    if (!placed) {
      placed = true;
      look.moment_ns = OnDayOf(e.time_ns, ms_of_day);
      look.from_ns = look.moment_ns - window_ns;
      look.to_ns = look.moment_ns + window_ns;
      out << "recording " << dir << ", started " << LocalTimeOfDay(e.time_ns) << "\n"
          << "moment " << LocalTimeOfDay(look.moment_ns) << ", window "
          << LocalTimeOfDay(look.from_ns) << " to " << LocalTimeOfDay(look.to_ns) << ", security "
          << options.code << "\n";
    }
    if (e.kind == EntryKind::kVersion) {
      for (Track& t : look.tracks) {
        if (e.file == t.key) look.TakeVersion(&t, &e);
      }
    } else if (e.kind == EntryKind::kPush) {
      look.TakePush(e);
    }
  }
  if (placed) look.Print(out);
  if (const vantor::journal::Problem* p = reader.problem()) {
    out << "problem: " << p->Text() << "; shown up to it\n";
    err << "vantor-host: " << dir << ": " << p->Text() << "\n";
    return 2;
  }
  if (!placed) {
    out << "the recording holds no entries\n";
    return 1;
  }
  if (!look.Found()) {
    out << "nothing found for " << options.code << " at that moment\n";
    return 1;
  }
  return 0;
}

// ---- Replaying ----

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

}  // namespace

int ReplayRecording(const std::string& dir, const std::string& plugin_path,
                    const ReplayOptions& options, std::ostream& err) {
  Survey survey;
  std::string error;
  if (!survey.Read(dir, &error)) {
    err << "vantor-host: " << dir << ": " << error << "\n";
    return 2;
  }
  auto tell_problem = [&] {
    if (!survey.has_problem) return;
    err << "vantor-host: " << dir << ": " << survey.problem.Text() << "; replayed up to it\n";
  };
  if (survey.versions == 0) {
    // A bad entry before any version is the reason there is nothing to play, said first.
    err << "vantor-host: " << dir << ": "
        << (survey.has_problem ? survey.problem.Text() + "; no version of the files comes before it"
                               : std::string("the recording holds no versions of the files"))
        << "\n";
    return 2;
  }
  Scratch scratch;
  if (!scratch.Make(&error)) {
    err << "vantor-host: " << error << "\n";
    return 2;
  }
  std::string config = PointedConfig(survey.config_text, scratch.folder);
  if (config.empty()) config = DerivedConfig(survey.first_names, scratch.folder);
  const std::string ini = scratch.folder + "/replay.ini";
  if (!(std::ofstream(ini) << config)) {
    err << "vantor-host: " << ini << ": cannot be written\n";
    return 2;
  }
  // The first look is there before the host starts, as it was when the recording began.
  for (const Entry& v : survey.first_look) {
    if (!vantor::host_os::ReplaceFileAt(scratch.folder + "/" + BaseName(v.name), v.bytes, v.time_ns,
                                        &error)) {
      err << "vantor-host: replay: " << error << "\n";
      return 2;
    }
  }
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
  LoopOptions loops = options.loops;
  loops.duration_s = 0;
  loops.mode = "replay";
  loops.record_option = "--out";
  loops.clock = clock.get();
  loops.clock_required = options.step;
  loops.until = [&feeder] { return feeder.Done(); };
  // The journal names the recorded files where the replay's own are meant: each file's
  // first name, then the folder of the first (a bare name: no folder at all).
  for (const auto& [key, name] : survey.first_names) {
    loops.record_renames.emplace_back(scratch.folder + "/" + BaseName(name), name);
  }
  const std::string recorded_folder =
      FolderOf(survey.first_look.front().name, /*both_separators=*/true);
  if (recorded_folder.empty()) {
    loops.record_renames.emplace_back(scratch.folder + "/", "");
    loops.record_renames.emplace_back(scratch.folder, ".");
  } else if (recorded_folder.back() == '/' || recorded_folder.back() == '\\') {
    loops.record_renames.emplace_back(scratch.folder + "/", recorded_folder);  // the root
  } else {
    loops.record_renames.emplace_back(scratch.folder, recorded_folder);
  }
  if (stepped != nullptr) {
    loops.command_line = WithoutOut(loops.command_line);
    // The steps end with the last version's two seconds; the loops then stop on the
    // system's time, and the journal takes nothing more.
    loops.before_stop = [stepped] { stepped->Release(); };
    stepped->Join();  // this thread is the loops' main one: scheduled with them
  }
  const int rc = RunOperator(plugin_path, ini, loops);
  if (stepped != nullptr) stepped->Release();  // when the loops did not start
  feeder.Stop();
  if (survey.has_problem) {
    tell_problem();
    return 2;
  }
  return rc;
}
