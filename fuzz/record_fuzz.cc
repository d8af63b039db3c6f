// Feeds arbitrary bytes to the record parsers of both analyzers, laid out by the shipped
// template, then reads every field of every record: nothing may crash, read out of bounds,
// or hand out a text without its terminator. The first byte picks the file's layout. A
// fixed-width file is also loaded as a read brings it, in pieces (the second byte picks
// their size), after the version of the whole: the same outcome, told as the same content.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/analyzer/layout.h"
#include "platform/analyzer/market_file.h"
#include "platform/analyzer/ref_file.h"
#include "tests/platform/analyzer/load_in_pieces.h"

namespace {

std::shared_ptr<const vantor::analyzer::Template> g_template;
volatile size_t g_sink;  // keeps the reads from being optimised away

// Loads bytes in pieces of piece bytes after previous, as the analyzer's reads do; aborts
// unless the outcome is the whole file's (a version exactly when previous is one, and then
// the same content).
void LoadInPieces(const std::string& bytes, size_t piece,
                  const vantor::analyzer::FileLayout& layout,
                  const vantor::analyzer::MarketFile* previous) {
  bool same = false;
  auto file = FeedInPieces(bytes, piece, g_template, layout, previous, nullptr, &same);
  if ((file != nullptr) != (previous != nullptr)) abort();
  if (file != nullptr && !same) abort();
}

size_t Units(const char* field) {
  const uint16_t* p = reinterpret_cast<const uint16_t*>(field);
  size_t n = 0;
  while (p[n] != 0) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto t = std::make_shared<vantor::analyzer::Template>();
  if (!vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, t.get(), nullptr)) abort();
  g_template = t;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantor::analyzer;
  if (size == 0) return 0;
  const FileLayout& layout = g_template->files[data[0] % g_template->files.size()];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t sink = 0;
  if (layout.format == Format::kFixed) {
    auto file = MarketFile::Parse(ByteBuffer::Copy(bytes), g_template, &layout, nullptr);
    LoadInPieces(bytes, 1 + (size > 1 ? data[1] : 0) * 17, layout, file.get());
    if (!file) return 0;
    for (const FieldSpec& f : layout.header.fields)
      sink += strlen(file->HeaderField(f.name.c_str()));
    for (size_t i = 0; i < file->record_count(); ++i) {
      sink += strlen(file->RecordType(i));
      const RecordLayout* rec = file->record(i).layout;
      if (rec == nullptr) continue;
      for (const FieldSpec& f : rec->fields) {
        const char* v = file->Field(i, f.name.c_str());
        sink += f.utf16 ? Units(v) : strlen(v);
      }
    }
  } else {
    auto file = RefFile::Parse(bytes, g_template, &layout, nullptr);
    if (!file) return 0;
    for (size_t i = 0; i < file->record_count(); ++i) {
      sink += strlen(file->RecordType(i));
      for (const RecordLayout& rec : layout.records) {
        for (const FieldSpec& f : rec.fields) {
          if (const char* v = file->Field(i, f.name.c_str())) sink += strlen(v);
        }
        for (const std::string& g : rec.repeat) {
          for (const char* n : {"1", "2", "17"}) {
            if (const char* v = file->Field(i, (g + n).c_str())) sink += strlen(v);
          }
        }
      }
    }
  }
  g_sink = sink;
  return 0;
}
