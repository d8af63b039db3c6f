#include "platform/host/session/latency_route.h"

#include <iterator>
#include <string>
#include <string_view>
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
  // The functions that carry a moved price, each by its own subscription: the server sends
  // this subscriber nothing else (a session's statuses turning are thousands of messages).
  static constexpr long kPriced[] = {620025, 112202};
  natsSubscription* subscriptions[std::size(kPriced)] = {};

  ~Nats() {
    publisher.Stop();
    // What arrived is handed on before the callback's target may go.
    for (natsSubscription* subscription : subscriptions) {
      if (subscription != nullptr && natsSubscription_Drain(subscription) == NATS_OK) {
        natsSubscription_WaitForDrainCompletion(subscription, 2000);
      }
      natsSubscription_Destroy(subscription);  // null is no harm
    }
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

  // The text up to the next quote after key (which ends in a quote); false
  // when absent or escaped (then the message is parsed).
  static bool QuotedAfter(std::string_view text, std::string_view key, std::string* out) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    const size_t begin = at + key.size();
    const size_t end = text.find('"', begin);
    if (end == std::string_view::npos) return false;
    const std::string_view value = text.substr(begin, end - begin);
    if (value.find('\\') != std::string_view::npos) return false;
    out->assign(value);
    return true;
  }

  // A scan record's or a quote's message read by its words, which the host's own text
  // writes in a known form: the few fields latency reads, as the parse would give them,
  // without lexing the rest (a JSON parse is several microseconds a message, and this
  // subscriber shares the machine with the host it times). False: parsed instead.
  static bool ReadLean(std::string_view text, Json* event) {
    static constexpr std::string_view kPush = "{\"event\":\"push\",";
    static constexpr std::string_view kFunction = "\"function\":";
    if (text.substr(0, kPush.size()) != kPush) return false;
    const size_t at = text.find(kFunction);
    if (at == std::string_view::npos) return false;
    long function = 0;
    for (size_t k = at + kFunction.size(); k < text.size() && text[k] >= '0' && text[k] <= '9';
         ++k) {
      function = function * 10 + (text[k] - '0');
    }
    std::string first, second;
    if (function == 620025 && QuotedAfter(text, "\"8\":\"", &first)) {
      *event = Json{{"event", "push"}, {"function", function}, {"items", {{"8", first}}}};
      return true;
    }
    if (function == 112202 && QuotedAfter(text, "\"stock_code\":\"", &first) &&
        QuotedAfter(text, "\"last_price\":\"", &second)) {
      Json row = {{"stock_code", first}, {"last_price", second}};
      *event = Json{{"event", "push"}, {"function", function}, {"items", {{"8", {row}}}}};
      return true;
    }
    return false;
  }

  // On the client's thread: the payload is the push --json prints, with seq and published.
  static void OnMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    const auto* seen = static_cast<std::function<void(const Json&)>*>(closure);
    const std::string_view text(natsMsg_GetData(msg),
                                static_cast<size_t>(natsMsg_GetDataLength(msg)));
    Json event;
    if (!ReadLean(text, &event)) {
      event = Json::parse(text.begin(), text.end(), &Nats::Needed, false);
    }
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
  std::string subject;
  for (size_t k = 0; k < std::size(Nats::kPriced) && s == NATS_OK; ++k) {
    subject = vantor::publish::FunctionSubject(vantor::publish::kDefaultPrefix, Nats::kPriced[k]);
    natsSubscription** subscription = &nats->subscriptions[k];
    s = natsConnection_Subscribe(subscription, nats->connection, subject.c_str(), &Nats::OnMessage,
                                 &seen_);
    if (s == NATS_OK) s = natsSubscription_SetPendingLimits(*subscription, -1, -1);
  }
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
