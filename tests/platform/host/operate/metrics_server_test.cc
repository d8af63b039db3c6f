// The host's HTTP endpoint through a real HTTP client (Beast's, on 127.0.0.1, a port the
// system picks): /metrics with the figures, /health 200 then 503 once the alarm is raised,
// 404 elsewhere; the addresses it takes; and what it answers to clients that send too much,
// too slowly, or come too many at once.
#include "platform/host/operate/metrics_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/analyzer/file_io.h"
#include "platform/osal/host_os.h"
#include "tests/scratch.h"
#include "tests/wait.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Got {
  int status = 0;
  std::string content_type;
  std::string body;
};

// Sends one well-formed GET on a connection of its own. The connect, write and read calls take no
// error code and so throw on failure, which GoogleTest reports as a failed test.
Got Get(unsigned short port, const std::string& target) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(60));
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Beast writes the HTTP version as a number; 11 is HTTP/1.1.
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  // The answer has already been read, so an error from shutting down, for instance because the
  // server closed first, does not matter.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return {static_cast<int>(response.result_int()), std::string(response[http::field::content_type]),
          response.body()};
}

// What came back for bytes sent as they are: the answer's status (0: none) and whether the
// server closed the connection after it.
struct Exchange {
  int status = 0;
  std::string content_type;
  std::string content_length;
  std::string body;
  bool closed = false;
};

// Unlike Get, this sends bytes that need not be HTTP and keeps errors in ec, because a connection
// closed without an answer is a result some cases expect. It reads one answer, then tries one more
// byte to see whether the server closed.
Exchange Send(unsigned short port, const std::string& bytes) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(vantor::test::Bound());
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  beast::error_code ec;
  // With no bytes the client connects and stays silent. A write error is not checked, since a
  // server may answer and close before it has taken everything; the read below sets ec afresh.
  if (!bytes.empty()) asio::write(stream, asio::buffer(bytes), ec);
  Exchange got;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> response;
  // 1 << 20 is 1,048,576 bytes, the largest answer body accepted here.
  response.body_limit(1 << 20);
  response.skip(bytes.rfind("HEAD ", 0) == 0);  // a HEAD answer has no body to read
  http::read(stream, buffer, response, ec);
  if (!ec) {
    got.status = static_cast<int>(response.get().result_int());
    got.content_type = std::string(response.get()[http::field::content_type]);
    got.content_length = std::string(response.get()[http::field::content_length]);
    got.body = response.get().body();
  }
  char byte;
  stream.read_some(asio::buffer(&byte, 1), ec);
  // A reset counts as closing too: TCP stacks commonly send one when a socket is closed with input
  // still unread, as after an oversized request.
  got.closed = ec == asio::error::eof || ec == asio::error::connection_reset;
  return got;
}

