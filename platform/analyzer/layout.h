// The analyzers' template: which layout a data file has, and the fields of its header,
// records and trailer. Read from HGTTemplate.xml (format in docs/files.md).
#ifndef VANTOR_PLATFORM_ANALYZER_LAYOUT_H_
#define VANTOR_PLATFORM_ANALYZER_LAYOUT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vantor::analyzer {

struct FieldSpec {
  std::string name;
  size_t width = 0;      // bytes, fixed-width files only
  bool utf16 = false;    // UTF-16LE units, handed over zero-terminated
  size_t offset = 0;     // fixed-width files: byte offset within the record
  size_t unit_slot = 0;  // UTF-16 fields: first unit of its copy within the record's units
};

struct RecordLayout {
  std::string type;  // empty for the header and the trailer
  std::vector<FieldSpec> fields;
  // Delimited files: fields after the fixed ones repeat as a group, named by the group's
  // names followed by the 1-based repetition ("zxjc7a1", "zxjc7b1", "zxjc7a2", ...).
  std::vector<std::string> repeat;
  // Fixed-width files: bytes of the record before its line end (fields and separators).
  size_t length = 0;
  // Units the record's UTF-16 fields take when copied out: each field's units and a zero.
  size_t units = 0;

  // Index of a fixed field by name, or -1.
  int FieldIndex(const char* name) const;
};

enum class Format { kFixed, kDelimited };

struct FileLayout {
  std::string name;
  std::vector<std::string> patterns;  // file-name patterns with * and ?, case-insensitive
  Format format = Format::kDelimited;
  char separator = '|';
  RecordLayout header;   // fixed-width files
  RecordLayout trailer;  // fixed-width files
  std::vector<RecordLayout> records;
  size_t type_width = 0;  // fixed-width files: width of the first field, the record type

  // The layout of a record type: an exact match, else the longest declared type that
  // begins the given one; null when none.
  const RecordLayout* Find(const char* type, size_t length) const;
};

struct Template {
  std::vector<FileLayout> files;

  // The layout whose pattern matches the file name of path (directories ignored), or null.
  const FileLayout* Match(const std::string& path) const;
};

// Files hold at most this many records.
constexpr uint64_t kMaxRecords = 99999;
// Delimited files: the longest record, its line end included.
constexpr uint64_t kMaxDelimitedRecordBytes = 4096;

// The largest file the layout can hold: kMaxRecords records of its widest record line (with
// a \r\n line end), and for a fixed-width file its header and trailer lines; a larger file
// is refused unread.
uint64_t MaxFileBytes(const FileLayout& layout);

// Parses template XML; false with *error when it is malformed or inconsistent.
bool ParseTemplate(const std::string& xml, Template* out, std::string* error);
bool LoadTemplate(const std::string& path, Template* out, std::string* error);

// The template as XML that ParseTemplate reads back to the same layouts.
std::string TemplateXml(const Template& tmpl);

// Test layouts: the same template with one field of one layout made wider (every record of
// the layout that has the field, header and trailer included). False when there is none.
bool WidenField(Template* tmpl, const std::string& layout, const std::string& field, size_t width);

// Glob match of a file name: '*' any run, '?' one character, letters without case.
bool MatchesPattern(const std::string& pattern, const std::string& name);

}  // namespace vantor::analyzer

#endif  // VANTOR_PLATFORM_ANALYZER_LAYOUT_H_
