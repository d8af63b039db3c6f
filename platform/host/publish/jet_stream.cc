/*
 * Publishes messages to a JetStream stream asynchronously and holds on to failed ones until they
 * can go out again. Ready must have succeeded before Send, since it makes the context and finds or
 * creates the stream. Send tags each message with its sequence number; a failed publish or
 * acknowledgement puts it in kept_, which Resend empties in sequence order. The library's
 * callbacks share kept_ with the publishing thread, so mutex_ guards it.
 */
#include "platform/host/publish/jet_stream.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vantor::publish {

namespace {

constexpr char kMsgIdHeader[] = "Nats-Msg-Id";

long long SeqOf(natsMsg* msg) {
  const char* id = nullptr;
  // A missing id gives 0, which sorts first and counts as older than any positive number.
  if (natsMsgHeader_Get(msg, kMsgIdHeader, &id) != NATS_OK || id == nullptr) return 0;
  return std::strtoll(id, nullptr, 10);
}

}  // namespace

JetStreamSender::JetStreamSender(std::string stream, std::string subjects, int servers,
                                 std::function<void()> acked,
                                 std::function<void(const std::string&)> warn)
    : stream_(std::move(stream)),
      subjects_(std::move(subjects)),
      acked_(std::move(acked)),
      warn_(std::move(warn)) {
  // One copy a server up to three, an odd count: a cluster keeps the stream when one goes.
  replicas_ = std::min(servers, limits_.max_replicas);
  // For example, 2 becomes 1.
  if (replicas_ % 2 == 0) --replicas_;
}

JetStreamSender::~JetStreamSender() {
  if (js_ != nullptr) jsCtx_Destroy(js_);
  for (natsMsg* msg : kept_) natsMsg_Destroy(msg);
}

bool JetStreamSender::Ready(natsConnection* nc) {
  if (stream_ready_) return true;
  // The context outlives a failed stream lookup, so the next call reuses it.
  if (js_ == nullptr) {
    jsOptions options;
    jsOptions_Init(&options);
    options.PublishAsync.AckHandler = &JetStreamSender::OnAck;
    options.PublishAsync.AckHandlerClosure = this;
    if (natsConnection_JetStream(&js_, nc, &options) != NATS_OK) {
      js_ = nullptr;
      return false;
    }
  }
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_GetStreamInfo(&info, js_, stream_.c_str(), nullptr, &code);
  // Only a missing stream is created; other errors fall through to the warning and a later try.
  if (s == NATS_NOT_FOUND) {
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    const char* subjects[] = {subjects_.c_str()};
    config.Name = stream_.c_str();
    config.Subjects = subjects;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.Discard = js_DiscardOld;
    config.MaxMsgsPerSubject = limits_.per_subject;
    // Within this window the server drops a message whose id it has already stored, so resending
    // one whose acknowledgement was lost does no harm.
    config.Duplicates = limits_.duplicate_window_ms * 1000 * 1000;  // nanoseconds
    config.Replicas = replicas_;
    s = js_AddStream(&info, js_, &config, nullptr, &code);
  }
  if (info != nullptr) jsStreamInfo_Destroy(info);
  if (s != NATS_OK) {
    // One warning for each run of failures, however often Ready is called; success arms it again.
    if (!told_ && warn_) {
      warn_("publishing waits for the JetStream stream " + stream_ + ": " + natsStatus_GetText(s) +
            (code != 0 ? " (error " + std::to_string(code) + ")" : ""));
    }
    told_ = true;
    return false;
  }
  told_ = false;
  stream_ready_ = true;
  return true;
}

bool JetStreamSender::Send(long long seq, const std::string& subject, const std::string& payload) {
  natsMsg* msg = nullptr;
  if (natsMsg_Create(&msg, subject.c_str(), nullptr, payload.data(),
                     static_cast<int>(payload.size())) != NATS_OK) {
    return false;
  }
  natsMsgHeader_Set(msg, kMsgIdHeader, std::to_string(seq).c_str());
  // latest_ has no lock, so Send and Resend must run on the same thread.
  latest_[subject] = std::max(latest_[subject], seq);
  return SendMsg(&msg);
}

bool JetStreamSender::SendMsg(natsMsg** msg) {
  jsPubOptions options;
  jsPubOptions_Init(&options);
  options.MaxWait = limits_.ack_wait_ms;
  options.ExpectStream = stream_.c_str();
  // On success the library owns the message.
  if (js_PublishMsgAsync(js_, msg, &options) == NATS_OK) {
    sent_ = true;
    return true;
  }
  Keep(*msg);  // still ours: the call failed
  *msg = nullptr;
  return false;
}

void JetStreamSender::Keep(natsMsg* msg) {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.push_back(msg);
}

void JetStreamSender::Resend(bool after_reconnect) {
  std::vector<natsMsg*> again;
  {
    // Swapped out so the lock is free again before SendMsg, whose Keep takes it too.
    std::lock_guard<std::mutex> lock(mutex_);
    again.swap(kept_);
  }
  if (after_reconnect) {
    natsMsgList pending{};
    if (sent_ && js_PublishAsyncGetPendingList(&pending, js_) == NATS_OK) {
      for (int i = 0; i < pending.Count; ++i) {
        again.push_back(pending.Msgs[i]);
        // Now ours: nulled so that destroying the list does not free it.
        pending.Msgs[i] = nullptr;
      }
      natsMsgList_Destroy(&pending);
    }
  }
  if (again.empty()) return;
  std::sort(again.begin(), again.end(), [](natsMsg* a, natsMsg* b) { return SeqOf(a) < SeqOf(b); });
  // With 5 and 7 waiting for one subject whose latest is 7, 5 is dropped and 7 is sent.
  for (size_t i = 0; i < again.size(); ++i) {
    natsMsg* msg = again[i];
    // An older value sent after a newer one would become the subject's last.
    if (SeqOf(msg) < latest_[natsMsg_GetSubject(msg)]) {
      natsMsg_Destroy(msg);
    } else if (!SendMsg(&msg)) {
      std::lock_guard<std::mutex> lock(mutex_);
      // SendMsg has already kept message i, so only those after it go back. If the second of four
      // fails, this returns the last two.
      kept_.insert(kept_.end(), again.begin() + static_cast<long>(i) + 1, again.end());
      return;
    }
  }
}

int JetStreamSender::Finish(long long timeout_ms) {
  int left = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left = static_cast<int>(kept_.size());
  }
  // Nothing published means nothing to wait for, and js_ may still be null.
  if (!sent_) return left;
  jsPubOptions options;
  jsPubOptions_Init(&options);
  options.MaxWait = timeout_ms;
  // The result is not needed: the pending list shows what is still unacknowledged.
  js_PublishAsyncComplete(js_, &options);
  natsMsgList pending{};
  if (js_PublishAsyncGetPendingList(&pending, js_) == NATS_OK) {
    left += pending.Count;
    natsMsgList_Destroy(&pending);
  }
  return left;
}

void JetStreamSender::OnAck(jsCtx*, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure) {
  auto* self = static_cast<JetStreamSender*>(closure);
  // The callback owns msg, so it is either freed here or handed to kept_.
  if (pa != nullptr) {
    if (self->acked_) self->acked_();
    natsMsg_Destroy(msg);
    return;
  }
  (void)pae;
  self->Keep(msg);  // sent again by the publishing thread
}

}  // namespace vantor::publish
