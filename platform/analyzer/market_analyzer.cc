// The market-file analyzer: a handle owns the latest complete version of its file; each
// object views one version and walks it with its own cursor (docs/analyzers.md).
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

// This library defines optional entry points (external/callconv.h).
#define VANTOR_DEFINES_OPTIONAL

#include "external/market_analyzer.h"
#include "platform/analyzer/change_watch.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/market_file.h"

namespace vantor::analyzer {
namespace {

// A file whose modification time is not older than its racy window (RacyWindowNs) before the
// moment it was read may have been rewritten since within the same timestamp: it is read
// again to be sure (a clock ahead only makes a stamp look more recent, which is safe).
constexpr int64_t kMs = 1000000LL;
// Such a file (or one whose time lies in the future) is read again at most this often, not
// at every call: a content is then at most this much older than the disk's.
constexpr int64_t kRereadNs = 100 * kMs;

// Refusal serials are never used twice in the process, not even by two handles.
std::atomic<unsigned> g_refusal_serial{0};
// Nor are content generations: a generation names one content of one handle.
std::atomic<uint64_t> g_generation{0};

unsigned NextRefusalSerial() {
  unsigned serial = g_refusal_serial.fetch_add(1) + 1;
  return serial != 0 ? serial : g_refusal_serial.fetch_add(1) + 1;  // 0 means none
}

// Copies text into a caller's buffer of size bytes, cut to fit and terminated.
void CopyOut(const std::string& text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  if (n > 0) memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

struct Version {
  std::shared_ptr<const MarketFile> file;
  uint64_t generation = 0;  // grows with every content adopted, unique in the process
  uint64_t previous = 0;    // the generation of the content it replaced (0: none)
};

// A synced-changes mark no watch's count reaches: the handle must look at the file again.
constexpr uint64_t kLookAgain = UINT64_MAX;

class Handle {
 public:
  Handle(std::string path, std::shared_ptr<const Template> tmpl, const FileLayout* layout)
      : path_(std::move(path)),
        template_(std::move(tmpl)),
        layout_(layout),
        max_bytes_(MaxFileBytes(*layout)) {}

  // Loads the first version; false with *why when there is no complete one. The change
  // watch starts first, so that no change after the load goes unseen.
  bool Load(std::string* why) {
    std::lock_guard<std::mutex> lock(mutex_);
    watch_ = ChangeWatch::Start(path_, &watch_why_);
    settle_ = watch_ != nullptr && CurrentWatchMode() == WatchMode::kSettle;
    return WatchedSyncLocked(/*force=*/true, why);
  }

  // Brings view up to date with the disk: the newest version. While the change watch is
  // live and has seen nothing since the last look, that is a memory read.
  void SyncView(Version* view) {
    if (settle_ && !SettleWatches()) {  // the watch cannot be trusted for this look
      std::lock_guard<std::mutex> lock(mutex_);
      SyncLocked(/*force=*/false, nullptr);
      synced_changes_.store(kLookAgain, std::memory_order_release);
      *view = current_;
      return;
    }
    if (watch_ != nullptr && watch_->changes() == synced_changes_.load(std::memory_order_acquire) &&
        view->generation == generation_.load(std::memory_order_acquire) && view->file) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    WatchedSyncLocked(/*force=*/false, nullptr);
    *view = current_;
  }

  // 1 while a change watch is live; 0 with why otherwise.
  int WatchState(std::string* why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (watch_ == nullptr) {
      *why = watch_why_;
      return 0;
    }
    return watch_->live(why) ? 1 : 0;
  }

  Version Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }

  // The refusal kept since the content in force was adopted; false (and an empty refusal
  // of serial 0) when none.
  bool LastRefusal(HqRefusal* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!refusal_.kept) {
      out->serial = 0;
      out->unchanged_ms = 0;
      out->reason[0] = '\0';
      return false;
    }
    out->serial = refusal_.serial;
    // A live watch that has seen nothing since the last look has kept looking meanwhile.
    const bool watched =
        watch_ != nullptr && watch_->changes() == synced_changes_.load(std::memory_order_acquire);
    const int64_t looked =
        watched ? std::max(refusal_.looked_ns, WallClockNs()) : refusal_.looked_ns;
    const int64_t stood = std::max<int64_t>(looked - refusal_.since_ns, 0) / kMs;
    out->unchanged_ms = static_cast<unsigned>(std::min<int64_t>(stood, 0xFFFFFFFFLL));
    CopyOut(refusal_.reason, out->reason, sizeof(out->reason));
    return true;
  }

