// One reference file (delimited records), parsed by its layout.
#ifndef VANTOR_PLATFORM_ANALYZER_REF_FILE_H_
#define VANTOR_PLATFORM_ANALYZER_REF_FILE_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/analyzer/layout.h"

namespace vantor::analyzer {

class RefFile {
 public:
  // Parses bytes by layout. Null when the last record has no line end (the file is still
  // being written) or the layout is not a delimited one. An empty file has no records.
  static std::shared_ptr<const RefFile> Parse(std::string bytes,
                                              std::shared_ptr<const Template> tmpl,
                                              const FileLayout* layout, std::string* error);

  size_t record_count() const { return records_.size(); }
  const char* RecordType(size_t i) const { return Value(records_[i].first); }
  // The field of record i by name (repeating-group names included), or null.
  const char* Field(size_t i, const char* name) const;

 private:
  struct Record {
    uint32_t first;  // index of its first value in starts_
    uint32_t count;  // values in the record
  };
  RefFile() = default;
  const char* Value(uint32_t index) const { return &data_[starts_[index]]; }

  std::shared_ptr<const Template> template_;
  const FileLayout* layout_ = nullptr;
  std::string data_;  // separators and line ends turned into NULs
  std::vector<uint32_t> starts_;
  std::vector<Record> records_;
};

}  // namespace vantor::analyzer

#endif  // VANTOR_PLATFORM_ANALYZER_REF_FILE_H_
