/*
 * Runs a Publisher against a real nats-server and compares what a subscriber receives with what
 * was pushed. One test follows subjects, numbering and heartbeats while the server is up; the
 * other fills the queue before any server exists and watches it drain. A fixed time stamp makes
 * payloads comparable as whole objects, and log lines go into a shared Lines that the test counts.
 */
#include "platform/host/publish/publisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/platform/host/publish/nats_server.h"

namespace vantor::publish {
namespace {

// The log lines a publisher wrote.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  }
  // Counts the lines that contain part, not its occurrences: a line holding it twice adds one.
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos;
    return n;
  }
};

PublisherOptions OptionsFor(const std::string& url, Lines* lines) {
  PublisherOptions options;
  options.urls = url;
  options.stamp = [] { return std::string("2027-01-02 10:00:00.000"); };
  // The callbacks keep the bare pointer, so lines must outlive the publisher; the tests declare it
  // first for that reason.
  options.info = [lines](const std::string& line) { lines->Add(line); };
  options.warn = options.info;
  return options;
}

// QuotePush("00700", 1) carries the items {"8":[{"stock_code":"00700","n":1}]}; n lets a test
// recognise one push among many.
Json QuotePush(const std::string& code, int n) {
  return Json{{"event", "push"},
              {"kind", 0},
              {"function", 112202},
              {"items", {{"8", Json::array({{{"stock_code", code}, {"n", n}}})}}},
              {"time", "T"}};
}

std::vector<Json> Bodies(const std::vector<NatsMessage>& messages, bool heartbeats) {
  std::vector<Json> bodies;
  for (const NatsMessage& m : messages) {
    // The comparison picks heartbeats when they are asked for and everything else, alarms
    // included, when not. Messages stay in the order they arrived.
    if (heartbeats == (m.subject == "vantor.G.heartbeat")) bodies.push_back(Json::parse(m.data));
  }
  return bodies;
}

TEST(PublisherTest, PushCodeIsTheFirstRowsStockCode) {
  EXPECT_EQ(PushCode(QuotePush("00700", 1)), "00700");
  // Item "8" is plain text here, not rows, so the code has to come from the row under "54".
  const Json scan = {{"items", {{"8", "0 26G,00700,"}, {"54", {{{"stock_code", "09988"}}}}}}};
  EXPECT_EQ(PushCode(scan), "09988");
  EXPECT_EQ(PushCode(Json{{"items", {{"8", {{{"total_quota", "1"}}}}}}}), "");
  EXPECT_EQ(PushCode(Json{{"event", "push"}}), "");
}

// Each push on its function's and code's subject, the --json object with seq and published,
// the alarm numbered among them, the heartbeat telling the last number.
TEST(PublisherTest, PublishesEachPushOnItsSubjectNumberedInOrder) {
  NatsServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  // Subscribed before the publisher starts, because plain NATS delivers nothing sent before the
  // subscription.
  NatsSubscriber subscriber(server.url(), "vantor.G.>");
  ASSERT_TRUE(subscriber.ok());
  Lines lines;
  Publisher publisher;
  std::string error;
  ASSERT_TRUE(publisher.Start(OptionsFor(server.url(), &lines), &error)) << error;
  publisher.Push(QuotePush("00700", 1));
  publisher.Push(Json{{"event", "push"}, {"function", 620025}, {"items", Json::object()}});
  publisher.Alarm(true, "stale line");
  publisher.Push(QuotePush("09988", 2));
  ASSERT_TRUE(subscriber.WaitFor([](const std::vector<NatsMessage>& m) {
    return Bodies(m, true).size() >= 1 && Bodies(m, false).size() >= 4;
  }));
  const std::vector<NatsMessage> got = subscriber.Messages();
  std::vector<std::string> subjects;
  for (const NatsMessage& m : got) {
    if (m.subject != "vantor.G.heartbeat") subjects.push_back(m.subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"vantor.G.112202.00700", "vantor.G.620025._",
                                                "vantor.G.alarm", "vantor.G.112202.09988"}));
  const std::vector<Json> bodies = Bodies(got, false);
  Json first = QuotePush("00700", 1);
  first["seq"] = 1;
  first["published"] = "2027-01-02 10:00:00.000";
  EXPECT_EQ(bodies[0], first);
  EXPECT_EQ(bodies[2], AlarmPayload(true, "stale line", 3, "2027-01-02 10:00:00.000"));
  EXPECT_EQ(bodies[3]["seq"], 4);
  const Json beat = Bodies(got, true).back();
  EXPECT_EQ(beat["seq"], 4);
  EXPECT_EQ(beat["dropped"], 0);
  // The subscriber can hold a message before the publisher has counted it, so the count is waited
  // for. WaitFor looks again when a message arrives and once more when its time runs out.
  EXPECT_TRUE(subscriber.WaitFor(
      [&](const std::vector<NatsMessage>&) { return publisher.State().published == 4; }));
  const PublishState state = publisher.State();
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.dropped, 0);
  EXPECT_EQ(state.last_publish, "2027-01-02 10:00:00.000");
}

