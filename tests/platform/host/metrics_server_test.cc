// The host's HTTP endpoint through a real HTTP client (Beast's, on 127.0.0.1, a port the
// system picks): /metrics with the figures, /health 200 then 503 once the alarm is raised,
// 404 elsewhere; and the addresses it takes.
#include "platform/host/metrics_server.h"

#include <gtest/gtest.h>

#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Puts requests to a running MetricsServer over blocking connections, one for each call of Get.
// The figures reach the server through the callback given to Start, which takes a Snapshot of a
// StatusTracker, so an event passed to Take between two requests has to show in the next answer.
// The second test needs no network: it puts address texts straight through ParseListenAddress.
struct Got {
  int status = 0;
  std::string content_type;
  std::string body;
};

Got Get(unsigned short port, const std::string& target) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(60));
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Beast writes the HTTP version as a number, 11 for HTTP/1.1, and that version requires the Host
  // field set next.
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  // The answer is complete by now. The server may have closed its end first, which makes shutdown
  // report an error, and that must not fail the test.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return {static_cast<int>(response.result_int()), std::string(response[http::field::content_type]),
          response.body()};
}

TEST(MetricsServer, ServesMetricsAndHealthAndNothingElse) {
  StatusTracker tracker;
  // The key and path become the labels file and path. The alarm lines below must name this same
  // path to count for mktdt04.
  tracker.SetFiles({{"mktdt04", "/d/mktdt04.txt"}});
  tracker.SetVersions("V1.0.3", "1.4.0");
  tracker.Take({{"event", "push"}, {"kind", 0}, {"function", 112202}});
  MetricsServer server;
  std::string error;
  // The lambda refers to tracker, which is declared before server and so is destroyed after it.
  ASSERT_TRUE(server.Start(
      "127.0.0.1:0", [&] { return tracker.Snapshot(); }, &error))
      << error;
  ASSERT_NE(server.port(), 0);
  // bound() has to give the port really taken, not the 0 asked for. The second server below is
  // started on this text.
  EXPECT_EQ(server.bound(), "127.0.0.1:" + std::to_string(server.port()));

  Got got = Get(server.port(), "/metrics");
  EXPECT_EQ(got.status, 200);
  // rfind from position 0 tests the beginning only, so a charset may follow the version.
  EXPECT_EQ(got.content_type.rfind("text/plain; version=0.0.4", 0), 0u) << got.content_type;
  EXPECT_NE(got.body.find("\nvantor_pushes_total{function=\"112202\",kind=\"0\"} 1\n"),
            std::string::npos)
      << got.body;
  EXPECT_NE(got.body.find("vantor_stale_alarm{file=\"mktdt04\",path=\"/d/mktdt04.txt\"} 0\n"),
            std::string::npos);

  got = Get(server.port(), "/health");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "ok\n");

  // The alarm comes in as the text of a log event. It turns /health to 503 and the file's gauge
  // from 0 to 1.
  tracker.Take({{"event", "log"},
                {"level", 8},
                {"text",
                 "vantor.dll...[CDealMktdt::CheckStale]文件[/d/mktdt04.txt]自10:15:00起45秒"
                 "没有新的完整版本,原因: refused: CheckSum does not match"}});
  got = Get(server.port(), "/health");
  EXPECT_EQ(got.status, 503);
  EXPECT_NE(got.body.find("/d/mktdt04.txt"), std::string::npos) << got.body;
  EXPECT_NE(got.body.find("refused: CheckSum does not match"), std::string::npos) << got.body;
  EXPECT_NE(Get(server.port(), "/metrics")
                .body.find("vantor_stale_alarm{file=\"mktdt04\",path=\"/d/mktdt04.txt\"} 1\n"),
            std::string::npos);

  tracker.Take(
      {{"event", "log"},
       {"level", 2},
       {"text", "vantor.dll...[CDealMktdt::CheckStale]文件[/d/mktdt04.txt]恢复更新,中断61秒"}});
  EXPECT_EQ(Get(server.port(), "/health").status, 200);

  // /metricsx and /health/x would be served if paths were matched by their beginning.
  for (const char* elsewhere : {"/", "/metricsx", "/health/x", "/status"}) {
    EXPECT_EQ(Get(server.port(), elsewhere).status, 404) << elsewhere;
  }
  EXPECT_EQ(Get(server.port(), "/metrics?name[]=x").status, 200);  // a scraper's parameters

  // A second server on the same port is refused, not shared.
  MetricsServer second;
  EXPECT_FALSE(second.Start(
      server.bound(), [&] { return tracker.Snapshot(); }, &error));
  EXPECT_NE(error.find(server.bound()), std::string::npos) << error;
  server.Stop();
  server.Stop();  // twice is harmless
}

TEST(MetricsServer, TakesOnlyNumericHostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    unsigned short port;
  };
  // The ends of the range are 0, which is taken, and 65536, one more than a port can hold. An IPv6
  // host needs brackets in the text and loses them in the result.
  const Case cases[] = {
      {"127.0.0.1:9100", true, "127.0.0.1", 9100},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"0.0.0.0:9100", true, "0.0.0.0", 9100},  // wider, but given explicitly
      {"[::1]:9100", true, "::1", 9100},
      {"localhost:9100", false, "", 0},  // a name is not looked up
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {":9100", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:9x", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host, error;
    // Starting from 1 shows that the 0 of the second case was really stored.
    unsigned short port = 1;
    EXPECT_EQ(ParseListenAddress(c.text, &host, &port, &error), c.ok) << c.text << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

}  // namespace
