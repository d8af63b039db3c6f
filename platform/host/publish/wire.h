// The words the host's publisher and its listeners share on NATS: the subjects a message goes
// on and the fields the host adds to the payload (docs/host.md, "Publishing through NATS").
#ifndef VANTOR_PLATFORM_HOST_PUBLISH_WIRE_H_
#define VANTOR_PLATFORM_HOST_PUBLISH_WIRE_H_

#include <string>

#include "platform/host/core/host.h"

namespace vantor::publish {

// The subjects' first word unless --publish-prefix names another.
inline constexpr char kDefaultPrefix[] = "vantor";
// The second word: every subject of the host's is under PREFIX.G.
inline constexpr char kGroup[] = "G";
// The code word of a push that carries no security code (the quota, the market status).
inline constexpr char kNoCode[] = "_";
inline constexpr char kHeartbeatWord[] = "heartbeat";
inline constexpr char kAlarmWord[] = "alarm";

// The fields the host adds to a push's --json object, and the heartbeat's own.
inline constexpr char kSeqField[] = "seq";              // 1, 2, 3, ... across pushes and alarms
inline constexpr char kPublishedField[] = "published";  // the publisher's wall time
inline constexpr char kDroppedField[] = "dropped";      // heartbeat: messages never delivered
inline constexpr char kEventField[] = "event";
inline constexpr char kStateField[] = "state";  // alarm: "raised" or "cleared"
inline constexpr char kTextField[] = "text";    // alarm: the plug-in's line
inline constexpr char kHeartbeatEvent[] = "heartbeat";
inline constexpr char kAlarmEvent[] = "alarm";
inline constexpr char kRaised[] = "raised";
inline constexpr char kCleared[] = "cleared";

// PREFIX.G.FUNCTION.CODE, CODE "_" when empty. A character a subject cannot hold in a word
// (blank, '.', '*', '>') becomes '_'.
std::string Subject(const std::string& prefix, long function, const std::string& code);
std::string HeartbeatSubject(const std::string& prefix);  // PREFIX.G.heartbeat
std::string AlarmSubject(const std::string& prefix);      // PREFIX.G.alarm
std::string EverySubject(const std::string& prefix);      // PREFIX.G.>, what a listener takes
std::string FunctionSubject(const std::string& prefix, long function);  // PREFIX.G.FUNCTION.>

// A push's payload into *payload (its room kept): text, the push's object as --json prints
// it, with "seq" and "published" added last, the bytes that object given both would print.
void PushPayload(const std::string& text, long long seq, const std::string& published,
                 std::string* payload);
// {"event":"heartbeat","seq":LAST,"published":T,"dropped":N}; LAST is the sequence number
// assigned last (0 before any).
Json HeartbeatPayload(long long last_seq, const std::string& published, long long dropped);
// {"event":"alarm","state":"raised"|"cleared","text":LINE,"seq":N,"published":T}
Json AlarmPayload(bool raised, const std::string& line, long long seq,
                  const std::string& published);

}  // namespace vantor::publish

#endif  // VANTOR_PLATFORM_HOST_PUBLISH_WIRE_H_
