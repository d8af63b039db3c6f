#include "platform/host/session/latency_route.h"

#include <utility>

#include "platform/host/core/json_text.h"
#include "platform/host/session/screen.h"

#ifdef VANTOR_HAVE_NATS
#include <nats/nats.h>

#include "platform/host/publish/nats_link.h"
#include "platform/host/publish/publisher.h"
#include "platform/host/publish/wire.h"

struct LatencyRoute::Nats {
  vantor::publish::Publisher publisher;
  natsConnection* connection = nullptr;
  natsSubscription* subscription = nullptr;

  ~Nats() {
    publisher.Stop();
    // What arrived is handed on before the callback's target may go.
    if (subscription != nullptr && natsSubscription_Drain(subscription) == NATS_OK) {
      natsSubscription_WaitForDrainCompletion(subscription, 2000);
    }
    natsSubscription_Destroy(subscription);  // null is no harm
    natsConnection_Destroy(connection);
  }

  // What latency reads of a message: the event, the function and item 8, of a quote's row
  // its code and price. The rest is passed over unbuilt: the subscriber shares the machine
  // with the host it times.
  static bool Needed(int depth, Json::parse_event_t event, Json& parsed) {
    if (event != Json::parse_event_t::key) return true;
    const std::string& key = parsed.get_ref<const std::string&>();
    switch (depth) {
      case 1:  // the event's own keys
        return key == "event" || key == "function" || key == "items";
      case 2:  // the items'
        return key == "8";
      case 4:  // a row's of a table in item 8
        return key == "stock_code" || key == "last_price";
      default:
        return false;
    }
  }

  // On the client's thread: the payload is the push --json prints, with seq and published.
  static void OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    const auto* seen = static_cast<std::function<void(const Json&)>*>(closure);
    const char* data = natsMsg_GetData(msg);
    const Json event = Json::parse(data, data + natsMsg_GetDataLength(msg), &Nats::Needed, false);
    natsMsg_Destroy(msg);
    if (!event.is_discarded()) (*seen)(event);
  }
};

LatencyRoute::LatencyRoute() = default;
LatencyRoute::~LatencyRoute() { Stop(); }

bool LatencyRoute::Start(const std::string& urls, std::function<void(const Json&)> seen,
                         std::string* error) {
  seen_ = std::move(seen);
  if (urls.empty()) return true;
  auto nats = std::make_unique<Nats>();
  // The subscription is in place at the servers before the host publishes anything.
  natsStatus s = natsConnection_ConnectTo(&nats->connection, urls.c_str());
  const std::string subject = vantor::publish::EverySubject(vantor::publish::kDefaultPrefix);
  if (s == NATS_OK) {
    s = natsConnection_Subscribe(&nats->subscription, nats->connection, subject.c_str(),
                                 &Nats::OnMessage, &seen_);
  }
  if (s == NATS_OK) s = natsSubscription_SetPendingLimits(nats->subscription, -1, -1);
  if (s == NATS_OK) s = natsConnection_FlushTimeout(nats->connection, 2000);
  if (s != NATS_OK) {
    *error = vantor::publish::NatsError("--publish: subscribing to " + subject + " at " + urls, s);
    return false;
  }
  vantor::publish::PublisherOptions options;
  options.urls = urls;
  options.queue_limit = 1 << 20;  // a big market's rewrite is never dropped
  options.stamp = [] { return LocalTimestamp(); };
  if (!nats->publisher.Start(std::move(options), error)) return false;
  nats_ = std::move(nats);
  return true;
}

void LatencyRoute::Push(const Json& event) {
  if (nats_ == nullptr) {
    seen_(event);
    return;
  }
  if (event.value("event", "") != "push") return;
  nats_->publisher.Push(event, JsonTextWithTime(event, LocalTimestamp()));  // as run hands it
}

void LatencyRoute::Stop() { nats_.reset(); }

#else  // a build without the NATS client

struct LatencyRoute::Nats {};

LatencyRoute::LatencyRoute() = default;
LatencyRoute::~LatencyRoute() = default;

bool LatencyRoute::Start(const std::string& urls, std::function<void(const Json&)> seen,
                         std::string* error) {
  seen_ = std::move(seen);
  if (urls.empty()) return true;
  *error = VANTOR_PUBLISH_ABSENT;
  return false;
}

void LatencyRoute::Push(const Json& event) { seen_(event); }
void LatencyRoute::Stop() {}

#endif
