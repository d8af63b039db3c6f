/*
 * Compares two recordings message by message, keeping in memory just those whose pair has not come
 * yet. DiffRecordings opens both and has Diff::Step read from each in turn. A message is keyed by
 * its direction and function, then either waits in its own side's queue or is paired with the
 * oldest one waiting on the other side. DecodeEntry flattens both of a pair into named fields,
 * which CompareMessages matches by name. Once both readers are done, Leftovers turns what still
 * waits into one-sided differences, and Summary, which prints the totals built up by then, must
 * come last.
 */
#include "platform/host/record/message_diff.h"

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <iomanip>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/host/core/host.h"
#include "platform/osal/calendar.h"
#include "platform/sdk/decode_json.h"
#include "platform/sdk/decoder.h"

using vantor::journal::Entry;
using vantor::journal::EntryKind;

namespace {

// Nested tables deeper than this are shown as their bytes (the plug-in nests one level).
constexpr int kMaxDepth = 4;

std::string Hex(const std::string& bytes) { return "0x" + vantor::sdk::HexOf(bytes); }

using vantor::sdk::IsText;

// A text as shown: UTF-8 in quotes.
std::string Quoted(const std::string& gbk) { return "\"" + vantor::sdk::GbkToUtf8(gbk) + "\""; }

// The kind letter goes in front of the compared value, so that equal bytes of different kinds
// differ: the integer 5 becomes "I5" and the text 5 becomes "S5". The shown form takes no part in
// the comparison.
void Add(DecodedMessage* out, std::string name, char kind, const std::string& bytes,
         std::string shown) {
  out->fields.push_back({std::move(name), std::string(1, kind) + bytes, std::move(shown)});
}

// Declared ahead because tables and raw values nest: AddTable calls AddRaw for a raw cell, and
// AddRaw calls AddTable when the bytes are a table.
void AddRaw(DecodedMessage* out, const std::string& name, const std::string& raw, int depth);

void AddTable(DecodedMessage* out, const std::string& name, const vantor::sdk::Table& table,
              int depth) {
  // The row count comes before the cells, so that tables of different length report it ahead of
  // the cells one of them lacks. It also leaves a field for a table without rows.
  Add(out, name + ".rows", 'I', std::to_string(table.rows.size()),
      std::to_string(table.rows.size()));
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const std::vector<vantor::sdk::Value>& row = table.rows[r];
    // A row may hold more or fewer values than the table has field names; cells are taken while
    // both last.
    for (size_t i = 0; i < row.size() && i < table.fields.size(); ++i) {
      const std::string field =
          name + "[" + std::to_string(r) + "]." + vantor::sdk::GbkToUtf8(table.fields[i].name);
      const vantor::sdk::Value& v = row[i];
      switch (v.kind) {
        case 'I':
          Add(out, field, 'I', std::to_string(v.integer), std::to_string(v.integer));
          break;
        case 'S':
        case 'C':
          // A character is shown as its byte in single quotes, without the conversion from GBK
          // that a string gets.
          Add(out, field, v.kind, v.bytes, v.kind == 'C' ? "'" + v.bytes + "'" : Quoted(v.bytes));
          break;
        case 'R':
          AddRaw(out, field, v.bytes, depth + 1);
          break;
        default:
          // A value of another kind is compared as "N" alone, which keeps it distinct from an
          // empty string, compared as "S".
          Add(out, field, 'N', "", "none");
          break;
      }
    }
  }
}

// Tries the bytes as a table first and falls back to one raw field when they are nested too deep,
// do not look like a table or fail to decode. An item starts at depth 0 and each nested table adds
// one, so tables at depths 0 to 3 are opened and one at depth 4 stays bytes.
void AddRaw(DecodedMessage* out, const std::string& name, const std::string& raw, int depth) {
  vantor::sdk::Table table;
  if (depth < kMaxDepth && vantor::sdk::LooksLikeTable(raw.data(), raw.size()) &&
      vantor::sdk::DecodeTable(raw.data(), raw.size(), &table, nullptr)) {
    AddTable(out, name, table, depth);
  } else {
    // The kind is 'R' whether the bytes are shown as text or as hex, so the choice affects the
    // printout and not the comparison.
    Add(out, name, 'R', raw, IsText(raw) ? Quoted(raw) : Hex(raw));
  }
}

