// Publishing through a JetStream stream that keeps the last value of every subject: the stream
// made when missing, every message acknowledged, what was not sent again after a reconnect
// (the server drops a resend it has by its message id).
#ifndef VANTOR_PLATFORM_HOST_PUBLISH_JET_STREAM_H_
#define VANTOR_PLATFORM_HOST_PUBLISH_JET_STREAM_H_

#include <nats/nats.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vantor::publish {

// The stream's limits (docs/host.md, "Publishing through NATS").
struct StreamLimits {
  long long per_subject = 1;                   // the last value only
  long long duplicate_window_ms = 120 * 1000;  // a resend within it is recognised
  long long ack_wait_ms = 5000;                // an acknowledgement later than this: resent
  int max_replicas = 3;                        // at most one a server listed, odd
};

// Used on the publishing thread only, but for its callbacks.
class JetStreamSender {
 public:
  // acked: one message stored (or recognised as a resend), on the client's thread.
  JetStreamSender(std::string stream, std::string subjects, int servers,
                  std::function<void()> acked, std::function<void(const std::string&)> warn);
  ~JetStreamSender();
  JetStreamSender(const JetStreamSender&) = delete;
  JetStreamSender& operator=(const JetStreamSender&) = delete;

  // The context made and the stream there (made when missing); false while it cannot be,
  // told once until it can.
  bool Ready(natsConnection* nc);
  // Sends one message; false when the client refused it (it is kept and sent again).
  bool Send(long long seq, const std::string& subject, const std::string& payload);
  // Sends again what came back with an error and, after a reconnect, every message not yet
  // acknowledged; of one subject's, only the latest (the stream keeps only that one).
  void Resend(bool after_reconnect);
  // Waits for the outstanding acknowledgements, at most timeout_ms; how many never came.
  int Finish(long long timeout_ms);
  const StreamLimits& limits() const { return limits_; }

 private:
  static void OnAck(jsCtx* js, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure);
  bool SendMsg(natsMsg** msg);
  void Keep(natsMsg* msg);

  std::string stream_;
  std::string subjects_;
  int replicas_ = 1;
  StreamLimits limits_;
  std::function<void()> acked_;
  std::function<void(const std::string&)> warn_;
  jsCtx* js_ = nullptr;
  bool stream_ready_ = false;
  bool told_ = false;
  // The client's list of messages waiting for their acknowledgement exists only once one was
  // sent: asked for before, it crashes.
  bool sent_ = false;
  std::map<std::string, long long> latest_;  // subject -> the highest sequence number sent
  std::mutex mutex_;
  std::vector<natsMsg*> kept_;  // to be sent again: refused, or an error came back
};

}  // namespace vantor::publish

#endif  // VANTOR_PLATFORM_HOST_PUBLISH_JET_STREAM_H_
