/*
 * Hands the session's pushes and alarm lines to a NATS publisher when the build has the client.
 * Start keeps the publisher only once it runs, so a null publisher_ means publishing is off and
 * Push, Log and Stop do nothing. The branch without the client has the same methods but refuses a
 * session that asks for publishing.
 */
#include "platform/host/session/publishing.h"

#include <string>
#include <utility>

#ifdef VANTOR_HAVE_NATS
#include "platform/host/publish/publisher.h"

namespace {

PublishStatus StatusOf(const vantor::publish::PublishState& p) {
  PublishStatus s;
  s.enabled = p.enabled;
  s.url = p.url;
  s.connected = p.connected;
  s.reconnects = p.reconnects;
  s.published = p.published;
  s.dropped = p.dropped;
  s.last_publish = p.last_publish;
  s.last_age_s = p.last_age_s;
  return s;
}

}  // namespace

Publishing::Publishing() = default;
Publishing::~Publishing() { Stop(); }

bool Publishing::Start(const SessionOptions& options, const Screen& screen,
                       StatusTracker* tracker) {
  if (options.publish_urls.empty()) return true;
  vantor::publish::PublisherOptions p;
  p.urls = options.publish_urls;
  // An empty prefix keeps the default in PublisherOptions.
  if (!options.publish_prefix.empty()) p.prefix = options.publish_prefix;
  p.stream = options.publish_stream;
  p.queue_limit = static_cast<size_t>(options.publish_queue);
  p.stamp = [] { return LocalTimestamp(); };
  // Only the pointer is captured, since the lambdas outlive this call and the screen reference may
  // not.
  OperatorLog* log = screen.log;
  p.info = [log](const std::string& line) {
    if (log != nullptr) log->Info(line);
  };
  p.warn = [log](const std::string& line) {
    if (log != nullptr) log->Warn(line);
  };
  auto publisher = std::make_unique<vantor::publish::Publisher>();
  std::string error;
  if (!publisher->Start(std::move(p), &error)) {
    Fail(screen, error);
    return false;
  }
  vantor::publish::Publisher* raw = publisher.get();
  // Moving the unique_ptr leaves the publisher where it is, so raw stays valid while publisher_
  // holds it; the tracker must not ask for figures after that.
  tracker->SetPublishSource([raw] { return StatusOf(raw->State()); });
  publisher_ = std::move(publisher);
  return true;
}

void Publishing::Push(const Json& push, std::string text) {
  if (publisher_ == nullptr) return;
  publisher_->Push(push, std::move(text));
}

void Publishing::Log(const Json& event) {
  if (publisher_ == nullptr) return;
  const std::string text = event.value("text", "");
  AlarmLine line;
  if (ParseAlarmLine(text, &line)) publisher_->Alarm(line.raised, text);
}

// The stopped publisher is kept, so its state can still be read for the status; the destructor
// calls this again.
void Publishing::Stop() {
  if (publisher_ != nullptr) publisher_->Stop();
}

#else  // a build without the NATS client

namespace vantor::publish {
class Publisher {};  // none in this build: the session's pointer stays empty
}  // namespace vantor::publish

Publishing::Publishing() = default;
Publishing::~Publishing() = default;

bool Publishing::Start(const SessionOptions& options, const Screen& screen, StatusTracker*) {
  if (options.publish_urls.empty()) return true;
  Fail(screen, VANTOR_PUBLISH_ABSENT);
  return false;
}

void Publishing::Push(const Json&, std::string) {}
void Publishing::Log(const Json&) {}
void Publishing::Stop() {}

#endif