  const FileLayout& layout() const { return *layout_; }
  std::mutex& reload_mutex() { return reload_mutex_; }

 private:
  // What a refusal rests on, which says when the content is looked at again.
  enum class Basis {
    kStamp,      // its kind or its size: final until the stamp changes
    kBytes,      // its bytes: read again while its time is too recent to trust the stamp
    kTransient,  // no memory for it: tried again every kRereadNs
  };

  struct Refusal {
    bool kept = false;
    unsigned serial = 0;
    FileStamp stamp;           // of the refused content
    uint64_t fingerprint = 0;  // of its bytes, when they were read
    size_t bytes = 0;
    std::string reason;
    Basis basis = Basis::kBytes;
    int64_t since_ns = 0;   // the first look that found it
    int64_t looked_ns = 0;  // the last look that found it still there
    int64_t read_at_ns = 0;
  };

  // Whether a read at read_at settled the stamp: no rewrite within the same stamp can have
  // followed it.
  static bool Settled(const FileStamp& stamp, int64_t read_at) {
    return stamp.mtime_ns < read_at - RacyWindowNs(stamp);
  }
  // Too soon after a read at read_at to read again. A clock set back reads again.
  static bool ReadLately(int64_t read_at, int64_t now) {
    return now >= read_at && now - read_at < kRereadNs;
  }

  // Keeps the refusal of a content, a new serial when it is not the one kept; *why (when
  // asked for) tells the reason. Always false.
  bool Refuse(std::string* why, const FileStamp& stamp, uint64_t fingerprint, size_t bytes,
              std::string reason, Basis basis, int64_t now) {
    if (why != nullptr) *why = reason;
    const bool same = refusal_.kept && refusal_.stamp == stamp &&
                      refusal_.fingerprint == fingerprint && refusal_.bytes == bytes &&
                      refusal_.reason == reason;
    if (!same) {
      refusal_.kept = true;
      refusal_.serial = NextRefusalSerial();
      refusal_.stamp = stamp;
      refusal_.fingerprint = fingerprint;
      refusal_.bytes = bytes;
      refusal_.reason = std::move(reason);
      refusal_.since_ns = now;
    }
    refusal_.basis = basis;
    refusal_.looked_ns = now;
    refusal_.read_at_ns = now;
    return false;
  }

  // A sync that, with a live watch, marks the file looked at as of the watch's count taken
  // before it: a later change counts after it. A sync whose outcome depends on time passing
  // (a racy stamp read lately, a file missing, no memory) leaves the file to be looked at
  // again.
  bool WatchedSyncLocked(bool force, std::string* why) {
    const bool watching = watch_ != nullptr && watch_->live();
    const uint64_t seen = watching ? watch_->changes() : 0;
    look_again_ = false;
    const bool ok = SyncLocked(force, why);
    synced_changes_.store(watching && !look_again_ ? seen : kLookAgain, std::memory_order_release);
    return ok;
  }

  // Nothing escapes a sync: no memory for a content is a refusal like a bad content.
  bool SyncLocked(bool force, std::string* why) {
    FileStamp stamp;
    bool stamped = false;
    const char* failure = "out of memory";
    try {
      return SyncOrThrow(force, why, &stamp, &stamped);
    } catch (const std::bad_alloc&) {
    } catch (...) {
      failure = "cannot be read";
    }
    look_again_ = true;
    try {
      if (why != nullptr) *why = failure;
      if (stamped) Refuse(nullptr, stamp, 0, 0, failure, Basis::kTransient, WallClockNs());
    } catch (...) {
    }
    return false;
  }

