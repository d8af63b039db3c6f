// Where `latency` sees a push: straight from the host's output, or, with --publish, as the
// message a subscriber of its own takes from the NATS servers the host publishes to.
#ifndef VANTOR_PLATFORM_HOST_SESSION_LATENCY_ROUTE_H_
#define VANTOR_PLATFORM_HOST_SESSION_LATENCY_ROUTE_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/host/core/host.h"

class LatencyRoute {
 public:
  LatencyRoute();
  ~LatencyRoute();  // stops it
  LatencyRoute(const LatencyRoute&) = delete;
  LatencyRoute& operator=(const LatencyRoute&) = delete;

  // Without urls every push goes to seen at once. With them the publisher starts as run's
  // does and a subscriber to every subject of the host's hands seen each push it takes.
  // False and *error when the servers do not answer or the build has no NATS client.
  bool Start(const std::string& urls, std::function<void(const Json&)> seen, std::string* error);
  // A push from the host's output.
  void Push(const Json& event);
  // What is queued sent (a few seconds at most), the subscriber closed.
  void Stop();

 private:
  struct Nats;
  std::function<void(const Json&)> seen_;
  std::unique_ptr<Nats> nats_;
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_LATENCY_ROUTE_H_
