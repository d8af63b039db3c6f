/*
 * Fills in the date placeholders of configured file names. ConfiguredPath copies the setting into
 * the caller's buffer, ResolveDatedPath adds today's date, and ResolveDatedPathFor rewrites the
 * text in place. Replacements keep the length, so the buffer need only hold the configured text.
 */
#include "support/dated_path.h"

#include <stdio.h>
#include <string.h>

#include "support/local_date.h"
#include "support/log.h"

namespace {

// Longer placeholders first, so YYYYMMDD is never partly taken by YYMMDD or MMDD.
struct Placeholder {
  const char* text;
  size_t skip;         // leading characters of the placeholder that stay as they are
  size_t digits_from;  // where in the 8 digits of the date the replacement starts
};

// The .MDD row writes only the day and leaves .M for the month step: with 20240307, x.MDD becomes
// x.M07 here and x.307 at the end.
const Placeholder kPlaceholders[] = {
    {"YYYYMMDD", 0, 0}, {"yyyymmdd", 0, 0}, {"YYMMDD", 0, 2}, {"yymmdd", 0, 2},
    {"MMDD", 0, 4},     {"mmdd", 0, 4},     {".MDD", 2, 6},
};

}  // namespace

int ResolveDatedPath(char* path) {
  if (path == nullptr) {
    vantor::Log(vantor::kLogError, "pFileName is NULL");
    return -1;
  }
  char date[9];
  LocalDateText(date);
  return ResolveDatedPathFor(path, date);
}

int ResolveDatedPathFor(char* path, const char* date) {
  if (path == nullptr || date == nullptr) return -1;
  const int month = (date[4] - '0') * 10 + (date[5] - '0');

  for (const Placeholder& p : kPlaceholders) {
    size_t len = strlen(p.text);
    // Searching from the start again ends only because the digits written no longer match, so date
    // must hold eight digits.
    for (char* at = strstr(path, p.text); at != nullptr; at = strstr(path, p.text)) {
      memcpy(at + p.skip, date + p.digits_from, len - p.skip);
    }
  }
  static const char kMonths[] = "123456789ABC";
  char letter = month >= 1 && month <= 12 ? kMonths[month - 1] : '0';
  for (char* at = strstr(path, ".M"); at != nullptr; at = strstr(at + 2, ".M")) at[1] = letter;
  return 0;
}

PathCheck ConfiguredPath(IHostConfig* config, const char* key, char* path, size_t size,
                         int* result) {
  const char* configured = config->GetString("HGTHQ", key, "");
  if (configured == nullptr || configured[0] == '\0') return PathCheck::kEmpty;
  const size_t length = strlen(configured);
  // Tested before the copy, so path stays untouched; a length of size - 1 still fits with its NUL.
  if (length > size - 1) return PathCheck::kTooLong;
  memcpy(path, configured, length + 1);
  *result = ResolveDatedPath(path);
  return *result == 0 ? PathCheck::kOk : PathCheck::kUnresolved;
}
