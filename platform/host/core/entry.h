// What the plug-in hands the host and the host keeps of a day, one entry each: a push, a
// reply, a log line, a call, a version of a file (docs/recording.md). The host's callbacks
// make them, a recording stores them, a replay and a diff read them back.
#ifndef VANTOR_PLATFORM_HOST_CORE_ENTRY_H_
#define VANTOR_PLATFORM_HOST_CORE_ENTRY_H_

#include <stdint.h>

#include <string>

namespace vantor::journal {

enum class EntryKind : uint8_t {
  kStart = 1,    // text: what the recording is of (JSON: host version, plug-in, configuration)
  kVersion = 2,  // file, name, bytes: a new complete version of a file
  kRefused = 3,  // file, name, text: a content the analyzers refused (noted, not stored)
  kPush = 4,     // channel (the push's kind: 0 real-time, 1 reference, 2 scan), bytes
  kReply = 5,    // function, code, bytes: a DemandStock reply
  kLog = 6,      // level, category, bytes: a log line as the plug-in gave it (GBK)
  kCall = 7,     // function, number: a call the host made and its result (RealCall...)
};

struct Entry {
  EntryKind kind = EntryKind::kLog;
  int64_t time_ns = 0;   // local wall-clock time, nanoseconds since the epoch
  std::string file;      // kVersion, kRefused: the file's key (mktdt04, trdses04, reff04, ...)
  std::string name;      // kVersion, kRefused: the file's name on disk (dated names differ)
  std::string bytes;     // kVersion: the whole content; kPush, kReply, kLog: as given
  std::string text;      // kStart, kRefused: see above; kCall: the call's name
  std::string code;      // kReply: the request's security code ("" when none)
  int32_t channel = 0;   // kPush
  int32_t function = 0;  // kReply: the request's function number
  int32_t level = 0;     // kLog
  int32_t category = 0;  // kLog
  int64_t number = 0;    // kCall: the call's result
};

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_CORE_ENTRY_H_
