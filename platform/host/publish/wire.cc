/*
 * Builds the subjects and JSON payloads of what the host puts on NATS. The subject functions all
 * start from one root, so a single wildcard covers them. A push's payload is spliced from text
 * already printed, while heartbeats and alarms are returned as objects for the caller to print.
 */
#include "platform/host/publish/wire.h"

#include "platform/host/core/json_text.h"

namespace vantor::publish {

namespace {

std::string Word(const std::string& text) {
  if (text.empty()) return kNoCode;
  std::string word = text;
  // The unsigned compare keeps UTF-8 bytes above 0x7F; "A.1 b" becomes "A_1_b".
  for (char& c : word) {
    if (c == '.' || c == '*' || c == '>' || static_cast<unsigned char>(c) <= ' ') c = '_';
  }
  return word;
}

std::string Root(const std::string& prefix) { return prefix + "." + kGroup + "."; }

}  // namespace

std::string Subject(const std::string& prefix, long function, const std::string& code) {
  return Root(prefix) + std::to_string(function) + "." + Word(code);
}

std::string HeartbeatSubject(const std::string& prefix) { return Root(prefix) + kHeartbeatWord; }
std::string AlarmSubject(const std::string& prefix) { return Root(prefix) + kAlarmWord; }
std::string EverySubject(const std::string& prefix) { return Root(prefix) + ">"; }
// Leaves out heartbeats and alarms, whose word stands where the function number would.
std::string FunctionSubject(const std::string& prefix, long function) {
  return Root(prefix) + std::to_string(function) + ".>";
}

void PushPayload(const std::string& text, long long seq, const std::string& published,
                 std::string* payload) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') {
    // Parsing without exceptions: unreadable text yields a payload of only the two added fields.
    Json object = Json::parse(text, nullptr, false);  // not an object's text: made one
    if (!object.is_object()) object = Json::object();
    object[kSeqField] = seq;
    object[kPublishedField] = published;
    payload->clear();
    AppendJsonText(object, payload);
    return;
  }
  // Dropping the closing brace avoids a parse: {"a":1} with 7 becomes
  // {"a":1,"seq":7,"published":...}. text must not be *payload, as its size is read again below.
  payload->assign(text, 0, text.size() - 1);
  if (text.size() > 2) payload->push_back(',');
  payload->append("\"").append(kSeqField).append("\":");
  payload->append(std::to_string(seq));
  payload->append(",\"").append(kPublishedField).append("\":");
  AppendJsonString(published, payload);
  payload->push_back('}');
}

// last_seq may run ahead of what was sent, since queued items are already numbered.
Json HeartbeatPayload(long long last_seq, const std::string& published, long long dropped) {
  return Json{{kEventField, kHeartbeatEvent},
              {kSeqField, last_seq},
              {kPublishedField, published},
              {kDroppedField, dropped}};
}

Json AlarmPayload(bool raised, const std::string& line, long long seq,
                  const std::string& published) {
  return Json{{kEventField, kAlarmEvent},
              {kStateField, raised ? kRaised : kCleared},
              {kTextField, line},
              {kSeqField, seq},
              {kPublishedField, published}};
}

}  // namespace vantor::publish
