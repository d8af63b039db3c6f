// `vantor-host listen` as an operator runs it, against a real nats-server on loopback: the
// messages the test publishes in the host's wire format, the gaps it leaves named exactly, a
// JetStream snapshot joined to the live messages, a server missing at the start and a server
// restarted. A build without the NATS client (the Windows one) refuses the command.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/e2e/host_runner.h"

#if VANTOR_HAVE_NATS
#include <nats/nats.h>

#include "platform/host/publish/wire.h"
#include "tests/platform/host/publish/nats_server.h"
#endif

namespace {

#if VANTOR_HAVE_NATS

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The listener in the background, its output and its errors in files the test reads while it
// runs; --duration bounds it should the test's messages never come.
class ListenerProcess {
 public:
  explicit ListenerProcess(const std::string& arguments) : dir_(E2eScratch("listen")) {
    // The shell writes its pid and becomes the listener: Interrupt reaches the listener.
    thread_ = std::thread([this, arguments] {
      exit_code_ =
          RunProgram("echo $$ >" + dir_ + "pid; exec " + VANTOR_HOST_EXE + " listen " + arguments +
                         " --duration 20 >" + dir_ + "out.txt 2>" + dir_ + "err.txt",
                     false)
              .exit_code;
    });
  }
  ~ListenerProcess() {
    if (thread_.joinable()) thread_.join();
  }

  std::string Output() const { return ReadAll(dir_ + "out.txt"); }
  std::string Errors() const { return ReadAll(dir_ + "err.txt"); }
  // Waits until the output (or the errors) hold text, at most 10 s.
  bool WaitFor(const std::string& text, bool in_errors = true) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((in_errors ? Errors() : Output()).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  int Wait() {
    thread_.join();
    return exit_code_;
  }
  // Ctrl-C, as an operator ends a listener.
  void Interrupt() const { kill(static_cast<pid_t>(atol(ReadAll(dir_ + "pid").c_str())), SIGINT); }

 private:
  std::string dir_;
  std::thread thread_;
  int exit_code_ = -1;
};

// Publishes in the host's wire format, stamps ascending from 10:00:00.
class Publisher {
 public:
  explicit Publisher(const std::string& url) {
    EXPECT_EQ(natsConnection_ConnectTo(&nc_, url.c_str()), NATS_OK);
  }
  ~Publisher() { natsConnection_Destroy(nc_); }

  void Quote(long long seq, const std::string& code, const std::string& price) {
    Json row = {{"exchange_type", "G"},
                {"stock_code", code},
                {"last_price", price},
                {"close_price", "348.600"},
                {"hktrade_ctrlstr", "0"}};
    Json body = {{"event", "push"},
                 {"kind", 0},
                 {"function", 112202},
                 {"items", {{"8", Json::array({row})}}},
                 {"time", Stamp(seq)}};
    body[vantor::publish::kSeqField] = seq;
    body[vantor::publish::kPublishedField] = Stamp(seq);
    Send(vantor::publish::Subject(vantor::publish::kDefaultPrefix, 112202, code), body);
  }
  void Heartbeat(long long last_seq) {
    Send(vantor::publish::HeartbeatSubject(vantor::publish::kDefaultPrefix),
         vantor::publish::HeartbeatPayload(last_seq, Stamp(last_seq), 0));
  }
  natsConnection* connection() const { return nc_; }

 private:
  static std::string Stamp(long long seq) {
    char text[32];
    snprintf(text, sizeof(text), "2027-01-02 10:%02lld:%02lld.000", seq / 60 % 60, seq % 60);
    return text;
  }
  void Send(const std::string& subject, const Json& body) {
    const std::string payload = body.dump();
    EXPECT_EQ(natsConnection_Publish(nc_, subject.c_str(), payload.data(),
                                     static_cast<int>(payload.size())),
              NATS_OK);
    EXPECT_EQ(natsConnection_FlushTimeout(nc_, 5000), NATS_OK);
  }

