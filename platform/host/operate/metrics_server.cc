#include "platform/host/operate/metrics_server.h"

#include <array>
#include <atomic>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// What the server's sessions share with it; it outlives them all.
struct Shared {
  ServerLimits limits;
  MetricsServer::Figures figures;
  std::atomic<int> served{0};       // sessions reading requests or answering them
  std::atomic<int> turned_away{0};  // sessions answering 503 before they close
  std::atomic<long> pauses{0};
};

// The answers that end a connection, one row a status.
struct Refusal {
  int status;
  const char* body;
};
constexpr Refusal kRefusals[] = {
    {400, "bad request: not an HTTP/1.x request\n"},
    {408, "request timeout: the request did not arrive in time\n"},
    {413, "content too large: GET and HEAD carry no body\n"},
    {431, "request header fields too large\n"},
    {503, "busy: too many connections, try again\n"},
};

std::string RefusalText(int status) {
  http::response<http::string_body> response(static_cast<http::status>(status), 11);
  for (const Refusal& r : kRefusals) {
    if (r.status == status) response.body() = r.body;
  }
  response.set(http::field::server, "vantor-host");
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  if (status == 503) response.set(http::field::retry_after, "1");
  response.keep_alive(false);
  response.prepare_payload();
  std::ostringstream out;
  out << response;
  return out.str();
}

// The answer to a request that could not be read (0: none, the connection is just closed).
int FailureStatus(const beast::error_code& ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return 431;
  if (ec == http::error::body_limit) return 413;
  // The client went away, between requests or within one: nobody to answer.
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return 0;
  if (ec.category() == make_error_code(http::error::bad_method).category()) return 400;
  return 0;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared* shared, bool turn_away)
      : socket_(std::move(socket)),
        deadline_(socket_.get_executor()),
        shared_(shared),
        turn_away_(turn_away),
        buffer_(shared->limits.max_header_bytes + shared->limits.max_body_bytes + 4096) {
    ++(turn_away_ ? shared_->turned_away : shared_->served);
  }
  ~Session() { --(turn_away_ ? shared_->turned_away : shared_->served); }

  void Begin() {
    if (turn_away_) return Refuse(503);
    Read();
  }

 private:
  // What runs next must be done within the request time: past it the socket's operations are
  // cancelled (the socket stays open, so that a late request can still be answered 408).
  void Arm() {
    expired_ = false;
    deadline_.expires_after(shared_->limits.request_time);
    deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;  // armed again, or closed
      self->expired_ = true;
      beast::error_code ignored;
      self->socket_.cancel(ignored);
    });
  }

  void Read() {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(shared_->limits.max_header_bytes));
    parser_->body_limit(shared_->limits.max_body_bytes);
    Arm();
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (!ec) return self->Answer();
                       int status = FailureStatus(ec);
                       if (self->expired_) {
                         const bool partial = self->parser_->got_some() || self->buffer_.size() > 0;
                         status = partial ? 408 : 0;
                       }
                       if (status == 0) return self->Close();
                       self->Refuse(status);
                     });
  }

  void Answer() {
    const http::request<http::string_body>& request = parser_->get();
    const std::string method(request.method_string());
    const HttpAnswer answer =
        AnswerRequest(method, std::string(request.target()), shared_->figures());
    response_ = {};
    response_.result(static_cast<http::status>(answer.status));
    response_.version(request.version());
    response_.set(http::field::server, "vantor-host");
    response_.set(http::field::content_type, answer.content_type);
    if (answer.status == 405) response_.set(http::field::allow, "GET, HEAD");
    response_.keep_alive(request.keep_alive());
    response_.body() = answer.body;
    response_.prepare_payload();
    if (method == "HEAD") response_.body().clear();  // its Content-Length stays the GET's
    Arm();
    http::async_write(socket_, response_,
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec || !self->response_.keep_alive()) return self->Close();
                        self->Read();
                      });
  }

  // Answers status, then closes.
  void Refuse(int status) {
    refusal_ = RefusalText(status);
    Arm();  // for the answer and what is drained after it
    asio::async_write(socket_, asio::buffer(refusal_),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) return self->Close();
                        beast::error_code ignored;
                        self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                        self->Drain();
                      });
  }

  // What the client still sends after the answer is read and dropped until it closes (for a
  // bounded time and amount): closing with its bytes unread would reset the connection, and
  // the client could lose the answer.
  void Drain() {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > kMostDrained) return self->Close();
                              self->Drain();
                            });
  }

  void Close() {
    beast::error_code ignored;
    deadline_.cancel();
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
  }

  static constexpr size_t kMostDrained = 64 * 1024;

  tcp::socket socket_;
  asio::steady_timer deadline_;
  bool expired_ = false;
  Shared* shared_;
  const bool turn_away_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  std::string refusal_;
  std::array<char, 4096> scratch_;
  size_t drained_ = 0;
};

