/*
 * Turns template XML into layouts that give every fixed-width field its byte position, then
 * answers which layout a file name or a record type has. Text goes through LoadTemplate and
 * ParseTemplate to ParseFile for each file element and ParseRecord for each child of it.
 * ParseRecord ends by calling PlaceFields, the one place where offsets, lengths and unit slots are
 * computed, so a change of width has to pass through it again, as in WidenField. The first error
 * stops the parse and its message travels back through the false returns. Lookups hand out
 * pointers into the template's own vectors, so the template must outlive them.
 */
#include "platform/analyzer/layout.h"

#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace vantor::analyzer {
namespace {

using boost::property_tree::ptree;

constexpr size_t kMaxWidth = 1 << 16;

// A missing attribute reads as an empty string, so callers cannot tell it from one that is present
// and empty, and treat both alike.
std::string Attr(const ptree& node, const char* name) {
  return node.get<std::string>(std::string("<xmlattr>.") + name, "");
}

// Takes plain decimal digits only: no sign, no blanks. "65536" passes, "65537" and "0" do not, and
// *out is written only on success.
bool ParseWidth(const std::string& text, size_t* out) {
  // Six digits bound n by 999999, so the sum below cannot overflow before the range check.
  if (text.empty() || text.size() > 6) return false;
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  if (n == 0 || n > kMaxWidth) return false;
  *out = n;
  return true;
}

// The result is always false, so a parser can report and leave in one return statement. A null
// error drops the message.
bool Fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what;
  return false;
}

// Fixed-width records: where each field starts, and the record's length and UTF-16 units.
void PlaceFields(RecordLayout* rec) {
  // Starting from zero makes a second run on the same record safe, which WidenField relies on.
  // Widths 6 and 8, the second UTF-16, give offsets 0 and 7, a length of 7 + 9 - 1 = 15 and 8 / 2
  // + 1 = 5 units.
  rec->length = 0;
  rec->units = 0;
  for (FieldSpec& f : rec->fields) {
    f.offset = rec->length;
    rec->length += f.width + 1;  // the field and the separator (or line end) after it
    if (f.utf16) {
      f.unit_slot = rec->units;
      rec->units += f.width / 2 + 1;
    }
  }
  // The last field is followed by the line end, which length leaves out. The record must have a
  // field, or this unsigned subtraction would wrap.
  rec->length -= 1;
}

// Reads the <field> (and, for delimited records, <repeat>) children of a record element.
bool ParseRecord(const ptree& node, const FileLayout& file, RecordLayout* rec, std::string* error) {
  std::set<std::string> names;
  for (const auto& [tag, child] : node) {
    if (tag == "<xmlattr>" || tag == "<xmlcomment>") continue;
    if (tag == "field") {
      // The group repeats to the end of the record, so a fixed field after it would have no
      // settled place.
      if (!rec->repeat.empty()) return Fail(error, "a field after the repeating group");
      FieldSpec f;
      f.name = Attr(child, "name");
      if (f.name.empty() || !names.insert(f.name).second) {
        return Fail(error, "field without a name, or named twice: '" + f.name + "'");
      }
      std::string encoding = Attr(child, "encoding");
      if (encoding == "utf16le") {
        f.utf16 = true;
      } else if (!encoding.empty()) {
        return Fail(error, "unknown encoding " + encoding);
      }
      // The format decides which attributes are legal, so ParseFile has to set it before it reads
      // any record.
      if (file.format == Format::kFixed) {
        if (!ParseWidth(Attr(child, "width"), &f.width)) {
          return Fail(error, "field " + f.name + " needs a width of 1 to 65536");
        }
        // A unit is two bytes, and PlaceFields halves the width to count them; an odd width would
        // lose a byte.
        if (f.utf16 && f.width % 2 != 0) return Fail(error, "odd width of UTF-16 field " + f.name);
      } else if (f.utf16) {
        return Fail(error, "UTF-16 fields exist only in fixed-width files");
      }
      rec->fields.push_back(std::move(f));
    } else if (tag == "repeat") {
      if (file.format != Format::kDelimited) return Fail(error, "repeat in a fixed-width file");
      if (!rec->repeat.empty()) return Fail(error, "two repeating groups");
      for (const auto& [gtag, gchild] : child) {
        if (gtag == "<xmlattr>" || gtag == "<xmlcomment>") continue;
        std::string name = Attr(gchild, "name");
        if (gtag != "field" || name.empty()) return Fail(error, "bad field in repeat");
        rec->repeat.push_back(name);
      }
      if (rec->repeat.empty()) return Fail(error, "empty repeating group");
    } else {
      return Fail(error, "unknown element <" + tag + "> in a record");
    }
  }
  // This check also guards PlaceFields, and lets ParseFile take an empty field list as the sign of
  // an absent header or trailer.
  if (rec->fields.empty()) return Fail(error, "a record without fields");
  if (file.format == Format::kFixed) PlaceFields(rec);
  return true;
}

