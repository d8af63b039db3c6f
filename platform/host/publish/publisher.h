// The host's publisher: every push and alarm line the plug-in makes, in its order, numbered
// and sent to NATS (or through a JetStream stream) from a thread of its own, so that the
// plug-in's callbacks never wait on the network; a heartbeat each second.
#ifndef VANTOR_PLATFORM_HOST_PUBLISH_PUBLISHER_H_
#define VANTOR_PLATFORM_HOST_PUBLISH_PUBLISHER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/host/core/host.h"
#include "platform/host/publish/nats_link.h"
#include "platform/host/publish/wire.h"

namespace vantor::publish {

struct PublisherOptions {
  std::string urls;  // nats://HOST:PORT[,nats://...]
  std::string prefix = kDefaultPrefix;
  std::string stream;  // the JetStream stream keeping each subject's last value; empty: none
  size_t queue_limit = 65536;  // messages waiting for the publishing thread; more are dropped
  long long heartbeat_ms = 1000;
  NatsLinkOptions link;
  std::function<std::string()> stamp;                  // the wall time, as "time" gives it
  std::function<void(const std::string&)> info, warn;  // the operator's log
};

// What the status document, /metrics and /health show of it.
struct PublishState {
  bool enabled = false;
  std::string url;  // the servers asked for
  bool connected = false;
  long long reconnects = 0;
  long long published = 0;  // sent (core NATS) or acknowledged by the stream (JetStream)
  long long dropped = 0;    // numbered but never sent: the queue full, the client's buffer full
  std::string last_publish = "none";
  double last_age_s = -1;  // seconds since the last message went; negative: none yet
};

// The security code a push is about: the first row's stock_code among its items, empty when
// none (the quota, the market status).
std::string PushCode(const Json& push);

class JetStreamSender;

class Publisher {
 public:
  Publisher();
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Opens the connection (a server not up yet is no failure) and starts the thread. False and
  // *error for a bad address.
  bool Start(PublisherOptions options, std::string* error);
  // A push's object and the text of it as --json prints it ("time" included), which the
  // message's payload is with "seq" and "published" added; its subject names the object's
  // function and code (PushCode; none: "_"). Only queues it: cheap, never waits.
  void Push(const Json& event, std::string text);
  // The same, the text made here.
  void Push(const Json& event);
  // One of the staleness alarm's lines, the raise or the clear.
  void Alarm(bool raised, const std::string& line);
  // Sends what is queued (at most a few seconds) and closes.
  void Stop();
  PublishState State() const;

 private:
  struct Item {
    long long seq = 0;
    bool alarm = false;
    bool raised = false;  // an alarm's raise, not its clear
    long function = 0;
    std::string code;
    std::string text;  // a push's object, or the alarm's line
  };
  void Enqueue(Item item);
  void Loop();
  // After a batch the thread naps this long instead of waiting to be woken (see Loop).
  static constexpr std::chrono::microseconds kNap{100};
  void Send(Item* item);
  void TellEpisodes();
  void Heartbeat();
  void Published(long long n = 1);
  void Published(long long n, const std::string& stamp);  // stamp: the time it went
  void Flushed();
  void CountDropped(long long n);
  bool Ready();

  PublisherOptions options_;
  NatsLink link_;
  std::unique_ptr<JetStreamSender> jet_;
  std::thread thread_;
  std::string payload_;  // the publishing thread's: a message's payload, its room kept

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  bool napping_ = false;  // the thread naps: a push does not wake it
  bool stop_ = false;
  bool reconnected_ = false;  // told by the client; JetStream sends again what is pending
  long long last_seq_ = 0;
  long long dropped_ = 0;
  long long queue_dropped_ = 0;  // of the episode of a full queue going on, if any
  bool behind_ = false;          // the queue is full or was since the thread last emptied it
  bool told_behind_ = false;
  std::chrono::steady_clock::time_point behind_since_;
  long long published_ = 0;
  long long buffered_ = 0;  // core NATS: published while away, held in the client's buffer
  std::string last_publish_ = "none";
  std::chrono::steady_clock::time_point last_publish_at_;
  // The connection's loss: when, and the drops counted then.
  std::chrono::steady_clock::time_point lost_at_;
  long long dropped_at_loss_ = 0;
};

}  // namespace vantor::publish

#endif  // VANTOR_PLATFORM_HOST_PUBLISH_PUBLISHER_H_
