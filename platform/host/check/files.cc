// The preflight's look at the five files: today's and tomorrow's names, what is at today's,
// whether its name is one of its own key's by the template, and what the analyzers make of it.
#include <string.h>

#include <string>
#include <vector>

#include "external/market_analyzer.h"
#include "external/osal.h"
#include "external/ref_analyzer.h"
#include "platform/host/check/checker.h"
#include "platform/host/core/file_keys.h"
#include "support/analyzer_extensions.h"
#include "support/dated_path.h"
#include "support/record_kinds.h"
#include "support/trim.h"

namespace vantor::host_check {
namespace {

using vantor::host::FolderOf;
using vantor::host::IsRealtimeKey;
using vantor::host::kFileSection;

// Reasons of the analyzers that no rewrite will cure: the name, the kind or the size of
// the file, or access to it. Any other refusal is a file still being written, or one that
// is bad now: the next write may mend it.
bool LastingRefusal(const std::string& reason) {
  static const char* const kLasting[] = {
      "no layout of the template", "is not a fixed-width", "too large",
      "not a regular file",        "cannot be opened",     "cannot open template",
      "no delimited layout",       "no fixed-width layout"};
  for (const char* text : kLasting) {
    if (reason.find(text) != std::string::npos) return true;
  }
  return false;
}

// The records a file holds, and the first that are another key's.
class RecordOwners {
 public:
  explicit RecordOwners(const std::string& key) : key_(key) {}
  void Note(const char* type) {
    const char* of = FileOfRecordType(type);
    if (foreign_ == nullptr && of != nullptr && key_ != of) {
      foreign_ = of;
      foreign_type_ = std::string(type).substr(0, 5);
    }
  }
  const char* foreign() const { return foreign_; }  // the key whose records they are, or null
  const std::string& foreign_type() const { return foreign_type_; }

