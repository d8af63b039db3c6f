// Every section and key of the configuration that something reads: the plug-in, and later
// the host itself. ONE list: a feature that reads a new key adds it here, and docs/host.md's
// "Configuration" table shows the same rows (a test compares them). vantor-host check flags
// any other name, with the nearest of these.
#ifndef VANTOR_PLATFORM_HOST_CORE_KNOWN_KEYS_H_
#define VANTOR_PLATFORM_HOST_CORE_KNOWN_KEYS_H_

#include <string>
#include <vector>

enum class KeyKind {
  kPath,     // a file's path; date placeholders are replaced (support/dated_path.h)
  kSwitch,   // an integer, 0 or 1
  kSeconds,  // an integer, 0 or more: a number of seconds, 0 for off
  kHours,    // local time ranges HH:MM-HH:MM[,...] (support/config_values.h)
  kText,     // any text
};

struct KnownKey {
  const char* section;
  const char* key;
  KeyKind kind;
  const char* meaning;  // one line, plain text (also the docs' table cell)
};

// In the order of the docs' table.
const std::vector<KnownKey>& KnownKeys();

// "path", "integer 0-1", "text".
const char* KeyKindName(KeyKind kind);

// The known key, or null.
const KnownKey* FindKnownKey(const std::string& section, const std::string& key);
bool IsKnownSection(const std::string& section);

// Edit distance (Levenshtein, an exchange of two neighbours counting as one edit).
int EditDistance(const std::string& a, const std::string& b);
// Of the candidates, the one a name is a slip of: one edit away (an insertion, a deletion, a
// change, or two neighbours exchanged), or differing in case only; "" when none is. The rule
// by which a name that is not ours is an error (a misspelling) rather than a warning (another
// plug-in's name in a shared configuration).
std::string SlipOf(const std::string& name, const std::vector<std::string>& candidates);
// Of the candidates, the one nearest to name when it is near enough to be a slip (a name
// differing in case only, or within a third of its length and at most 3 edits); "" when
// none is.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);

// The sections, and the keys of a section, in the list's order.
std::vector<std::string> KnownSections();
std::vector<std::string> KnownKeysOf(const std::string& section);
// The sections that have a key of this name.
std::vector<std::string> SectionsWithKey(const std::string& key);

#endif  // VANTOR_PLATFORM_HOST_CORE_KNOWN_KEYS_H_
