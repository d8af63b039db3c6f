// The listener's reading of the published market: the sequence numbers' gaps, duplicates,
// late ones and publisher restarts; the filters; the quote lines; the snapshot's join.
#include "platform/host/publish/listener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A message as the publisher sends it: a push of function on code (a quote of code's
// price), or a heartbeat (function 0) whose seq is the last assigned.
struct Msg {
  // Chooses both the subject and the shape of the row: 0 makes a heartbeat, and a number for which
  // Payload has no row of its own gets the quote row.
  int function;
  std::string code;
  uint64_t seq;
  std::string published;  // seconds past 10:00:00, "SS.mmm"
  // With the fixed close of 348.600 the default gives (350.200 - 348.600) / 348.600 = +0.46%, and
  // the 351.000 used below gives +0.69%. Changing either price changes the expected quote lines.
  std::string price = "350.200";
};

// A quote of 00700 goes out on vantor.G.112202.00700. A heartbeat's subject carries no code, so
// the code of such a message is never read.
std::string Subject(const Msg& m) {
  return m.function == 0 ? "vantor.G.heartbeat"
                         : "vantor.G." + std::to_string(m.function) + "." + m.code;
}

// Builds the JSON text from the message alone, so calling it twice on the same Msg gives the same
// bytes; the JSON test relies on this when it compares printed lines with payloads.
std::string Payload(const Msg& m) {
  const std::string stamp = "2027-01-02 10:00:" + m.published;
  Json body;
  if (m.function == 0) {
    body = {{"event", "heartbeat"}, {"dropped", 0}};
  } else {
    // The quote row is the default, and the three conditions below replace it whole rather than
    // add to it. The row for 112214 has no stock_code, so the "_" printed for it can only come
    // from the subject.
    Json row = {{"exchange_type", "G"},
                {"stock_code", m.code},
                {"last_price", m.price},
                {"close_price", "348.600"},
                {"hktrade_ctrlstr", "0"}};
    if (m.function == 112215)
      row = {{"stock_code", m.code}, {"roundlot_ctrlstr", "1"}, {"oddlot_ctrlstr", "0"}};
    if (m.function == 112211) row = {{"stock_code", m.code}, {"stock_name", "腾讯控股"}};
    if (m.function == 112214)
      row = {{"action_in", "2"},
             {"total_quota", "42000000000"},
             {"surplus_quota", "41975308644"},
             {"hkquota_status", "1"}};
    body = {{"event", "push"},
            {"kind", 0},
            {"function", m.function},
            {"items", {{"8", Json::array({row})}}},
            {"time", stamp}};
  }
  // Set after the branches because heartbeats need both fields too: the seq reveals messages lost
  // at the tail, and the stamp helps tell a restart from a late arrival.
  body["seq"] = m.seq;
  body["published"] = stamp;
  return body.dump();
}

// Gathers the lines of all the messages in order; one message may yield several, such as a gap
// report followed by its own quote. The listener keeps its count between calls, so a second Feed
// on the same one carries on where the first ended.
std::vector<std::string> Feed(Listener* listener, const std::vector<Msg>& messages) {
  std::vector<std::string> lines;
  for (const Msg& m : messages) {
    for (std::string& l : listener->Take(Subject(m), Payload(m))) lines.push_back(std::move(l));
  }
  return lines;
}

// Leaves the price out, so it takes the default of 350.200.
Msg Quote(uint64_t seq, const std::string& published) { return {112202, "00700", seq, published}; }
Msg Heartbeat(uint64_t seq, const std::string& published) { return {0, "", seq, published}; }

struct SeqCase {
  const char* name;
  std::vector<Msg> messages;
  std::vector<std::string> reports;  // every line but the messages' own, in order
  std::string summary;               // the summary's first line
};

