/*
 * Splits a delimited file in place and finds values by name. Parse puts a NUL over separators and
 * line ends, noting where each value starts and which values belong to a record. Field picks the
 * layout by the record's first value, turns the name into an index and returns a pointer into the
 * text, good while the RefFile lives.
 */
#include "platform/analyzer/ref_file.h"

#include <string.h>

namespace vantor::analyzer {

std::shared_ptr<const RefFile> RefFile::Parse(std::string bytes,
                                              std::shared_ptr<const Template> tmpl,
                                              const FileLayout* layout, std::string* error) {
  auto fail = [&](const char* what) -> std::shared_ptr<const RefFile> {
    if (error != nullptr) *error = what;
    return nullptr;
  };
  if (layout == nullptr || layout->format != Format::kDelimited) return fail("no delimited layout");
  // Offsets are kept as uint32_t.
  if (bytes.size() > 0x7FFFFFF0u) return fail("file too large");
  if (!bytes.empty() && bytes.back() != '\n') return fail("the last record is incomplete");
  std::shared_ptr<RefFile> file(new RefFile());
  file->template_ = std::move(tmpl);
  file->layout_ = layout;
  file->data_ = std::move(bytes);
  std::string& d = file->data_;
  const char sep = layout->separator;
  size_t pos = 0;
  while (pos < d.size()) {
    size_t nl = d.find('\n', pos);  // always found: the file ends with one
    size_t end = nl;
    if (end > pos && d[end - 1] == '\r') --end;
    if (end > pos) {  // blank lines are no records
      Record rec{static_cast<uint32_t>(file->starts_.size()), 0};
      size_t start = pos;
      // Runs to end inclusive to close the last value as well: with '|' as separator, "A|B|" gives
      // three values, the last empty.
      for (size_t i = pos; i <= end; ++i) {
        if (i == end || d[i] == sep) {
          file->starts_.push_back(static_cast<uint32_t>(start));
          ++rec.count;
          d[i] = '\0';
          start = i + 1;
        }
      }
      file->records_.push_back(rec);
    }
    d[nl] = '\0';
    pos = nl + 1;
  }
  return file;
}

const char* RefFile::Field(size_t i, const char* name) const {
  if (name == nullptr) return nullptr;
  const Record& rec = records_[i];
  const char* type = Value(rec.first);
  const RecordLayout* layout = layout_->Find(type, strlen(type));
  if (layout == nullptr) return nullptr;
  size_t index;
  int fixed = layout->FieldIndex(name);
  if (fixed >= 0) {
    index = static_cast<size_t>(fixed);
  } else {
    // A repeating-group name: the group's field name followed by the repetition, from 1.
    bool found = false;
    for (size_t g = 0; g < layout->repeat.size() && !found; ++g) {
      const std::string& base = layout->repeat[g];
      if (strncmp(name, base.c_str(), base.size()) != 0) continue;
      const char* digits = name + base.size();
      size_t k = 0;
      size_t n = 0;
      // Nine digits at most, so k cannot overflow.
      for (; digits[n] >= '0' && digits[n] <= '9' && n < 9; ++n) k = k * 10 + (digits[n] - '0');
      if (n == 0 || digits[n] != '\0' || k == 0 || digits[0] == '0') continue;
      // With 10 fixed fields and 2 group fields, the second one's repetition 3 is 10 + 2 * 2 + 1 =
      // 15.
      index = layout->fields.size() + (k - 1) * layout->repeat.size() + g;
      found = true;
    }
    if (!found) return nullptr;
  }
  // A record shorter than its layout gives null for the values it lacks.
  return index < rec.count ? Value(rec.first + static_cast<uint32_t>(index)) : nullptr;
}

}  // namespace vantor::analyzer
