// vantor-host latency --publish: each rewrite timed to its message at the command's own
// subscriber, the messages really on the server's wire; no server, no run; a build without
// the NATS client refuses it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/host_runner.h"
#ifdef VANTOR_HAVE_NATS
#include "tests/platform/host/publish/nats_server.h"
#endif

namespace {

#ifdef VANTOR_HAVE_NATS

struct LatencyCase {
  const char* name;
  const char* options;  // besides --publish and --scan-on-change
  int rewrites;
};

// The first moved price of the sample market; the last of 300 synthetic securities' 5%.
const LatencyCase kCases[] = {
    {"first of the sample", "--rewrites 4", 4},
    {"last of a bigger market", "--rewrites 3 --securities 300 --moved 5 --to-last", 3},
};

TEST(LatencyPublishTest, EveryRewriteIsTimedAtTheSubscriber) {
  NatsServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  for (const LatencyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A listener of the test's own sees what the host put on the wire.
    NatsSubscriber listener(server.url(), "vantor.G.>");
    ASSERT_TRUE(listener.ok());
    const HostRun run = RunHost(std::string("latency --scan-on-change ") + c.options +
                                " --publish " + server.url());
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    const Json& line = run.lines[0];
    EXPECT_EQ(line["event"], "latency");
    EXPECT_EQ(line["measured"], c.rewrites);
    EXPECT_EQ(line["lost"], 0);
    EXPECT_GT(line["median_ms"].get<double>(), 0.0);
    EXPECT_GE(line["max_ms"].get<double>(), line["p99_ms"].get<double>());
    // Timed from the rename; from the write's start it is the write's own time longer.
    EXPECT_GE(line["from_write"]["max_ms"].get<double>(), line["max_ms"].get<double>());
    EXPECT_GE(line["write"]["median_ms"].get<double>(), 0.0);
    EXPECT_LE(line["write"]["median_ms"].get<double>(), line["from_write"]["max_ms"].get<double>());
    // Numbered pushes of the scan, as run publishes them.
    EXPECT_TRUE(listener.WaitFor([](const std::vector<NatsMessage>& all) {
      for (const NatsMessage& m : all) {
        if (m.subject.rfind("vantor.G.620025.", 0) == 0 &&
            m.data.find("\"seq\":") != std::string::npos) {
          return true;
        }
      }
      return false;
    }));
  }
}

TEST(LatencyPublishTest, NoServerAnsweringEndsTheRunWithTwo) {
  const int port = NatsServer::FreePort();
  const HostRun run =
      RunHost("latency --rewrites 1 --publish nats://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.lines.empty());
}

#else  // a build without the NATS client: the Windows one

TEST(LatencyPublishTest, ABuildWithoutTheClientRefusesPublish) {
  const ProgramRun run = RunProgram("\"" VANTOR_HOST_EXE
                                    "\" latency --rewrites 1 --publish nats://127.0.0.1:4222 "
                                    "--plugin \"" VANTOR_PLUGIN_LIB "\"");
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_NE(run.output.find("vantor-host: --publish needs the NATS client"), std::string::npos)
      << run.output;
}

#endif

}  // namespace
