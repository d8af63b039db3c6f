#include "platform/host/publish/publisher.h"

#include <utility>
#include <vector>

#include "platform/host/core/json_text.h"
#include "platform/host/publish/jet_stream.h"

namespace vantor::publish {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string Tenths(double seconds) {
  const long tenths = static_cast<long>(seconds * 10 + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string Messages(long long n) {
  return std::to_string(n) + (n == 1 ? " message" : " messages");
}

}  // namespace

std::string PushCode(const Json& push) {
  const auto items = push.find("items");
  if (items == push.end() || !items->is_object()) return "";
  for (const auto& [key, item] : items->items()) {
    if (!item.is_array() || item.empty() || !item[0].is_object()) continue;
    const auto code = item[0].find("stock_code");
    if (code != item[0].end() && code->is_string()) return code->get<std::string>();
  }
  return "";
}

Publisher::Publisher() = default;
Publisher::~Publisher() { Stop(); }

bool Publisher::Start(PublisherOptions options, std::string* error) {
  options_ = std::move(options);
  if (!options_.stamp) options_.stamp = [] { return std::string(); };
  if (!options_.info) options_.info = [](const std::string&) {};
  if (!options_.warn) options_.warn = [](const std::string&) {};
  std::vector<std::string> servers;
  if (!SplitServerUrls(options_.urls, &servers, error)) return false;
  if (!options_.stream.empty()) {
    jet_ = std::make_unique<JetStreamSender>(
        options_.stream, EverySubject(options_.prefix), static_cast<int>(servers.size()),
        [this] { Published(); }, options_.warn);
  }
  NatsLinkEvents events;
  events.connected = [this] {
    Flushed();
    options_.info("publishing: connected to " + link_.url());
    wake_.notify_all();
  };
  // The log is written outside the lock: a log line may come back as an event.
  events.disconnected = [this] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lost_at_ = Clock::now();
      dropped_at_loss_ = dropped_;
    }
    options_.warn(
        "publishing: the connection to NATS was lost; the client reconnects and "
        "keeps what is published meanwhile");
  };
  events.reconnected = [this] {
    Flushed();
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reconnected_ = true;
      text = "publishing: connected again to " + link_.url() + " after " +
             Tenths(SecondsSince(lost_at_)) + " away, " + Messages(dropped_ - dropped_at_loss_) +
             " dropped meanwhile";
    }
    wake_.notify_all();
    options_.info(text);
  };
  if (!link_.Open(options_.urls, options_.link, std::move(events), error)) return false;
  if (link_.connected()) {
    options_.info("publishing: connected to " + link_.url());
  } else {
    options_.warn("publishing: no NATS server answers at " + options_.urls +
                  " yet; the host runs on and connects when one does");
  }
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void Publisher::Push(const Json& event, std::string text) {
  Item item;
  item.function = event.value("function", 0L);
  item.code = PushCode(event);
  item.text = std::move(text);
  Enqueue(std::move(item));
}

void Publisher::Push(const Json& event) { Push(event, JsonText(event)); }

void Publisher::Alarm(bool raised, const std::string& line) {
  Item item;
  item.alarm = true;
  item.raised = raised;
  item.text = line;
  Enqueue(std::move(item));
}

void Publisher::Enqueue(Item item) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) return;
  // Numbered even when dropped: a listener sees the gap.
  item.seq = ++last_seq_;
  if (queue_.size() >= options_.queue_limit) {
    ++dropped_;
    ++queue_dropped_;
    if (!behind_) behind_since_ = Clock::now();
    behind_ = true;
    return;
  }
  // The thread is woken by the first of a batch only (it takes every queued item at once),
  // and not while it naps (see Loop).
  const bool wake = queue_.empty() && !napping_;
  queue_.push_back(std::move(item));
  lock.unlock();
  if (wake) wake_.notify_one();
}

void Publisher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_ && !thread_.joinable()) return;
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (jet_ != nullptr) {
    const int left = jet_->Finish(3000);
    if (left > 0) {
      CountDropped(left);
      options_.warn("publishing: " + Messages(left) +
                    " not acknowledged by the stream at the stop");
    }
  }
  long long stranded = 0;
  if (!link_.connected()) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(stranded, buffered_);
    dropped_ += stranded;
  }
  if (stranded > 0) {
    options_.warn("publishing: " + Messages(stranded) +
                  " held by the client for a server never reached again are dropped at the stop");
  }
  link_.Close(3000);
  jet_.reset();
}

// In JetStream mode the queue waits while the stream cannot take messages (the connection
// lost, the stream not made yet): what the client refused is sent again from here.
bool Publisher::Ready() {
  if (jet_ == nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    reconnected_ = false;  // core NATS: the client's buffer has gone out by itself
    return true;
  }
  if (!link_.connected() || !jet_->Ready(link_.connection())) return false;
  bool again = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(again, reconnected_);
  }
  jet_->Resend(again);
  return true;
}

