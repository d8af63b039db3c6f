/*
 * Trims one raw field into the caller's buffer, judges its length by the rule and logs the rule's
 * message on failure. The buffer is a terminated text on every outcome: empty when absent, the
 * trimmed value when refused.
 */
#include "support/field_rules.h"

#include "support/log.h"
#include "support/trim.h"

namespace {

void Report(const char* message, const FieldRule& rule, const char* code) {
  if (message == nullptr) return;
  if (rule.code_suffix != nullptr) {
    vantor::LogParts(vantor::kLogSkip, message, code, rule.code_suffix);
  } else {
    vantor::Log(vantor::kLogSkip, message);
  }
}

}  // namespace

Take TakeField(const FieldRule& rule, const char* raw, const char* code, char* out) {
  out[0] = '\0';
  if (raw == nullptr) {
    Report(rule.absent, rule, code);
    return Take::kAbsent;
  }
  size_t length = TrimBlanks(raw, out, kValueBuffer);
  // A max_length of 0 switches off min_length too.
  if (rule.max_length != 0 && (length < rule.min_length || length > rule.max_length)) {
    Report(rule.refused, rule, code);
    return Take::kRefused;
  }
  return Take::kOk;
}