  natsConnection* nc_ = nullptr;
};

// Seq 3 withheld, and 6-7, which only the heartbeat tells (the last assigned was 7).
TEST(ListenE2eTest, TheGapsInTheSequenceAreNamedExactly) {
  NatsServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  ListenerProcess listener(server.url() + " --count 5");
  ASSERT_TRUE(listener.WaitFor("listening to vantor.G.> at " + server.url())) << listener.Errors();
  Publisher publisher(server.url());
  publisher.Quote(1, "00700", "350.000");
  publisher.Quote(2, "09988", "78.000");
  publisher.Quote(4, "00700", "351.000");
  publisher.Quote(5, "00700", "352.000");
  publisher.Heartbeat(7);
  publisher.Quote(8, "09988", "79.000");
  EXPECT_EQ(listener.Wait(), 1);  // messages were missed
  EXPECT_EQ(listener.Output(),
            "time          code   name                last    change  status  trade  prev close "
            "    scanned\n"
            "10:00:01.000  00700                   350.000    +0.40%  0                 348.600\n"
            "10:00:02.000  09988                    78.000   -77.62%  0                 348.600\n"
            "missed 1 message: seq 3\n"
            "10:00:04.000  00700                   351.000    +0.69%  0                 348.600\n"
            "10:00:05.000  00700                   352.000    +0.98%  0                 348.600\n"
            "missed 2 messages: seq 6-7\n"
            "10:00:08.000  09988                    79.000   -77.34%  0                 348.600\n"
            "received 5 messages and 1 heartbeats; missed 3: seq 3, 6-7; duplicates 0; out of "
            "order 0; publisher restarts 0\n");
}

// The stream holds three quotes (00700 twice); the snapshot shows each security's last, then
// the live ones follow from the seq after the stream's newest, with no gap and no double.
TEST(ListenE2eTest, TheSnapshotShowsTheLastValuesThenTheLiveOnesJoin) {
  NatsServerOptions options;
  options.jetstream = true;
  NatsServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  Publisher publisher(server.url());
  jsCtx* js = nullptr;
  ASSERT_EQ(natsConnection_JetStream(&js, publisher.connection(), nullptr), NATS_OK);
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = "MARKET";
  const char* subjects[] = {"vantor.G.>"};
  config.Subjects = subjects;
  config.SubjectsLen = 1;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  ASSERT_EQ(js_AddStream(nullptr, js, &config, nullptr, &jerr), NATS_OK) << jerr;
  publisher.Quote(1, "00700", "350.000");
  publisher.Quote(2, "09988", "78.000");
  publisher.Quote(3, "00700", "351.000");
  jsStreamInfo* info = nullptr;  // the three stored before the listener reads them
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(js_GetStreamInfo(&info, js, "MARKET", nullptr, &jerr), NATS_OK);
    const bool stored = info->State.Msgs == 3;
    jsStreamInfo_Destroy(info);
    if (stored) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  jsCtx_Destroy(js);

  ListenerProcess listener(server.url() + " --snapshot MARKET --count 2");
  ASSERT_TRUE(listener.WaitFor("listening to vantor.G.>")) << listener.Errors();
  publisher.Quote(4, "00700", "352.000");
  publisher.Quote(5, "09988", "79.000");
  EXPECT_EQ(listener.Wait(), 0) << listener.Errors();
  const std::string out = listener.Output();
  const std::string expected =
      "time          code   name                last    change  status  trade  prev close     "
      "scanned\n"
      "snapshot      00700                   351.000    +0.69%  0                 348.600\n"
      "snapshot      09988                    78.000   -77.62%  0                 348.600\n"
      "snapshot: 2 messages, the last value of each subject; live from seq 4\n"
      "10:00:04.000  00700                   352.000    +0.98%  0                 348.600\n"
      "10:00:05.000  09988                    79.000   -77.34%  0                 348.600\n"
      "received 2 messages and 0 heartbeats; missed 0; duplicates 0; out of order 0; publisher "
      "restarts 0\n"
      "snapshot 2 messages; 0 live ones it already held, not shown\n";
  EXPECT_EQ(out, expected);
}

// No server at the start: the listener says it waits, connects when one comes, tells the loss
// of a killed server once and its return once, and goes on with the messages after it.
TEST(ListenE2eTest, WaitsForAServerAndRidesOutItsRestart) {
  NatsServerOptions options;
  options.port = NatsServer::FreePort();
  ASSERT_GT(options.port, 0);
  const std::string url = "nats://127.0.0.1:" + std::to_string(options.port);
  ListenerProcess listener(url + " --count 2");
  ASSERT_TRUE(listener.WaitFor("no NATS server answers at " + url + " yet; waiting for one"));
  NatsServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(listener.WaitFor("listening to vantor.G.> at " + url)) << listener.Errors();
  {
    Publisher publisher(url);
    publisher.Quote(1, "00700", "350.000");
  }
  ASSERT_TRUE(listener.WaitFor("350.000", false)) << listener.Output();
  server.Kill();
  ASSERT_TRUE(listener.WaitFor("lost the NATS server")) << listener.Errors();
  ASSERT_TRUE(server.Restart());
  ASSERT_TRUE(listener.WaitFor("reconnected to " + url)) << listener.Errors();
  // The listener's subscription reaches the new server a moment after it says so: seq 2 goes
  // out until it is printed (a repeat that arrives is a duplicate, never a gap).
  Publisher publisher(url);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (listener.Output().find("351.000") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    publisher.Quote(2, "00700", "351.000");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(listener.Wait(), 0) << listener.Output();
  EXPECT_NE(listener.Output().find("missed 0;"), std::string::npos) << listener.Output();
  const std::string errors = listener.Errors();
  EXPECT_EQ(Count(errors, "waiting for one"), 1) << errors;
  EXPECT_EQ(Count(errors, "lost the NATS server"), 1) << errors;
  EXPECT_EQ(Count(errors, "reconnected to"), 1) << errors;
}

// The latest 112202 last_price of each security in a listener's --json lines.
std::map<std::string, std::string> LatestPrices(const std::string& json_lines) {
  std::map<std::string, std::string> prices;
  for (size_t at = 0; at < json_lines.size();) {
    const size_t end = json_lines.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written
    const Json e = Json::parse(json_lines.substr(at, end - at), nullptr, false);
    at = end + 1;
    if (!e.is_object() || e.value("function", 0) != 112202) continue;
    const Json& row = e["items"]["8"][0];
    prices[row.value("stock_code", "")] = row.value("last_price", "");
  }
  return prices;
}

// The host's own demo publishes; the listener's latest price of each security is the host's
// final one, and no seq went missing.
TEST(ListenE2eTest, AListenerSeesTheDemosPricesAsTheHostHasThem) {
  NatsServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  ListenerProcess listener(server.url() + " --json");
  ASSERT_TRUE(listener.WaitFor("listening to vantor.G.>")) << listener.Errors();
  const ProgramRun demo = RunProgram(
      std::string(VANTOR_HOST_EXE) + " demo --quiet --duration 2 --publish " + server.url(), false);
  ASSERT_EQ(demo.exit_code, 0) << demo.output;
  const Json summary = Json::parse(demo.output, nullptr, false);
  ASSERT_TRUE(summary.is_object() && summary.contains("final_prices")) << demo.output;
  std::map<std::string, std::string> host;
  for (const auto& [code, price] : summary["final_prices"].items()) host[code] = price;
  ASSERT_EQ(host.size(), 36u);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (LatestPrices(listener.Output()) != host && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  listener.Interrupt();
  EXPECT_EQ(listener.Wait(), 0) << listener.Output().substr(0, 2000);  // nothing missed
  EXPECT_EQ(LatestPrices(listener.Output()), host);
  const std::string out = listener.Output();
  const Json listened = Json::parse(out.substr(out.rfind('\n', out.size() - 2) + 1));
  EXPECT_EQ(listened.value("event", ""), "summary");
  EXPECT_EQ(listened.value("missed", -1), 0);
  EXPECT_EQ(listened.value("restarts", -1), 0);
  EXPECT_GT(listened.value("received", 0), 100);
}

TEST(ListenE2eTest, AnAddressThatNamesNoServerIsRefused) {
  const ProgramRun run = RunProgram(std::string(VANTOR_HOST_EXE) + " listen 127.0.0.1:4222");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.output,
            "vantor-host: listen: \"127.0.0.1:4222\" is no NATS server's address "
            "(nats://HOST:PORT)\n");
}

#else

TEST(ListenE2eTest, ABuildWithoutTheNatsClientRefusesTheCommand) {
  const ProgramRun run =
      RunProgram(std::string(VANTOR_HOST_EXE) + " listen nats://127.0.0.1:4222 --duration 1");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("vantor-host: listen needs the NATS client, which the"),
            std::string::npos)
      << run.output;
}

#endif

}  // namespace
