// The plug-in's side of the host callbacks: the registered pointers, WriteLog (every log
// line of the plug-in ends here) and the push helper of the background scans.
#ifndef VANTOR_PLUGIN_HOST_LINK_H_
#define VANTOR_PLUGIN_HOST_LINK_H_

#include "external/host_callbacks.h"

// Registered by CallbackRegister; null until then (lines are dropped, pushes skipped).
void SetPushCallback(PushCallback callback);
void SetLogCallback(LogCallback callback);

// Hands "vantor.dll..." followed by text to the log callback with category 3.
void WriteLog(const char* text, int level);

// Sends a real-time row or reference record to the host: PushCallback(data, length, 0, 0, kind).
void PushToHost(const char* data, int length, int kind);

// Push files of SetOnQueuePushToUDP.
enum : int { kPushFileMktdt = 0, kPushFileTrdses = 1 };

// Push helper of the scans: counts the push for its file, reports the count every 120 s,
// and calls PushCallback(data, length, 0, 0, 2). -1 for null data.
int SetOnQueuePushToUDP(const char* data, int length, int reserved1, int reserved2, int file);

// Restamps both push counters with the current tick count and zeroes them, as at load.
void ResetPushCounters();

#endif  // VANTOR_PLUGIN_HOST_LINK_H_
