#include "platform/host/core/ini_config.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "external/osal.h"
#include "support/config_values.h"

// The blanks Boost's parser trims (isspace in the "C" locale).
bool IsIniSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string TrimIniSpace(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsIniSpace(text[begin])) ++begin;
  while (end > begin && IsIniSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

namespace {

// A section as look-ups see it: one with keys.
const IniSection* Kept(const std::vector<IniSection>& sections, const std::string& name) {
  for (const IniSection& s : sections) {
    if (!s.keys.empty() && s.name == name) return &s;
  }
  return nullptr;
}

bool Fail(std::string* error, const std::string& name, int line, const std::string& what) {
  if (error != nullptr) *error = name + " line " + std::to_string(line) + ": " + what;
  return false;
}

// Text in an encoding of wide units, which the host reads as bytes: every name would come out
// wrong, so the file is refused as a whole with what to do. Longer marks first.
struct WideEncoding {
  const char* mark;
  size_t mark_size;
  const char* name;
};
const WideEncoding kWideEncodings[] = {
    {"\xFF\xFE\x00\x00", 4, "UTF-32 (little-endian)"},
    {"\x00\x00\xFE\xFF", 4, "UTF-32 (big-endian)"},
    {"\xFF\xFE", 2, "UTF-16 (little-endian)"},
    {"\xFE\xFF", 2, "UTF-16 (big-endian)"},
};

// The wide encoding the text is in, or null: by its byte-order mark, or without one by NUL
// bytes interleaved with the text (in most of the first pairs of bytes the same one of the two
// is NUL and the other not).
const char* WideEncodingOf(const std::string& text) {
  for (const WideEncoding& e : kWideEncodings) {
    if (text.compare(0, e.mark_size, e.mark, e.mark_size) == 0) return e.name;
  }
  const size_t pairs = std::min<size_t>(text.size() / 2, 128);
  size_t low_nul = 0, high_nul = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const bool first = text[2 * i] == '\0', second = text[2 * i + 1] == '\0';
    if (second && !first) ++low_nul;
    if (first && !second) ++high_nul;
  }
  if (pairs >= 2 && 4 * low_nul >= 3 * pairs) return "UTF-16 (little-endian)";
  if (pairs >= 2 && 4 * high_nul >= 3 * pairs) return "UTF-16 (big-endian)";
  return nullptr;
}

// A byte that no name or value holds: the C0 controls but the tab, and DEL. A path or a
// switch with one would be cut there or read as something else, so it is refused, not cut.
bool IsControl(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && u != '\t') || u == 0x7F;
}

std::string ControlName(char c) {
  if (c == '\0') return "a NUL byte (0x00)";
  char hex[8];
  snprintf(hex, sizeof(hex), "0x%02X", static_cast<unsigned char>(c));
  return std::string("a control byte (") + hex + ")";
}

// The first control byte of raw[from, to) once the blanks of its ends are trimmed, or npos.
size_t FirstControl(const std::string& raw, size_t from, size_t to) {
  while (from < to && IsIniSpace(raw[from])) ++from;
  while (to > from && IsIniSpace(raw[to - 1])) --to;
  for (size_t i = from; i < to; ++i) {
    if (IsControl(raw[i])) return i;
  }
  return std::string::npos;
}

// What holds a control byte in one line of the file (raw, untrimmed), or "": the blanks
// trimmed off the ends of a name or a value are no part of it, any other control byte is
// refused.
std::string ControlByteIn(const std::string& raw, const std::vector<IniSection>& parsed) {
  const size_t begin = raw.find_first_not_of(" \t\n\v\f\r");
  const std::string section =
      parsed.empty() ? "(before any section)" : "[" + parsed.back().name + "]";
  std::string what = "the line";
  size_t bad = std::string::npos;
  if (raw[begin] == '[') {
    what = "the section name";
    bad = FirstControl(raw, begin + 1, std::min(raw.find(']', begin), raw.size()));
  } else if (const size_t eq = raw.find('=', begin); eq != std::string::npos) {
    bad = FirstControl(raw, begin, eq);
    if (bad != std::string::npos) {
      what = "a key name in " + section;
    } else {
      what = "the value of " + section + " " + TrimIniSpace(raw.substr(begin, eq - begin));
      bad = FirstControl(raw, eq + 1, raw.size());
    }
  } else {
    bad = FirstControl(raw, begin, raw.size());
  }
  if (bad == std::string::npos) return "";
  return what + " holds " + ControlName(raw[bad]) + " at column " + std::to_string(bad + 1) +
         "; names and values are text without control characters";
}

