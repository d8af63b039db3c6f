// The host's own analyzer view of the five files, for the status figures: how many new
// versions it took in, how many contents it refused and why, the real-time headers and ages.
#ifndef VANTOR_PLATFORM_HOST_OPERATE_FILE_VIEW_H_
#define VANTOR_PLATFORM_HOST_OPERATE_FILE_VIEW_H_

#include <map>
#include <string>

#include "external/market_analyzer.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/layout.h"
#include "platform/host/operate/status.h"

class FileView {
 public:
  // template_path is the template the analyzers read; tmpl the same, loaded (for headers).
  FileView(std::string template_path, const vantor::analyzer::Template& tmpl);
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Looks at the file once and returns what the host now knows of it. A real-time file is
  // held open with one analyzer object: a version is new when its Refresh answers non-zero,
  // and a content is refused when the analyzer's LastRefusal reports a new serial (or, before
  // a first version, when a changed file still does not load). A reference file is loaded
  // again whenever it changes on disk: a new version when it loads, refused when not.
  FileStatus Look(const std::string& key, const std::string& path);

 private:
  struct Watched {
    FileStatus status;
    HqHandle handle = nullptr;
    IMarketAnalyzer* object = nullptr;
    unsigned refusal_seen = 0;
    bool tried = false;  // stamp below is of the last file that was tried
    vantor::analyzer::FileStamp tried_stamp;
  };
  void Release(Watched* w);
  void LookRealtime(Watched* w, const vantor::analyzer::FileStamp& stamp, bool present);
  void LookReference(Watched* w, const vantor::analyzer::FileStamp& stamp, bool present);

  std::string template_path_;
  const vantor::analyzer::Template& template_;
  std::map<std::string, Watched> files_;
};

#endif  // VANTOR_PLATFORM_HOST_OPERATE_FILE_VIEW_H_
