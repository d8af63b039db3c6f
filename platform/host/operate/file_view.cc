/*
 * Keeps for each key what the host has seen of one file: versions taken in, contents refused and
 * the last reason. Look stamps the file and takes one of two paths: a real-time file keeps its
 * handle and object open between looks, a reference file is loaded and released again when its
 * stamp changes. The counts move only inside Look, so several changes between two looks add at
 * most one.
 */
#include "platform/host/operate/file_view.h"

#include <utility>

#include "external/ref_analyzer.h"
#include "platform/host/operate/file_header.h"
#include "support/analyzer_extensions.h"

// tmpl is kept by reference, so the caller's template must outlive this view.
FileView::FileView(std::string template_path, const vantor::analyzer::Template& tmpl)
    : template_path_(std::move(template_path)), template_(tmpl) {}

FileView::~FileView() {
  for (auto& [key, w] : files_) Release(&w);
}

// The object was made from the handle, so it is freed first. Clearing tried lets the next look
// open the file whatever its stamp; the counts in status stay.
void FileView::Release(Watched* w) {
  if (w->object != nullptr) FreeAnalyzeEx(w->object);
  if (w->handle != nullptr) HqUninitEx(w->handle);
  w->object = nullptr;
  w->handle = nullptr;
  w->refusal_seen = 0;
  w->tried = false;
}

FileStatus FileView::Look(const std::string& key, const std::string& path) {
  Watched& w = files_[key];
  if (w.status.path != path) Release(&w);  // a new day's name: a new file; the counts go on
  w.status.key = key;
  w.status.path = path;
  w.status.realtime = key == "mktdt04" || key == "trdses04";
  vantor::analyzer::FileStamp stamp;
  const bool present = vantor::analyzer::StampFile(path, &stamp) &&
                       stamp.kind == vantor::analyzer::FileKind::kRegular;
  if (w.status.realtime) {
    LookRealtime(&w, stamp, present);
  } else {
    LookReference(&w, stamp, present);
  }
  return w.status;
}

void FileView::LookRealtime(Watched* w, const vantor::analyzer::FileStamp& stamp, bool present) {
  FileStatus& s = w->status;
  const HqExtensions* ext = MarketExtensions();
  // Without a handle, a file is tried once per stamp: a content that does not load counts as
  // refused once, not again at each look.
  if (w->handle == nullptr && present && !(w->tried && w->tried_stamp == stamp)) {
    char why[200] = "unknown (the analyzer does not say)";
    // Where the extension is not offered, the plain call loads the file and why keeps its default
    // text.
    w->handle = Offers(ext, &HqExtensions::InitWithReason)
                    ? ext->InitWithReason(s.path.c_str(), template_path_.c_str(), why, sizeof(why))
                    : HqInitEx(s.path.c_str(), template_path_.c_str());
    w->tried = true;
    w->tried_stamp = stamp;
    if (w->handle == nullptr) {
      why[sizeof(why) - 1] = '\0';
      ++s.refused;
      s.last_refusal = why;
    } else {
      w->object = NewAnalyzeEx(w->handle);
    }
  }
  if (w->object != nullptr) {
    w->object->LockReload();
    const int fresh = w->object->Refresh();
    w->object->UnlockReload();
    if (fresh != 0) {
      ++s.versions;
      s.last_version = LocalTimestamp();
    }
  }
  HqRefusal refusal;
  if (w->handle != nullptr && Offers(ext, &HqExtensions::LastRefusal) &&
      ext->LastRefusal(w->handle, &refusal) == 0) {
    // The serial tells a new refusal from one already counted: 5 seen at two looks counts once,
    // and a jump from 5 to 7 adds one.
    if (refusal.serial != 0 && refusal.serial != w->refusal_seen) {
      refusal.reason[sizeof(refusal.reason) - 1] = '\0';
      ++s.refused;
      s.last_refusal = refusal.reason;
    }
    w->refusal_seen = refusal.serial;
  }
  ViewFile header;
  ReadFileHeader(template_, s.path, &header);
  s.md_time = header.md_time;
  s.market_status = header.status;
  s.age_s = header.age_s;
}

void FileView::LookReference(Watched* w, const vantor::analyzer::FileStamp& stamp, bool present) {
  FileStatus& s = w->status;
  s.age_s =
      present ? static_cast<double>(vantor::analyzer::WallClockNs() - stamp.mtime_ns) / 1e9 : -1;
  // The age above is renewed at each look; the load below runs only for a stamp not tried yet.
  if (!present || (w->tried && w->tried_stamp == stamp)) return;
  w->tried = true;
  w->tried_stamp = stamp;
  const RefExtensions* ext = RefFileExtensions();
  char why[200] = "unknown (the analyzer does not say)";
  const RefHandle handle =
      Offers(ext, &RefExtensions::InitWithReason)
          ? ext->InitWithReason(s.path.c_str(), template_path_.c_str(), why, sizeof(why))
          : InitAnalyze(s.path.c_str(), template_path_.c_str());
  if (handle == 0) {
    why[sizeof(why) - 1] = '\0';
    ++s.refused;
    s.last_refusal = why;
    return;
  }
  // The load only had to show that the content is accepted, so the handle is given back at once.
  UninitAnalyze(handle);
  ++s.versions;
  s.last_version = LocalTimestamp();
}
