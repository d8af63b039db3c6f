/*
 * Checks how a list of server addresses is split, and how a NatsLink lives through a server that
 * starts late, is killed and returns. The second test opens the link on a port before starting its
 * NatsServer there, then kills and restarts that server on the same port. Callbacks bump counters,
 * and the test polls these together with the link's own state.
 */
#include "platform/host/publish/nats_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/platform/host/publish/nats_server.h"

namespace vantor::publish {
namespace {

// Tests the condition before the clock, so one that already holds returns at once; otherwise it
// looks again every 5 ms for up to 10 s.
bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(NatsLinkTest, RefusesAddressesThatNameNoServer) {
  // In the last case the empty item between the commas spoils the whole list, though its
  // neighbours are well formed.
  for (const char* urls : {"", "127.0.0.1:4222", "nats://", "nats://a:1,,nats://b:2"}) {
    std::vector<std::string> out;
    std::string error;
    EXPECT_FALSE(SplitServerUrls(urls, &out, &error)) << urls;
    EXPECT_NE(error.find("is no NATS server's address"), std::string::npos) << error;
  }
  std::vector<std::string> out;
  std::string error;
  ASSERT_TRUE(SplitServerUrls("nats://a:1, nats://b:2", &out, &error)) << error;
  EXPECT_EQ(out, (std::vector<std::string>{"nats://a:1", "nats://b:2"}));
}

// The server comes after the link opened, then goes away and comes back on its port: the
// link connects, tells the loss and the return, and counts the reconnect.
TEST(NatsLinkTest, ConnectsLateAndReconnectsAfterARestart) {
  const int port = NatsServer::FreePort();
  ASSERT_GT(port, 0);
  // Declared before the link, so they are destroyed after it and the callbacks' references hold
  // for the link's whole life.
  std::atomic<int> connected{0}, disconnected{0}, reconnected{0};
  NatsLink link;
  NatsLinkEvents events;
  events.connected = [&] { ++connected; };
  events.disconnected = [&] { ++disconnected; };
  events.reconnected = [&] { ++reconnected; };
  std::string error;
  ASSERT_TRUE(link.Open("nats://127.0.0.1:" + std::to_string(port), {}, events, &error)) << error;
  EXPECT_FALSE(link.connected());

  NatsServerOptions options;
  options.port = port;
  NatsServer server(options);
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_TRUE(Eventually([&] { return connected == 1 && link.connected(); }));
  EXPECT_EQ(link.url(), server.url());

  server.Kill();
  EXPECT_TRUE(Eventually([&] { return disconnected == 1; }));
  EXPECT_FALSE(link.connected());
  ASSERT_TRUE(server.Restart()) << server.error();
  EXPECT_TRUE(Eventually([&] { return reconnected == 1 && link.connected(); }));
  EXPECT_EQ(link.reconnects(), 1);
}

}  // namespace
}  // namespace vantor::publish