// The names of a scan record's values by its kind (docs/messages.md).
const std::vector<std::string>& ScanValueNames(char kind) {
  static const std::vector<std::string> prices = {"exchange_type", "code", "price", "close",
                                                  "close_flag"};
  static const std::vector<std::string> quota = {"exchange_type", "threshold",     "remaining",
                                                 "quota_status",  "trdses_status", "mktdt_status",
                                                 "date"};
  static const std::vector<std::string> none;
  // An unknown kind gets the empty list, and AddItems then numbers its values instead of naming
  // them.
  return kind == '0' ? prices : kind == '8' ? quota : none;
}

void AddItems(DecodedMessage* out, const vantor::sdk::Message& message) {
  for (const vantor::sdk::Item& item : message.items) {
    const std::string tag = std::to_string(item.tag);
    if (item.kind == 'I') {
      Add(out, tag, 'I', std::to_string(item.integer), std::to_string(item.integer));
      continue;
    }
    ScanRecord record;
    // Item 8 of a 620025 push is split into its values only if it is text and parses as a scan
    // record; otherwise it goes on to AddRaw like other items.
    if (message.function_no == 620025 && item.tag == 8 && IsText(item.raw) &&
        ParseScanRecord(item.raw, &record)) {
      Add(out, tag + ".kind", 'C', std::string(1, record.kind),
          "'" + std::string(1, record.kind) + "'");
      const std::vector<std::string>& names = ScanValueNames(record.kind);
      for (size_t i = 0; i < record.values.size(); ++i) {
        // Values past the known names are numbered by position from 1: an eighth value of a kind
        // '8' record becomes "8.value8".
        const std::string name = i < names.size() ? names[i] : "value" + std::to_string(i + 1);
        Add(out, tag + "." + name, 'S', record.values[i], Quoted(record.values[i]));
      }
      continue;
    }
    AddRaw(out, tag, item.raw, 0);
  }
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Messages are paired by what they are: a push of a function, or a reply to a request.
struct Key {
  bool reply = false;
  int32_t function = 0;
  bool operator<(const Key& o) const {
    // Pushes sort before replies, as false is less than true, then by function number. The
    // summary's rows follow this order.
    return std::tie(reply, function) < std::tie(o.reply, o.function);
  }
};

std::string KeyName(const Key& key) {
  // A negative function has no number worth printing; KeyOf gives -1 to a push that does not
  // decode.
  if (key.function < 0) return key.reply ? "reply ?" : "undecodable";
  return (key.reply ? "reply " : "") + std::to_string(key.function);
}

// What a message is, without decoding its tables.
Key KeyOf(const Entry& entry) {
  // A reply carries its function in the entry, so its bytes need no decoding here; a push has it
  // only inside the message.
  if (entry.kind == EntryKind::kReply) return {true, entry.function};
  vantor::sdk::Message message;
  if (!vantor::sdk::DecodeMessage(entry.bytes.data(), entry.bytes.size(), &message, nullptr)) {
    return {false, -1};
  }
  return {false, message.function_no};
}

// A message waiting for its pair: as recorded (a day's worth of messages only one of the
// recordings has would take many times the memory decoded).
struct Queued {
  Entry entry;
  uint64_t ordinal = 0;  // 1-based, among the messages of its key in its recording
};

struct Counts {
  uint64_t a = 0;
  uint64_t b = 0;
  uint64_t differ = 0;  // pairs that differ, and messages only in one recording
};

// One recording as it is read, a message at a time.
struct Side {
  Side(const char* l, std::string d) : label(l), dir(std::move(d)) {}

  const char* label;
  std::string dir;
  vantor::journal::Reader reader;
  bool done = false;
  bool bad = false;
  uint64_t messages = 0;
  std::string about;                          // from its start entry
  // For one key, at most one of the two sides has messages waiting, since Step queues a message
  // only when the other side has none to pair it with.
  std::map<Key, std::deque<Queued>> waiting;  // messages read whose pair has not come yet
};

std::string About(const Entry& start) {
  // Parsed with exceptions off: malformed text gives a value that is not an object, and the
  // description is then just the start time.
  const vantor::sdk::Json json = vantor::sdk::Json::parse(start.text, nullptr, false);
  std::string about = "started " + LocalTimeOfDay(start.time_ns);
  if (json.is_object()) {
    if (json.contains("mode") && json["mode"].is_string()) {
      about = json["mode"].get<std::string>() + ", " + about;
    }
    if (json.contains("host_version") && json["host_version"].is_string()) {
      about += ", vantor-host " + json["host_version"].get<std::string>();
    }
    if (json.contains("plugin_version") && json["plugin_version"].is_string()) {
      about += ", plug-in " + json["plugin_version"].get<std::string>();
    }
  }
  return about;
}

class Diff {
 public:
  Diff(const DiffOptions& options, std::ostream& out) : options_(options), out_(out) {}

  // Reads the next message of side (its other entries passed over) and pairs it; false at
  // the end of the recording or at a bad entry.
  bool Step(Side* side, Side* other, bool is_a) {
    Entry entry;
    for (;;) {
      if (!side->reader.Next(&entry)) {
        side->done = true;
        return false;
      }
      if (entry.kind == EntryKind::kStart && side->about.empty()) side->about = About(entry);
      if (entry.kind == EntryKind::kPush || entry.kind == EntryKind::kReply) break;
    }
    Queued q;
    // The key is taken before the entry is moved into the queue record, because KeyOf reads the
    // entry's bytes.
    const Key key = KeyOf(entry);
    q.entry = std::move(entry);
    ++side->messages;
    Counts& counts = counts_[key];
    q.ordinal = is_a ? ++counts.a : ++counts.b;
    // Taking the oldest waiting message pairs the n-th of a key in one recording with the n-th in
    // the other, however far apart they were read.
    std::deque<Queued>& theirs = other->waiting[key];
    if (theirs.empty()) {
      side->waiting[key].push_back(std::move(q));
      return true;
    }
    // Whichever side was just read, a is the message from A and b the one from B, so the output
    // never swaps them.
    const Queued& a = is_a ? q : theirs.front();
    const Queued& b = is_a ? theirs.front() : q;
    DecodedMessage decoded_a, decoded_b;
    DecodeEntry(a.entry, &decoded_a);
    DecodeEntry(b.entry, &decoded_b);
    const FieldDifference d = CompareMessages(decoded_a, decoded_b);
    if (d.count != 0) {
      ++counts.differ;
      ++differing_;
      Show(key, &a, &b, &d);
    }
    // Removed only now, as a or b refers to this element until Show has printed it.
    theirs.pop_front();
    return true;
  }

  // What is left once both are read: the messages only one of them has, in time order.
  void Leftovers(Side* a, Side* b) {
    // Holds pointers into the waiting queues, which must stay unchanged until the loop below has
    // printed them.
    std::vector<std::tuple<int64_t, bool, Key, const Queued*>> left;
    for (Side* side : {a, b}) {
      for (const auto& [key, queue] : side->waiting) {
        for (const Queued& q : queue) left.emplace_back(q.entry.time_ns, side == b, key, &q);
      }
    }
    // Stable, so that messages with the same time keep the order they were collected in: A's
    // before B's, and by key within each.
    std::stable_sort(left.begin(), left.end(),
                     [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
    for (const auto& [time, in_b, key, q] : left) {
      ++counts_[key].differ;
      ++(in_b ? only_b_ : only_a_);
      Show(key, in_b ? nullptr : q, in_b ? q : nullptr, nullptr);
    }
  }

  void Summary(const Side& a, const Side& b) {
    // Show is called once for each difference and counts those it prints, so the subtraction
    // cannot go below zero: 14 differences with a limit of 10 leave "4 more differences".
    if (shown_ < differing_ + only_a_ + only_b_) {
      out_ << "... "
           << Plural(differing_ + only_a_ + only_b_ - shown_, "more difference", "more differences")
           << " not shown (--max)\n";
    }
    if (shown_ > 0) out_ << "\n";
    for (const Side* side : {&a, &b}) {
      out_ << side->label << ": " << side->dir;
      if (!side->about.empty()) out_ << " (" << side->about << ")";
      out_ << ": " << Plural(side->messages, "message", "messages")
           << (side->bad ? ", read up to a bad entry" : "") << "\n";
    }
    out_ << "\n"
         << std::left << std::setw(14) << "function" << std::right << std::setw(10) << "in A"
         << std::setw(10) << "in B" << std::setw(10) << "differ"
         << "\n";
    for (const auto& [key, c] : counts_) {
      out_ << std::left << std::setw(14) << KeyName(key) << std::right << std::setw(10) << c.a
           << std::setw(10) << c.b << std::setw(10) << c.differ << "\n";
    }
    out_ << std::left;
    if (equal()) {
      // With no message left unpaired both sides have the same number, so A's count stands for
      // both.
      out_ << "equal: " << Plural(a.messages, "message", "messages") << " in each\n";
    } else {
      out_ << "not equal: " << Plural(differing_, "message differs", "messages differ") << ", "
           << only_a_ << " only in A, " << only_b_ << " only in B\n";
    }
  }

  bool equal() const { return differing_ == 0 && only_a_ == 0 && only_b_ == 0; }

 private:
  void Show(const Key& key, const Queued* a, const Queued* b, const FieldDifference* d) {
    // Only the printing stops at the limit; the callers have already counted the difference.
    if (shown_ >= options_.max_shown) return;
    ++shown_;
    // A pair has the same ordinal on both sides, so either message can supply it. A line reads:
    // 620025 #3 (A 09:30:00.120, B 09:30:00.125): 8.price: "11" in A, "12" in B.
    const Queued* q = a != nullptr ? a : b;
    out_ << KeyName(key) << " #" << q->ordinal << " (";
    if (a != nullptr) out_ << "A " << LocalTimeOfDay(a->entry.time_ns);
    if (a != nullptr && b != nullptr) out_ << ", ";
    if (b != nullptr) out_ << "B " << LocalTimeOfDay(b->entry.time_ns);
    out_ << "): ";
    if (d == nullptr) {
      out_ << (a != nullptr ? "only in A" : "only in B") << "\n";
      return;
    }
    out_ << d->field << ": " << d->shown_a << " in A, " << d->shown_b << " in B";
    if (d->count > 1) {
      out_ << " (" << Plural(d->count - 1, "more field differs", "more fields differ") << ")";
    }
    out_ << "\n";
  }

  const DiffOptions& options_;
  std::ostream& out_;
  std::map<Key, Counts> counts_;
  uint64_t differing_ = 0;
  uint64_t only_a_ = 0;
  uint64_t only_b_ = 0;
  size_t shown_ = 0;
};

}  // namespace

std::string LocalTimeOfDay(int64_t time_ns) {
  int64_t seconds = time_ns / 1000000000;
  int64_t ms = (time_ns % 1000000000) / 1000000;
  // Division rounds toward zero, so a time before the epoch leaves a negative remainder. For -1.5
  // s, seconds is -1 and ms is -500; borrowing a second makes them -2 and 500, the same instant.
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  struct tm local = {};
  LocalFieldsOf(static_cast<time_t>(seconds), &local);
  char text[32];
  snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
           static_cast<int>(ms));
  return text;
}

bool DecodeEntry(const Entry& entry, DecodedMessage* out) {
  *out = DecodedMessage();
  if (entry.kind == EntryKind::kPush) {
    vantor::sdk::Message message;
    std::string error;
    if (!vantor::sdk::DecodeMessage(entry.bytes.data(), entry.bytes.size(), &message, &error)) {
      out->function = -1;
      Add(out, "error", 'S', error, "\"" + error + "\"");
      return true;
    }
    out->function = message.function_no;
    Add(out, "kind", 'I', std::to_string(entry.channel), std::to_string(entry.channel));
    Add(out, "packet_type", 'I', std::to_string(message.packet_type),
        std::to_string(message.packet_type));
    AddItems(out, message);
    return true;
  }
  if (entry.kind != EntryKind::kReply) return false;
  out->reply = true;
  out->function = entry.function;
  Add(out, "code", 'S', entry.code, Quoted(entry.code));
  const std::string& bytes = entry.bytes;
  if (bytes.empty()) {
    Add(out, "reply", 'N', "", "none");
    return true;
  }
  vantor::sdk::Table table;
  vantor::sdk::Message message;
  // This text stands when the bytes have neither shape. Bytes that look like a table but fail to
  // decode are not tried as a message.
  std::string error = "neither an ESB message nor a packed table";
  if (vantor::sdk::LooksLikeTable(bytes.data(), bytes.size())) {
    if (vantor::sdk::DecodeTable(bytes.data(), bytes.size(), &table, &error)) {
      AddTable(out, "reply", table, 0);
      return true;
    }
  } else if (vantor::sdk::LooksLikeMessage(bytes.data(), bytes.size())) {
    if (vantor::sdk::DecodeMessage(bytes.data(), bytes.size(), &message, &error)) {
      AddItems(out, message);
      return true;
    }
  }
  // Unlike a push that fails to decode, a reply keeps its function number, and the error stands
  // beside its code field.
  Add(out, "error", 'S', error, "\"" + error + "\"");
  return true;
}

// Compares the fields alone; Step has already paired the messages by direction and function.
// Differences are noted in A's field order, then the fields only B has. With code and price in A,
// and an equal code and volume in B, the count is 2 and price is the one reported.
FieldDifference CompareMessages(const DecodedMessage& a, const DecodedMessage& b) {
  FieldDifference d;
  std::unordered_map<std::string, const MessageField*> in_b;
  for (const MessageField& f : b.fields) in_b.emplace(f.name, &f);
  auto note = [&d](const std::string& field, const std::string& shown_a,
                   const std::string& shown_b) {
    // Only the first difference is kept in full; later ones just raise the count.
    if (d.count++ == 0) {
      d.field = field;
      d.shown_a = shown_a;
      d.shown_b = shown_b;
    }
  };
  std::unordered_set<std::string> in_a;
  for (const MessageField& f : a.fields) {
    in_a.insert(f.name);
    auto it = in_b.find(f.name);
    if (it == in_b.end()) {
      note(f.name, f.shown, "absent");
    } else if (it->second->value != f.value) {
      note(f.name, f.shown, it->second->shown);
    }
  }
  for (const MessageField& f : b.fields) {
    if (in_a.count(f.name) == 0) note(f.name, "absent", f.shown);
  }
  return d;
}

int DiffRecordings(const std::string& a, const std::string& b, const DiffOptions& options,
                   std::ostream& out, std::ostream& err) {
  Side sides[2] = {{"A", a}, {"B", b}};
  for (Side& side : sides) {
    std::string error;
    if (!side.reader.Open(side.dir, &error)) {
      err << "vantor-host: " << side.label << " (" << side.dir << "): " << error << "\n";
      return 2;
    }
  }
  Diff diff(options, out);
  // A message of each in turn: what waits for its pair stays as small as the two differ.
  while (!sides[0].done || !sides[1].done) {
    if (!sides[0].done) diff.Step(&sides[0], &sides[1], true);
    // When one recording ends first the other is still read to its end, and its messages without a
    // pair become leftovers.
    if (!sides[1].done) diff.Step(&sides[1], &sides[0], false);
  }
  for (Side& side : sides) {
    // The reader stops the same way at the end and at a bad entry; its problem tells the two
    // apart.
    if (const vantor::journal::Problem* p = side.reader.problem()) {
      side.bad = true;
      err << "vantor-host: " << side.label << " (" << side.dir << "): " << p->Text()
          << "; compared up to it\n";
    }
  }
  diff.Leftovers(&sides[0], &sides[1]);
  diff.Summary(sides[0], sides[1]);
  // Checked after the summary is printed, and ahead of equality: recordings that match up to a bad
  // entry still return 2.
  if (sides[0].bad || sides[1].bad) return 2;
  return diff.equal() ? 0 : 1;
}