  bool SyncOrThrow(bool force, std::string* why, FileStamp* stamp_out, bool* stamped) {
    const int64_t now = WallClockNs();
    FileStamp& stamp = *stamp_out;
    // Gone for a moment, or no access: keep what we have (there is no content to refuse).
    if (!StampFile(path_, &stamp, why)) return !(look_again_ = true);
    *stamped = true;
    if (!force && refusal_.kept && stamp == refusal_.stamp) {
      // A refused content is not read again until the file changes (by the rule below), so
      // a bad file left in place costs a stat per sync, not a read.
      refusal_.looked_ns = now;
      const Basis basis = refusal_.basis;
      if (basis == Basis::kStamp ||
          (basis == Basis::kBytes && Settled(stamp, refusal_.read_at_ns))) {
        return false;
      }
      if (ReadLately(refusal_.read_at_ns, now)) return !(look_again_ = true);
    } else if (!force && stamp == stamp_) {
      refusal_.kept = false;  // the content in force is what is there
      if (Settled(stamp, read_at_ns_)) return true;
      if (ReadLately(read_at_ns_, now)) return look_again_ = true;
    }
    if (stamp.kind != FileKind::kRegular) {
      return Refuse(why, stamp, 0, 0, NotRegularReason(stamp.kind), Basis::kStamp, now);
    }
    if (stamp.size > max_bytes_) {
      return Refuse(why, stamp, 0, 0, TooLargeReason(stamp.size, max_bytes_), Basis::kStamp, now);
    }
    // Into the buffer of the last read that was not kept, if any, or else that of a version
    // no one views any more: no new allocation (nor its page faults) for a read.
    ByteBuffer bytes = std::move(spare_);
    if (bytes.data() == nullptr) bytes = pool_->Take();
    // The version is built as the bytes arrive: each piece checked, ended and compared with
    // the version in force while it is still in cache.
    MarketFile::Loader loader(&bytes, template_, layout_, current_.file.get(), pool_);
    ReadOptions options;
    options.max_bytes = max_bytes_;
    options.on_bytes = [&loader](const char* p, size_t n) { loader.Take(p, n); };
    std::string reason;
    switch (ReadBytes(path_, &bytes, options, &reason)) {
      case ReadStatus::kOk:
        break;
      case ReadStatus::kUnavailable:  // gone meanwhile: keep what we have
        if (why != nullptr) *why = reason;
        return !(look_again_ = true);
      case ReadStatus::kRefused:
        return Refuse(why, stamp, 0, 0, reason,
                      reason == "out of memory" ? Basis::kTransient : Basis::kBytes, now);
    }
    const size_t size = bytes.size();
    std::shared_ptr<const MarketFile> parsed = loader.Finish(&reason);
    if (!parsed) {  // incomplete (being written) or bad: keep the complete one we have
      // Told apart from the refusal kept by a fingerprint of the bytes as the walk left them
      // (the same bytes always end the same fields).
      const uint64_t fingerprint = MarketFile::DigestOf(bytes.data(), size).fingerprint;
      spare_ = std::move(bytes);
      return Refuse(why, stamp, fingerprint, size, reason, Basis::kBytes, now);
    }
    if (loader.same_as_previous()) {
      stamp_ = stamp;  // the same content: settle the stamp (the new copy goes to the pool)
      read_at_ns_ = now;
      refusal_.kept = false;
      return true;
    }
    current_.file = std::move(parsed);
    current_.previous = current_.generation;
    current_.generation = g_generation.fetch_add(1) + 1;
    generation_.store(current_.generation, std::memory_order_release);
    stamp_ = stamp;
    read_at_ns_ = now;
    refusal_.kept = false;
    return true;
  }

  const std::string path_;
  const std::shared_ptr<const Template> template_;
  const FileLayout* const layout_;
  const uint64_t max_bytes_;
  std::mutex mutex_;
  std::mutex reload_mutex_;
  Version current_;
  FileStamp stamp_;  // the stamp of the content in force when last read
  int64_t read_at_ns_ = 0;
  Refusal refusal_;
  ByteBuffer spare_;
  // The buffers of versions no object views any more (a version may outlive its handle).
  const std::shared_ptr<BufferPool> pool_ = std::make_shared<BufferPool>();
  // The change watch (null when none could be had, and why_ says why), the count of its
  // changes as of the last conclusive look (kLookAgain: look again), the current generation.
  std::unique_ptr<ChangeWatch> watch_;
  std::string watch_why_;
  std::atomic<uint64_t> synced_changes_{kLookAgain};
  std::atomic<uint64_t> generation_{0};
  bool look_again_ = false;
  bool settle_ = false;  // every look first takes in the events queued (WatchMode::kSettle)
};

class Analyzer final : public IMarketAnalyzer {
 public:
  explicit Analyzer(std::shared_ptr<Handle> handle)
      : handle_(std::move(handle)), view_(handle_->Current()) {}

  uint64_t ViewVersion() const { return view_.file ? view_.generation : 0; }

