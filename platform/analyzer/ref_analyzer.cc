// The reference-file analyzer: InitAnalyze loads one version of a day's file; objects walk
// it. Handles are 32-bit indexes into a table, never pointers, so they fit the interface on
// 64-bit platforms too.
#include <string.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// This library defines optional entry points (external/callconv.h).
#define VANTOR_DEFINES_OPTIONAL

#include "external/ref_analyzer.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/ref_file.h"

namespace vantor::analyzer {
namespace {

// Guards g_handles; LoadHandle takes it after parsing, so a slow load does not hold up lookups of
// other handles.
std::mutex g_mutex;
// Slots are appended or emptied, never erased or refilled, so a freed handle cannot come to mean
// another file.
std::vector<std::shared_ptr<const RefFile>> g_handles;  // slot i is handle i + 1

// Returns a counted reference, so the file outlives the lock even if UninitAnalyze empties the
// slot right after. A freed slot gives null, like handle 0.
std::shared_ptr<const RefFile> Lookup(RefHandle handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (handle == 0 || handle > g_handles.size()) return nullptr;
  return g_handles[handle - 1];
}

class RefAnalyzer final : public IRefAnalyzer {
 public:
  explicit RefAnalyzer(std::shared_ptr<const RefFile> file) : file_(std::move(file)) {}

  // Copies at most bufferSize - 1 bytes and cuts a longer value without a sign: "ABCDEF" into 4
  // bytes gives "ABC". On null the buffer is left as it was.
  const char* VANTOR_STDCALL GetField(const char* name, char* buffer, int bufferSize) override {
    // AtEnd has to be asked first: RefFile::Field indexes the records without a range check.
    if (buffer == nullptr || bufferSize <= 0 || AtEnd()) return nullptr;
    const char* value = file_->Field(cursor_, name);
    if (value == nullptr) return nullptr;
    size_t n = strlen(value);
    if (n >= static_cast<size_t>(bufferSize)) n = static_cast<size_t>(bufferSize) - 1;
    memcpy(buffer, value, n);
    buffer[n] = '\0';
    return buffer;
  }

  // Returns 0 for an empty file too, so a caller asks IsEnd before the first read.
  int VANTOR_STDCALL MoveFirst() override {
    cursor_ = 0;
    return 0;
  }

  int VANTOR_STDCALL IsEnd() override { return AtEnd() ? 1 : 0; }

  int VANTOR_STDCALL MoveNext() override {
    // With 3 records and the cursor at 2, 2 + 1 >= 3 gives -1. IsEnd therefore stays 0 after the
    // last record, and a loop has to stop on this result.
    if (cursor_ + 1 >= file_->record_count()) return -1;  // stays on the last record
    ++cursor_;
    return 0;
  }

  const char* VANTOR_STDCALL GetRecordType() override {
    return AtEnd() ? nullptr : file_->RecordType(cursor_);
  }

 private:
  bool AtEnd() const { return cursor_ >= file_->record_count(); }

  const std::shared_ptr<const RefFile> file_;
  size_t cursor_ = 0;
};

}  // namespace
}  // namespace vantor::analyzer

using vantor::analyzer::g_handles;
using vantor::analyzer::g_mutex;

namespace {

// InitAnalyze, with the reason it failed in *why.
RefHandle LoadHandle(const char* dataFilePath, const char* templatePath, std::string* why) {
  namespace va = vantor::analyzer;
  if (dataFilePath == nullptr || templatePath == nullptr) {
    *why = "no path given";
    return 0;
  }
  try {
    auto tmpl = std::make_shared<va::Template>();
    if (!va::LoadTemplate(templatePath, tmpl.get(), why)) return 0;
    // Matched before the read because the layout sets the size limit passed to ReadBytes.
    const va::FileLayout* layout = tmpl->Match(dataFilePath);
    if (layout == nullptr) {
      std::string name = dataFilePath;
      size_t cut = name.find_last_of("/\\");
      if (cut != std::string::npos) name.erase(0, cut + 1);
      *why = "no layout of the template matches the file name " + name;
      return 0;
    }
    va::ReadOptions options;
    options.max_bytes = va::MaxFileBytes(*layout);
    va::ByteBuffer read;
    if (va::ReadBytes(dataFilePath, &read, options, why) != va::ReadStatus::kOk) return 0;
    std::string bytes(read.data(), read.size());
    read = va::ByteBuffer();  // one copy of the bytes at a time
    // layout points into *tmpl, so the template goes along and lives as long as the file.
    auto file = va::RefFile::Parse(std::move(bytes), tmpl, layout, why);
    if (!file) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Keeps the size within a 32-bit handle; emptied slots count too.
    if (g_handles.size() >= 0xFFFFFFF0u) {
      *why = "too many files loaded";
      return 0;
    }
    g_handles.push_back(std::move(file));
    return static_cast<RefHandle>(g_handles.size());
  } catch (const std::bad_alloc&) {
    *why = "out of memory";
  } catch (...) {
    *why = "cannot be read";
  }
  return 0;
}

// Writes why on failure alone, so a caller may preset it. A reason longer than size - 1 is cut,
// still ended by a NUL.
RefHandle VANTOR_STDCALL InitWithReason(const char* dataFilePath, const char* templatePath,
                                        char* why, int size) {
  std::string reason;
  RefHandle handle = 0;
  try {
    handle = LoadHandle(dataFilePath, templatePath, &reason);
  } catch (...) {  // the reason's own text could not be made
    reason.clear();
  }
  if (handle == 0 && why != nullptr && size > 0) {
    if (reason.empty()) reason = "out of memory";
    const size_t n = std::min(reason.size(), static_cast<size_t>(size) - 1);
    memcpy(why, reason.data(), n);
    why[n] = '\0';
  }
  return handle;
}

const RefExtensions kExtensions = {sizeof(RefExtensions), InitWithReason};

}  // namespace

extern "C" RefHandle VANTOR_STDCALL InitAnalyze(const char* dataFilePath,
                                                const char* templatePath) {
  try {
    std::string why;
    return LoadHandle(dataFilePath, templatePath, &why);
  } catch (...) {
    return 0;
  }
}

extern "C" const RefExtensions* VANTOR_STDCALL RefExtensionsEx() { return &kExtensions; }

// Moves the reference from Lookup into the object, which can go on reading after UninitAnalyze.
extern "C" IRefAnalyzer* VANTOR_STDCALL NewAnalyzeObject(RefHandle handle) {
  try {
    auto file = vantor::analyzer::Lookup(handle);
    if (!file) return nullptr;
    return new (std::nothrow) vantor::analyzer::RefAnalyzer(std::move(file));
  } catch (...) {
    return nullptr;
  }
}

// Takes only objects made by NewAnalyzeObject, as the cast is unchecked; null does nothing.
extern "C" void VANTOR_STDCALL FreeAnalyzeObject(IRefAnalyzer* analyzer) {
  delete static_cast<vantor::analyzer::RefAnalyzer*>(analyzer);
}

// Drops the table's reference; the memory goes with the last object on the file. A second call
// finds an empty slot.
extern "C" void VANTOR_STDCALL UninitAnalyze(RefHandle handle) {
  try {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (handle != 0 && handle <= g_handles.size()) g_handles[handle - 1].reset();
  } catch (...) {
  }
}
