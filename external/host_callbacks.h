// The two callbacks a host registers with the plug-in: pushed data and log lines.
#ifndef VANTOR_EXTERNAL_HOST_CALLBACKS_H_
#define VANTOR_EXTERNAL_HOST_CALLBACKS_H_

#include "external/callconv.h"

// kind: 0 rows of the real-time calls, 1 reference records of the time calls, 2 rows pushed
// by the background scans. The two middle arguments are always 0. The result is ignored.
using PushCallback = int(VANTOR_STDCALL*)(const char* data, int length, int reserved1,
                                          int reserved2, int kind);
// category is always 3. The result is ignored.
using LogCallback = int(VANTOR_STDCALL*)(const char* text, int level, int category);

// Types given to CallbackRegister.
enum : int { kCallbackPush = 1, kCallbackLog = 2 };

#endif  // VANTOR_EXTERNAL_HOST_CALLBACKS_H_