// A lower seq can mean two things, and the stamps separate them in these cases: seq 2 after 4 is
// stamped earlier (01.100 against 01.300) and is late, while seq 3 after 7 is stamped later
// (05.000 against 01.000) and is a restart. A repeated seq 1 with a different stamp is a restart
// even when its clock is behind.
TEST(ListenerTest, SequenceNumbersTellGapsDuplicatesLateOnesAndRestarts) {
  // A late message lowers the missed total but cannot take back the printed report: the gap 2-3 is
  // told as two, and the summary keeps only seq 3. Duplicates still count as received. In the
  // first run nothing before the first seq is missed, but a restarted run counts from 1, so
  // starting at 3 misses 1-2. Once there has been a restart, the summary names the run of each
  // missing range.
  const SeqCase kCases[] = {
      {"in order",
       {Quote(1, "01.000"), Quote(2, "01.100"), Quote(3, "01.200")},
       {},
       "received 3 messages and 0 heartbeats; missed 0; duplicates 0; out of order 0; "
       "publisher restarts 0"},
      {"a gap",
       {Quote(1200, "01.000"), Quote(1204, "01.100"), Quote(1205, "01.200")},
       {"missed 3 messages: seq 1201-1203"},
       "received 3 messages and 0 heartbeats; missed 3: seq 1201-1203; duplicates 0; "
       "out of order 0; publisher restarts 0"},
      {"a duplicate",
       {Quote(1, "01.000"), Quote(2, "01.100"), Quote(2, "01.100")},
       {"duplicate: seq 2"},
       "received 3 messages and 0 heartbeats; missed 0; duplicates 1; out of order 0; "
       "publisher restarts 0"},
      {"out of order",
       {Quote(1, "01.000"), Quote(4, "01.300"), Quote(2, "01.100"), Quote(5, "01.400")},
       {"missed 2 messages: seq 2-3", "seq 2 came late, after seq 4"},
       "received 4 messages and 0 heartbeats; missed 1: seq 3; duplicates 0; out of order 1; "
       "publisher restarts 0"},
      {"a heartbeat tells a trailing loss",
       {Quote(1, "01.000"), Quote(2, "01.100"), Heartbeat(5, "02.000"), Heartbeat(5, "03.000")},
       {"missed 3 messages: seq 3-5"},
       "received 2 messages and 2 heartbeats; missed 3: seq 3-5; duplicates 0; out of order 0; "
       "publisher restarts 0"},
      {"joined late: nothing before the first counts as missed",
       {Heartbeat(40, "01.000"), Quote(41, "01.100"), Quote(43, "01.200")},
       {"missed 1 message: seq 42"},
       "received 2 messages and 1 heartbeats; missed 1: seq 42; duplicates 0; out of order 0; "
       "publisher restarts 0"},
      {"a restart: seq 1 again",
       {Quote(7, "01.000"), Quote(9, "01.100"), Quote(1, "05.000"), Quote(2, "05.100")},
       {"missed 1 message: seq 8",
        "publisher restarted: seq 1 after 9, stamped 2027-01-02 10:00:05.000; its numbers are "
        "counted afresh"},
       "received 4 messages and 0 heartbeats; missed 1: seq run 1 8; duplicates 0; "
       "out of order 0; publisher restarts 1"},
      {"a restart whose first messages were lost",
       {Quote(7, "01.000"), Quote(3, "05.000")},
       {"publisher restarted: seq 3 after 7, stamped 2027-01-02 10:00:05.000; its numbers are "
        "counted afresh",
        "missed 2 messages: seq 1-2"},
       "received 2 messages and 0 heartbeats; missed 2: seq run 2 1-2; duplicates 0; "
       "out of order 0; publisher restarts 1"},
      {"a restart on a clock behind: seq 1 stamped earlier",
       {Quote(1, "09.000"), Quote(2, "09.100"), Quote(1, "01.000"), Quote(1, "01.000")},
       {"publisher restarted: seq 1 after 2, stamped 2027-01-02 10:00:01.000; its numbers are "
        "counted afresh",
        "duplicate: seq 1"},
       "received 4 messages and 0 heartbeats; missed 0; duplicates 1; out of order 0; "
       "publisher restarts 1"},
      {"a restart told by a heartbeat",
       {Quote(30, "01.000"), Heartbeat(2, "05.000"), Quote(3, "05.100")},
       {"publisher restarted: seq 2 after 30, stamped 2027-01-02 10:00:05.000; its numbers are "
        "counted afresh",
        "missed 2 messages: seq 1-2"},
       "received 2 messages and 1 heartbeats; missed 2: seq run 2 1-2; duplicates 0; "
       "out of order 0; publisher restarts 1"},
  };
  for (const SeqCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ListenFilter filter;
    filter.function = 1;  // no message passes: what is printed is the reports alone
    // A new listener for each case, since the seq count and the run number live in it and would
    // carry over.
    Listener listener(filter);
    EXPECT_EQ(Feed(&listener, c.messages), c.reports);
    EXPECT_EQ(listener.Summary().at(0), c.summary);
  }
}

