// The recorder of the files: a thread of the host that keeps every new complete version of
// the five files (reff04, zxjc, exra04, mktdt04, trdses04) with the time it was seen, for a
// recording (docs/host.md, "Recording a day").
//
// "Complete" is the analyzers' rule: a copy of the bytes is parsed with the analyzers' own
// classes and the template's layout for the file's name (MarketFile for the real-time files,
// RefFile for the reference files). A content they refuse (a file caught half-written, a bad
// CheckSum...) is noted once, with the reason, and not kept as a version; a content equal to
// the last version kept of that file is not kept again.
//
// The recorder looks at each file's stamp every 20 ms and reads the file when the stamp
// changed, or when the file's time is within the racy window of its last read (a rewrite of
// the same size within one timestamp leaves the stamp as it was: the bytes tell). A writer
// that rewrites a file faster than that may have versions the recorder never sees; at the
// exchange's pace (and the demo's 400 ms) every version is seen.
#ifndef VANTOR_PLATFORM_HOST_RECORD_FILE_RECORDER_H_
#define VANTOR_PLATFORM_HOST_RECORD_FILE_RECORDER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "external/host_config.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/layout.h"
#include "platform/host/record/journal.h"

class FileRecorder {
 public:
  // Gets each kVersion and kRefused entry (on the recorder's thread).
  using Sink = std::function<void(const vantor::journal::Entry&)>;

  // The files are those configured under [HGTHQ] in config, their dated names resolved for
  // the local date as the plug-in resolves them (a new day's names after midnight); tmpl is
  // the template the analyzers read. Both must outlive the recorder.
  FileRecorder(IHostConfig* config, const vantor::analyzer::Template& tmpl, Sink sink);
  ~FileRecorder();  // stops
  FileRecorder(const FileRecorder&) = delete;
  FileRecorder& operator=(const FileRecorder&) = delete;

  // Looks at every file once on the caller's thread (what is there at the start is kept
  // before anything else runs), then goes on looking on a thread of its own.
  void Start();
  // Looks once more, so that the last versions are kept, then stops and joins the thread.
  void Stop();

  // One look at every file, on the caller's thread.
  void LookOnce();

  uint64_t versions() const { return versions_.load(); }
  uint64_t refused() const { return refused_.load(); }

 private:
  struct File {
    std::string key;
    bool realtime = false;
    std::string path;      // today's name; empty when the key is not configured
    std::string date;      // the date the name was resolved for
    bool stamped = false;  // stamp and read_at_ns are of the last read
    vantor::analyzer::FileStamp stamp;
    int64_t read_at_ns = 0;
    bool kept = false;  // version holds the last content kept under this name
    std::string version;
    // The last content noted as refused: its size, fingerprint and reason.
    bool noted = false;
    uint64_t noted_size = 0;
    uint64_t noted_fingerprint = 0;
    std::string noted_reason;
  };

  void Resolve(File* f, const std::string& date);
  void Look(File* f);
  // Whether a read at read_at_ns could have missed a rewrite that left the stamp as it was.
  bool Racy(const File& f) const;
  // A version or refused entry of f, its kind-specific field left empty.
  static vantor::journal::Entry FileEntry(vantor::journal::EntryKind kind, const File& f,
                                          int64_t seen_ns);
  void Keep(File* f, std::string bytes, int64_t seen_ns);
  void Refuse(File* f, uint64_t size, uint64_t fingerprint, const std::string& reason,
              int64_t seen_ns);

  IHostConfig* const config_;
  const std::shared_ptr<const vantor::analyzer::Template> template_;
  const Sink sink_;
  std::vector<File> files_;
  std::atomic<uint64_t> versions_{0};
  std::atomic<uint64_t> refused_{0};

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

#endif  // VANTOR_PLATFORM_HOST_RECORD_FILE_RECORDER_H_
