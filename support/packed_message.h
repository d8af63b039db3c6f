// A packed message as data: one row per field, saying its name, how it is declared, and
// where its value comes from; one routine takes the values and one packs them. The
// messages themselves are described in docs/messages.md.
#ifndef VANTOR_SUPPORT_PACKED_MESSAGE_H_
#define VANTOR_SUPPORT_PACKED_MESSAGE_H_

#include <stddef.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "external/market_analyzer.h"
#include "external/messaging.h"
#include "external/ref_analyzer.h"
#include "support/field_rules.h"

// Where a field's value comes from.
enum class From : unsigned char {
  kText,      // the literal `source`
  kRecord,    // the current record's field `source`, trimmed, checked by `rule` when set
  kHeader,    // the file header's field `source`, the same way
  kComputed,  // a value the message's own code works out: the `slot`th one it gives
};

// How the value is added: as text, as its first character, as a decimal integer, as bytes.
enum class Put : unsigned char { kStr, kChar, kInt, kRaw };

struct PackedField {
  const char* name;
  char type = 'S';  // as declared: 'S' text, 'C' character, 'I' integer, 'R' raw bytes
  Put put = Put::kStr;
  From from = From::kText;
  const char* source = nullptr;
  const FieldRule* rule = nullptr;  // null: any value, "" when the field is absent
  int slot = 0;
  int width = 255;  // 0: the byte length of the value (raw fields)
  int scale = 4;
};

// The kinds of rows, as the tables write them.
constexpr PackedField Text(const char* name, const char* text, Put put = Put::kStr,
                           char type = 'S') {
  return {name, type, put, From::kText, text, nullptr, 0, 255, 4};
}
constexpr PackedField Record(const char* name, const char* field, const FieldRule* rule = nullptr) {
  return {name, 'S', Put::kStr, From::kRecord, field, rule, 0, 255, 4};
}
constexpr PackedField Header(const char* name, const char* field, const FieldRule* rule = nullptr) {
  return {name, 'S', Put::kStr, From::kHeader, field, rule, 0, 255, 4};
}
constexpr PackedField Computed(const char* name, int slot, Put put = Put::kStr, char type = 'S') {
  return {name, type, put, From::kComputed, nullptr, nullptr, slot, type == 'R' ? 0 : 255, 4};
}

// One message's rows, in the order they are declared and packed.
struct PackedMessage {
  const PackedField* fields;
  size_t count;
};

template <size_t N>
constexpr PackedMessage MessageOf(const PackedField (&fields)[N]) {
  return {fields, N};
}

// The row of field name in message, or message.count when it has none; found at compile
// time: constexpr size_t kHigh = RowOf(kQuote, "high_price"), static_assert'ed below count.
constexpr size_t RowOf(const PackedMessage& message, const char* name) {
  for (size_t row = 0; row < message.count; ++row) {
    const char* a = message.fields[row].name;
    const char* b = name;
    while (*a != '\0' && *a == *b) ++a, ++b;
    if (*a == *b) return row;
  }
  return message.count;
}

// Where the record and header fields of a message are read.
class FieldSource {
 public:
  // The raw text of the current record's field, or null when absent.
  virtual const char* Record(const char* name) = 0;
  // The raw text of a header field, or null when absent, through *raw; false when the
  // header cannot be read and the message is not to be packed.
  virtual bool Header(const char* name, const char** raw) = 0;

 protected:
  ~FieldSource() = default;
};

// The values taken for a message's record and header rows.
class MessageValues {
 public:
  static constexpr size_t kMaxFields = 20;

  // The value taken for row (a terminated text), or "" for a row not taken.
  const char* At(size_t row) const { return at_[row] != nullptr ? at_[row] : ""; }

 private:
  friend Take TakeValues(const PackedMessage&, FieldSource*, const char*, MessageValues*, size_t*);
  const char* at_[kMaxFields] = {};
  char text_[kMaxFields][kValueBuffer];  // trimmed, at most 99 characters
};

// Takes the value of every record and header row, in order, into values. A row with a rule
// is checked by TakeField (its messages name code); the first one that is not kOk stops the
// take, and its result is returned with its row through *failed (its value, trimmed, is
// kept). Rows without a rule take the trimmed field (cut to 99 characters), "" when absent.
// A header the source cannot read stops the take as kAbsent.
Take TakeValues(const PackedMessage& message, FieldSource* source, const char* code,
                MessageValues* values, size_t* failed = nullptr);

// A computed value as the caller hands it over: a terminated text, or bytes of a known
// length (a raw field's).
class FieldValue {
 public:
  FieldValue(const char* text) : data_(text != nullptr ? text : ""), size_(kUnknown) {}
  FieldValue(const std::string& text) : data_(text.c_str()), size_(text.size()) {}
  FieldValue(std::string_view bytes) : data_(bytes.data()), size_(bytes.size()) {}
  const char* data() const { return data_; }
  size_t size() const { return size_ != kUnknown ? size_ : strlen(data_); }

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  const char* data_;
  size_t size_;
};

// Begins a pack, declares every field and adds every value: literals as written, taken
// values from values, computed ones from computed by slot (texts terminated after their
// length; raw values any bytes). No EndPack: the caller ends the pack once it keeps it.
void PackValues(IPacker* packer, const PackedMessage& message, const MessageValues& values,
                std::initializer_list<FieldValue> computed = {});

// The two halves of PackValues, for a table of several rows: the declarations (a raw
// field's width from computed), then one row of values.
void DeclareFields(IPacker* packer, const PackedMessage& message, const MessageValues& values,
                   std::initializer_list<FieldValue> computed = {});
void AddValues(IPacker* packer, const PackedMessage& message, const MessageValues& values,
               std::initializer_list<FieldValue> computed = {});

// A source over a market-file analyzer object. The header is read before each header
// field; a failed read is logged (when failed_text is set) at failed_level and, when
// failure_stops, stops the take.
class MarketFieldSource final : public FieldSource {
 public:
  explicit MarketFieldSource(IMarketAnalyzer* analyzer, const char* failed_text = nullptr,
                             int failed_level = 0, bool failure_stops = false)
      : analyzer_(analyzer),
        failed_text_(failed_text),
        failed_level_(failed_level),
        failure_stops_(failure_stops) {}
  const char* Record(const char* name) override;
  bool Header(const char* name, const char** raw) override;

 private:
  IMarketAnalyzer* analyzer_;
  const char* failed_text_;
  int failed_level_;
  bool failure_stops_;
};

// A source over a reference-file analyzer object: each field read through a buffer of
// kValueBuffer bytes (a longer value is cut to 99). Reference files have no header.
class RefFieldSource final : public FieldSource {
 public:
  explicit RefFieldSource(IRefAnalyzer* analyzer) : analyzer_(analyzer) {}
  const char* Record(const char* name) override;
  bool Header(const char* name, const char** raw) override;

 private:
  IRefAnalyzer* analyzer_;
  char buffer_[kValueBuffer];
};

#endif  // VANTOR_SUPPORT_PACKED_MESSAGE_H_
