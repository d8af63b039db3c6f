/*
 * Turns a message table into packer calls. TakeValues first reads the record and header rows
 * through a FieldSource into MessageValues; PackValues then declares the fields and adds the
 * values, fetching literals, taken values and computed ones through ValueOf. Rows are matched by
 * index throughout, so the same table must be used for taking and packing.
 */
#include "support/packed_message.h"

#include <stdlib.h>
#include <string.h>

#include "support/log.h"
#include "support/trim.h"

// Values are stored by row number, so a message with record or header rows must stay within
// kMaxFields rows.
Take TakeValues(const PackedMessage& message, FieldSource* source, const char* code,
                MessageValues* values, size_t* failed) {
  for (size_t row = 0; row < message.count; ++row) {
    const PackedField& field = message.fields[row];
    const char* raw = nullptr;
    if (field.from == From::kRecord) {
      raw = source->Record(field.source);
    } else if (field.from == From::kHeader) {
      if (!source->Header(field.source, &raw)) {
        if (failed != nullptr) *failed = row;
        return Take::kAbsent;
      }
    } else {
      continue;
    }
    // Set before the check, so a refused value can still be read through At by the caller that
    // gets its row in failed.
    char* out = values->text_[row];
    values->at_[row] = out;
    if (field.rule == nullptr) {
      TrimBlanks(raw, out, kValueBuffer);  // a null value gives ""
      continue;
    }
    const Take got = TakeField(*field.rule, raw, code, out);
    if (got != Take::kOk) {
      if (failed != nullptr) *failed = row;
      return got;
    }
  }
  return Take::kOk;
}

namespace {

// The result only points at the literal, the taken text or the caller's computed data; nothing is
// copied.
FieldValue ValueOf(const PackedMessage& message, size_t row, const MessageValues& values,
                   std::initializer_list<FieldValue> computed) {
  const PackedField& field = message.fields[row];
  switch (field.from) {
    case From::kText:
      return field.source;
    case From::kComputed:
      // The cast turns a negative slot into a huge one, so any slot outside the list gives an
      // empty text.
      return static_cast<size_t>(field.slot) < computed.size() ? computed.begin()[field.slot]
                                                               : FieldValue("");
    default:
      return values.At(row);
  }
}

}  // namespace

void DeclareFields(IPacker* packer, const PackedMessage& message, const MessageValues& values,
                   std::initializer_list<FieldValue> computed) {
  for (size_t row = 0; row < message.count; ++row) {
    const PackedField& field = message.fields[row];
    // A raw computed field has width 0 and is declared with its actual size: 1200 bytes give a
    // width of 1200.
    const int width = field.width != 0
                          ? field.width
                          : static_cast<int>(ValueOf(message, row, values, computed).size());
    packer->AddField(field.name, field.type, width, field.scale);
  }
}

void AddValues(IPacker* packer, const PackedMessage& message, const MessageValues& values,
               std::initializer_list<FieldValue> computed) {
  for (size_t row = 0; row < message.count; ++row) {
    const FieldValue value = ValueOf(message, row, values, computed);
    switch (message.fields[row].put) {
      case Put::kStr:
        packer->AddStr(value.data());
        break;
      case Put::kChar:
        packer->AddChar(value.data()[0]);  // '\0' for an empty text
        break;
      case Put::kInt:
        // atoi gives 0 for an empty or non-numeric text, so an untaken row is added as 0.
        packer->AddInt(atoi(value.data()));
        break;
      case Put::kRaw:
        packer->AddRaw(value.data(), static_cast<int>(value.size()));
        break;
    }
  }
}

void PackValues(IPacker* packer, const PackedMessage& message, const MessageValues& values,
                std::initializer_list<FieldValue> computed) {
  // All declarations come before the first value, and both passes walk the rows in table order, so
  // names and values line up.
  packer->BeginPack();
  DeclareFields(packer, message, values, computed);
  AddValues(packer, message, values, computed);
}

const char* MarketFieldSource::Record(const char* name) { return analyzer_->GetField(name); }

bool MarketFieldSource::Header(const char* name, const char** raw) {
  // Runs for each header row, so an unreadable header can be logged several times in one take when
  // failures do not stop it.
  if (analyzer_->ReadHeader() != 0 && failed_text_ != nullptr) {
    vantor::Log(failed_level_, failed_text_);
    if (failure_stops_) return false;
  }
  *raw = analyzer_->GetHeaderField(name);
  return true;
}

const char* RefFieldSource::Record(const char* name) {
  // Clearing leaves no text of the previous field behind. One buffer is enough because TakeValues
  // trims each value into its own row before asking for the next.
  memset(buffer_, 0, sizeof(buffer_));
  return analyzer_->GetField(name, buffer_, kValueBuffer);
}

bool RefFieldSource::Header(const char* /*name*/, const char** raw) {
  *raw = nullptr;
  // Returning true with a null value makes a header row absent, so its rule decides; without a
  // rule it becomes an empty text.
  return true;
}