// Follows one tracker through a push, a raised alarm and its recovery, and reads each state back
// over HTTP, then checks unknown paths, HEAD and a second server on the same port.
TEST(MetricsServer, ServesMetricsAndHealthAndNothingElse) {
  StatusTracker tracker;
  // The path given here is the one the log lines below name in brackets; that is how an alarm
  // finds its file.
  tracker.SetFiles({{"mktdt04", "/d/mktdt04.txt"}});
  tracker.SetVersions("V1.0.3", "1.4.0");
  tracker.Take({{"event", "push"}, {"kind", 0}, {"function", 112202}});
  MetricsServer server;
  std::string error;
  // The server gets a callback and not a finished state, so events the tracker takes after Start
  // show up in later answers.
  ASSERT_TRUE(server.Start(
      "127.0.0.1:0", [&] { return tracker.Snapshot(); }, &error))
      << error;
  ASSERT_NE(server.port(), 0);
  // Port 0 was asked for, so bound() has to name the port the system picked.
  EXPECT_EQ(server.bound(), "127.0.0.1:" + std::to_string(server.port()));

  Got got = Get(server.port(), "/metrics");
  EXPECT_EQ(got.status, 200);
  // Only the beginning is compared, so parameters may follow the version.
  EXPECT_EQ(got.content_type.rfind("text/plain; version=0.0.4", 0), 0u) << got.content_type;
  // The newlines on both sides make sure a whole line matches, not the tail of a longer one or a
  // count such as 10.
  EXPECT_NE(got.body.find("\nvantor_pushes_total{function=\"112202\",kind=\"0\"} 1\n"),
            std::string::npos)
      << got.body;
  EXPECT_NE(got.body.find("vantor_stale_alarm{file=\"mktdt04\",path=\"/d/mktdt04.txt\"} 0\n"),
            std::string::npos);

  got = Get(server.port(), "/health");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "ok\n");

  // The alarm is read from the log text, which says that the file has had no new complete version
  // for 45 seconds since 10:15:00 and gives the reason. Changing this wording means changing the
  // tracker's reading of it.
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

  // This text says that updates resumed after a break of 61 seconds; it clears the alarm and
  // /health returns to 200.
  tracker.Take(
      {{"event", "log"},
       {"level", 2},
       {"text", "vantor.dll...[CDealMktdt::CheckStale]文件[/d/mktdt04.txt]恢复更新,中断61秒"}});
  EXPECT_EQ(Get(server.port(), "/health").status, 200);

  // Paths match exactly: neither a longer name nor a path below a served one is taken.
  for (const char* elsewhere : {"/", "/metricsx", "/health/x", "/status"}) {
    EXPECT_EQ(Get(server.port(), elsewhere).status, 404) << elsewhere;
  }
  EXPECT_EQ(Get(server.port(), "/metrics?name[]=x").status, 200);  // a scraper's parameters
  // HEAD, wherever GET is served: the GET's headers without its body.
  for (const char* target : {"/metrics", "/health", "/status"}) {
    // Asking for the connection to be closed lets the last read in Send end right after the
    // answer.
    const std::string line = std::string(" ") + target + " HTTP/1.1\r\nConnection: close\r\n\r\n";
    const Exchange get = Send(server.port(), "GET" + line);
    const Exchange head = Send(server.port(), "HEAD" + line);
    EXPECT_EQ(head.status, get.status) << target;
    EXPECT_EQ(head.content_type, get.content_type) << target;
    // HEAD must announce the length of the body that GET really sent, not 0.
    EXPECT_EQ(head.content_length, std::to_string(get.body.size())) << target;
    EXPECT_EQ(head.body, "") << target;
  }

  // A second server on the same port is refused, not shared.
  MetricsServer second;
  EXPECT_FALSE(second.Start(
      server.bound(), [&] { return tracker.Snapshot(); }, &error));
  // The message has to name the address that was refused.
  EXPECT_NE(error.find(server.bound()), std::string::npos) << error;
  server.Stop();
  server.Stop();  // twice is harmless
}

