/*
 * Runs a real nats-server process for a test and lets the test see what reaches it. NatsServer
 * forks the program with a scratch folder, learns the client port from the file the child writes
 * there, and keeps that port so that a restart lands on the same address. NatsSubscriber gathers
 * messages in a library callback under a mutex and wakes whoever waits for them. The functions at
 * the end open short-lived connections of their own to ask JetStream.
 */
#include "tests/platform/host/publish/nats_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

std::string MakeFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantor-nats-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminating zero.
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  return mkdtemp(path.data()) != nullptr ? std::string(path.data()) : "";
}

// The client port nats-server wrote into DIR/nats-server_PID.ports, 0 while not there.
int PortFromFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return 0;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, a file caught half written parses to a discarded value, which is no
  // object: the result is 0 and the caller looks again.
  const auto ports = nlohmann::json::parse(text.str(), nullptr, false);
  if (!ports.is_object() || !ports.contains("nats") || ports["nats"].empty()) return 0;
  const std::string url = ports["nats"][0].get<std::string>();
  const size_t colon = url.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

}  // namespace

NatsServer::NatsServer(NatsServerOptions options) : options_(std::move(options)) {
  dir_ = MakeFolder();
  if (dir_.empty()) {
    error_ = "no scratch folder for nats-server";
    return;
  }
  Start(options_.port);
}

NatsServer::~NatsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // A server that does not stop in five seconds is killed.
    for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i == 499) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  // Comes after the process is stopped, so that nothing writes into the folder while it is
  // removed. The error code keeps remove_all from throwing out of the destructor.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string NatsServer::url() const { return "nats://127.0.0.1:" + std::to_string(port_); }

void NatsServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Once reaped, the pid may be given to another process; -1 keeps a later Kill or the destructor
  // from signalling it.
  pid_ = -1;
}

bool NatsServer::Restart() {
  Kill();
  // Uses the port found at the start, not options_.port, which may be -1 and would give a
  // different port each time.
  return Start(port_);
}

