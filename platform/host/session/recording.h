// A session's recording (--record, a replay's --out): the day's journal, fed at the source
// by the host (each push, log line and reply as it comes) and by the recorder of the files
// (each new complete version).
#ifndef VANTOR_PLATFORM_HOST_SESSION_RECORDING_H_
#define VANTOR_PLATFORM_HOST_SESSION_RECORDING_H_

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/host/core/host.h"
#include "platform/host/operate/operator_log.h"
#include "platform/host/record/file_recorder.h"
#include "platform/host/record/journal.h"
#include "platform/host/session/screen.h"

class Recording {
 public:
  using Renames = std::vector<std::pair<std::string, std::string>>;

  ~Recording() { Stop(); }

  // Opens dir, named by option in the messages; false (the host does not start: exit code
  // 2) when it cannot be, or when it holds a recording already. An empty dir: none.
  bool Open(const std::string& dir, const std::string& option, const Screen& screen);

  // Writes what the recording is of, then takes what the plug-in hands the host and the
  // files' versions, until Stop. Before the plug-in is initialised. renames: what it writes
  // in place of a text in its start, log lines and file names, in order.
  void Start(Host* host, const std::string& mode, const std::string& plugin_path,
             const std::string& config_path, const vantor::analyzer::Template& tmpl,
             const std::vector<std::string>& command_line, const Renames& renames);

  // Nothing more is recorded (what comes after is left out of a stepped replay's journal).
  void Seal() { sealed_.store(true); }
  // The files' last versions taken, and no more looks.
  void StopFiles() {
    if (files_) files_->Stop();
  }

  // Once the plug-in is unloaded: the files' last versions taken, the journal closed.
  void Stop();

  // For the summary: where, how many versions and refusals, and the bytes written (framed
  // and compressed) against the bytes the entries held; null without a recording.
  Json Figures() const;

 private:
  // From any thread. A write that fails stops the recording (the journal says so once) and
  // is told once, here, while the host runs on.
  void Append(const vantor::journal::Entry& given);
  // text with each rename made, in order.
  std::string Renamed(std::string text) const;

  vantor::journal::Writer writer_;
  Renames renames_;
  std::atomic<bool> sealed_{false};
  std::unique_ptr<FileRecorder> files_;
  std::string folder_;
  std::string option_;  // the option that named the folder
  OperatorLog* log_ = nullptr;
  bool open_ = false;
  std::atomic<bool> failed_{false};
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_RECORDING_H_
