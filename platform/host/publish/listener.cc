/*
 * Turns a subject and its JSON payload into printable lines and keeps the account of the sequence
 * numbers. A live message is parsed, put through the sequence rules, folded into what is known of
 * its security and only then filtered, so gaps and prices are followed for messages that are not
 * printed too. A snapshot, when there is one, is taken first, message by message, then closed; it
 * sets the number from which live messages count as new. The summary reads the counters and ranges
 * that both ways leave behind. Nothing here locks, so calls on one object must not overlap.
 */
#include "platform/host/publish/listener.h"

#include <stdio.h>
#include <stdlib.h>

#include <utility>

#include "platform/host/core/display_width.h"

namespace {

constexpr int kQuoteFunction = 112202;
constexpr int kScanFunction = 620025;
constexpr size_t kRangesShown = 20;  // the summary's list of missed ranges, at most

// A push's main fields, by function; a function not here shows its first few.
struct MainFields {
  int function;
  const char* fields[5];
};
// Shorter lists are filled up with null pointers, which FieldsText has to skip.
const MainFields kMainFields[] = {
    {112211, {"stock_name", "stock_type", "money_type", "buy_unit", "close_price"}},
    {112212, {"spread_type", "begin_price", "up_price"}},
    {112213, {"buy_exchange_rate", "sell_exchange_rate", "middle_exchange_rate"}},
    {112214, {"hkmarket_status", "total_quota", "surplus_quota", "hkquota_status"}},
    {112215, {"roundlot_ctrlstr", "oddlot_ctrlstr"}},
};
constexpr size_t kOtherFieldsShown = 4;

// The quote table's columns: the live view's, after the time.
struct Column {
  const char* header;
  size_t width;
  bool right;
};
// The order is shared by kQuoteColumns and the cells QuoteLine fills in; a column moved in one
// must move in all three. kColumns, being last, is their number.
enum { kWhen, kCode, kName, kLast, kChange, kStatus, kTrade, kPrevClose, kScanned, kColumns };
const Column kQuoteColumns[kColumns] = {
    {"time", 12, false}, {"code", 5, false},       {"name", 12, false},
    {"last", 10, true},  {"change", 8, true},      {"status", 6, false},
    {"trade", 5, false}, {"prev close", 10, true}, {"scanned", 10, true},
};

// Blanks at the line's end are cut. With nothing but blanks, find_last_not_of gives npos, and npos
// + 1 wraps to 0, so the result is empty.
std::string JoinColumns(const std::string (&cells)[kColumns]) {
  std::string line;
  for (int c = 0; c < kColumns; ++c) {
    if (c > 0) line += "  ";
    line += FitColumns(cells[c], kQuoteColumns[c].width, kQuoteColumns[c].right);
  }
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The move from the previous close in percent: 10.5 against 10 gives "+5.00%". atof makes 0 of an
// empty or non-numeric text, so a price not yet known leaves the cell empty instead of dividing by
// zero.
std::string Change(const std::string& last_text, const std::string& close_text) {
  const double last = atof(last_text.c_str()), close = atof(close_text.c_str());
  if (last <= 0 || close <= 0) return "";
  char buf[32];
  snprintf(buf, sizeof(buf), "%+.2f%%", (last - close) / close * 100);
  return buf;
}

// "2027-01-02 16:18:01.695" -> "16:18:01.695"; another form as it is.
std::string TimeOfDay(const std::string& stamp) {
  // 11 skips the ten characters of the date and the blank; the 12 left are just the time column's
  // width.
  return stamp.size() == 23 && stamp[10] == ' ' ? stamp.substr(11) : stamp;
}

// Both ends included: 7 and 7 give "7", 7 and 9 give "7-9".
std::string SeqText(uint64_t first, uint64_t last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

// The first row of a push's item 8, or null.
const Json* FirstRow(const Json& body) {
  const auto items = body.find("items");
  if (items == body.end() || !items->is_object()) return nullptr;
  const auto rows = items->find("8");
  if (rows == items->end() || !rows->is_array() || rows->empty() || !(*rows)[0].is_object()) {
    return nullptr;
  }
  // Points into body, so it holds only while body lives and is not changed.
  return &(*rows)[0];
}

// A string is taken bare, since dump would put it in quotes; other values are shown as JSON, and a
// missing key is an empty text.
std::string Text(const Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Three forms, tried in turn: without a first row, the scan record's values or else the raw items;
// with one, the function's main fields; for a function not in the table, the first few of the row.
std::string FieldsText(int function, const Json& body) {
  const Json* row = FirstRow(body);
  if (row == nullptr) {
    const auto items = body.find("items");
    ScanRecord record;
    // contains comes before the index, because a const object must not be indexed by a key it
    // lacks; it is also false when items is no object.
    if (function == kScanFunction && items != body.end() && items->contains("8") &&
        (*items)["8"].is_string() && ParseScanRecord((*items)["8"].get<std::string>(), &record)) {
      std::string text = std::string("record ") + record.kind + ":";
      for (const std::string& v : record.values) text += " " + v;
      return text;
    }
    return items == body.end() ? "" : items->dump();
  }
  std::string text;
  auto add = [&](const std::string& key, const std::string& value) {
    text += (text.empty() ? "" : " ") + key + "=" + value;
  };
  for (const MainFields& m : kMainFields) {
    if (m.function != function) continue;
    for (const char* key : m.fields) {
      if (key != nullptr && row->contains(key)) add(key, Text(*row, key));
    }
    // Returned even when empty: a listed function whose fields are all missing does not fall back
    // to the row's other fields.
    return text;
  }
  size_t shown = 0;
  for (const auto& [key, value] : row->items()) {
    // The two keys skipped here do not count towards the limit.
    if (key == "exchange_type" || key == "stock_code" || shown == kOtherFieldsShown) continue;
    add(key, value.is_string() ? value.get<std::string>() : value.dump());
    ++shown;
  }
  return text;
}

}  // namespace

// What Parse makes of one message. function and code are filled for a push only, so the other
// methods look at kind before they trust either.
struct Listener::Parsed {
  enum Kind { kPush, kHeartbeat, kAlarm } kind = kPush;
  int function = 0;
  std::string code;  // "_" when the message has none
  Json body;
  uint64_t seq = 0;
  std::string published;
};

Listener::Listener(ListenFilter filter) : filter_(std::move(filter)) {}

// Reads PREFIX.G.heartbeat, PREFIX.G.alarm or PREFIX.G.FUNCTION.CODE: "vantor.G.112202.00001"
// gives function 112202 and code "00001". On false, m may be partly filled and must not be used.
bool Listener::Parse(const std::string& subject, const std::string& payload, Parsed* m) const {
  const std::string root = filter_.prefix + ".G.";
  if (subject.compare(0, root.size(), root) != 0) return false;
  const std::string rest = subject.substr(root.size());
  if (rest == "heartbeat") {
    m->kind = Parsed::kHeartbeat;
  } else if (rest == "alarm") {
    m->kind = Parsed::kAlarm;
  } else {
    const size_t dot = rest.find('.');
    char* end = nullptr;
    const long function = strtol(rest.c_str(), &end, 10);
    // The number must end exactly at the first dot, so "112202x.1" is refused. The missing dot is
    // tested first, as npos must not be added to the pointer. The code is all that follows,
    // further dots included.
    if (dot == std::string::npos || end != rest.c_str() + dot || function <= 0) return false;
    m->function = static_cast<int>(function);
    m->code = rest.substr(dot + 1);
  }
  // With exceptions off, broken JSON comes back as a discarded value, which is no object and so
  // fails the next test.
  m->body = Json::parse(payload, nullptr, false);
  if (!m->body.is_object()) return false;
  const auto seq = m->body.find("seq");
  // Refuses a negative number, a fraction and a number in quotes.
  if (seq == m->body.end() || !seq->is_number_unsigned()) return false;
  m->seq = seq->get<uint64_t>();
  if (m->seq == 0 && m->kind != Parsed::kHeartbeat) return false;  // numbers start at 1
  m->published = m->body.value("published", "");
  return true;
}

bool Listener::Passes(const Parsed& m) const {
  // Text output leaves heartbeats out, yet Sequence has already used them to find gaps.
  if (m.kind == Parsed::kHeartbeat) return filter_.json;
  if (m.kind == Parsed::kAlarm) return true;  // the feed's state: whatever is filtered
  return (filter_.function == 0 || m.function == filter_.function) &&
         (filter_.code.empty() || m.code == filter_.code);
}

std::vector<std::string> Listener::Take(const std::string& subject, const std::string& payload) {
  Parsed m;
  if (!Parse(subject, payload, &m)) {
    // The sequence state stays as it was, so a push lost this way also shows up as a gap once a
    // higher number arrives.
    ++counts_.unreadable;
    return {Report("unreadable", "unreadable message on " + subject + ": " + payload.substr(0, 80),
                   {{"subject", subject}})};
  }
  std::vector<std::string> out;
  // Before the filter: if only the wanted messages were counted, each one filtered out would look
  // like a gap. The report lines land in out ahead of the message's own line.
  const bool show = Sequence(m, &out);
  if (!show) return out;
  Remember(m);
  if (Passes(m)) {
    if (m.kind != Parsed::kHeartbeat) ++counts_.shown;
    if (filter_.json) {
      out.push_back(payload);
    } else {
      const std::string when = TimeOfDay(m.body.value("time", m.published));
      // Once only, ahead of the first quote; EndSnapshot may have printed it already.
      if (m.kind == Parsed::kPush && m.function == kQuoteFunction && !header_printed_) {
        out.push_back(QuoteHeader());
        header_printed_ = true;
      }
      out.push_back(Line(m, when));
    }
  }
  return out;
}

// Gathers one security's state from several functions, each overwriting only its own fields, so a
// quote line can show a name that came in another push. A field absent from the row becomes empty;
// it does not keep its old value.
void Listener::Remember(const Parsed& m) {
  if (m.kind != Parsed::kPush || m.code == "_") return;
  Security& s = securities_[m.code];
  const Json* row = FirstRow(m.body);
  if (m.function == kQuoteFunction && row != nullptr) {
    s.last = Text(*row, "last_price");
    s.prev_close = Text(*row, "close_price");
    s.status = Text(*row, "hktrade_ctrlstr");
  } else if (m.function == 112211 && row != nullptr) {
    s.name = Text(*row, "stock_name");
  } else if (m.function == 112215 && row != nullptr) {
    s.trade = Text(*row, "roundlot_ctrlstr") + "/" + Text(*row, "oddlot_ctrlstr");
  } else if (m.function == kScanFunction) {
    const auto items = m.body.find("items");
    ScanRecord record;
    // The size test guards the index 2 below; only records of kind '0' are used.
    if (items != m.body.end() && items->contains("8") && (*items)["8"].is_string() &&
        ParseScanRecord((*items)["8"].get<std::string>(), &record) && record.kind == '0' &&
        record.values.size() >= 3) {
      s.scanned = record.values[2];
    }
  }
}

std::string Listener::QuoteHeader() const {
  std::string cells[kColumns];
  for (int c = 0; c < kColumns; ++c) cells[c] = kQuoteColumns[c].header;
  return JoinColumns(cells);
}

// Built from the remembered state, not from the message, so Remember must have run first. An
// unknown code gives a row with empty cells after the time and the code.
std::string Listener::QuoteLine(const std::string& code, const std::string& when) const {
  const auto it = securities_.find(code);
  const Security s = it == securities_.end() ? Security() : it->second;
  const std::string cells[kColumns] = {
      when,     code,    s.name,       s.last,   Change(s.last, s.prev_close),
      s.status, s.trade, s.prev_close, s.scanned};
  return JoinColumns(cells);
}

std::string Listener::Line(const Parsed& m, const std::string& when) {
  if (m.kind == Parsed::kAlarm) {
    return FitColumns(when, kQuoteColumns[kWhen].width, false) + "  alarm " +
           m.body.value("state", "") + ": " + m.body.value("text", "");
  }
  if (m.kind == Parsed::kHeartbeat) return when + "  heartbeat seq " + std::to_string(m.seq);
  if (m.function == kQuoteFunction) return QuoteLine(m.code, when);
  return FitColumns(when, kQuoteColumns[kWhen].width, false) + "  " + std::to_string(m.function) +
         "  " + FitColumns(m.code, kQuoteColumns[kCode].width, false) + "  " +
         FieldsText(m.function, m.body);
}

// The rules, tried in turn (docs/host.md, "listen"): a seq above the highest is new (those
// skipped are missed; a heartbeat's seq, the last assigned, counts as received up to it); a
// lower one that the snapshot held is skipped; a lower one stamped later than anything seen
// is a restarted publisher; one that was missed came late; a seq 1 stamped otherwise than
// this run's seq 1 is a restarted publisher whose clock is behind; anything else a duplicate.
bool Listener::Sequence(const Parsed& m, std::vector<std::string>* out) {
  const bool heartbeat = m.kind == Parsed::kHeartbeat;
  if (heartbeat) {
    ++counts_.heartbeats;
    counts_.dropped = m.body.value("dropped", counts_.dropped);
  } else {
    ++counts_.received;
  }
  // Compared as text, which follows time only for stamps of one zero-padded form with the year
  // first. Taken before latest_published_ is changed below; an equal or empty stamp is not later.
  const bool later = m.published > latest_published_;
  if (!seen_ || m.seq > highest_) {
    // With 10 the highest, a push 13 leaves 11 to 12 missed; a heartbeat 13 leaves 11 to 13, since
    // 13 was assigned and did not arrive. The first message of all makes no gap, wherever it
    // starts.
    if (seen_ && highest_ + 1 <= (heartbeat ? m.seq : m.seq - 1)) {
      Missed(highest_ + 1, heartbeat ? m.seq : m.seq - 1, out);
    }
    if (!seen_ && m.seq == 1 && !heartbeat) first_published_ = m.published;
    seen_ = true;
    highest_ = m.seq;
    if (later) latest_published_ = m.published;
    return true;
  }
  // Without a snapshot the bound is 0, which no push or alarm reaches. A later stamp passes on to
  // the restart rule, as a new run begins with low numbers too.
  if (m.seq <= snapshot_seq_ && !later) {
    if (!heartbeat) ++counts_.in_snapshot;
    return false;
  }
  if (heartbeat) {
    // A heartbeat that repeats the highest seq is an idle publisher, not a restart; it takes a
    // lower seq and a later stamp together.
    if (later && m.seq < highest_) NewRun(m, out);
    if (later) latest_published_ = m.published;
    return true;
  }
  if (later) {
    NewRun(m, out);
    return true;
  }
  // Before the test for seq 1 below, so that a 1 recorded as missing is taken as late and not as a
  // restart.
  if (TakeLate(m.seq)) {
    ++counts_.out_of_order;
    out->push_back(
        Report("late",
               "seq " + std::to_string(m.seq) + " came late, after seq " + std::to_string(highest_),
               {{"seq", m.seq}, {"after", highest_}}));
    return true;
  }
  if (m.seq == 1 && m.published != first_published_) {
    NewRun(m, out);
    return true;
  }
  ++counts_.duplicates;
  out->push_back(Report("duplicate", "duplicate: seq " + std::to_string(m.seq), {{"seq", m.seq}}));
  return false;
}

void Listener::NewRun(const Parsed& m, std::vector<std::string>* out) {
  // Written first, while highest_ still holds the old run's number.
  out->push_back(Report("restart",
                        "publisher restarted: seq " + std::to_string(m.seq) + " after " +
                            std::to_string(highest_) + ", stamped " + m.published +
                            "; its numbers are counted afresh",
                        {{"seq", m.seq}, {"after", highest_}, {"published", m.published}}));
  // The open ranges are put away under the old run's number, so this must precede ++run_. They
  // stay in counts_.missed: TakeLate searches missing_ alone and can no longer take them off.
  for (const auto& [first, last] : missing_) past_ranges_.push_back({run_, first, last});
  missing_.clear();
  ++run_;
  ++counts_.restarts;
  // Left as it was, it would make the new run's low numbers pass for ones the snapshot held.
  snapshot_seq_ = 0;
  first_published_ = m.seq == 1 && m.kind != Parsed::kHeartbeat ? m.published : "";
  const bool heartbeat = m.kind == Parsed::kHeartbeat;
  // A new run first seen at push 4 has missed 1 to 3, at heartbeat 4 it has missed 1 to 4, and at
  // push 1 nothing.
  if (1 <= (heartbeat ? m.seq : m.seq - 1)) Missed(1, heartbeat ? m.seq : m.seq - 1, out);
  highest_ = m.seq;
  latest_published_ = m.published;
}

// The ranges in missing_ do not overlap: each starts just above highest_, or at 1 once NewRun has
// emptied the map. The caller must raise highest_ afterwards to keep it so.
void Listener::Missed(uint64_t first, uint64_t last, std::vector<std::string>* out) {
  missing_[first] = last;
  const uint64_t n = last - first + 1;
  counts_.missed += n;
  out->push_back(Report("gap",
                        "missed " + std::to_string(n) + (n == 1 ? " message" : " messages") +
                            ": seq " + SeqText(first, last),
                        {{"missed", n}, {"first", first}, {"last", last}}));
}

// Finds the range that holds seq and cuts it out. With 5-9 and 20-22 missing, 7 makes upper_bound
// give 20, one step back is 5-9, and 5-6 and 8-9 remain. 12 steps back to 5-9 as well, but 9 is
// below it, so it was not missing.
bool Listener::TakeLate(uint64_t seq) {
  auto it = missing_.upper_bound(seq);
  if (it == missing_.begin()) return false;
  --it;
  // Copied, because erasing the entry ends the iterator.
  const uint64_t first = it->first, last = it->second;
  if (last < seq) return false;
  missing_.erase(it);
  if (first < seq) missing_[first] = seq - 1;
  if (seq < last) missing_[seq + 1] = last;
  --counts_.missed;
  return true;
}

std::string Listener::Report(const char* event, const std::string& text, Json detail) const {
  if (!filter_.json) return text;
  detail["event"] = event;
  // Bytes that are not UTF-8, as a subject may hold, are replaced; by default dump would throw on
  // them.
  return detail.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// No gaps are looked for here: a stream that keeps one value a subject has holes by its nature.
void Listener::TakeSnapshot(const std::string& subject, const std::string& payload) {
  Parsed m;
  if (!Parse(subject, payload, &m)) {
    ++counts_.unreadable;
    return;
  }
  ++counts_.snapshot;
  Remember(m);
  // The stream's order: the last one taken is the newest, where the live ones join.
  seen_ = true;
  // Set, not raised to a maximum: after a restart the newest message may have a lower number than
  // older ones, and the live ones go on from there. So the calls must come in the stream's order.
  highest_ = snapshot_seq_ = m.seq;
  if (m.published > latest_published_) latest_published_ = m.published;
  if (!Passes(m)) return;
  if (filter_.json) {
    Json marked = m.body;
    marked["snapshot"] = true;
    snapshot_json_.push_back(marked.dump(-1, ' ', false, Json::error_handler_t::replace));
  } else if (m.kind == Parsed::kPush && m.code != "_") {
    // Only the code is noted; EndSnapshot builds the row when every message of the security has
    // been folded in.
    snapshot_codes_.insert(m.code);
  } else if (m.kind != Parsed::kHeartbeat) {
    // By subject, so a second message on the same one replaces the line.
    others_[subject] = Line(m, "snapshot");
  }
}

bool Listener::Joins(const std::string& subject, const std::string& payload) const {
  Parsed m;
  if (!seen_ || !Parse(subject, payload, &m)) return true;
  // With 50 the highest, push 51 joins and 52 leaves a hole; heartbeat 51 does not join, since it
  // tells of a message 51 not held.
  return m.seq <= highest_ + (m.kind == Parsed::kHeartbeat ? 0 : 1);  // a restart's is low too
}

// To be called once, after the last TakeSnapshot: the codes and the other lines are not cleared,
// so a second call would give them again.
std::vector<std::string> Listener::EndSnapshot() {
  std::vector<std::string> out = std::move(snapshot_json_);
  // A moved-from vector may hold anything; this makes it empty for certain.
  snapshot_json_.clear();
  if (!filter_.json && !snapshot_codes_.empty()) {
    out.push_back(QuoteHeader());
    header_printed_ = true;
    for (const std::string& code : snapshot_codes_) out.push_back(QuoteLine(code, "snapshot"));
  }
  for (const auto& [subject, line] : others_) out.push_back(line);
  if (counts_.snapshot == 0) {
    out.push_back(Report("snapshot", "snapshot: the stream holds nothing yet; live from the first",
                         {{"messages", 0}}));
    return out;
  }
  out.push_back(Report("snapshot",
                       "snapshot: " + std::to_string(counts_.snapshot) +
                           " messages, the last value of each subject; live from seq " +
                           std::to_string(snapshot_seq_ + 1),
                       {{"messages", counts_.snapshot}, {"live_from", snapshot_seq_ + 1}}));
  return out;
}

// Past runs first, then the current one, whose map is sorted by first seq, so the whole is in
// order.
std::vector<SeqRange> Listener::MissedRanges() const {
  std::vector<SeqRange> ranges = past_ranges_;
  for (const auto& [first, last] : missing_) ranges.push_back({run_, first, last});
  return ranges;
}

// JSON lists every missed range; text stops at kRangesShown and counts the rest, so 25 ranges end
// in "(and 5 more ranges)".
std::vector<std::string> Listener::Summary() const {
  const std::vector<SeqRange> ranges = MissedRanges();
  const ListenCounts& c = counts_;
  if (filter_.json) {
    Json missed = Json::array();
    for (const SeqRange& r : ranges)
      missed.push_back({{"run", r.run}, {"first", r.first}, {"last", r.last}});
    Json summary = {{"event", "summary"},
                    {"received", c.received},
                    {"heartbeats", c.heartbeats},
                    {"missed", c.missed},
                    {"missed_seq", missed},
                    {"duplicates", c.duplicates},
                    {"out_of_order", c.out_of_order},
                    {"restarts", c.restarts},
                    {"dropped", c.dropped},
                    {"snapshot", c.snapshot},
                    {"in_snapshot", c.in_snapshot},
                    {"unreadable", c.unreadable}};
    return {summary.dump()};
  }
  std::string missed = "missed " + std::to_string(c.missed);
  for (size_t i = 0; i < ranges.size() && i < kRangesShown; ++i) {
    missed += (i == 0 ? ": seq " : ", ");
    // After a restart the same number can be missing in two runs, so the run is named.
    if (c.restarts > 0) missed += "run " + std::to_string(ranges[i].run) + " ";
    missed += SeqText(ranges[i].first, ranges[i].last);
  }
  if (ranges.size() > kRangesShown)
    missed += " (and " + std::to_string(ranges.size() - kRangesShown) + " more ranges)";
  std::vector<std::string> out = {"received " + std::to_string(c.received) + " messages and " +
                                  std::to_string(c.heartbeats) + " heartbeats; " + missed +
                                  "; duplicates " + std::to_string(c.duplicates) +
                                  "; out of order " + std::to_string(c.out_of_order) +
                                  "; publisher restarts " + std::to_string(c.restarts)};
  if (c.dropped > 0) out.push_back("the publisher dropped " + std::to_string(c.dropped));
  if (c.snapshot > 0)
    out.push_back("snapshot " + std::to_string(c.snapshot) + " messages; " +
                  std::to_string(c.in_snapshot) + " live ones it already held, not shown");
  if (c.unreadable > 0) out.push_back("unreadable " + std::to_string(c.unreadable));
  return out;
}
