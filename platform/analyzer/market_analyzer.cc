// The market-file analyzer: a handle owns the latest complete version of its file; each
// object views one version and walks it with its own cursor (docs/analyzers.md).
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "external/market_analyzer.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/market_file.h"

namespace vantor::analyzer {
namespace {

// A file whose modification time is not older than this before the moment it was read may
// have been rewritten since within the same timestamp; it is read again in full to be sure.
// Covers the timestamp granularity of the usual file systems (a few ms) with a wide margin.
constexpr int64_t kRacyWindowNs = 250 * 1000000LL;

struct Version {
  std::shared_ptr<const MarketFile> file;
  uint64_t generation = 0;  // grows with every content adopted
};

class Handle {
 public:
  Handle(std::string path, std::shared_ptr<const Template> tmpl, const FileLayout* layout)
      : path_(std::move(path)), template_(std::move(tmpl)), layout_(layout) {}

  // Loads the first version; false when there is no complete one.
  bool Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    return SyncLocked(/*force=*/true);
  }

  // Brings the handle up to date with the disk and gives the newest version.
  Version Sync() {
    std::lock_guard<std::mutex> lock(mutex_);
    SyncLocked(/*force=*/false);
    return current_;
  }

  Version Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }

  std::mutex& reload_mutex() { return reload_mutex_; }

 private:
  bool SyncLocked(bool force) {
    FileStamp stamp;
    if (!StampFile(path_, &stamp)) return false;  // gone for a moment: keep what we have
    if (!force && stamp == stamp_ && stamp.mtime_ns < read_at_ns_ - kRacyWindowNs) return true;
    // A refused content is not read again until the file changes (by the same rule), so a
    // bad file left in place costs a stat per sync, not a read.
    if (!force && stamp == refused_stamp_ && stamp.mtime_ns < refused_at_ns_ - kRacyWindowNs) {
      return false;
    }
    int64_t read_at = WallClockNs();
    // Into the buffer of the last read that was not kept, if any: no new allocation (nor
    // its page faults) for the re-reads of the racy window.
    ByteBuffer bytes = std::move(spare_);
    MarketFile::Digester digester;  // taken piece by piece, while each is still in cache
    if (!ReadWholeFile(path_, &bytes,
                       [&digester](const char* p, size_t n) { digester.Update(p, n); })) {
      return false;
    }
    const MarketFile::Digest digest = digester.Finish();
    if (current_.file && bytes.size() == current_.file->bytes() &&
        digest.fingerprint == current_.file->fingerprint()) {
      stamp_ = stamp;  // the same content: settle the stamp
      read_at_ns_ = read_at;
      spare_ = std::move(bytes);
      return true;
    }
    std::shared_ptr<const MarketFile> parsed =
        MarketFile::Parse(std::move(bytes), template_, layout_, nullptr, &digest);
    if (!parsed) {  // incomplete (being written) or bad: keep the complete one we have
      refused_stamp_ = stamp;
      refused_at_ns_ = read_at;
      return false;
    }
    current_.file = std::move(parsed);
    ++current_.generation;
    stamp_ = stamp;
    read_at_ns_ = read_at;
    return true;
  }

  const std::string path_;
  const std::shared_ptr<const Template> template_;
  const FileLayout* const layout_;
  std::mutex mutex_;
  std::mutex reload_mutex_;
  Version current_;
  FileStamp stamp_;
  int64_t read_at_ns_ = 0;
  FileStamp refused_stamp_;
  int64_t refused_at_ns_ = 0;
  ByteBuffer spare_;
};

class Analyzer final : public IMarketAnalyzer {
 public:
  explicit Analyzer(std::shared_ptr<Handle> handle)
      : handle_(std::move(handle)), view_(handle_->Current()) {}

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

  int VANTOR_STDCALL MoveFirst() override {
    view_ = handle_->Sync();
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
    view_ = handle_->Sync();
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
    view_ = handle_->Sync();  // the cursor index stays; past a shorter version it is past the end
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

extern "C" HqHandle VANTOR_STDCALL HqInitEx(const char* dataFilePath, const char* templatePath) {
  if (dataFilePath == nullptr || templatePath == nullptr) return nullptr;
  try {
    auto tmpl = std::make_shared<vantor::analyzer::Template>();
    if (!vantor::analyzer::LoadTemplate(templatePath, tmpl.get(), nullptr)) return nullptr;
    const vantor::analyzer::FileLayout* layout = tmpl->Match(dataFilePath);
    if (layout == nullptr || layout->format != vantor::analyzer::Format::kFixed) return nullptr;
    auto handle = std::make_shared<vantor::analyzer::Handle>(dataFilePath, tmpl, layout);
    if (!handle->Load()) return nullptr;
    return new HandleBox{std::move(handle)};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

extern "C" IMarketAnalyzer* VANTOR_STDCALL NewAnalyzeEx(HqHandle handle) {
  if (handle == nullptr) return nullptr;
  return new (std::nothrow) Analyzer(static_cast<HandleBox*>(handle)->handle);
}

extern "C" void VANTOR_STDCALL FreeAnalyzeEx(IMarketAnalyzer* analyzer) {
  delete static_cast<Analyzer*>(analyzer);
}

extern "C" void VANTOR_STDCALL HqUninitEx(HqHandle handle) {
  delete static_cast<HandleBox*>(handle);
}
