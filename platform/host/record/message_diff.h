// `vantor-host diff`: compares what the plug-in sent in two recordings (docs/host.md,
// "Comparing two recordings"), message by message, its times aside.
#ifndef VANTOR_PLATFORM_HOST_RECORD_MESSAGE_DIFF_H_
#define VANTOR_PLATFORM_HOST_RECORD_MESSAGE_DIFF_H_

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/host/record/journal.h"

// One field of a decoded message: its name ("8[0].last_price", "8.price", "53"), the value
// as compared (its kind and bytes) and as shown ("350.200" in quotes, 11, none).
struct MessageField {
  std::string name;
  std::string value;
  std::string shown;
};

// A push or a reply decoded into fields, in the order the message holds them.
struct DecodedMessage {
  bool reply = false;
  int32_t function = 0;  // a push's function number; a reply's request; -1: undecodable
  std::vector<MessageField> fields;
};

// Decodes a kPush or kReply entry: a push's kind and ESB items (packed tables row by row,
// field by field; a 620025 scan record's kind and values), a reply's code and table. A
// message that does not decode gives function -1 and the decoder's error as its one field.
// False for entries of other kinds.
bool DecodeEntry(const vantor::journal::Entry& entry, DecodedMessage* out);

// How the same message differs in two recordings: the first field that differs (shown_a or
// shown_b "absent" when one has no such field), and how many fields differ in all; 0 when
// equal.
struct FieldDifference {
  std::string field;
  std::string shown_a;
  std::string shown_b;
  size_t count = 0;
};
FieldDifference CompareMessages(const DecodedMessage& a, const DecodedMessage& b);

struct DiffOptions {
  size_t max_shown = 10;  // differences printed; the summary counts them all
};

// Compares the messages of the recordings in folders a and b and prints the first
// differences and a summary by function to out, and what keeps a recording from being read
// to err. The n-th message of a function in one is compared with the n-th of that function
// in the other, so that the order in which the host's threads happened to deliver different
// functions does not count. Returns 0 when equal, 1 when not, 2 when either cannot be read
// (a recording with a bad entry is compared up to it).
int DiffRecordings(const std::string& a, const std::string& b, const DiffOptions& options,
                   std::ostream& out, std::ostream& err);

// A wall-clock time as the local time of day, "HH:MM:SS.mmm".
std::string LocalTimeOfDay(int64_t time_ns);

#endif  // VANTOR_PLATFORM_HOST_RECORD_MESSAGE_DIFF_H_