// What has been read so far, with the names seen indexed, so that a file of very many
// sections or keys is read in linear time.
struct Reading {
  std::vector<IniSection> sections;
  std::vector<IniKey> outside;
  std::unordered_map<std::string, int> kept;          // sections with keys: name -> line
  std::unordered_map<std::string, int> outside_keys;  // name -> line
  std::unordered_map<std::string, int> section_keys;  // of the last section: name -> line

  // "" or what is wrong.
  std::string AddSection(const std::string& section, int line) {
    if (auto k = outside_keys.find(section); k != outside_keys.end()) {
      return "duplicate section name [" + section + "] (a key of that name at line " +
             std::to_string(k->second) + ")";
    }
    if (auto first = kept.find(section); first != kept.end()) {
      return "duplicate section name [" + section + "] (first at line " +
             std::to_string(first->second) + ")";
    }
    sections.push_back(IniSection{section, line, {}});
    section_keys.clear();
    return "";
  }

  std::string AddKey(IniKey key) {
    const bool loose = sections.empty();
    auto& names = loose ? outside_keys : section_keys;
    if (auto k = names.find(key.name); k != names.end()) {
      return "duplicate key name " + key.name + " (first at line " + std::to_string(k->second) +
             ")";
    }
    names.emplace(key.name, key.line);
    if (!loose && sections.back().keys.empty()) {
      kept.emplace(sections.back().name, sections.back().line);
    }
    (loose ? outside : sections.back().keys).push_back(std::move(key));
    return "";
  }
};

// The rules of Boost's read_ini, which the host used before (so a file means what it meant),
// with names and lines in its errors.
bool Parse(const std::string& text, const std::string& name, std::vector<IniSection>* sections,
           std::vector<IniKey>* loose, std::string* error) {
  if (const char* wide = WideEncodingOf(text)) {
    if (error != nullptr) {
      *error = name + ": the file is " + wide +
               " text, which the host does not read; save it as ANSI or UTF-8 (in Notepad: "
               "Save As, Encoding)";
    }
    return false;
  }
  Reading read;
  size_t at = 0;
  // A UTF-8 byte-order mark, as editors on Windows write one.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  int line_no = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ++line_no;
    const std::string raw = text.substr(at, end - at);
    const std::string line = TrimIniSpace(raw);
    at = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    std::string problem = ControlByteIn(raw, read.sections);
    if (problem.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      problem = close == std::string::npos
                    ? "unmatched '['"
                    : read.AddSection(TrimIniSpace(line.substr(1, close - 1)), line_no);
    } else if (problem.empty()) {
      const size_t eq = line.find('=');
      problem = eq == std::string::npos ? "'=' character not found"
                : eq == 0               ? "key expected before '='"
                                        : read.AddKey(IniKey{TrimIniSpace(line.substr(0, eq)),
                                               TrimIniSpace(line.substr(eq + 1)), line_no});
    }
    if (!problem.empty()) return Fail(error, name, line_no, problem);
  }
  sections->swap(read.sections);
  loose->swap(read.outside);
  return true;
}

}  // namespace

bool ParseIniInteger(const std::string& text, int* out) {
  return ParseConfigInteger(text.c_str(), out);
}

bool IniConfig::Load(const std::string& path, std::string* error) {
  const char* kind = OsFileKind(path.c_str());
  if (strcmp(kind, "nothing") != 0 && strcmp(kind, "a regular file") != 0) {
    if (error != nullptr) {
      *error = strcmp(kind, "unreadable") == 0 ? "cannot read " + path
                                               : "cannot read " + path + ": it is " + kind;
    }
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot open " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    if (error != nullptr) *error = "cannot read " + path;
    return false;
  }
  return LoadText(text.str(), error, path);
}

bool IniConfig::LoadText(const std::string& text, std::string* error, const std::string& name) {
  return Parse(text, name, &sections_, &loose_, error);
}

const std::string* IniConfig::Find(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) return nullptr;
  const IniSection* s = Kept(sections_, section);
  if (s == nullptr) return nullptr;
  for (const IniKey& k : s->keys) {
    if (k.name == key) return &k.value;
  }
  return nullptr;
}

const char* VANTOR_STDCALL IniConfig::GetString(const char* section, const char* key,
                                                const char* defaultValue) {
  const std::string* value = Find(section, key);
  return value != nullptr ? value->c_str() : defaultValue;
}

int VANTOR_STDCALL IniConfig::GetInt(const char* section, const char* key, int defaultValue) {
  const std::string* value = Find(section, key);
  int n = 0;
  return value != nullptr && ParseIniInteger(*value, &n) ? n : defaultValue;
}