// Errors of accept that say the process or the system has no descriptor (or memory) for
// another connection: waiting is what helps, trying again at once would only spin.
bool OutOfDescriptors(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors ||
         ec == boost::system::errc::too_many_files_open_in_system ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string* host, unsigned short* port,
                        std::string* error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    *error = "'" + text + "' is no HOST:PORT address";
    return false;
  }
  std::string name = text.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  beast::error_code ec;
  asio::ip::make_address(name, ec);
  if (ec) {
    *error = "'" + name + "' is no IP address (a name is not looked up)";
    return false;
  }
  const std::string digits = text.substr(colon + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(digits) > 65535) {
    *error = "'" + digits + "' is no port (0 to 65535)";
    return false;
  }
  *host = name;
  *port = static_cast<unsigned short>(std::stoul(digits));
  return true;
}

HttpAnswer AnswerRequest(const std::string& method, const std::string& target,
                         const StatusState& state) {
  if (method != "GET" && method != "HEAD") {
    return {405, "text/plain; charset=utf-8", "only GET and HEAD\n"};
  }
  const std::string path = target.substr(0, target.find('?'));
  if (path == "/metrics") {
    return {200, "text/plain; version=0.0.4; charset=utf-8", PrometheusText(state)};
  }
  if (path == "/health") {
    std::string text;
    const bool ok = HealthText(state, &text);
    return {ok ? 200 : 503, "text/plain; charset=utf-8", text};
  }
  return {404, "text/plain; charset=utf-8", "not found: /metrics and /health are served\n"};
}

struct MetricsServer::Impl {
  Shared shared;  // before io: the sessions its handlers hold end with it
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer pause{io};
  std::thread thread;
  std::string bound;
  unsigned short port = 0;

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open()) return;
      if (OutOfDescriptors(ec)) {
        ++shared.pauses;
        pause.expires_after(shared.limits.accept_pause);
        pause.async_wait([this](beast::error_code) {
          if (acceptor.is_open()) Accept();
        });
        return;
      }
      if (!ec) {
        const int most = shared.limits.max_connections;
        if (shared.served < most) {
          std::make_shared<Session>(std::move(socket), &shared, false)->Begin();
        } else if (shared.turned_away < most) {
          std::make_shared<Session>(std::move(socket), &shared, true)->Begin();
        }  // else closed at once: even a 503 would hold a descriptor
      }
      Accept();
    });
  }
};

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer() { Stop(); }

bool MetricsServer::Start(const std::string& address, Figures figures, std::string* error,
                          const ServerLimits& limits) {
  Stop();
  std::string host;
  unsigned short port = 0;
  if (!ParseListenAddress(address, &host, &port, error)) return false;
  auto impl = std::make_unique<Impl>();
  impl->shared.limits = limits;
  impl->shared.figures = std::move(figures);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(host), port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // An IPv6 address means IPv6 alone: "[::]" would otherwise take IPv4 connections too.
  if (!ec && endpoint.address().is_v6()) impl->acceptor.set_option(asio::ip::v6_only(true), ec);
  // Not SO_REUSEADDR: on Windows it would let a second server take the same port.
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + address + ": " + ec.message();
    return false;
  }
  impl->port = impl->acceptor.local_endpoint(ec).port();
  impl->bound =
      (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(impl->port);
  impl->Accept();
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  impl_ = std::move(impl);
  return true;
}

std::string MetricsServer::bound() const { return impl_ != nullptr ? impl_->bound : ""; }

unsigned short MetricsServer::port() const { return impl_ != nullptr ? impl_->port : 0; }

int MetricsServer::connections() const {
  return impl_ != nullptr ? impl_->shared.served.load() : 0;
}

long MetricsServer::accept_pauses() const {
  return impl_ != nullptr ? impl_->shared.pauses.load() : 0;
}

void MetricsServer::Stop() {
  if (impl_ == nullptr) return;
  // On the server's own thread, so no handler runs beside the close.
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->pause.cancel();
    impl->io.stop();
  });
  impl_->thread.join();
  impl_.reset();
}
