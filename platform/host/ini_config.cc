/*
 * Parses INI text into sections and keys and answers look-ups by literal name. Load checks the
 * path, reads the file whole and passes it through LoadText to Parse, which collects into local
 * lists and swaps them in once every line has been accepted, so a failed load leaves the earlier
 * configuration as it was. GetString and GetInt share Find and fall back to the caller's default.
 * Look-ups take no lock: a load must not run beside them, and a successful one ends the life of
 * texts returned earlier.
 */
#include "platform/host/ini_config.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "external/osal.h"

namespace {

// The blanks Boost's parser trims (isspace in the "C" locale).
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A section as look-ups see it: one with keys.
const IniSection* Kept(const std::vector<IniSection>& sections, const std::string& name) {
  // The result points into the vector and is good only until that changes.
  for (const IniSection& s : sections) {
    if (!s.keys.empty() && s.name == name) return &s;
  }
  return nullptr;
}

bool Fail(std::string* error, const std::string& name, int line, const std::string& what) {
  if (error != nullptr) *error = name + " line " + std::to_string(line) + ": " + what;
  return false;
}

// The rules of Boost's read_ini, which the host used before (so a file means what it meant),
// with names and lines in its errors.
bool Parse(const std::string& text, const std::string& name, std::vector<IniSection>* sections,
           std::vector<IniKey>* loose, std::string* error) {
  std::vector<IniSection> parsed;
  std::vector<IniKey> outside;
  size_t at = 0;
  // A UTF-8 byte-order mark, as editors on Windows write one.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  int line_no = 0;
  // With <=, text that ends in '\n' gives one more, empty line, which is skipped: for "a=1\n" at
  // goes 0, 4, 5 and the loop ends. Empty text takes one pass as well.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ++line_no;
    // Trimming also removes the '\r' of Windows line ends.
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // The first ']' closes the name and the rest of the line is ignored: "[a] x" opens section
      // a.
      const size_t close = line.find(']');
      if (close == std::string::npos) return Fail(error, name, line_no, "unmatched '['");
      const std::string section = Trim(line.substr(1, close - 1));
      // In Boost's tree, sections and keys outside them are children of the same root, so they may
      // not share a name.
      for (const IniKey& k : outside) {
        if (k.name == section) {
          return Fail(error, name, line_no,
                      "duplicate section name [" + section + "] (a key of that name at line " +
                          std::to_string(k.line) + ")");
        }
      }
      // A section that has no keys yet does not count as a duplicate: "[a]", "[a]", "k=1" is
      // accepted, and the key goes to the second one.
      if (const IniSection* first = Kept(parsed, section)) {
        return Fail(error, name, line_no,
                    "duplicate section name [" + section + "] (first at line " +
                        std::to_string(first->line) + ")");
      }
      parsed.push_back(IniSection{section, line_no, {}});
      continue;
    }
    // The first '=' splits the line, so "k=a=b" has the value "a=b". The line is already trimmed,
    // so a blank key shows up as '=' at position 0.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return Fail(error, name, line_no, "'=' character not found");
    if (eq == 0) return Fail(error, name, line_no, "key expected before '='");
    IniKey key{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), line_no};
    // Keys belong to the latest section, and a name may recur in a different one.
    std::vector<IniKey>& keys = parsed.empty() ? outside : parsed.back().keys;
    for (const IniKey& k : keys) {
      if (k.name == key.name) {
        return Fail(
            error, name, line_no,
            "duplicate key name " + key.name + " (first at line " + std::to_string(k.line) + ")");
      }
    }
    keys.push_back(std::move(key));
  }
  sections->swap(parsed);
  loose->swap(outside);
  return true;
}

}  // namespace

bool ParseIniInteger(const std::string& text, int* out) {
  // strtol would skip leading blanks by itself, so they are refused here.
  if (text.empty() || IsBlank(text[0])) return false;
  // strtol sets errno on overflow but does not clear it on success.
  errno = 0;
  char* end = nullptr;
  long n = strtol(text.c_str(), &end, 10);
  // No digits leave end at the start, as for "abc"; other text after the digits leaves it short of
  // the terminator, as for "1 ; on". Where long has 64 bits, 2147483648 sets no errno and is
  // caught by the range check.
  if (end == text.c_str() || errno != 0 || *end != '\0' || n < -2147483647L - 1 ||
      n > 2147483647L) {
    return false;
  }
  if (out != nullptr) *out = static_cast<int>(n);
  return true;
}

bool IniConfig::Load(const std::string& path, std::string* error) {
  const char* kind = OsFileKind(path.c_str());
  // A missing file passes this test and fails at the open below, with "cannot open". Other kinds,
  // such as a folder, are refused before any open.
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
  // An empty file sets the failure state of text, not of in, and loads as a configuration without
  // sections.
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
  // A key with an empty value gives "", not the default.
  return value != nullptr ? value->c_str() : defaultValue;
}

int VANTOR_STDCALL IniConfig::GetInt(const char* section, const char* key, int defaultValue) {
  const std::string* value = Find(section, key);
  int n = 0;
  return value != nullptr && ParseIniInteger(*value, &n) ? n : defaultValue;
}
