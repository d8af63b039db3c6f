#include "support/host_link.h"

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <new>
#include <string>

#include "external/osal.h"
#include "support/log.h"
#include "support/packed_message.h"

namespace {

// Read on the scan thread while the host may register: atomics.
std::atomic<PushCallback> g_push_callback{nullptr};
std::atomic<LogCallback> g_log_callback{nullptr};

constexpr char kLogPrefix[] = "vantor.dll...";

// The error reply of a request.
enum ErrorReplyValue { kErrorNo, kErrorInfo };
// The slots follow the order of the values in PackErrorReplyInto's braces: number first, then
// text.
constexpr PackedField kErrorReplyFields[] = {
    Computed("error_no", kErrorNo, Put::kInt),
    Computed("error_info", kErrorInfo),
};
constexpr PackedMessage kErrorReply = MessageOf(kErrorReplyFields);
constexpr uint32_t kReportIntervalMs = 120000;

struct PushCounter {
  const char* report;  // the piece naming the file in the throughput line
  uint32_t count;
  uint32_t stamp;
};

// Touched only by the scan thread (and by tests).
PushCounter g_counters[2] = {
    {" seconds,trans mktdt04 udp successfully number:", 0, OsGetTickCount()},
    {" seconds,trans trdses04 udp successfully number:", 0, OsGetTickCount()},
};

// Every module logs through the support seam; here it reaches the host.
struct SinkInstaller {
  // Runs during static initialization, so lines logged before a host callback is registered reach
  // WriteLog and are dropped there.
  SinkInstaller() { vantor::SetLogSink(WriteLog); }
} g_sink_installer;

}  // namespace

void SetPushCallback(PushCallback callback) { g_push_callback.store(callback); }
void SetLogCallback(LogCallback callback) { g_log_callback.store(callback); }

void WriteLog(const char* text, int level) {
  LogCallback callback = g_log_callback.load();
  if (callback == nullptr) return;
  // Built on the stack: a line must reach the host when memory is short, above all the one
  // that says so. Only a longer line takes the heap (cut to what fits when it cannot).
  char line[2048];
  const int n = snprintf(line, sizeof(line), "%s%s", kLogPrefix, text != nullptr ? text : "");
  if (n >= 0 && static_cast<size_t>(n) >= sizeof(line)) {
    try {
      std::string whole(kLogPrefix);
      whole.append(text);
      callback(whole.c_str(), level, 3);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  callback(line, level, 3);
}

void PushToHost(const char* data, int length, int kind) {
  PushCallback callback = g_push_callback.load();
  if (callback != nullptr) callback(data, length, 0, 0, kind);
}

void SendPacked(IESBMessage* message, IPacker* packer, int functionNo, int kind) {
  message->Prepare(0, functionNo);
  message->GetItem(8)->SetRawData(packer->GetPackBuf(), packer->GetPackLen());
  int length = 0;
  void* buffer = message->GetBuffer(&length);
  PushToHost(static_cast<const char*>(buffer), length, kind);
}

int SetOnQueuePushToUDP(const char* data, int length, int /*reserved1*/, int /*reserved2*/,
                        int file) {
  if (data == nullptr) {
    vantor::Log(vantor::kLogError, "[SetOnQueuePushToUDP]入参为空!");
    return -1;
  }
  // Other file values are pushed uncounted, which also keeps the index within g_counters.
  if (file == kPushFileMktdt || file == kPushFileTrdses) {
    PushCounter& counter = g_counters[file];
    ++counter.count;
    uint32_t now = OsGetTickCount();
    // With a stamp of 4294967000 and a tick count of 200, the difference is 496.
    uint32_t elapsed = now - counter.stamp;  // unsigned: right across the counter's wrap
    // Checked only when a push arrives, so a quiet file reports late, with the real elapsed
    // seconds. The count includes the current push, whether or not a callback is registered.
    if (elapsed > kReportIntervalMs) {
      vantor::LogParts(vantor::kLogReport, "Every ", elapsed / 1000, counter.report, counter.count,
                       "!");
      counter.count = 0;
      counter.stamp = now;
    }
  }
  PushToHost(data, length, 2);
  return 0;
}

void ResetPushCounters() {
  for (PushCounter& counter : g_counters) {
    counter.count = 0;
    counter.stamp = OsGetTickCount();
  }
}

void PackErrorReplyInto(IPacker* packer, int errorNo, const char* errorInfo) {
  if (packer == nullptr) return;
  // FieldValue keeps only a pointer; the temporary string from to_string lives until this call
  // ends, which is long enough.
  PackValues(packer, kErrorReply, MessageValues(),
             {std::to_string(errorNo), errorInfo != nullptr ? errorInfo : ""});
  packer->EndPack();
}

// Hands out the packer's own pointer, not a copy, so the packer's buffer must outlive the use of
// the answer.
intptr_t ReplyOf(IPacker* packer, int* length) {
  *length = packer->GetPackLen();
  return reinterpret_cast<intptr_t>(packer->GetPackBuf());
}
