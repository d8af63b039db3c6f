/*
 * Holds one NATS client connection: it checks the server list, sets the client's options,
 * connects, and passes the client's state changes to the caller's functions. The client gets this
 * object's address with each callback, so the object must stay in place until Close has ended.
 * Callbacks come on the client's threads and meet Close in closing_ and in closed_, which Close
 * waits for.
 */
#include "platform/host/publish/nats_link.h"

#include <chrono>

#include "support/trim.h"

namespace vantor::publish {

bool SplitServerUrls(const std::string& urls, std::vector<std::string>* out, std::string* error) {
  out->clear();
  size_t start = 0;
  // Not <: an empty list or a trailing comma then yields one more, empty piece, which is refused
  // below.
  while (start <= urls.size()) {
    size_t comma = urls.find(',', start);
    if (comma == std::string::npos) comma = urls.size();
    const std::string url(TrimBlanksView(std::string_view(urls).substr(start, comma - start)));
    if (url.rfind("nats://", 0) != 0 || url.size() == 7) {
      *error = "--publish: \"" + url + "\" is no NATS server's address (nats://HOST:PORT)";
      return false;
    }
    out->push_back(url);
    start = comma + 1;
  }
  return true;
}

// The client keeps its last error by thread, so call this on the thread of the failed call, before
// the next one.
std::string NatsError(const std::string& what, natsStatus status) {
  std::string text = what + ": " + natsStatus_GetText(status);
  const char* last = nats_GetLastError(nullptr);
  if (last != nullptr && *last != '\0' && text.find(last) == std::string::npos) {
    text += std::string(" (") + last + ")";
  }
  return text;
}

NatsLink::~NatsLink() { Close(0); }

bool NatsLink::Open(const std::string& urls, const NatsLinkOptions& options, NatsLinkEvents events,
                    std::string* error) {
  std::vector<std::string> servers;
  if (!SplitServerUrls(urls, &servers, error)) return false;
  // Before connecting, as a callback may come while Open still runs.
  events_ = std::move(events);
  std::vector<const char*> list;
  for (const std::string& server : servers) list.push_back(server.c_str());
  natsStatus s = natsOptions_Create(&options_);
  // Each call in turn, the first failure kept: the options are checked by the client itself.
  if (s == NATS_OK)
    s = natsOptions_SetServers(options_, list.data(), static_cast<int>(list.size()));
  if (s == NATS_OK) s = natsOptions_SetName(options_, options.name.c_str());
  if (s == NATS_OK) s = natsOptions_SetAllowReconnect(options_, true);
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(options_, -1);  // unlimited
  if (s == NATS_OK) s = natsOptions_SetReconnectWait(options_, options.reconnect_wait_ms);
  if (s == NATS_OK) s = natsOptions_SetReconnectBufSize(options_, options.reconnect_buffer_bytes);
  if (s == NATS_OK) s = natsOptions_SetTimeout(options_, options.connect_timeout_ms);
  if (s == NATS_OK) s = natsOptions_SetNoRandomize(options_, true);  // the list's order
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(options_, &NatsLink::OnDisconnected, this);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(options_, &NatsLink::OnReconnected, this);
  if (s == NATS_OK) s = natsOptions_SetClosedCB(options_, &NatsLink::OnClosed, this);
  if (s == NATS_OK) {
    // Keeps trying in the background when no server answers at first; connecting then returns
    // NATS_NOT_YET_CONNECTED, which counts as success below.
    s = natsOptions_SetRetryOnFailedConnect(options_, true, &NatsLink::OnConnected, this);
  }
  if (s != NATS_OK) {
    *error = NatsError("--publish: the NATS client refused its options", s);
    // options_ stays set; Close or the destructor frees it.
    return false;
  }
  s = natsConnection_Connect(&connection_, options_);
  if (s == NATS_OK || s == NATS_NOT_YET_CONNECTED) return true;
  *error = NatsError("--publish: cannot connect to " + urls, s);
  connection_ = nullptr;
  return false;
}

// Flushes only if given time and connected. A second call finds both pointers null and does
// nothing more, so the destructor may follow an explicit Close.
void NatsLink::Close(long long timeout_ms) {
  closing_ = true;  // the loss a close makes is no news
  if (connection_ != nullptr) {
    if (timeout_ms > 0 && connected()) natsConnection_FlushTimeout(connection_, timeout_ms);
    natsConnection_Close(connection_);
    std::unique_lock<std::mutex> lock(mutex_);
    // Gives OnClosed up to 5 seconds to finish with this object before the connection is
    // destroyed. The predicate covers a callback that came before the wait.
    closed_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return closed_; });
    lock.unlock();
    natsConnection_Destroy(connection_);
    connection_ = nullptr;
  }
  if (options_ != nullptr) {
    natsOptions_Destroy(options_);
    options_ = nullptr;
  }
}

bool NatsLink::connected() const {
  return connection_ != nullptr && natsConnection_Status(connection_) == NATS_CONN_STATUS_CONNECTED;
}

// Counted here: the client's own count takes in the retries of a first connection as well.
long long NatsLink::reconnects() const { return reconnects_; }

std::string NatsLink::url() const {
  char buffer[256] = {};
  if (connection_ == nullptr ||
      natsConnection_GetConnectedUrl(connection_, buffer, sizeof(buffer)) != NATS_OK) {
    return "";
  }
  return buffer;
}

void NatsLink::OnConnected(natsConnection*, void* closure) {
  auto* link = static_cast<NatsLink*>(closure);
  if (link->events_.connected) link->events_.connected();
}
void NatsLink::OnDisconnected(natsConnection*, void* closure) {
  auto* link = static_cast<NatsLink*>(closure);
  if (link->events_.disconnected && !link->closing_) link->events_.disconnected();
}
void NatsLink::OnReconnected(natsConnection*, void* closure) {
  auto* link = static_cast<NatsLink*>(closure);
  ++link->reconnects_;
  if (link->events_.reconnected) link->events_.reconnected();
}
void NatsLink::OnClosed(natsConnection*, void* closure) {
  auto* link = static_cast<NatsLink*>(closure);
  if (link->events_.closed) link->events_.closed();
  // After the caller's function, so that Close does not go on while that one runs, unless its wait
  // runs out. Notifying under the lock keeps Close from waking fully before this callback is done
  // with the members.
  std::lock_guard<std::mutex> lock(link->mutex_);
  link->closed_ = true;
  link->closed_cv_.notify_all();
}

}  // namespace vantor::publish
