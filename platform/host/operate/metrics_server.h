// The host's HTTP endpoint for monitoring: /metrics (the Prometheus text) and /health (200
// "ok" while no alarm is raised, 503 with the alarms otherwise), on one thread of its own.
// It serves a scraper or two: connections, request sizes and the time to send a request are
// bounded, so that idle or hostile clients cannot take the host's descriptors or memory.
#ifndef VANTOR_PLATFORM_HOST_OPERATE_METRICS_SERVER_H_
#define VANTOR_PLATFORM_HOST_OPERATE_METRICS_SERVER_H_

#include <stddef.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/host/operate/status.h"

// "HOST:PORT" with an IPv4 address or a bracketed IPv6 one ("[::1]:9464"); port 0 asks the
// system for a free one. False with *error when it is not one.
bool ParseListenAddress(const std::string& text, std::string* host, unsigned short* port,
                        std::string* error);

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};
// What the server answers to a request for target with these figures (HEAD: the same, its
// body left out when it is sent).
HttpAnswer AnswerRequest(const std::string& method, const std::string& target,
                         const StatusState& state);

// What the server takes from its clients (docs/host.md, "Status, metrics and health").
struct ServerLimits {
  int max_connections = 32;        // served at once; one more is answered 503 and closed
  size_t max_header_bytes = 8192;  // the request line and the headers; beyond: 431
  size_t max_body_bytes = 1024;    // GET and HEAD carry none; beyond: 413
  // To send a whole request, from the connection's start or the previous answer; a client
  // that takes longer is dropped (408 when it had sent part of one).
  std::chrono::milliseconds request_time{5000};
  // Accepting waits this long when the system has no descriptor to give a new connection.
  std::chrono::milliseconds accept_pause{100};
};

class MetricsServer {
 public:
  using Figures = std::function<StatusState()>;

  MetricsServer();
  ~MetricsServer();  // stops it
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds exactly the address given (an IPv6 one for IPv6 alone) and serves on a thread of
  // its own; false with *error when the address is malformed or cannot be bound.
  bool Start(const std::string& address, Figures figures, std::string* error,
             const ServerLimits& limits = ServerLimits());
  // The address bound, with the port the system chose for port 0: "127.0.0.1:40123".
  std::string bound() const;
  unsigned short port() const;
  // Connections being served now.
  int connections() const;
  // How often accepting paused for want of descriptors.
  long accept_pauses() const;
  // Stops serving and joins the thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif  // VANTOR_PLATFORM_HOST_OPERATE_METRICS_SERVER_H_