 private:
  const std::string& key_;
  const char* foreign_ = nullptr;
  std::string foreign_type_;
};

// A real-time file through the market analyzer, as the plug-in reads it: its records and its
// header's MDTime. False with *why (size bytes) when the analyzer does not take it.
bool ReadRealtime(::CheckFile* f, const std::string& tmpl, char* why, size_t size,
                  RecordOwners* owners) {
  const HqExtensions* ext = MarketExtensions();
  HqHandle handle = Offers(ext, &HqExtensions::InitWithReason)
                        ? ext->InitWithReason(f->today.c_str(), tmpl.c_str(), why, size)
                        : HqInitEx(f->today.c_str(), tmpl.c_str());
  if (handle == nullptr) return false;
  f->complete = true;
  f->records = 0;
  if (IMarketAnalyzer* a = NewAnalyzeEx(handle)) {
    for (int rc = a->MoveFirst(); rc == 0; rc = a->MoveNext()) {
      ++f->records;
      owners->Note(a->GetRecordType());
    }
    if (a->ReadHeader() == 0) {
      const char* field = a->GetHeaderField("MDTime");
      const std::string time(TrimBlanksView(field != nullptr ? field : ""));
      f->header_date = time.substr(0, 8);
      if (time.size() > 9) f->header_time = time.substr(9);
    }
    FreeAnalyzeEx(a);
  }
  HqUninitEx(handle);
  return true;
}

// A reference file through the reference analyzer: its records. False with *why as above.
bool ReadReference(::CheckFile* f, const std::string& tmpl, char* why, size_t size,
                   RecordOwners* owners) {
  const RefExtensions* ext = RefFileExtensions();
  RefHandle handle = Offers(ext, &RefExtensions::InitWithReason)
                         ? ext->InitWithReason(f->today.c_str(), tmpl.c_str(), why, size)
                         : InitAnalyze(f->today.c_str(), tmpl.c_str());
  if (handle == 0) return false;
  f->complete = true;
  f->records = 0;
  if (IRefAnalyzer* a = NewAnalyzeObject(handle)) {
    for (bool more = a->MoveFirst() == 0 && a->IsEnd() == 0; more; more = a->MoveNext() == 0) {
      ++f->records;
      owners->Note(a->GetRecordType());
    }
    FreeAnalyzeObject(a);
  }
  UninitAnalyze(handle);
  return true;
}

}  // namespace

void Checker::CheckFileOf(const char* key) {
  ::CheckFile f;
  f.key = key;
  for (const CheckSetting& s : report_.settings) {
    if (s.known != nullptr && s.section == kFileSection && s.key == key) {
      f.configured = s.value;
      f.line = s.line;
    }
  }
  if (!report_.config_read) {
    report_.files.push_back(f);
    return;
  }
  char path[kPathSize];
  int rc = 0;
  switch (ConfiguredPath(&config_, key, path, sizeof(path), &rc)) {
    case PathCheck::kOk:
      break;
    case PathCheck::kEmpty:
      Add(Severity::kWarning, key, f.line, "not configured: the plug-in will not publish it",
          std::string("give its path as [HGTHQ] ") + key);
      report_.files.push_back(f);
      return;
    case PathCheck::kTooLong:
      Add(Severity::kError, key, f.line,
          "the path is longer than " + std::to_string(kPathSize - 1) +
              " characters: the plug-in refuses it");
      report_.files.push_back(f);
      return;
    case PathCheck::kUnresolved:
      Add(Severity::kError, key, f.line,
          "its dated name cannot be resolved (" + std::to_string(rc) + ")");
      report_.files.push_back(f);
      return;
  }
  f.today = path;
  std::vector<char> next(f.configured.begin(), f.configured.end());
  next.push_back('\0');
  ResolveDatedPathFor(next.data(), report_.tomorrow.c_str());
  f.tomorrow = next.data();

  f.kind = OsFileKind(f.today.c_str());
  // The name is judged for a file there or to come, not for a folder.
  CheckFinding name_problem;
  const bool named_well = !report_.template_file.loads ||
                          (f.kind != "nothing" && f.kind != "a regular file") ||
                          CheckName(f, &name_problem);
  if (f.kind == "nothing") {
    std::string hint = "normal before the exchange's first write of the day";
    const std::string folder = FolderOf(f.today);
    if (!folder.empty() && strcmp(OsFileKind(folder.c_str()), "a directory") != 0) {
      hint += "; its folder " + folder + " does not exist either";
    }
    Add(Severity::kWarning, key, f.line, "not written yet: " + f.today, hint);
  } else if (f.kind == "a directory") {
    Add(Severity::kError, key, f.line, f.today + " is a directory",
        "the path names the file itself, folder and name");
  } else if (f.kind != "a regular file") {
    Add(Severity::kError, key, f.line, f.today + " is " + f.kind + ", not a regular file");
  } else if (!OsCanOpenForRead(f.today.c_str())) {
    Add(Severity::kError, key, f.line, f.today + " cannot be opened for reading",
        "the host's user needs read access");
  } else {
    f.found = true;
    if (report_.template_file.loads) Analyze(&f, named_well);
  }
  // A file of another key's name that holds that key's records is told once, by them; a
  // name cut short by a comment, by the comment's warning.
  if (!named_well && !(f.complete && f.layout != "own" && f.layout != "empty") &&
      !LooksLikeComment(f.configured)) {
    Add(name_problem.severity, key, f.line, name_problem.message, name_problem.hint);
  }
  report_.files.push_back(f);
}

// The analyzer chooses a file's layout by its name: today's name must match the layout of
// its own key.
// False with *problem when it does not.
bool Checker::CheckName(const ::CheckFile& f, CheckFinding* problem) {
  // The name as the analyzer takes it: after the last separator of either kind.
  const std::string name = vantor::host::BaseName(f.today);
  const vantor::analyzer::FileLayout* layout = template_.Match(f.today);
  std::string patterns;
  for (const vantor::analyzer::FileLayout& l : template_.files) {
    if (l.name != f.key) continue;
    for (const std::string& p : l.patterns) patterns += (patterns.empty() ? "" : ", ") + p;
  }
  problem->severity = Severity::kError;
  if (layout == nullptr) {
    problem->message = "no layout of the template matches the file name " + name;
    problem->hint = patterns.empty()
                        ? "the analyzer will refuse it"
                        : "the template reads " + f.key + " from names like " + patterns;
    return false;
  }
  if (layout->name != f.key) {
    problem->message =
        "the file name " + name + " is one of " + layout->name + "'s (by the template)";
    problem->hint = patterns.empty() ? "is it configured under the wrong key?"
                                     : "is it configured under the wrong key? " + f.key +
                                           "'s names are like " + patterns;
    return false;
  }
  return true;
}

void Checker::Refused(::CheckFile* f, bool named_well) {
  if (LastingRefusal(f->refusal)) {
    // A name the template does not take is told already.
    if (named_well || f->refusal.find("no layout of the template") == std::string::npos) {
      Add(Severity::kError, f->key, f->line,
          "the analyzer refuses " + f->today + ": " + f->refusal);
    }
    return;
  }
  Add(Severity::kWarning, f->key, f->line,
      "incomplete at the moment of the check: the analyzer refuses " + f->today + ": " + f->refusal,
      "normal while the exchange writes it; if it stays, the file is bad");
}

void Checker::Analyze(::CheckFile* f, bool named_well) {
  f->analyzed = true;
  const std::string& tmpl = report_.template_file.path;
  char why[200] = "unknown (the analyzer does not say)";
  RecordOwners owners(f->key);
  const bool taken = IsRealtimeKey(f->key) ? ReadRealtime(f, tmpl, why, sizeof(why), &owners)
                                           : ReadReference(f, tmpl, why, sizeof(why), &owners);
  if (!taken) {
    why[sizeof(why) - 1] = '\0';
    f->refusal = why;
    Refused(f, named_well);
    return;
  }
  const char* foreign = owners.foreign();
  const std::string& foreign_type = owners.foreign_type();
  f->layout = foreign != nullptr ? foreign : f->records == 0 ? "empty" : "own";
  f->foreign_type = foreign_type;
  if (foreign != nullptr) {
    Add(Severity::kError, f->key, f->line,
        f->today + " holds " + foreign + "'s records (" + foreign_type + ")",
        "is it configured under the wrong key? The plug-in will not read it");
  }
  if (IsRealtimeKey(f->key) && !f->header_date.empty() && f->header_date != report_.today) {
    const bool strict = config_.GetInt("init_date", "check_init_date", 0) != 0;
    Add(Severity::kWarning, f->key, f->line,
        "its header date " + f->header_date + " is not today's (" + report_.today + ")",
        strict ? "an earlier day's file until the exchange's first write; check_init_date=1 "
                 "holds its quotes back until then"
               : "an earlier day's file until the exchange's first write");
  }
}

}  // namespace vantor::host_check
