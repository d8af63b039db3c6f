// The reference-file analyzer: InitAnalyze loads one version of a day's file; objects walk
// it. Handles are 32-bit indexes into a table, never pointers, so they fit the interface on
// 64-bit platforms too.
#include <string.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "external/ref_analyzer.h"
#include "platform/analyzer/file_io.h"
#include "platform/analyzer/ref_file.h"

namespace vantor::analyzer {
namespace {

std::mutex g_mutex;
std::vector<std::shared_ptr<const RefFile>> g_handles;  // slot i is handle i + 1

std::shared_ptr<const RefFile> Lookup(RefHandle handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (handle == 0 || handle > g_handles.size()) return nullptr;
  return g_handles[handle - 1];
}

class RefAnalyzer final : public IRefAnalyzer {
 public:
  explicit RefAnalyzer(std::shared_ptr<const RefFile> file) : file_(std::move(file)) {}

  const char* VANTOR_STDCALL GetField(const char* name, char* buffer, int bufferSize) override {
    if (buffer == nullptr || bufferSize <= 0 || AtEnd()) return nullptr;
    const char* value = file_->Field(cursor_, name);
    if (value == nullptr) return nullptr;
    size_t n = strlen(value);
    if (n >= static_cast<size_t>(bufferSize)) n = static_cast<size_t>(bufferSize) - 1;
    memcpy(buffer, value, n);
    buffer[n] = '\0';
    return buffer;
  }

  int VANTOR_STDCALL MoveFirst() override {
    cursor_ = 0;
    return 0;
  }

  int VANTOR_STDCALL IsEnd() override { return AtEnd() ? 1 : 0; }

  int VANTOR_STDCALL MoveNext() override {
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

extern "C" RefHandle VANTOR_STDCALL InitAnalyze(const char* dataFilePath,
                                                const char* templatePath) {
  if (dataFilePath == nullptr || templatePath == nullptr) return 0;
  try {
    auto tmpl = std::make_shared<vantor::analyzer::Template>();
    if (!vantor::analyzer::LoadTemplate(templatePath, tmpl.get(), nullptr)) return 0;
    const vantor::analyzer::FileLayout* layout = tmpl->Match(dataFilePath);
    std::string bytes;
    if (layout == nullptr || !vantor::analyzer::ReadWholeFile(dataFilePath, &bytes)) return 0;
    auto file = vantor::analyzer::RefFile::Parse(std::move(bytes), tmpl, layout, nullptr);
    if (!file) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_handles.size() >= 0xFFFFFFF0u) return 0;
    g_handles.push_back(std::move(file));
    return static_cast<RefHandle>(g_handles.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

extern "C" IRefAnalyzer* VANTOR_STDCALL NewAnalyzeObject(RefHandle handle) {
  auto file = vantor::analyzer::Lookup(handle);
  if (!file) return nullptr;
  return new (std::nothrow) vantor::analyzer::RefAnalyzer(std::move(file));
}

extern "C" void VANTOR_STDCALL FreeAnalyzeObject(IRefAnalyzer* analyzer) {
  delete static_cast<vantor::analyzer::RefAnalyzer*>(analyzer);
}

extern "C" void VANTOR_STDCALL UninitAnalyze(RefHandle handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (handle != 0 && handle <= g_handles.size()) g_handles[handle - 1].reset();
}