void Publisher::Loop() {
  auto beat = Clock::now() + std::chrono::milliseconds(options_.heartbeat_ms);
  std::deque<Item> batch;
  // Pushes come in bursts (a rewrite's changed rows, one every few microseconds). After a
  // batch the thread naps a moment and takes what came meanwhile, unasked, until a nap
  // brings nothing: within a burst no push pays for waking it (a system call and a switch
  // of threads each), and no core is kept busy waiting. A push after a quiet time wakes it.
  bool napping = false;
  for (;;) {
    bool stopping = false;
    const bool ready = Ready();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Not ready: looked at again soon, the queue left to fill meanwhile.
      auto until = ready ? beat : std::min(beat, Clock::now() + std::chrono::milliseconds(50));
      if (napping) until = std::min(until, Clock::now() + kNap);
      napping_ = napping;
      wake_.wait_until(lock, until,
                       [&] { return stop_ || (ready && (reconnected_ || !queue_.empty())); });
      napping_ = false;
      stopping = stop_;
      if (ready) {
        batch.swap(queue_);
      } else if (stopping) {
        dropped_ += static_cast<long long>(queue_.size());  // the stream never came
        queue_.clear();
      }
    }
    const bool sent = !batch.empty();
    for (Item& item : batch) Send(&item);
    batch.clear();
    TellEpisodes();
    // The last heartbeat at the stop: a listener can tell what it missed at the end.
    if (stopping || Clock::now() >= beat) {
      Heartbeat();
      beat = Clock::now() + std::chrono::milliseconds(options_.heartbeat_ms);
    }
    if (stopping) return;
    napping = sent;
  }
}

// A full queue's episode, told once when it begins and once when the thread, its last batch
// sent, finds the queue less than half full.
void Publisher::TellEpisodes() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (behind_ && !told_behind_) {
    told_behind_ = true;
    const long long n = queue_dropped_;
    lock.unlock();
    options_.warn("publishing fell behind: " + Messages(n) + " dropped so far, the queue of " +
                  std::to_string(options_.queue_limit) + " being full; the plug-in goes on");
    return;
  }
  if (behind_ && told_behind_ && queue_.size() < options_.queue_limit / 2) {
    const long long n = queue_dropped_;
    const double seconds = SecondsSince(behind_since_);
    behind_ = told_behind_ = false;
    queue_dropped_ = 0;
    lock.unlock();
    options_.info("publishing caught up: " + Messages(n) + " dropped in " + Tenths(seconds));
  }
}

void Publisher::Send(Item* item) {
  const std::string stamp = options_.stamp();  // once a message: the payload's and the state's
  std::string subject;
  std::string& payload = payload_;
  if (item->alarm) {
    subject = AlarmSubject(options_.prefix);
    payload = JsonText(AlarmPayload(item->raised, item->text, item->seq, stamp));
  } else {
    subject = Subject(options_.prefix, item->function, item->code);
    PushPayload(item->text, item->seq, stamp, &payload);
  }
  if (jet_ != nullptr) {
    jet_->Send(item->seq, subject, payload);  // refused: kept, sent again
    return;
  }
  const natsStatus s = natsConnection_Publish(link_.connection(), subject.c_str(), payload.data(),
                                              static_cast<int>(payload.size()));
  if (s == NATS_OK && link_.connected()) {
    Published(1, stamp);
  } else if (s == NATS_OK) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++buffered_;  // in the client's buffer until a server is reached
  } else {
    CountDropped(1);  // the client's reconnect buffer full, or the connection closed
  }
}

void Publisher::Heartbeat() {
  long long seq = 0, dropped = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seq = last_seq_;
    dropped = dropped_;
  }
  const std::string payload = JsonText(HeartbeatPayload(seq, options_.stamp(), dropped));
  const std::string subject = HeartbeatSubject(options_.prefix);
  natsConnection_Publish(link_.connection(), subject.c_str(), payload.data(),
                         static_cast<int>(payload.size()));
}

void Publisher::Published(long long n) { Published(n, options_.stamp()); }

void Publisher::Published(long long n, const std::string& stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  published_ += n;
  last_publish_.assign(stamp);  // into the capacity it has: no allocation a message
  last_publish_at_ = Clock::now();
}

// Core NATS: what the client held while away went out with the connection made again.
void Publisher::Flushed() {
  long long n = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(n, buffered_);
  }
  if (n > 0) Published(n);
}

void Publisher::CountDropped(long long n) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropped_ += n;
}

PublishState Publisher::State() const {
  PublishState state;
  state.enabled = true;
  state.url = options_.urls;
  state.connected = link_.connected();
  state.reconnects = link_.reconnects();
  std::lock_guard<std::mutex> lock(mutex_);
  state.published = published_;
  state.dropped = dropped_;
  state.last_publish = last_publish_;
  if (published_ > 0) state.last_age_s = SecondsSince(last_publish_at_);
  return state;
}

}  // namespace vantor::publish
