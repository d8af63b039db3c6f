/*
 * Answers plain HTTP requests with text made from a fresh state snapshot, using Boost.Asio and
 * Beast. Start parses and binds the address, queues the first accept and then launches one thread
 * that runs every handler. Each accepted socket becomes a Session that alternates between reading
 * a request and writing its answer until an error, a timeout or a request without keep-alive ends
 * it. Because one thread runs all handlers, sessions need no locks among themselves, but the
 * figures callback runs on that thread and not on the caller's.
 */
#include "platform/host/metrics_server.h"

#include <chrono>
#include <thread>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A client that sends nothing (or reads nothing) for this long is dropped.
constexpr std::chrono::seconds kIdle{30};

// Owned only by its pending handlers: each captures a shared_ptr to it, so it is freed once no
// read or write is outstanding. It must already be held by a shared_ptr when Read is called.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const MetricsServer::Figures& figures)
      : stream_(std::move(socket)), figures_(figures) {}

  void Read() {
    // On a kept connection, fields of the previous request must not carry over into the next one.
    // buffer_ is not cleared, as it may already hold the start of that next request.
    request_ = {};
    stream_.expires_after(kIdle);
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->Close();
                       self->Answer();
                     });
  }

 private:
  void Answer() {
    const std::string target(request_.target());
    // The snapshot is taken for every request, even one that ends in 404 or 405.
    const HttpAnswer answer =
        AnswerRequest(std::string(request_.method_string()), target, figures_());
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), request_.version());
    response->set(http::field::server, "vantor-host");
    response->set(http::field::content_type, answer.content_type);
    response->keep_alive(request_.keep_alive());
    response->body() = answer.body;
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    response->prepare_payload();
    stream_.expires_after(kIdle);
    // The write refers to the message without copying it; capturing response keeps it alive until
    // the handler has run.
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, size_t) {
                        if (ec || !response->keep_alive()) return self->Close();
                        self->Read();
                      });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  // Refers to the copy in Impl, which Stop destroys only after joining the thread that uses it.
  const MetricsServer::Figures& figures_;
};

}  // namespace

bool ParseListenAddress(const std::string& text, std::string* host, unsigned short* port,
                        std::string* error) {
  // The last colon splits the text, since an IPv6 host has colons of its own: "[::1]:9100" gives
  // "[::1]" and "9100".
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
  // The length and digit tests come first so that std::stoul can neither throw nor overflow;
  // "70000" passes both and fails the range test.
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
  if (method != "GET") return {405, "text/plain; charset=utf-8", "only GET\n"};
  // Drops a query string: "/metrics?x=1" becomes "/metrics". Without a '?', find gives npos and
  // the whole target is kept.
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
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  Figures figures;
  std::thread thread;
  std::string bound;
  unsigned short port = 0;

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      // A closed acceptor ends the chain; a failed accept on an open one only skips the session
      // and waits for the next.
      if (!acceptor.is_open()) return;
      if (!ec) std::make_shared<Session>(std::move(socket), figures)->Read();
      Accept();
    });
  }
};

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer() { Stop(); }

// A running server is stopped first, even if the new address then proves unusable. impl_ is set
// only on success, so after a failure bound() is empty and port() is 0.
bool MetricsServer::Start(const std::string& address, Figures figures, std::string* error) {
  Stop();
  std::string host;
  unsigned short port = 0;
  if (!ParseListenAddress(address, &host, &port, error)) return false;
  auto impl = std::make_unique<Impl>();
  impl->figures = std::move(figures);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(host), port);
  impl->acceptor.open(endpoint.protocol(), ec);
  // Not SO_REUSEADDR: on Windows it would let a second server take the same port.
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + address + ": " + ec.message();
    return false;
  }
  // Asked of the socket because the requested port may be 0.
  impl->port = impl->acceptor.local_endpoint(ec).port();
  impl->bound =
      (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(impl->port);
  // Must be queued before the thread starts: run() returns at once when the context has no work.
  impl->Accept();
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  impl_ = std::move(impl);
  return true;
}

std::string MetricsServer::bound() const { return impl_ != nullptr ? impl_->bound : ""; }

unsigned short MetricsServer::port() const { return impl_ != nullptr ? impl_->port : 0; }

// Does nothing when not running, so repeated calls are fine. It must not be called from the
// figures callback, where the thread would be joining itself.
void MetricsServer::Stop() {
  if (impl_ == nullptr) return;
  // On the server's own thread, so no handler runs beside the close.
  asio::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    impl->io.stop();
  });
  impl_->thread.join();
  impl_.reset();
}