// Filtered messages still feed what the listener remembers. With only 112202 of 00700 let through,
// the quotes show the name from the hidden 112211 and, after the hidden 112215, the trade column
// 1/0.
TEST(ListenerTest, FiltersChooseWhatIsPrintedButEverySeqCounts) {
  const std::vector<Msg> messages = {{112211, "00700", 1, "01.000"},
                                     {112202, "00700", 2, "01.100"},
                                     {112202, "09988", 3, "01.200"},
                                     {112215, "00700", 4, "01.300"},
                                     {112202, "00700", 5, "01.400", "351.000"}};
  // An empty code and a function of 0 leave that filter open. When both are set, both must match:
  // 09988 has only a 112202 here, so the last case prints nothing, not even the column header,
  // which waits for the first quote shown.
  struct {
    std::string code;
    int function;
    std::vector<std::string> lines;
  } const kCases[] = {
      {"",
       0,
       {"10:00:01.000  112211  00700  stock_name=腾讯控股",
        "time          code   name                last    change  status  trade  prev close     "
        "scanned",
        "10:00:01.100  00700  腾讯控股         350.200    +0.46%  0                 348.600",
        "10:00:01.200  09988                   350.200    +0.46%  0                 348.600",
        "10:00:01.300  112215  00700  roundlot_ctrlstr=1 oddlot_ctrlstr=0",
        "10:00:01.400  00700  腾讯控股         351.000    +0.69%  0       1/0       348.600"}},
      {"00700",
       112202,
       {"time          code   name                last    change  status  trade  prev close     "
        "scanned",
        "10:00:01.100  00700  腾讯控股         350.200    +0.46%  0                 348.600",
        "10:00:01.400  00700  腾讯控股         351.000    +0.69%  0       1/0       348.600"}},
      {"09988", 112215, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code + "/" + std::to_string(c.function));
    ListenFilter filter;
    filter.code = c.code;
    filter.function = c.function;
    Listener listener(filter);
    EXPECT_EQ(Feed(&listener, messages), c.lines);
    EXPECT_EQ(listener.counts().received, 5u);
    // A message held back by a filter must not look like a hole in the numbers.
    EXPECT_EQ(listener.counts().missed, 0u);
  }
}

TEST(ListenerTest, JsonPrintsThePayloadsAndTheReportsAsObjects) {
  ListenFilter filter;
  filter.json = true;
  Listener listener(filter);
  const Msg first = Quote(1, "01.000"), fourth = Quote(4, "01.300");
  const std::vector<std::string> lines = Feed(&listener, {first, fourth, Heartbeat(4, "02.000")});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Payload(first));
  // The gap comes before the message that revealed it: seq 4 after 1 leaves 2 and 3 missing. The
  // comparison is by text, so the order of the keys matters.
  EXPECT_EQ(lines[1], R"({"missed":2,"first":2,"last":3,"event":"gap"})");
  EXPECT_EQ(lines[2], Payload(fourth));
  EXPECT_EQ(Json::parse(lines[3]).value("event", ""), "heartbeat");
  const Json summary = Json::parse(listener.Summary().at(0));
  EXPECT_EQ(summary["missed"], 2);
  // The JSON summary gives the run even without a restart, where the text summary would leave it
  // out.
  EXPECT_EQ(summary["missed_seq"].dump(), R"([{"run":1,"first":2,"last":3}])");
}

TEST(ListenerTest, UnreadableMessagesAreToldAndCounted) {
  // The braces matter: with parentheses, this line would declare a function instead of a listener.
  Listener listener{ListenFilter()};
  EXPECT_EQ(listener.Take("vantor.G.112202.00700", "{not json").at(0),
            "unreadable message on vantor.G.112202.00700: {not json");
  EXPECT_EQ(listener.Take("vantor.G.112202.00700", R"({"event":"push"})").size(), 1u);  // no seq
  // The payload is well formed and has a seq, so it is the foreign subject prefix alone that makes
  // this one unreadable.
  EXPECT_EQ(listener.Take("other.G.112202.00700", Payload(Quote(1, "01.000"))).size(), 1u);
  EXPECT_EQ(listener.counts().unreadable, 3u);
  EXPECT_EQ(listener.counts().received, 0u);
}

