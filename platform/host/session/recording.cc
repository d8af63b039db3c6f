/*
 * Merges the host's entries and the file recorder's versions into one journal, both through
 * Append. Start writes the start entry before it attaches either source, so that entry comes
 * first. renames_ is set before then and only read afterwards, while sealed_ and failed_ are
 * atomic, because Append can run on several threads at once.
 */
#include "platform/host/session/recording.h"

#include <iostream>

#include "platform/analyzer/file_io.h"
#include "platform/host/core/host_clock.h"
#include "platform/host/core/json_text.h"
#include "support/template_path.h"
#include "vantor_version.h"

using vantor::journal::Entry;
using vantor::journal::EntryKind;

bool Recording::Open(const std::string& dir, const std::string& option, const Screen& screen) {
  if (dir.empty()) return true;
  std::string error;
  if (!writer_.Open(dir, &error)) {
    Fail(screen, option + ": " + error);
    return false;
  }
  folder_ = dir;
  option_ = option;
  log_ = screen.log;
  open_ = true;
  return true;
}

void Recording::Start(Host* host, const std::string& mode, const std::string& plugin_path,
                      const std::string& config_path, const vantor::analyzer::Template& tmpl,
                      const std::vector<std::string>& command_line, const Renames& renames) {
  if (!open_) return;
  renames_ = renames;
  std::string config_text;
  vantor::analyzer::ReadWholeFile(config_path, &config_text);
  // A replay finds the configuration under config_text, so that key must stay. Renaming comes
  // before the JSON is made because escaping could change a path and hide it from the search.
  const Json start = {{"program", "vantor-host"},
                      {"mode", mode},
                      {"host_version", VANTOR_VERSION_TEXT},
                      {"plugin", plugin_path},
                      {"plugin_version", PluginVersion(host->api())},
                      {"template", TemplateBesideExecutable()},
                      {"config", Renamed(config_path)},
                      {"config_text", Renamed(config_text)},
                      {"command_line", command_line}};
  Entry entry;
  entry.kind = EntryKind::kStart;
  entry.time_ns = HostWallClockNs();
  entry.text = JsonText(start);
  Append(entry);
  host->SetEntrySink([this](const Entry& e) { Append(e); });
  files_ =
      std::make_unique<FileRecorder>(host->config(), tmpl, [this](const Entry& e) { Append(e); });
  files_->Start();
  if (log_ != nullptr) log_->Info("the session is recorded into " + folder_);
}

void Recording::Stop() {
  if (!open_) return;
  open_ = false;
  // Before the writer closes, since the last versions taken here still pass through Append.
  if (files_) files_->Stop();
  writer_.Close();
  if (log_ == nullptr) return;
  const Json figures = Figures();
  log_->Info("the recording is closed: " + folder_ + " holds " +
             std::to_string(figures.value("versions", 0LL)) + " file versions (" +
             std::to_string(figures.value("refused", 0LL)) + " refused), " +
             std::to_string(figures.value("written_bytes", 0LL)) + " bytes written for " +
             std::to_string(figures.value("raw_bytes", 0LL)) + " bytes of entries");
}

Json Recording::Figures() const {
  if (folder_.empty()) return Json();
  return {{"folder", folder_},
          {"versions", files_ ? files_->versions() : 0},
          {"refused", files_ ? files_->refused() : 0},
          {"written_bytes", writer_.written_bytes()},
          {"raw_bytes", writer_.raw_bytes()}};
}

void Recording::Append(const Entry& given) {
  if (sealed_.load()) return;
  // A pointer, so that an entry with nothing to rename is written without copying its bytes.
  const Entry* entry = &given;
  Entry renamed;
  // The start's texts were renamed before they became JSON; a log line's GB 18030 bytes
  // are renamed as they are (an ASCII path never starts inside a character).
  if (!renames_.empty() && (given.kind == EntryKind::kVersion ||
                            given.kind == EntryKind::kRefused || given.kind == EntryKind::kLog)) {
    renamed = given;
    renamed.name = Renamed(given.name);
    if (given.kind == EntryKind::kLog) renamed.bytes = Renamed(given.bytes);
    if (given.kind == EntryKind::kRefused) renamed.text = Renamed(given.text);
    entry = &renamed;
  }
  std::string error;
  // A success returns at once. The first failure finds failed_ false, sets it and goes on to
  // report; later ones find it true and return silently.
  if (writer_.Append(*entry, &error) || failed_.exchange(true)) return;
  std::cerr << "vantor-host: " << option_ << ": " << folder_ << ": " << error << "\n";
  if (log_ != nullptr) log_->Error("the recording failed: " + error);
}

std::string Recording::Renamed(std::string text) const {
  for (const auto& [from, to] : renames_) {
    // An empty text matches at every position, so the loop below would not end.
    if (from.empty()) continue;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      // Steps past the replacement, so one that contains the searched text is not replaced again.
      // Later pairs do see it, so order matters: with "/tmp/s/" to "" before "/tmp/s" to ".",
      // "/tmp/s/a.txt" becomes "a.txt"; the other way round it becomes "./a.txt".
      at += to.size();
    }
  }
  return text;
}