  // 1 when the current record's line is the one at its position in the content of
  // generation since, 0 when it is not, -1 when that cannot be told here.
  int RecordUnchangedSince(uint64_t since) const {
    if (!OnRecord() || since == 0) return -1;
    if (since == view_.generation) return 1;
    if (since != view_.previous) return -1;
    return view_.file->SameAsPrevious(cursor_) ? 1 : 0;
  }

  int SeekChanged(uint64_t since, int after) {
    if (!view_.file || since == 0 || after < 0) return -1;
    const size_t n = view_.file->record_count();
    size_t i = static_cast<size_t>(after);
    if (since == view_.generation) {
      i = n;  // nothing differs from itself
    } else if (since != view_.previous) {
      return -1;
    }
    if (i < n) i = view_.file->NextChanged(i);
    cursor_ = i;  // past the end when none differs
    return i < n ? static_cast<int>(i + 1) : 0;
  }

  int Rewind() {
    cursor_ = 0;
    return OnRecord() ? 0 : -1;
  }

  // The current record's line; false when there is no current record.
  bool RecordBytes(const char** bytes, int* length) const {
    if (!OnRecord()) return false;
    size_t n = 0;
    *bytes = view_.file->RecordBytes(cursor_, &n);
    *length = static_cast<int>(n);
    return true;
  }

  int VANTOR_STDCALL ReadHeader() override { return view_.file ? 0 : -1; }

  const char* VANTOR_STDCALL GetHeaderField(const char* name) override {
    if (!view_.file || name == nullptr) return nullptr;
    int field = FieldIndex(&view_.file->header_layout(), name);
    return field < 0 ? nullptr : view_.file->HeaderFieldAt(static_cast<size_t>(field));
  }

  const char* VANTOR_STDCALL GetField(const char* name) override {
    if (!OnRecord() || name == nullptr) return nullptr;
    const RecordLayout* layout = view_.file->record(cursor_).layout;
    if (layout == nullptr) return nullptr;
    int field = FieldIndex(layout, name);
    return field < 0 ? nullptr : view_.file->FieldAt(cursor_, static_cast<size_t>(field));
  }

  // Bytes of the current record's field as GetField hands it over; -1 when there is none.
  int FieldLength(const char* name) {
    if (!OnRecord() || name == nullptr) return -1;
    const RecordLayout* layout = view_.file->record(cursor_).layout;
    if (layout == nullptr) return -1;
    int field = FieldIndex(layout, name);
    if (field < 0) return -1;
    const char* value = view_.file->FieldAt(cursor_, static_cast<size_t>(field));
    if (!layout->fields[static_cast<size_t>(field)].utf16) return static_cast<int>(strlen(value));
    // Units are copied out aligned and end in a zero unit.
    const uint16_t* units = reinterpret_cast<const uint16_t*>(value);
    size_t n = 0;
    while (units[n] != 0) ++n;
    return static_cast<int>(2 * n);
  }

  int VANTOR_STDCALL MoveFirst() override {
    handle_->SyncView(&view_);
    cursor_ = 0;
    return OnRecord() ? 0 : -1;
  }

  int VANTOR_STDCALL MoveNext() override {
    if (cursor_ == kNone) return -1;
    if (OnRecord()) ++cursor_;
    return OnRecord() ? 0 : -1;
  }

  const char* VANTOR_STDCALL GetRecordType() override {
    return OnRecord() ? view_.file->RecordType(cursor_) : nullptr;
  }

  int VANTOR_STDCALL MoveTo(int position) override {
    handle_->SyncView(&view_);
    if (position < 1 || !view_.file || static_cast<size_t>(position) > view_.file->record_count()) {
      cursor_ = kNone;
      return -1;
    }
    cursor_ = static_cast<size_t>(position) - 1;
    return 0;
  }

  int VANTOR_STDCALL GetPosition() override {
    return cursor_ == kNone ? 0 : static_cast<int>(cursor_ + 1);
  }

  void VANTOR_STDCALL LockReload() override { handle_->reload_mutex().lock(); }
  void VANTOR_STDCALL UnlockReload() override { handle_->reload_mutex().unlock(); }