// The snapshot holds seq up to 6 (the newest, a heartbeat); the live subscription, opened
// before the snapshot was read, still brings 5 and 6: they are skipped, 7 joins without a gap.
TEST(ListenerTest, TheSnapshotPrintsOneLineASecurityAndTheLiveOnesJoinAfterIt) {
  Listener listener{ListenFilter()};
  // Seq 2 is absent on purpose: a snapshot holds the last value of each subject, so holes in it
  // are normal and must not count as missed.
  const std::vector<Msg> stream = {{112211, "00700", 1, "01.000"},
                                   {112202, "09988", 3, "01.200", "78.800"},
                                   {112202, "00700", 4, "01.300"},
                                   {112214, "_", 5, "01.400"},
                                   Heartbeat(6, "02.000")};
  // Nothing is printed while the snapshot is read. EndSnapshot merges the name from seq 1 and the
  // price from seq 4 into one line for 00700, and its total of 5 includes the heartbeat.
  for (const Msg& m : stream) listener.TakeSnapshot(Subject(m), Payload(m));
  EXPECT_EQ(
      listener.EndSnapshot(),
      (std::vector<std::string>{
          "time          code   name                last    change  status  trade  prev "
          "close     scanned",
          "snapshot      00700  腾讯控股         350.200    +0.46%  0                 348.600",
          "snapshot      09988                    78.800   -77.40%  0                 348.600",
          "snapshot      112214  _      total_quota=42000000000 surplus_quota=41975308644 "
          "hkquota_status=1",
          "snapshot: 5 messages, the last value of each subject; live from seq 7"}));
  // The live ones the listener waits to join: the next seq, or a heartbeat no further.
  const Msg next = Quote(7, "02.100"), after_a_hole = Quote(8, "02.100");
  // Joins only answers a question: seq 7 is fed further down and is still new then, not a
  // duplicate.
  EXPECT_TRUE(listener.Joins(Subject(next), Payload(next)));
  EXPECT_FALSE(listener.Joins(Subject(after_a_hole), Payload(after_a_hole)));
  EXPECT_TRUE(listener.Joins(Subject(Heartbeat(6, "02.100")), Payload(Heartbeat(6, "02.100"))));
  // A heartbeat carries the last seq assigned, so 7 means that a message exists which neither the
  // snapshot nor the live side has delivered yet.
  EXPECT_FALSE(listener.Joins(Subject(Heartbeat(7, "02.100")), Payload(Heartbeat(7, "02.100"))));
  // Seq 1 with a later stamp is a restarted publisher, whose numbers will never reach 7, so
  // waiting for 7 would not end.
  EXPECT_TRUE(listener.Joins(Subject(Quote(1, "09.000")), Payload(Quote(1, "09.000"))));
  EXPECT_EQ(
      Feed(&listener, {{112214, "_", 5, "01.400"},
                       Heartbeat(6, "02.000"),
                       {112202, "00700", 7, "02.100", "351.000"}}),
      (std::vector<std::string>{
          "10:00:02.100  00700  腾讯控股         351.000    +0.69%  0                 348.600"}));
  // Only the push with seq 5 is counted here; the heartbeat with seq 6 is not.
  EXPECT_EQ(listener.counts().in_snapshot, 1u);
  EXPECT_EQ(listener.counts().missed, 0u);
  EXPECT_EQ(listener.counts().duplicates, 0u);
  // The count runs on from the joined seq 7, so 9 reveals the loss of 8.
  EXPECT_EQ(Feed(&listener, {Quote(9, "02.300")}).at(0), "missed 1 message: seq 8");
}

// An empty stream: nothing to show, and the live ones start the count where they start.
TEST(ListenerTest, AnEmptySnapshotLeavesTheCountToTheFirstLiveMessage) {
  Listener listener{ListenFilter()};
  EXPECT_EQ(
      listener.EndSnapshot(),
      (std::vector<std::string>{"snapshot: the stream holds nothing yet; live from the first"}));
  // The header appears only now because the empty snapshot had no quote to print it for.
  EXPECT_EQ(Feed(&listener, {Quote(500, "01.000")}).size(), 2u);  // the header and the quote
  // Starting at 500 does not make 1-499 missed, as no earlier seq was known.
  EXPECT_EQ(listener.counts().missed, 0u);
}

}  // namespace