// The stream not there yet (its server not up): the queue fills, what does not fit is counted
// and told once; once the server comes the queue goes out in order, the numbers going on
// past the dropped ones, and the episode's end is told.
TEST(PublisherTest, AFullQueueDropsAndTellsTheEpisodeOnce) {
  const int port = NatsServer::FreePort();
  const std::string url = "nats://127.0.0.1:" + std::to_string(port);
  Lines lines;
  PublisherOptions options = OptionsFor(url, &lines);
  options.queue_limit = 100;
  options.stream = "QUOTES";
  Publisher publisher;
  std::string error;
  ASSERT_TRUE(publisher.Start(options, &error)) << error;
  // The queue holds 100, so 150 pushes with no server leave 50 dropped. Dropped ones use up their
  // numbers too, which is why the push after them gets seq 151.
  for (int i = 1; i <= 150; ++i) publisher.Push(QuotePush(std::to_string(i), i));
  EXPECT_EQ(publisher.State().dropped, 50);
  EXPECT_FALSE(publisher.State().connected);

  NatsServerOptions server_options;
  server_options.port = port;
  server_options.jetstream = true;
  NatsServer server(server_options);
  ASSERT_TRUE(server.ok()) << server.error();
  // Each * stands for exactly one token, so this takes vantor.G.112202.151 but not
  // vantor.G.heartbeat or vantor.G.alarm, which have one token too few.
  NatsSubscriber subscriber(server.url(), "vantor.G.*.*");
  ASSERT_TRUE(subscriber.ok());
  // Asks the publisher for its count rather than the subscriber, which may have missed the first
  // messages.
  ASSERT_TRUE(subscriber.WaitFor([&](const std::vector<NatsMessage>&) {
    return publisher.State().published == 100 && lines.Count("caught up") == 1;
  })) << publisher.State().published;
  // Pushed only after the queue has caught up, so that it finds room and is not dropped as well.
  publisher.Push(QuotePush("151", 151));
  ASSERT_TRUE(subscriber.WaitFor([](const std::vector<NatsMessage>& m) {
    return !m.empty() && m.back().data.find("\"n\":151") != std::string::npos;
  }));
  std::vector<long long> seqs;
  for (const Json& body : Bodies(subscriber.Messages(), false)) seqs.push_back(body["seq"]);
  // The subscriber came after the first messages were stored: what it saw is in order, the
  // last one numbered past the dropped ones.
  ASSERT_FALSE(seqs.empty());
  // Leaves out the last pair, where the dropped numbers make a jump, as in 99, 100, 151.
  for (size_t i = 1; i + 1 < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
  EXPECT_EQ(seqs.back(), 151);
  EXPECT_EQ(lines.Count("publishing fell behind: "), 1);
  EXPECT_EQ(lines.Count("publishing caught up: 50 messages dropped"), 1);
  EXPECT_EQ(publisher.State().dropped, 50);
}

}  // namespace
}  // namespace vantor::publish