bool NatsServer::Start(int port) {
  std::vector<std::string> args = {
      "nats-server", "-a", "127.0.0.1", "-p", std::to_string(port), "--ports_file_dir", dir_};
  if (options_.jetstream) args.insert(args.end(), {"-js", "-sd", dir_ + "/store"});
  if (!options_.server_name.empty()) args.insert(args.end(), {"-n", options_.server_name});
  if (options_.cluster_port != 0) {
    args.insert(args.end(),
                {"--cluster", "nats://127.0.0.1:" + std::to_string(options_.cluster_port)});
    if (!options_.cluster_name.empty()) {
      args.insert(args.end(), {"--cluster_name", options_.cluster_name});
    }
    std::string routes;
    for (int route : options_.routes) {
      routes +=
          (routes.empty() ? "" : ",") + std::string("nats://127.0.0.1:") + std::to_string(route);
    }
    if (!routes.empty()) args.insert(args.end(), {"--routes", routes});
  }
  std::vector<char*> argv;
  // args must be complete by now: the pointers lead into its strings, and a later insert could
  // move them.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string log = dir_ + "/server.log";
  pid_ = fork();
  if (pid_ == 0) {
    freopen(log.c_str(), "a", stdout);
    freopen(log.c_str(), "a", stderr);
    execvp("nats-server", argv.data());
    // Reached only when execvp fails, for instance with no nats-server on the PATH. _exit skips
    // the exit handlers copied from the test process, and the parent's waitpid below notices the
    // exit without waiting out the whole bound.
    _exit(127);
  }
  if (pid_ < 0) {
    error_ = "cannot start nats-server";
    return false;
  }
  // The pid in the name keeps a ports file left in the folder by an earlier run from being read as
  // this one's.
  const std::string ports = dir_ + "/nats-server_" + std::to_string(pid_) + ".ports";
  // A generous bound: a loaded machine under a sanitizer starts it in well under a second.
  for (int i = 0; i < 1500; ++i) {
    const int found = PortFromFile(ports);
    if (found > 0) {
      port_ = found;
      return true;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a timeout pid_ still names the child, so Kill or the destructor stops it; a child that
  // exited was reaped above.
  error_ = "nats-server did not start (its log: " + log + ")";
  return false;
}

// The address asks for port 0, so the kernel picks one and getsockname reads it back. Returns 0
// when either call fails. Nothing holds the port after the close.
int NatsServer::FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

NatsSubscriber::NatsSubscriber(const std::string& urls, const std::string& subject) {
  if (natsOptions_Create(&options_) != NATS_OK) return;
  natsOptions_SetURL(options_, urls.c_str());
  natsOptions_SetMaxReconnect(options_, -1);
  // Sooner than the host's: back on a restarted server before the host's messages are.
  natsOptions_SetReconnectWait(options_, 20);
  natsOptions_SetNoRandomize(options_, true);
  natsOptions_SetMaxPendingMsgs(options_, 1000000);
  if (natsConnection_Connect(&connection_, options_) != NATS_OK) return;
  if (natsConnection_Subscribe(&subscription_, connection_, subject.c_str(),
                               &NatsSubscriber::OnMessage, this) != NATS_OK) {
    subscription_ = nullptr;
    return;
  }
  // -1 lifts the limits on both messages and bytes; past a limit the library drops messages for a
  // slow consumer, and a test would miss them.
  natsSubscription_SetPendingLimits(subscription_, -1, -1);
  natsConnection_Flush(connection_);  // the server has the interest before the test goes on
}

NatsSubscriber::~NatsSubscriber() {
  if (subscription_ != nullptr) {
    natsSubscription_Unsubscribe(subscription_);
    natsSubscription_Destroy(subscription_);
  }
  if (connection_ != nullptr) {
    natsConnection_Close(connection_);
    natsConnection_Destroy(connection_);
  }
  if (options_ != nullptr) natsOptions_Destroy(options_);
}

bool NatsSubscriber::WaitFor(const std::function<bool(const std::vector<NatsMessage>&)>& done,
                             std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before any waiting and with mutex_ held, so done must not call
  // Messages(), which locks the same mutex.
  return arrived_.wait_for(lock, bound, [&] { return done(messages_); });
}

std::vector<NatsMessage> NatsSubscriber::Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void NatsSubscriber::OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
  auto* self = static_cast<NatsSubscriber*>(closure);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Copied because msg, which the callback owns, is destroyed below.
    self->messages_.push_back(
        {natsMsg_GetSubject(msg),
         std::string(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)))});
  }
  self->arrived_.notify_all();
  natsMsg_Destroy(msg);
}

namespace {

// One connection and its JetStream context for a look from the test, closed at the end.
class JetLook {
 public:
  // Either failure leaves js_ null, so callers need to check only js().
  explicit JetLook(const std::string& url) {
    if (natsConnection_ConnectTo(&nc_, url.c_str()) != NATS_OK) {
      nc_ = nullptr;
      return;
    }
    if (natsConnection_JetStream(&js_, nc_, nullptr) != NATS_OK) js_ = nullptr;
  }
  ~JetLook() {
    if (js_ != nullptr) jsCtx_Destroy(js_);
    if (nc_ != nullptr) {
      natsConnection_Close(nc_);
      natsConnection_Destroy(nc_);
    }
  }
  jsCtx* js() const { return js_; }

 private:
  natsConnection* nc_ = nullptr;
  jsCtx* js_ = nullptr;
};

}  // namespace

std::string StreamLastMessage(const std::string& url, const std::string& stream,
                              const std::string& subject) {
  JetLook look(url);
  if (look.js() == nullptr) return "";
  natsMsg* msg = nullptr;
  if (js_GetLastMsg(&msg, look.js(), stream.c_str(), subject.c_str(), nullptr, nullptr) !=
      NATS_OK) {
    return "";
  }
  std::string data(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
  natsMsg_Destroy(msg);
  return data;
}

bool WaitForJetStream(const std::string& url, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    // Connects anew each round, so a server that is not listening yet is retried like one whose
    // JetStream is not ready. The bound is checked only between rounds.
    JetLook look(url);
    jsAccountInfo* info = nullptr;
    if (look.js() != nullptr && js_GetAccountInfo(&info, look.js(), nullptr, nullptr) == NATS_OK) {
      jsAccountInfo_Destroy(info);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}
