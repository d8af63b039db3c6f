// A nats-server on loopback for one test (started, killed, restarted on the same port, stopped
// with the test), and a subscriber that collects what arrives on a subject.
#ifndef VANTOR_TESTS_PLATFORM_HOST_PUBLISH_NATS_SERVER_H_
#define VANTOR_TESTS_PLATFORM_HOST_PUBLISH_NATS_SERVER_H_

#include <nats/nats.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct NatsServerOptions {
  int port = -1;             // the client port; -1: a free one, written in the ports file
  bool jetstream = false;    // -js, its store in the server's own folder (kept across restarts)
  int cluster_port = 0;      // --cluster nats://127.0.0.1:PORT when not 0
  std::vector<int> routes;   // --routes to these cluster ports
  std::string cluster_name;  // --cluster_name (the servers of one cluster share it)
  std::string server_name;   // --server_name (JetStream in a cluster needs one a server)
};

class NatsServer {
 public:
  explicit NatsServer(NatsServerOptions options = {});
  ~NatsServer();  // stops the server and removes its folder
  NatsServer(const NatsServer&) = delete;
  NatsServer& operator=(const NatsServer&) = delete;

  // False (and the reason in error()) when it did not start or wrote no port in time.
  bool ok() const { return pid_ > 0 && port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url() const;  // nats://127.0.0.1:PORT
  // SIGKILL: the server vanishes as in a crash; its clients see the connection drop.
  void Kill();
  // Starts it again on the same port (and the same JetStream store); false when it failed.
  bool Restart();

  // A free port on 127.0.0.1 for a cluster's routes (bound, read, released).
  static int FreePort();

 private:
  bool Start(int port);

  NatsServerOptions options_;
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

struct NatsMessage {
  std::string subject;
  std::string data;
};

// Subscribes to a subject (wildcards too) and keeps every message, reconnecting as the host
// does when its server goes away.
class NatsSubscriber {
 public:
  NatsSubscriber(const std::string& urls, const std::string& subject);
  ~NatsSubscriber();
  NatsSubscriber(const NatsSubscriber&) = delete;
  NatsSubscriber& operator=(const NatsSubscriber&) = delete;

  bool ok() const { return subscription_ != nullptr; }
  // Waits until done(messages so far) holds, at most bound; whether it did.
  bool WaitFor(const std::function<bool(const std::vector<NatsMessage>&)>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(10));
  std::vector<NatsMessage> Messages();
  natsConnection* connection() const { return connection_; }

 private:
  static void OnMessage(natsConnection* nc, natsSubscription* sub, natsMsg* msg, void* closure);

  natsOptions* options_ = nullptr;
  natsConnection* connection_ = nullptr;
  natsSubscription* subscription_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<NatsMessage> messages_;
};

// The last message a JetStream stream keeps on subject: its data, empty when none (or the
// stream cannot be read).
std::string StreamLastMessage(const std::string& url, const std::string& stream,
                              const std::string& subject);
// Waits until JetStream answers at url (a cluster's servers have chosen their leader), at most
// bound; whether it did.
bool WaitForJetStream(const std::string& url,
                      std::chrono::milliseconds bound = std::chrono::seconds(20));

#endif  // VANTOR_TESTS_PLATFORM_HOST_PUBLISH_NATS_SERVER_H_
