// vantor-host run and demo publishing through NATS: every push the host printed arrives, in
// order and numbered, under the prefix given; the connection lost and found again; the last values
// kept by a JetStream stream across a restart and in a cluster losing a server; a full queue.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/host_runner.h"
#include "tests/wait.h"

#ifdef VANTOR_HAVE_NATS
#include "platform/host/publish/publisher.h"
#include "platform/host/publish/wire.h"
#include "tests/platform/host/publish/nats_server.h"
#endif

namespace {

#ifdef VANTOR_HAVE_NATS

using vantor::publish::HeartbeatSubject;
using vantor::publish::kDefaultPrefix;
using vantor::publish::PushCode;
using vantor::publish::Subject;
using vantor::test::kSlowdown;

// A program run on a thread of the test's, joined on every way out.
template <typename Run>
class Background {
 public:
  explicit Background(std::function<Run()> run) : thread_([this, run] { run_ = run(); }) {}
  ~Background() { Join(); }
  const Run& Join() {
    if (thread_.joinable()) thread_.join();
    return run_;
  }

 private:
  Run run_;
  std::thread thread_;
};

// The host, so.
class HostThread : public Background<HostRun> {
 public:
  HostThread(const std::string& arguments, std::function<void(const Json&)> on_line = nullptr)
      : Background([arguments, on_line] { return RunHost(arguments, on_line); }) {}
};

bool Eventually(const std::function<bool()>& done, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool LogHas(const std::string& log, const std::string& text) {
  return ReadAll(log).find(text) != std::string::npos;
}

std::vector<Json> Pushes(const HostRun& run) {
  std::vector<Json> pushes;
  for (const Json& line : run.lines) {
    if (line.value("event", "") == "push") pushes.push_back(line);
  }
  return pushes;
}

// A message's object as --json printed it: without the stamps, the time the host took it and
// the sequence number.
Json Fields(Json body) {
  for (const char* key : {"time", "seq", "published"}) body.erase(key);
  return body;
}

std::string SubjectOf(const Json& push, const std::string& prefix = kDefaultPrefix) {
  return Subject(prefix, push.value("function", 0L), PushCode(push));
}

struct Received {
  std::vector<Json> messages;  // pushes and alarms, as they came
  std::vector<Json> beats;
  std::vector<std::string> subjects;
};

Received Split(const std::vector<NatsMessage>& all, const std::string& prefix = kDefaultPrefix) {
  Received r;
  for (const NatsMessage& m : all) {
    Json body = Json::parse(m.data);
    if (m.subject == HeartbeatSubject(prefix)) {
      r.beats.push_back(std::move(body));
    } else {
      r.messages.push_back(std::move(body));
      r.subjects.push_back(m.subject);
    }
  }
  return r;
}

// The last heartbeat, the one of the stop, tells the last number: all before it have come.
bool EndSeen(const std::vector<NatsMessage>& all, long long last,
             const std::string& prefix = kDefaultPrefix) {
  const Received r = Split(all, prefix);
  return !r.beats.empty() && r.beats.back()["seq"] == last;
}

// A moment with nothing on the way: the subscriber saw nothing for a while, so a server
// killed now takes no message with it.
void WaitForQuiet(NatsSubscriber* subscriber) {
  size_t seen = subscriber->Messages().size();
  auto since = std::chrono::steady_clock::now();
  Eventually([&] {
    const size_t now = subscriber->Messages().size();
    if (now != seen) {
      seen = now;
      since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(120);
  });
}

// Each push the host printed came, on its subject, with its fields, numbered in order.
void ExpectEveryPushArrived(const Received& got, const std::vector<Json>& pushes,
                            const std::string& prefix = kDefaultPrefix) {
  ASSERT_EQ(got.messages.size(), pushes.size());
  for (size_t i = 0; i < pushes.size(); ++i) {
    EXPECT_EQ(got.messages[i]["seq"], static_cast<long long>(i + 1));
    EXPECT_EQ(Fields(got.messages[i]), Fields(pushes[i])) << i;
    EXPECT_EQ(got.subjects[i], SubjectOf(pushes[i], prefix)) << i;
    EXPECT_TRUE(got.messages[i]["published"].is_string());
  }
}

Json StatusPublish(const std::string& status) {
  const Json doc = Json::parse(ReadAll(status), nullptr, false);
  return doc.is_object() && doc.contains("publish") ? doc["publish"] : Json();
}

TEST(PublishTest, EveryPrintedPushArrivesInOrderNumbered) {
  NatsServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  NatsSubscriber subscriber(server.url(), "vantor.G.>");
  ASSERT_TRUE(subscriber.ok());
  const std::string scratch = E2eScratch("publish_order");
  const HostRun run =
      RunHost("demo --json --duration 3 --folder \"" + scratch + "day\" --status \"" + scratch +
              "status.json\" --publish " + server.url());
  ASSERT_EQ(run.exit_code, 0);
  const std::vector<Json> pushes = Pushes(run);
  ASSERT_GT(pushes.size(), 50u);
  const long long n = static_cast<long long>(pushes.size());
  ASSERT_TRUE(subscriber.WaitFor([&](const std::vector<NatsMessage>& m) { return EndSeen(m, n); }));
  const Received got = Split(subscriber.Messages());
  ExpectEveryPushArrived(got, pushes);
  EXPECT_EQ(got.beats.back()["dropped"], 0);
  EXPECT_GE(got.beats.size(), 3u);  // each second and at the stop
  const Json publish = StatusPublish(scratch + "status.json");
  EXPECT_EQ(publish["published"], n) << publish;
  EXPECT_EQ(publish["dropped"], 0);
  EXPECT_EQ(publish["url"], server.url());
}

// A sample's value in Prometheus' text: the line "NAME VALUE" (no labels); -1 when absent.
double MetricValue(const std::string& text, const std::string& name) {
  const std::string head = "\n" + name + " ";
  const size_t at = ("\n" + text).find(head);
  return at == std::string::npos ? -1 : std::stod(text.substr(at + head.size() - 1));
}

// `run` over a folder the simulator keeps moving, its subjects under a prefix of its own:
// every push it printed arrives on desk1.G.FUNCTION.CODE, numbered without a gap, nothing
// anywhere else (the default prefix unused); /metrics and the status document count them.
TEST(PublishTest, ARunUnderItsOwnPrefixPublishesEveryPushItPrinted) {
  NatsServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  NatsSubscriber everything(server.url(), ">");
  ASSERT_TRUE(everything.ok());
  const std::string scratch = E2eScratch("publish_run");
  const std::string day = scratch + "day/";
  std::ofstream(scratch + "run.ini")
      << RealtimeIni(day + "mktdt04.txt", day + "trdses04.txt") << "reff04=" << day
      << "reff04MMDD.txt\nzxjc=" << day << "zxjcMMDD.txt\nexra04=" << day << "exra04MMDD.txt\n";
  Background<ProgramRun> sim([day] {
    return RunProgram("\"" VANTOR_SIM_EXE "\" --dir \"" + day + "\" --interval 200 --duration 2");
  });
  ASSERT_TRUE(Eventually([&] {
    return std::filesystem::exists(day + "mktdt04.txt") &&
           std::filesystem::exists(day + "trdses04.txt");
  }));
  // Seconds enough for the simulator's two and a quiet moment after them.
  const std::string status = scratch + "status.json";
  std::atomic<long long> printed{0};
  HostThread host("run --json --duration " + std::to_string(3 + kSlowdown) + " --config \"" +
                      scratch + "run.ini\" --status \"" + status +
                      "\" --metrics 127.0.0.1:0 --publish " + server.url() +
                      " --publish-prefix desk1",
                  [&](const Json& line) { printed += line.value("event", "") == "push"; });
  ASSERT_EQ(sim.Join().exit_code, 0) << sim.Join().output;
  // The files still: /metrics, while the host runs, has every push it printed published.
  std::string metrics;
  ASSERT_TRUE(Eventually(
      [&] {
        const Json doc = Json::parse(ReadAll(status), nullptr, false);
        return doc.is_object() && doc["metrics"].is_string() &&
               HttpGet(doc["metrics"], "/metrics", &metrics) == 200 && printed > 0 &&
               MetricValue(metrics, "vantor_publish_messages_total") ==
                   static_cast<double>(printed.load());
      },
      20 * kSlowdown))
      << printed << " pushes printed; /metrics:\n"
      << metrics;
  EXPECT_EQ(MetricValue(metrics, "vantor_publish_connected"), 1);
  EXPECT_EQ(MetricValue(metrics, "vantor_publish_dropped_total"), 0);
  EXPECT_EQ(MetricValue(metrics, "vantor_publish_reconnects_total"), 0);
  EXPECT_GE(MetricValue(metrics, "vantor_publish_last_seconds"), 0);

  const HostRun& run = host.Join();
  ASSERT_EQ(run.exit_code, 0);
  const std::vector<Json> pushes = Pushes(run);
  ASSERT_GT(pushes.size(), 50u);
  const long long n = static_cast<long long>(pushes.size());
  ASSERT_TRUE(everything.WaitFor(
      [&](const std::vector<NatsMessage>& m) { return EndSeen(m, n, "desk1"); }));
  const std::vector<NatsMessage> all = everything.Messages();
  for (const NatsMessage& m : all) EXPECT_EQ(m.subject.rfind("desk1.G.", 0), 0u) << m.subject;
  const Received got = Split(all, "desk1");
  ExpectEveryPushArrived(got, pushes, "desk1");
  EXPECT_EQ(got.beats.back()["dropped"], 0);
  const Json publish = StatusPublish(status);
  EXPECT_EQ(publish["published"], n) << publish;
  EXPECT_EQ(publish["dropped"], 0);
  EXPECT_EQ(publish["reconnects"], 0);
}

// No server when the host starts: it runs on and connects once one comes; the server killed
// and started again: the host reconnects and says so, and a subscriber misses nothing from
// its first message on. The staleness alarm watches the files, not the network: none rises.
TEST(PublishTest, ServerLateThenRestartedMidRunReconnectsWithoutGapOrAlarm) {
  NatsServerOptions options;
  options.port = NatsServer::FreePort();
  const std::string scratch = E2eScratch("publish_restart");
  const std::string log = scratch + "host.log";
  const std::string status = scratch + "status.json";
  std::unique_ptr<NatsServer> server;
  std::unique_ptr<NatsSubscriber> subscriber;
  HostThread host("demo --json --duration 7 --stale-seconds 2 --folder \"" + scratch +
                  "day\" --log \"" + log + "\" --status \"" + status +
                  "\" --publish nats://127.0.0.1:" + std::to_string(options.port));
  ASSERT_TRUE(Eventually([&] { return LogHas(log, "no NATS server answers"); }));
  server = std::make_unique<NatsServer>(options);
  ASSERT_TRUE(server->ok()) << server->error();
  subscriber = std::make_unique<NatsSubscriber>(server->url(), "vantor.G.>");
  ASSERT_TRUE(subscriber->ok());
  ASSERT_TRUE(Eventually([&] { return LogHas(log, "publishing: connected to"); }));
  ASSERT_TRUE(subscriber->WaitFor([](const std::vector<NatsMessage>& m) { return m.size() > 30; }));
  WaitForQuiet(subscriber.get());
  server->Kill();
  ASSERT_TRUE(Eventually([&] { return LogHas(log, "the connection to NATS was lost"); }));
  ASSERT_TRUE(server->Restart()) << server->error();
  const HostRun& run = host.Join();
  ASSERT_EQ(run.exit_code, 0);
  const long long n = static_cast<long long>(Pushes(run).size());
  ASSERT_TRUE(
      subscriber->WaitFor([&](const std::vector<NatsMessage>& m) { return EndSeen(m, n); }));
  const Received got = Split(subscriber->Messages());
  ASSERT_FALSE(got.messages.empty());
  std::set<long long> seen;
  for (const Json& m : got.messages) seen.insert(m["seq"].get<long long>());
  std::vector<long long> missed;
  for (long long seq = *seen.begin(); seq <= n; ++seq) {
    if (!seen.count(seq)) missed.push_back(seq);
  }
  const Json publish = StatusPublish(status);
  EXPECT_EQ(publish["dropped"], 0);
  EXPECT_EQ(missed, std::vector<long long>()) << "the host dropped none";
  EXPECT_EQ(publish["reconnects"], 1) << publish;
  EXPECT_TRUE(LogHas(log, "publishing: connected again to " + server->url() + " after "));
  for (const std::string& subject : got.subjects) EXPECT_NE(subject, "vantor.G.alarm");
  const Json doc = Json::parse(ReadAll(status));
  for (const auto& [key, file] : doc["files"].items()) {
    EXPECT_FALSE(file["alarm"]["raised"].get<bool>()) << key;
  }
}

// What the stream keeps of each subject is the last push the host printed on it, numbered as
// it was: nothing lost, though its server was killed while the host published.
void ExpectStreamHoldsTheLast(const std::string& url, const HostRun& run, const std::string& log) {
  SCOPED_TRACE("the host's log:\n" + ReadAll(log));
  std::map<std::string, std::pair<long long, Json>> last;
  const std::vector<Json> pushes = Pushes(run);
  for (size_t i = 0; i < pushes.size(); ++i) {
    last[SubjectOf(pushes[i])] = {static_cast<long long>(i + 1), pushes[i]};
  }
  for (const auto& [subject, expected] : last) {
    const Json kept = Json::parse(StreamLastMessage(url, "QUOTES", subject), nullptr, false);
    ASSERT_TRUE(kept.is_object()) << subject;
    EXPECT_EQ(kept["seq"], expected.first) << subject;
    EXPECT_EQ(Fields(kept), Fields(expected.second)) << subject;
  }
  // And so the last prices are the simulator's final ones.
  const Json summary = run.lines.back();
  ASSERT_EQ(summary.value("event", ""), "summary");
  EXPECT_EQ(summary["lost"], 0);
  for (const auto& [code, price] : summary["final_prices"].items()) {
    const Json kept = Json::parse(StreamLastMessage(url, "QUOTES", Subject("vantor", 112202, code)),
                                  nullptr, false);
    ASSERT_TRUE(kept.is_object()) << code;
    EXPECT_EQ(kept["items"]["8"][0]["last_price"], price) << code;
  }
}

TEST(PublishTest, StreamKeepsEveryLastValueAcrossARestart) {
  NatsServerOptions options;
  options.jetstream = true;
  NatsServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string scratch = E2eScratch("publish_stream");
  const std::string log = scratch + "host.log";
  std::atomic<int> pushes{0};
  HostThread host("demo --json --duration 5 --folder \"" + scratch + "day\" --log \"" + log +
                      "\" --publish " + server.url() + " --publish-stream QUOTES",
                  [&](const Json& line) { pushes += line.value("event", "") == "push"; });
  ASSERT_TRUE(Eventually([&] { return pushes > 60; }));
  server.Kill();  // whatever was on its way: the host sends it again
  ASSERT_TRUE(Eventually([&] { return LogHas(log, "the connection to NATS was lost"); }));
  ASSERT_TRUE(server.Restart()) << server.error();
  const HostRun& run = host.Join();
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(LogHas(log, "publishing: connected again to"));
  ExpectStreamHoldsTheLast(server.url(), run, log);
}

// Three servers routed on loopback, the stream kept on each; the one the host is connected to
// killed while it publishes: the host goes on through another, a subscriber on a third sees
// every number, the stream every last value.
TEST(PublishTest, AClusterLosingTheHostsServerLosesNothing) {
  const int routes[] = {NatsServer::FreePort(), NatsServer::FreePort(), NatsServer::FreePort()};
  std::vector<std::unique_ptr<NatsServer>> servers;
  for (int i = 0; i < 3; ++i) {
    NatsServerOptions options;
    options.jetstream = true;
    options.cluster_port = routes[i];
    options.cluster_name = "vantor-test";
    options.server_name = "n" + std::to_string(i + 1);
    for (int j = 0; j < 3; ++j) {
      if (j != i) options.routes.push_back(routes[j]);
    }
    servers.push_back(std::make_unique<NatsServer>(options));
    ASSERT_TRUE(servers.back()->ok()) << servers.back()->error();
  }
  ASSERT_TRUE(WaitForJetStream(servers[1]->url()));
  NatsSubscriber subscriber(servers[2]->url(), "vantor.G.>");
  ASSERT_TRUE(subscriber.ok());
  const std::string urls = servers[0]->url() + "," + servers[1]->url() + "," + servers[2]->url();
  const std::string scratch = E2eScratch("publish_cluster");
  const std::string log = scratch + "host.log";
  HostThread host("demo --json --duration 6 --folder \"" + scratch + "day\" --log \"" + log +
                  "\" --publish " + urls + " --publish-stream QUOTES");
  ASSERT_TRUE(subscriber.WaitFor([](const std::vector<NatsMessage>& m) { return m.size() > 60; },
                                 std::chrono::seconds(20)));
  // The server killed is not the stream's leader: a stream that loses its leader is without
  // one for the seconds its servers take to elect another, longer than the test's run.
  ASSERT_TRUE(Eventually([&] {
    const std::string leader = StreamLeader(servers[1]->url(), "QUOTES");
    if (leader == "n1") StepDownStreamLeader(servers[1]->url(), "QUOTES");
    return !leader.empty() && leader != "n1";
  }));
  WaitForQuiet(&subscriber);
  servers[0]->Kill();
  const HostRun& run = host.Join();
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(LogHas(log, "publishing: connected again to"));
  const long long n = static_cast<long long>(Pushes(run).size());
  ASSERT_TRUE(subscriber.WaitFor([&](const std::vector<NatsMessage>& m) { return EndSeen(m, n); }));
  std::set<long long> seen;
  for (const Json& m : Split(subscriber.Messages()).messages)
    seen.insert(m["seq"].get<long long>());
  std::vector<long long> missed;
  for (long long seq = 1; seq <= n; ++seq) {
    if (!seen.count(seq)) missed.push_back(seq);
  }
  EXPECT_EQ(missed, std::vector<long long>());
  ExpectStreamHoldsTheLast(servers[1]->url(), run, log);
}

// The stream never there (a server without JetStream) and a small queue: what does not fit
// is dropped, counted and told once; the plug-in's pushes go on as ever.
TEST(PublishTest, AFullQueueDropsWithoutTouchingThePushes) {
  NatsServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string scratch = E2eScratch("publish_full");
  const std::string log = scratch + "host.log";
  const HostRun run = RunHost("demo --json --duration 2 --folder \"" + scratch + "day\" --log \"" +
                              log + "\" --status \"" + scratch + "status.json\" --publish " +
                              server.url() + " --publish-stream QUOTES --publish-queue 10");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.lines.back()["lost"], 0);
  const long long n = static_cast<long long>(Pushes(run).size());
  ASSERT_GT(n, 10);
  const Json publish = StatusPublish(scratch + "status.json");
  EXPECT_EQ(publish["published"], 0);
  EXPECT_GE(publish["dropped"].get<long long>(), n - 10) << publish;
  const std::string text = ReadAll(log);
  size_t behind = 0;
  for (size_t at = text.find("publishing fell behind"); at != std::string::npos;
       at = text.find("publishing fell behind", at + 1)) {
    ++behind;
  }
  EXPECT_EQ(behind, 1u);
  EXPECT_NE(text.find("publishing waits for the JetStream stream QUOTES"), std::string::npos);
}

#else  // a build without the NATS client: the Windows one

// The options are there (their help too), but --publish is refused before anything starts,
// saying what to do instead.
TEST(PublishTest, ABuildWithoutTheClientRefusesPublish) {
  const ProgramRun run = RunProgram("\"" VANTOR_HOST_EXE
                                    "\" demo --duration 1 --publish "
                                    "nats://127.0.0.1:4222 --plugin \"" VANTOR_PLUGIN_LIB "\"");
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_NE(run.output.find("vantor-host: --publish needs the NATS client, which the"),
            std::string::npos)
      << run.output;
  const ProgramRun help = RunProgram("\"" VANTOR_HOST_EXE "\" run --help");
  for (const char* option :
       {"--publish ", "--publish-prefix", "--publish-stream", "--publish-queue"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
}

#endif

}  // namespace