// Runs malformed, oversized, slow and silent clients against small limits, one after another on
// the same server, and ends with an ordinary request to show that it still serves.
TEST(MetricsServer, AnswersHostileRequestsAndCloses) {
  StatusTracker tracker;
  ServerLimits limits;
  limits.max_header_bytes = 1024;
  limits.max_body_bytes = 64;
  // Short, because the unfinished and the silent request each last until this time runs out.
  limits.request_time = std::chrono::milliseconds(300);
  MetricsServer server;
  std::string error;
  ASSERT_TRUE(server.Start(
      "127.0.0.1:0", [&] { return tracker.Snapshot(); }, &error, limits))
      << error;
  struct Case {
    const char* name;
    std::string bytes;
    int status;  // 0: closed without an answer
    // Only true is checked; false leaves open what happens to the connection after the answer.
    bool closed;
  };
  // The field alone is 7 + 2000 + 2 = 2009 bytes, beyond the 1024 allowed for the header.
  const std::string big_field = "X-Pad: " + std::string(2000, 'a') + "\r\n";
  // The announced body is refused on its Content-Length, as only 100 of its 1,048,576 bytes are
  // sent. The chunked one announces no total; its chunk size of 400 is hexadecimal, 1024 bytes
  // against a limit of 64. A request that was begun gets 408 when time runs out, while a silent
  // client gets no answer.
  const Case cases[] = {
      {"not HTTP", "HELLO THERE\r\n\r\n", 400, true},
      {"a header without a colon", "GET /metrics HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400, true},
      {"a header beyond the bound", "GET /metrics HTTP/1.1\r\n" + big_field + "\r\n", 431, true},
      {"a request line beyond the bound", "GET /" + std::string(2000, 'm') + " HTTP/1.1\r\n\r\n",
       431, true},
      {"a body announced beyond the bound",
       "POST /metrics HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + std::string(100, 'b'), 413,
       true},
      {"a chunked body beyond the bound",
       "POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" +
           std::string(1024, 'c') + "\r\n0\r\n\r\n",
       413, true},
      {"a request never finished", "GET /metrics HTTP/1.1\r\nHost: x\r\n", 408, true},
      {"nothing sent", "", 0, true},
      {"another method, within the bounds", "DELETE /metrics HTTP/1.1\r\n\r\n", 405, false},
      {"HEAD, served as GET is", "HEAD /metrics HTTP/1.1\r\n\r\n", 200, false},
  };
  for (const Case& c : cases) {
    const Exchange got = Send(server.port(), c.bytes);
    EXPECT_EQ(got.status, c.status) << c.name << ": " << got.body;
    if (c.closed) {
      EXPECT_TRUE(got.closed) << c.name;
    }
  }
  // None of them stopped it.
  EXPECT_EQ(Get(server.port(), "/health").status, 200);
}

TEST(MetricsServer, ServesABoundedNumberOfConnectionsAndTurnsAwayTheRest) {
  // The tracker is declared before the server and so destroyed after it, which keeps the
  // callback's reference valid.
  StatusTracker tracker;
  ServerLimits limits;
  limits.max_connections = 4;
  limits.request_time = vantor::test::Bound();  // the idle ones stay for the whole test
  MetricsServer server;
  std::string error;
  ASSERT_TRUE(server.Start(
      "127.0.0.1:0", [&] { return tracker.Snapshot(); }, &error, limits))
      << error;
  asio::io_context io;
  // Declared after io, so the sockets are destroyed before the context they belong to.
  std::vector<std::unique_ptr<tcp::socket>> idle;
  for (int i = 0; i < limits.max_connections; ++i) {
    idle.push_back(std::make_unique<tcp::socket>(io));
    // These clients send nothing; being connected is enough to take up a place.
    idle.back()->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  }
  // A connect can succeed before the server has accepted it, so the test waits for the server's
  // own count before trying one more.
  ASSERT_TRUE(vantor::test::WaitUntil("the idle connections served",
                                      [&] { return server.connections() == 4; }));
  // Every one beyond them is answered at once, however many come.
  for (int i = 0; i < 12; ++i) {
    const Exchange got = Send(server.port(), "GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(got.status, 503) << i << ": " << got.body;
    EXPECT_TRUE(got.closed) << i;
  }
  // Those turned away must not take a place, or the count would have gone past 4.
  EXPECT_EQ(server.connections(), 4);
  idle.pop_back();  // closed: its place is free again
  // The server learns of the closing a little later, so the free place is waited for.
  ASSERT_TRUE(vantor::test::WaitUntil("a place freed", [&] { return server.connections() < 4; }));
  EXPECT_EQ(Get(server.port(), "/health").status, 200);
}

TEST(MetricsServer, AnIpv6AddressListensOnIpv6Alone) {
  // An IPv4 address in IPv6 form can only be bound where IPv6 also carries IPv4, as "[::]"
  // would without v6_only.
  MetricsServer server;
  std::string error;
  EXPECT_FALSE(server.Start(
      "[::ffff:127.0.0.1]:0", [] { return StatusState(); }, &error));
}

#if !defined(_WIN32)

// In a child process whose descriptors run out, as under many idle connections: the soft
// limit is raised to the hard one first; once they are all taken the status write and the
// analyzers' open name the reason, accepting pauses instead of spinning, and a connection
// waiting meanwhile is served once descriptors are free. Answers 0, or the step that failed.
int ServeWhileDescriptorsRunOut() {
  // The soft limit is 48 and the hard one 96. An unprivileged process cannot raise a lowered hard
  // limit again, one reason to do this in a child process.
  const struct rlimit low = {48, 96};
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 10;
  const std::string raised = OsRaiseDescriptorLimit();
  struct rlimit now;
  getrlimit(RLIMIT_NOFILE, &now);
  if (raised != "descriptors: 48 raised to 96" || now.rlim_cur != 96) {
    fprintf(stderr, "%s\n", raised.c_str());
    return 11;
  }
  const std::string folder = vantor::test::ScratchFolder("descriptors");
  const std::string quotes = folder + "mktdt04.txt";
  std::string error;
  // Made while descriptors are still free, so that the later failure to open it can only come from
  // the limit and not from a missing file.
  if (!WriteStatusFile(quotes, Json::object(), &error)) return 12;
  ServerLimits limits;
  limits.accept_pause = std::chrono::milliseconds(20);
  MetricsServer server;
  if (!server.Start(
          "127.0.0.1:0", [] { return StatusState(); }, &error, limits)) {
    return 13;
  }
  // Created before the descriptors are used up, because a socket needs one too; connecting it
  // later takes no further one in this process.
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const timeval bound = {static_cast<time_t>(vantor::test::Bound().count() / 1000), 0};
  // With a receive timeout a server that never answers ends in step 20 instead of hanging the
  // child.
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
  std::vector<int> held;
  // Opens until open fails, which takes up what is left below the limit of 96.
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  const auto release = [&] {
    for (int fd : held) close(fd);
    held.clear();
  };
  // From here a failure sets step instead of returning, so the held descriptors are released
  // before the function leaves.
  int step = 0;
  std::string why;
  vantor::analyzer::ByteBuffer bytes;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The write has to fail and has to give the system's own text for the reason; success counts as
  // a failed step.
  if (WriteStatusFile(folder + "status.json", Json::object(), &error) ||
      error.find("Too many open files") == std::string::npos) {
    fprintf(stderr, "status: %s\n", error.c_str());
    step = 14;
  } else if (vantor::analyzer::ReadBytes(quotes, &bytes, {}, &why) !=
                 vantor::analyzer::ReadStatus::kUnavailable ||
             why != "cannot be opened: too many open files") {
    fprintf(stderr, "analyzer: %s\n", why.c_str());
    step = 15;
  } else if (connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    // The connect is expected to work although accept cannot: the kernel completes the handshake
    // and keeps the connection in the listen queue.
    step = 16;
  } else if (!vantor::test::WaitUntil("accepting paused",
                                      [&] { return server.accept_pauses() >= 3; })) {
    step = 17;
  } else {
    // Paced, not spinning: a few tries in as many pauses.
    const auto start = std::chrono::steady_clock::now();
    const long first = server.accept_pauses();
    vantor::test::WaitUntil("more pauses", [&] { return server.accept_pauses() >= first + 5; });
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // At 20 ms a pause, 100 ms allow 100 / 20 + 10 = 15 more. The extra 10 absorbs timing noise,
    // while a loop without pauses would go far beyond it.
    if (server.accept_pauses() - first > ms / 20 + 10) step = 18;
  }
  // The request is sent only after this, so the answer shows that the connection left waiting was
  // picked up.
  release();
  if (step != 0) return step;
  const std::string request = "GET /health HTTP/1.0\r\n\r\n";
  if (write(client, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return 19;
  }
  // Zeroed and read with one byte to spare, so the text stays terminated.
  char answer[64] = {};
  const ssize_t got = read(client, answer, sizeof(answer) - 1);
  close(client);
  // The start of the status line is enough, and it fits well within the 63 bytes read.
  if (got <= 0 || std::string(answer).rfind("HTTP/1.0 200", 0) != 0) return 20;
  return 0;
}

TEST(MetricsServer, PausesAcceptingWhileDescriptorsRunOutAndServesAfter) {
  // In this style the child starts the test binary anew and runs only this test, so threads left
  // in the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exit code other than 0 is the number of the step that failed.
  EXPECT_EXIT(exit(ServeWhileDescriptorsRunOut()), ::testing::ExitedWithCode(0), "");
}

#endif

TEST(MetricsServer, TakesOnlyNumericHostAndPort) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    unsigned short port;
  };
  // The IPv6 address loses its brackets in the result. 65536 is one more than a port can hold, and
  // 9x shows that trailing characters are not skipped.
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
    unsigned short port = 1;
    EXPECT_EQ(ParseListenAddress(c.text, &host, &port, &error), c.ok) << c.text << ": " << error;
    // For a refused address only the message is checked; the host and port in its row are not
    // used.
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

}  // namespace
