#include "platform/host/record/file_recorder.h"

#include <chrono>
#include <new>
#include <utility>

#include "platform/analyzer/market_file.h"
#include "platform/analyzer/ref_file.h"
#include "platform/host/core/file_keys.h"
#include "platform/host/record/replay_clock.h"
#include "platform/osal/os_clock.h"
#include "support/dated_path.h"
#include "support/local_date.h"

namespace va = vantor::analyzer;
using vantor::journal::Entry;
using vantor::journal::EntryKind;

namespace {

// How often each file's stamp is looked at.
constexpr uint32_t kLookEveryMs = 20;

}  // namespace

FileRecorder::FileRecorder(IHostConfig* config, const va::Template& tmpl, Sink sink)
    // A copy of the template of the recorder's own: the parsed versions keep it alive.
    : config_(config),
      template_(std::make_shared<const va::Template>(tmpl)),
      sink_(std::move(sink)) {
  for (const char* key : vantor::host::kFileKeys) {
    File f;
    f.key = key;
    f.realtime = f.key == "mktdt04" || f.key == "trdses04";
    files_.push_back(std::move(f));
  }
}

FileRecorder::~FileRecorder() { Stop(); }

void FileRecorder::Start() {
  LookOnce();
  stop_.store(false);
  // Its looks sleep on the OS layer's clock: a stepped replay schedules them with the loops.
  thread_ = OsStartThread([this] {
    for (;;) {
      OsSleep(kLookEveryMs);
      const bool stopping = stop_.load();
      LookOnce();  // after the stop too: the last versions are kept
      if (stopping) break;
    }
  });
}

void FileRecorder::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void FileRecorder::LookOnce() {
  char date[9];
  LocalDateText(date);
  for (File& f : files_) {
    if (f.date != date) Resolve(&f, date);
    if (!f.path.empty()) Look(&f);
  }
}

void FileRecorder::Resolve(File* f, const std::string& date) {
  f->date = date;
  const char* configured = config_->GetString("HGTHQ", f->key.c_str(), "");
  std::string path = configured != nullptr ? configured : "";
  if (!path.empty() && ResolveDatedPathFor(&path[0], date.c_str()) != 0) path.clear();
  if (path == f->path) return;
  // A new day's name is a new file: its first version is kept whatever the last one held.
  File fresh;
  fresh.key = f->key;
  fresh.realtime = f->realtime;
  fresh.date = date;
  fresh.path = std::move(path);
  *f = std::move(fresh);
}

bool FileRecorder::Racy(const File& f) const {
  // A rewrite of the same size within the stamp's granularity changes nothing but the bytes.
  return f.stamp.mtime_ns >= f.read_at_ns - va::RacyWindowNs(f.stamp);
}

void FileRecorder::Look(File* f) {
  va::FileStamp stamp;
  if (!va::StampFile(f->path, &stamp)) {
    f->stamped = false;  // not there (yet, or for a moment): read it when it is
    return;
  }
  if (f->stamped && stamp == f->stamp && !Racy(*f)) return;
  // Entries take the host's time (a replay's clock); whether a stamp can be trusted is a
  // question of the file system's time, and read_at_ns answers it.
  const int64_t now = HostWallClockNs();
  const int64_t read_at = va::WallClockNs();
  if (stamp.kind != va::FileKind::kRegular) {
    f->stamped = true;
    f->stamp = stamp;
    f->read_at_ns = read_at;
    Refuse(f, 0, 0, va::NotRegularReason(stamp.kind), now);
    return;
  }
  const va::FileLayout* layout = template_->Match(f->path);
  if (layout == nullptr) {
    f->stamped = true;
    f->stamp = stamp;
    f->read_at_ns = read_at;
    Refuse(f, 0, 0,
           "no layout of the template matches the file name " + vantor::host::BaseName(f->path),
           now);
    return;
  }
  va::ByteBuffer read;
  va::ReadOptions options;
  options.max_bytes = va::MaxFileBytes(*layout);
  std::string why;
  const va::ReadStatus status = va::ReadBytes(f->path, &read, options, &why);
  if (status == va::ReadStatus::kUnavailable) {
    f->stamped = false;  // gone meanwhile
    return;
  }
  f->stamped = true;
  f->stamp = stamp;
  f->read_at_ns = read_at;
  if (status == va::ReadStatus::kRefused) {
    Refuse(f, stamp.size, 0, why, now);
    return;
  }
  if (f->kept && read.view() == f->version) return;  // the version kept already
  const va::MarketFile::Digest digest = va::MarketFile::DigestOf(read.data(), read.size());
  if (f->noted && f->noted_size == read.size() && f->noted_fingerprint == digest.fingerprint) {
    return;  // the content refused already
  }
  // The analyzers' own parse of a copy of the bytes tells whether they are a complete
  // version; the copy is what is kept.
  std::string bytes(read.view());
  bool complete = false;
  try {
    if (f->realtime) {
      complete = va::MarketFile::Parse(std::move(read), template_, layout, &why) != nullptr;
    } else {
      read = va::ByteBuffer();
      complete = va::RefFile::Parse(bytes, template_, layout, &why) != nullptr;
    }
  } catch (const std::bad_alloc&) {
    f->stamped = false;  // no memory for it now: read it again
    return;
  }
  if (complete) {
    Keep(f, std::move(bytes), now);
  } else {
    Refuse(f, bytes.size(), digest.fingerprint, why, now);
  }
}

Entry FileRecorder::FileEntry(EntryKind kind, const File& f, int64_t seen_ns) {
  Entry entry;
  entry.kind = kind;
  entry.time_ns = seen_ns;
  entry.file = f.key;
  entry.name = f.path;
  return entry;
}

void FileRecorder::Keep(File* f, std::string bytes, int64_t seen_ns) {
  Entry entry = FileEntry(EntryKind::kVersion, *f, seen_ns);
  entry.bytes = std::move(bytes);
  sink_(entry);
  f->kept = true;
  f->version = std::move(entry.bytes);
  f->noted = false;
  versions_.fetch_add(1);
}

void FileRecorder::Refuse(File* f, uint64_t size, uint64_t fingerprint, const std::string& reason,
                          int64_t seen_ns) {
  if (f->noted && f->noted_size == size && f->noted_fingerprint == fingerprint &&
      f->noted_reason == reason) {
    return;
  }
  f->noted = true;
  f->noted_size = size;
  f->noted_fingerprint = fingerprint;
  f->noted_reason = reason;
  Entry entry = FileEntry(EntryKind::kRefused, *f, seen_ns);
  entry.text = reason;
  sink_(entry);
  refused_.fetch_add(1);
}