bool ParseFile(const ptree& node, FileLayout* file, std::string* error) {
  file->name = Attr(node, "name");
  if (file->name.empty()) return Fail(error, "a file layout without a name");
  // The match attribute holds patterns separated by white space, so a single pattern cannot
  // contain a blank.
  std::istringstream patterns(Attr(node, "match"));
  for (std::string p; patterns >> p;) file->patterns.push_back(p);
  if (file->patterns.empty()) return Fail(error, "file " + file->name + " matches no name");
  std::string format = Attr(node, "format");
  if (format == "fixed") {
    file->format = Format::kFixed;
  } else if (format == "delimited") {
    file->format = Format::kDelimited;
  } else {
    return Fail(error, "file " + file->name + ": format must be fixed or delimited");
  }
  std::string sep = Attr(node, "separator");
  // A line end cannot serve as the separator, since it already ends the record.
  if (sep.size() != 1 || sep[0] == '\n' || sep[0] == '\r') {
    return Fail(error, "file " + file->name + ": the separator is one character");
  }
  file->separator = sep[0];
  std::set<std::string> types;
  for (const auto& [tag, child] : node) {
    if (tag == "<xmlattr>" || tag == "<xmlcomment>") continue;
    RecordLayout rec;
    // The content is parsed before the tag is judged, so an unknown element with bad content is
    // reported by its content.
    if (!ParseRecord(child, *file, &rec, error)) return false;
    if (tag == "header" || tag == "trailer") {
      if (file->format != Format::kFixed) return Fail(error, tag + " in a delimited file");
      (tag == "header" ? file->header : file->trailer) = std::move(rec);
    } else if (tag == "record") {
      rec.type = Attr(child, "type");
      if (rec.type.empty() || !types.insert(rec.type).second) {
        return Fail(error, "record type missing or declared twice: '" + rec.type + "'");
      }
      file->records.push_back(std::move(rec));
    } else {
      return Fail(error, "unknown element <" + tag + "> in file " + file->name);
    }
  }
  if (file->records.empty()) return Fail(error, "file " + file->name + " has no record layout");
  if (file->format == Format::kFixed) {
    if (file->header.fields.empty() || file->trailer.fields.empty()) {
      return Fail(error, "fixed-width file " + file->name + " needs a header and a trailer");
    }
    // All records must agree on the first field's width, so that the type can be read from a line
    // before its layout is known. The declared type must fill that field exactly: a type of five
    // characters needs a width of 5.
    file->type_width = file->records[0].fields[0].width;
    for (const RecordLayout& rec : file->records) {
      if (rec.fields[0].width != file->type_width || rec.type.size() != file->type_width) {
        return Fail(error, "record types of " + file->name + " differ in width");
      }
    }
  }
  return true;
}