  int VANTOR_STDCALL Refresh() override {
    handle_->SyncView(&view_);  // the cursor index stays; past a shorter version it is past the end
    bool newer = !refreshed_ || view_.generation > refreshed_generation_;
    refreshed_ = true;
    refreshed_generation_ = view_.generation;
    return newer ? 1 : 0;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Callers ask for the same few names again and again, usually through the same literals:
  // a small direct-mapped cache of (name pointer, layout) -> index, the slot chosen by both
  // pointers, each hit confirmed by comparing the name.
  int FieldIndex(const RecordLayout* layout, const char* name) {
    const size_t slot =
        ((reinterpret_cast<uintptr_t>(name) >> 3) ^ (reinterpret_cast<uintptr_t>(layout) >> 4)) %
        kCacheSize;
    CacheEntry& e = cache_[slot];
    if (e.name == name && e.layout == layout && e.index >= 0 &&
        SameText(layout->fields[static_cast<size_t>(e.index)].name, name)) {
      return e.index;
    }
    int index = layout->FieldIndex(name);  // a miss is looked up again: the text may differ
    e = {name, layout, index};
    return index;
  }

  // name equals text (a short field name: compared inline, without a library call).
  static bool SameText(const std::string& name, const char* text) {
    const char* a = name.c_str();
    while (*a != '\0' && *a == *text) ++a, ++text;
    return *a == *text;
  }

  bool OnRecord() const {
    return view_.file && cursor_ != kNone && cursor_ < view_.file->record_count();
  }

  struct CacheEntry {
    const char* name = nullptr;
    const RecordLayout* layout = nullptr;
    int index = -1;
  };
  static constexpr size_t kCacheSize = 32;

  const std::shared_ptr<Handle> handle_;
  CacheEntry cache_[kCacheSize];
  Version view_;
  size_t cursor_ = 0;
  bool refreshed_ = false;
  uint64_t refreshed_generation_ = 0;
};

// What an HqHandle points to: a shared owner, so objects outlive a released handle.
struct HandleBox {
  std::shared_ptr<Handle> handle;
};

}  // namespace
}  // namespace vantor::analyzer

using vantor::analyzer::Analyzer;
using vantor::analyzer::HandleBox;

