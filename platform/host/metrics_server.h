// The host's HTTP endpoint for monitoring: /metrics (the Prometheus text) and /health (200
// "ok" while no alarm is raised, 503 with the alarms otherwise), on one thread of its own.
#ifndef VANTOR_PLATFORM_HOST_METRICS_SERVER_H_
#define VANTOR_PLATFORM_HOST_METRICS_SERVER_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/host/status.h"

// "HOST:PORT" with an IPv4 address or a bracketed IPv6 one ("[::1]:9100"); port 0 asks the
// system for a free one. False with *error when it is not one.
bool ParseListenAddress(const std::string& text, std::string* host, unsigned short* port,
                        std::string* error);

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};
// What the server answers to a request for target with these figures.
HttpAnswer AnswerRequest(const std::string& method, const std::string& target,
                         const StatusState& state);

class MetricsServer {
 public:
  using Figures = std::function<StatusState()>;

  MetricsServer();
  ~MetricsServer();  // stops it
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds exactly the address given and serves on a thread of its own; false with *error
  // when the address is malformed or cannot be bound.
  bool Start(const std::string& address, Figures figures, std::string* error);
  // The address bound, with the port the system chose for port 0: "127.0.0.1:40123".
  std::string bound() const;
  unsigned short port() const;
  // Stops serving and joins the thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#endif  // VANTOR_PLATFORM_HOST_METRICS_SERVER_H_
