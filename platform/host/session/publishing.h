// The session's publishing through NATS (--publish): started before the plug-in is loaded,
// fed every push and alarm line from the session's output, its figures into the status,
// stopped after the plug-in is gone. A build without the NATS client refuses --publish.
#ifndef VANTOR_PLATFORM_HOST_SESSION_PUBLISHING_H_
#define VANTOR_PLATFORM_HOST_SESSION_PUBLISHING_H_

#include <memory>
#include <string>

#include "platform/host/core/host.h"
#include "platform/host/operate/status.h"
#include "platform/host/session/screen.h"
#include "platform/host/session/session.h"

namespace vantor::publish {
class Publisher;
}

class Publishing {
 public:
  Publishing();
  ~Publishing();  // stops it
  Publishing(const Publishing&) = delete;
  Publishing& operator=(const Publishing&) = delete;

  // Nothing without --publish. False, told, when it cannot start (a bad address, a build
  // without the client): the host does not start (exit code 2).
  bool Start(const SessionOptions& options, const Screen& screen, StatusTracker* tracker);
  bool active() const { return publisher_ != nullptr; }
  // A push and its text as --json prints it (the time stamped); only queued.
  void Push(const Json& push, std::string text);
  // A log event: published when it is one of the staleness alarm's lines.
  void Log(const Json& event);
  // What is queued sent (a few seconds at most), the connection closed.
  void Stop();

 private:
  std::unique_ptr<vantor::publish::Publisher> publisher_;
};

#endif  // VANTOR_PLATFORM_HOST_SESSION_PUBLISHING_H_
