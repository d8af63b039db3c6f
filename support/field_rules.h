// The row checks of the real-time passes as data: a field, its accepted trimmed length and
// its messages, read by one routine.
#ifndef VANTOR_SUPPORT_FIELD_RULES_H_
#define VANTOR_SUPPORT_FIELD_RULES_H_

#include <stddef.h>
#include <string.h>

struct FieldRule {
  const char* name;
  size_t min_length;  // accepted trimmed length; max_length 0 means unchecked (cut to 99)
  size_t max_length;
  const char* absent;   // logged at level 4 when the field is absent
  const char* refused;  // logged at level 4 when its length is refused; null: caller's own
  // When set, messages go on with the security code and this piece.
  const char* code_suffix;
};

// True when text is there and begins with prefix (compared over the prefix's length).
inline bool BeginsWith(const char* text, const char* prefix) {
  return text != nullptr && strncmp(text, prefix, strlen(prefix)) == 0;
}

enum class Take { kOk, kAbsent, kRefused };

// Work buffers of one value: 99 characters and the NUL.
inline constexpr size_t kValueBuffer = 100;

// Trims raw (a field as the analyzer returned it, or null) into out (kValueBuffer bytes)
// and checks its length, logging the rule's message (with code where the rule says so).
Take TakeField(const FieldRule& rule, const char* raw, const char* code, char* out);

#endif  // VANTOR_SUPPORT_FIELD_RULES_H_
