// The host's configuration: an INI file offered to the plug-in as IHostConfig.
// Section and key names are taken literally (a key such as "vantor.dll_G_enable" is one key).
//
// The syntax is that of Boost's INI parser, which the host used before: one item a line,
// blanks around names and values trimmed; a line whose first non-blank character is ';' or
// '#' is a comment (there are no comments after a value: "1 ; on" is the value "1 ; on");
// sections and keys may not repeat; a section without keys is as good as absent. A UTF-8
// byte-order mark before the first line is skipped. Unlike Boost's parser it refuses a control
// byte in a name or value (a NUL would cut the value short for the plug-in) and a file in
// UTF-16 or UTF-32, each with what is wrong.
#ifndef VANTOR_PLATFORM_HOST_CORE_INI_CONFIG_H_
#define VANTOR_PLATFORM_HOST_CORE_INI_CONFIG_H_

#include <string>
#include <vector>

#include "external/host_config.h"

// One "key = value" line.
struct IniKey {
  std::string name;
  std::string value;
  int line = 0;  // 1-based
};

// One "[section]" line and the keys after it.
struct IniSection {
  std::string name;
  int line = 0;
  std::vector<IniKey> keys;
};

// A whole decimal integer as the plug-in takes one (support/config_values.h's one reading):
// false for anything else, the empty text included.
bool ParseIniInteger(const std::string& text, int* out);

// The INI's white space around names, values and sections (C's isspace set), and a text
// without it at either end.
bool IsIniSpace(char c);
std::string TrimIniSpace(const std::string& text);

class IniConfig final : public IHostConfig {
 public:
  // Reads an INI file; false with *error on a file that cannot be read or parsed. Parse
  // errors name the file and the line: "op.ini line 3: '=' character not found", "op.ini
  // line 2: the value of [a] k holds a NUL byte (0x00) at column 4; ...".
  bool Load(const std::string& path, std::string* error);
  // The same from text; name stands for the file in errors.
  bool LoadText(const std::string& text, std::string* error,
                const std::string& name = "the configuration");

  // The text stays valid while the configuration lives, so look-ups on several threads at
  // once are safe.
  const char* VANTOR_STDCALL GetString(const char* section, const char* key,
                                       const char* defaultValue) override;
  // A value that is not a whole decimal integer gives defaultValue.
  int VANTOR_STDCALL GetInt(const char* section, const char* key, int defaultValue) override;

  // What was read, in the order of the file: the sections (those without keys too, which
  // look-ups never find), and keys written before the first section (which none finds).
  const std::vector<IniSection>& sections() const { return sections_; }
  const std::vector<IniKey>& keys_outside_sections() const { return loose_; }

 private:
  const std::string* Find(const char* section, const char* key) const;

  std::vector<IniSection> sections_;
  std::vector<IniKey> loose_;
};

#endif  // VANTOR_PLATFORM_HOST_CORE_INI_CONFIG_H_
