// The host's connection to NATS servers: the client's reconnect, its buffer and its retries on,
// the connection's changes told to whoever opened it.
#ifndef VANTOR_PLATFORM_HOST_PUBLISH_NATS_LINK_H_
#define VANTOR_PLATFORM_HOST_PUBLISH_NATS_LINK_H_

#include <nats/nats.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantor::publish {

struct NatsLinkOptions {
  // What the client keeps while it is away from every server, in bytes, resent once back.
  int reconnect_buffer_bytes = 8 * 1024 * 1024;
  // Between two rounds of attempts over the servers: the client's own 2 s would leave a
  // restarted server unused for long.
  long long reconnect_wait_ms = 500;
  long long connect_timeout_ms = 2000;
  std::string name = "vantor-host";  // the connection's name, as a server's monitoring shows it
};

// Called on the client's own threads; each must return at once.
struct NatsLinkEvents {
  std::function<void()> connected;     // the first connection, made later than Open
  std::function<void()> disconnected;  // lost: the client goes on trying
  std::function<void()> reconnected;
  std::function<void()> closed;  // for good (only by Close)
};

// "nats://HOST:PORT[,nats://HOST:PORT...]" into its URLs; false and *error when one is empty
// or names no nats:// server.
bool SplitServerUrls(const std::string& urls, std::vector<std::string>* out, std::string* error);

// The client's words for a failure, after what was done: "connecting to ...: No server
// available for connection".
std::string NatsError(const std::string& what, natsStatus status);

class NatsLink {
 public:
  NatsLink() = default;
  ~NatsLink();
  NatsLink(const NatsLink&) = delete;
  NatsLink& operator=(const NatsLink&) = delete;

  // Connects to the servers. No server up yet is no failure: the client tries on, unlimited,
  // and events.connected tells when it got through. False and *error for a bad list or what
  // the client refuses.
  bool Open(const std::string& urls, const NatsLinkOptions& options, NatsLinkEvents events,
            std::string* error);
  // Flushes what the client holds (at most timeout_ms) and closes the connection; no event
  // comes after it.
  void Close(long long timeout_ms);

  natsConnection* connection() const { return connection_; }
  bool connected() const;
  long long reconnects() const;  // how many times it connected again after a loss
  std::string url() const;       // the server it is connected to, empty: none

 private:
  static void OnConnected(natsConnection* nc, void* closure);
  static void OnDisconnected(natsConnection* nc, void* closure);
  static void OnReconnected(natsConnection* nc, void* closure);
  static void OnClosed(natsConnection* nc, void* closure);

  natsOptions* options_ = nullptr;
  natsConnection* connection_ = nullptr;
  NatsLinkEvents events_;
  std::atomic<long long> reconnects_{0};
  std::atomic<bool> closing_{false};
  // The client calls back on a thread of its own, the closed callback last: Close waits for
  // it, so that no callback outlives the link.
  std::mutex mutex_;
  std::condition_variable closed_cv_;
  bool closed_ = false;
};

}  // namespace vantor::publish

#endif  // VANTOR_PLATFORM_HOST_PUBLISH_NATS_LINK_H_