namespace {

// HqInitEx, with the reason it failed in *why.
HqHandle InitHandle(const char* dataFilePath, const char* templatePath, std::string* why) {
  namespace va = vantor::analyzer;
  if (dataFilePath == nullptr || templatePath == nullptr) {
    *why = "no path given";
    return nullptr;
  }
  try {
    auto tmpl = std::make_shared<va::Template>();
    if (!va::LoadTemplate(templatePath, tmpl.get(), why)) return nullptr;
    const va::FileLayout* layout = tmpl->Match(dataFilePath);
    if (layout == nullptr || layout->format != va::Format::kFixed) {
      std::string name = dataFilePath;
      size_t cut = name.find_last_of("/\\");
      if (cut != std::string::npos) name.erase(0, cut + 1);
      *why = layout == nullptr ? "no layout of the template matches the file name " + name
                               : "the layout " + layout->name + " is not a fixed-width one";
      return nullptr;
    }
    auto handle = std::make_shared<va::Handle>(dataFilePath, tmpl, layout);
    if (!handle->Load(why)) return nullptr;
    return new HandleBox{std::move(handle)};
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
  } catch (...) {
    *why = "cannot be read";
  }
  return nullptr;
}

HqHandle VANTOR_STDCALL InitWithReason(const char* dataFilePath, const char* templatePath,
                                       char* why, int size) {
  std::string reason;
  HqHandle handle = nullptr;
  try {
    handle = InitHandle(dataFilePath, templatePath, &reason);
  } catch (...) {  // the reason's own text could not be made
    reason.clear();
  }
  if (handle == nullptr && why != nullptr && size > 0) {
    vantor::analyzer::CopyOut(reason.empty() ? "out of memory" : reason, why,
                              static_cast<size_t>(size));
  }
  return handle;
}

int VANTOR_STDCALL LastRefusal(HqHandle handle, HqRefusal* out) {
  if (handle == nullptr || out == nullptr) return -1;
  try {
    return static_cast<HandleBox*>(handle)->handle->LastRefusal(out) ? 0 : 1;
  } catch (...) {
    return -1;
  }
}

int VANTOR_STDCALL FieldLength(IMarketAnalyzer* analyzer, const char* name) {
  if (analyzer == nullptr) return -1;
  try {
    return static_cast<Analyzer*>(analyzer)->FieldLength(name);
  } catch (...) {
    return -1;
  }
}

int VANTOR_STDCALL DeclaredField(HqHandle handle, const char* recordType, const char* field,
                                 int* width, int* utf16) {
  namespace va = vantor::analyzer;
  if (handle == nullptr || recordType == nullptr || field == nullptr) return -1;
  const va::FileLayout& layout = static_cast<HandleBox*>(handle)->handle->layout();
  // A record type as declared; the header and the trailer by the names their lines begin
  // with ("HEADER", "TRAILER").
  const va::RecordLayout* record = nullptr;
  for (const va::RecordLayout& r : layout.records) {
    if (r.type == recordType) record = &r;
  }
  if (record == nullptr && layout.header.fields[0].name == recordType) record = &layout.header;
  if (record == nullptr && layout.trailer.fields[0].name == recordType) record = &layout.trailer;
  if (record == nullptr) return -1;
  const int index = record->FieldIndex(field);
  if (index < 0) return -1;
  const va::FieldSpec& declared = record->fields[static_cast<size_t>(index)];
  if (width != nullptr) *width = static_cast<int>(declared.width);
  if (utf16 != nullptr) *utf16 = declared.utf16 ? 1 : 0;
  return 0;
}

unsigned long long VANTOR_STDCALL ViewVersion(IMarketAnalyzer* analyzer) {
  return analyzer == nullptr ? 0 : static_cast<Analyzer*>(analyzer)->ViewVersion();
}

int VANTOR_STDCALL RecordBytes(IMarketAnalyzer* analyzer, const char** bytes, int* length) {
  if (analyzer == nullptr || bytes == nullptr || length == nullptr) return -1;
  return static_cast<Analyzer*>(analyzer)->RecordBytes(bytes, length) ? 0 : -1;
}

int VANTOR_STDCALL WatchState(HqHandle handle, char* why, int size) {
  if (handle == nullptr) return 0;
  try {
    std::string reason;
    const int live = static_cast<HandleBox*>(handle)->handle->WatchState(&reason);
    if (live == 0 && why != nullptr && size > 0) {
      vantor::analyzer::CopyOut(reason, why, static_cast<size_t>(size));
    }
    return live;
  } catch (...) {
    return 0;
  }
}

int VANTOR_STDCALL RecordUnchangedSince(IMarketAnalyzer* analyzer, unsigned long long version) {
  return analyzer == nullptr ? -1 : static_cast<Analyzer*>(analyzer)->RecordUnchangedSince(version);
}

int VANTOR_STDCALL SeekChanged(IMarketAnalyzer* analyzer, unsigned long long version, int after) {
  return analyzer == nullptr ? -1 : static_cast<Analyzer*>(analyzer)->SeekChanged(version, after);
}

int VANTOR_STDCALL Rewind(IMarketAnalyzer* analyzer) {
  return analyzer == nullptr ? -1 : static_cast<Analyzer*>(analyzer)->Rewind();
}

unsigned long long VANTOR_STDCALL ChangeCount() { return vantor::analyzer::ChangeCount(); }

unsigned long long VANTOR_STDCALL WaitForChange(unsigned long long seen, int timeoutMs) {
  try {
    return vantor::analyzer::WaitForChange(seen, timeoutMs);
  } catch (...) {
    return vantor::analyzer::ChangeCount();
  }
}

const HqExtensions kExtensions = {
    sizeof(HqExtensions), InitWithReason, LastRefusal, FieldLength, DeclaredField,
    ViewVersion,          RecordBytes,    WatchState,  ChangeCount, WaitForChange,
    RecordUnchangedSince, SeekChanged,    Rewind};

}  // namespace

extern "C" HqHandle VANTOR_STDCALL HqInitEx(const char* dataFilePath, const char* templatePath) {
  try {
    std::string why;
    return InitHandle(dataFilePath, templatePath, &why);
  } catch (...) {
    return nullptr;
  }
}

extern "C" const HqExtensions* VANTOR_STDCALL HqExtensionsEx() { return &kExtensions; }

extern "C" IMarketAnalyzer* VANTOR_STDCALL NewAnalyzeEx(HqHandle handle) {
  if (handle == nullptr) return nullptr;
  try {
    return new (std::nothrow) Analyzer(static_cast<HandleBox*>(handle)->handle);
  } catch (...) {
    return nullptr;
  }
}

extern "C" void VANTOR_STDCALL FreeAnalyzeEx(IMarketAnalyzer* analyzer) {
  delete static_cast<Analyzer*>(analyzer);
}

extern "C" void VANTOR_STDCALL HqUninitEx(HqHandle handle) {
  delete static_cast<HandleBox*>(handle);
}
