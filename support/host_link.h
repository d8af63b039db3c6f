// The plug-in's side of the host callbacks: the registered pointers, WriteLog (every log
// line of the plug-in ends here) and the push helper of the background scans.
#ifndef VANTOR_SUPPORT_HOST_LINK_H_
#define VANTOR_SUPPORT_HOST_LINK_H_

#include <stdint.h>

#include "external/host_callbacks.h"
#include "external/messaging.h"

// Registered by CallbackRegister; null until then (lines are dropped, pushes skipped).
void SetPushCallback(PushCallback callback);
void SetLogCallback(LogCallback callback);

// Hands "vantor.dll..." followed by text to the log callback with category 3.
void WriteLog(const char* text, int level);

// Sends a real-time row or reference record to the host: PushCallback(data, length, 0, 0, kind).
void PushToHost(const char* data, int length, int kind);

// Puts the packer's buffer into item 8 of message, prepared for functionNo (packet type 0),
// and sends the whole message with PushToHost(…, kind).
void SendPacked(IESBMessage* message, IPacker* packer, int functionNo, int kind);

// Push files of SetOnQueuePushToUDP.
enum : int { kPushFileMktdt = 0, kPushFileTrdses = 1 };

// Push helper of the scans: counts the push for its file, reports the count every 120 s,
// and calls PushCallback(data, length, 0, 0, 2). -1 for null data.
int SetOnQueuePushToUDP(const char* data, int length, int reserved1, int reserved2, int file);

// Packs the error reply of a request (error_no, error_info) into packer; nothing when null.
void PackErrorReplyInto(IPacker* packer, int errorNo, const char* errorInfo);
// The packer's buffer as a request's answer, its length through *length.
intptr_t ReplyOf(IPacker* packer, int* length);

// Error replies of the request path.
inline constexpr int kErrorNotReady = 620908;  // 行情组件没有初始化完成
inline constexpr int kErrorUnknownCode = 620900;  // 找不到对应的证券代码 / 找不到对应的信息

// Restamps both push counters with the current tick count and zeroes them, as at load.
void ResetPushCounters();

#endif  // VANTOR_SUPPORT_HOST_LINK_H_