// Folds ASCII letters only, whatever the locale; other bytes compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// Searches the fixed fields in order; names of a repeating group are not found here.
int RecordLayout::FieldIndex(const char* name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (strcmp(fields[i].name.c_str(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The type is taken by length and needs no terminator. With "MD" and "MD00" declared, "MD001"
// finds "MD00", while "MD" finds its own layout at once.
const RecordLayout* FileLayout::Find(const char* type, size_t length) const {
  const RecordLayout* best = nullptr;
  for (const RecordLayout& rec : records) {
    size_t n = rec.type.size();
    // The length test comes first, so memcmp never reads past the given type.
    if (n > length || memcmp(rec.type.data(), type, n) != 0) continue;
    if (n == length) return &rec;
    if (best == nullptr || n > best->type.size()) best = &rec;
  }
  return best;
}

// Each length leaves out the line end, hence the 2 added per line. With records of 100 bytes, a
// header of 50 and a trailer of 30, the bound is 99999 * 102 + 52 + 32 = 10199982.
uint64_t MaxFileBytes(const FileLayout& layout) {
  if (layout.format == Format::kDelimited) return kMaxRecords * kMaxDelimitedRecordBytes;
  uint64_t widest = 0;
  for (const RecordLayout& rec : layout.records) widest = std::max<uint64_t>(widest, rec.length);
  return kMaxRecords * (widest + 2) + (layout.header.length + 2) + (layout.trailer.length + 2);
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  // Iterative glob with one backtrack point: linear enough for file names.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for an empty run; star and mark remember where to resume if that
      // proves too short.
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      // On a mismatch the latest star swallows one more character and the rest is tried again. For
      // "a*bc" against "abbc", the star starts empty, fails at the second b, then takes the first
      // b and matches. Earlier stars need no retry, as a later one can absorb the difference.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so anything but stars left in the pattern means no match: "ab?" does
  // not match "ab".
  return p == pattern.size();
}

// Layouts are tried in template order and the first match wins, so a narrow pattern must stand
// before a broader one. Both slash styles end a directory.
const FileLayout* Template::Match(const std::string& path) const {
  size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  for (const FileLayout& file : files) {
    for (const std::string& pattern : file.patterns) {
      if (MatchesPattern(pattern, name)) return &file;
    }
  }
  return nullptr;
}

bool ParseTemplate(const std::string& xml, Template* out, std::string* error) {
  ptree tree;
  // read_xml reports malformed text by throwing; here that becomes an ordinary false.
  try {
    std::istringstream in(xml);
    boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::no_comments);
  } catch (const std::exception& e) {
    return Fail(error, std::string("template: ") + e.what());
  }
  auto root = tree.get_child_optional("hqtemplate");
  if (!root) return Fail(error, "template: no <hqtemplate> element");
  // Built aside and moved out at the end, so a failed parse leaves *out as it was.
  Template parsed;
  for (const auto& [tag, child] : *root) {
    if (tag == "<xmlattr>" || tag == "<xmlcomment>") continue;
    if (tag != "file") return Fail(error, "template: unknown element <" + tag + ">");
    FileLayout file;
    if (!ParseFile(child, &file, error)) return false;
    parsed.files.push_back(std::move(file));
  }
  if (parsed.files.empty()) return Fail(error, "template: no file layout");
  *out = std::move(parsed);
  return true;
}

// Offsets, lengths and unit slots are not written, because parsing derives them again from the
// widths.
std::string TemplateXml(const Template& tmpl) {
  std::ostringstream x;
  auto fields = [&x](const RecordLayout& rec, bool fixed) {
    for (const FieldSpec& f : rec.fields) {
      x << "      <field name=\"" << f.name << "\"";
      if (fixed) x << " width=\"" << f.width << "\"";
      if (f.utf16) x << " encoding=\"utf16le\"";
      x << "/>\n";
    }
    if (!rec.repeat.empty()) {
      x << "      <repeat>\n";
      for (const std::string& name : rec.repeat) x << "        <field name=\"" << name << "\"/>\n";
      x << "      </repeat>\n";
    }
  };
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hqtemplate version=\"1\">\n";
  for (const FileLayout& file : tmpl.files) {
    bool fixed = file.format == Format::kFixed;
    x << "  <file name=\"" << file.name << "\" match=\"";
    // Joined by blanks, the way ParseFile splits them.
    for (size_t i = 0; i < file.patterns.size(); ++i) x << (i ? " " : "") << file.patterns[i];
    x << "\" format=\"" << (fixed ? "fixed" : "delimited") << "\" separator=\"" << file.separator
      << "\">\n";
    // The parser demands a header and a trailer in a fixed-width file and refuses them in a
    // delimited one.
    if (fixed) {
      x << "    <header>\n";
      fields(file.header, true);
      x << "    </header>\n";
    }
    for (const RecordLayout& rec : file.records) {
      x << "    <record type=\"" << rec.type << "\">\n";
      fields(rec, fixed);
      x << "    </record>\n";
    }
    if (fixed) {
      x << "    <trailer>\n";
      fields(file.trailer, true);
      x << "    </trailer>\n";
    }
    x << "  </file>\n";
  }
  x << "</hqtemplate>\n";
  return x.str();
}

// Edits the template in place. The width is stored as given, so it must be one ParseRecord would
// accept: 1 to 65536, and even for a UTF-16 field. A bound taken from MaxFileBytes beforehand does
// not follow the change.
bool WidenField(Template* tmpl, const std::string& layout, const std::string& field, size_t width) {
  bool found = false;
  for (FileLayout& file : tmpl->files) {
    if (file.name != layout || file.format != Format::kFixed) continue;
    auto widen = [&](RecordLayout* rec) {
      for (FieldSpec& f : rec->fields) {
        if (f.name != field) continue;
        f.width = width;
        found = true;
      }
      // Widening a field from 8 to 10 moves each later field of the record by 2, so all positions
      // are computed anew.
      PlaceFields(rec);
    };
    widen(&file.header);
    widen(&file.trailer);
    for (RecordLayout& rec : file.records) widen(&rec);
    // The widened field may be the record type itself, whose width is kept a second time here.
    file.type_width = file.records[0].fields[0].width;
  }
  return found;
}

bool LoadTemplate(const std::string& path, Template* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open template " + path);
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration.
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseTemplate(xml, out, error);
}

}  // namespace vantor::analyzer
