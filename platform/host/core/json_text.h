// The host's one form of JSON text (what --json prints and what is published): the bytes
// dump() makes without indent, invalid UTF-8 replaced, made here without the library's
// byte-by-byte checks for the plain ASCII a decoded push mostly is, and an event's text with
// its "time" set, made without copying the event.
#ifndef VANTOR_PLATFORM_HOST_CORE_JSON_TEXT_H_
#define VANTOR_PLATFORM_HOST_CORE_JSON_TEXT_H_

#include <string>

#include "platform/host/core/host.h"

// Appends value's text to *out: the same bytes as value.dump(-1, ' ', false,
// Json::error_handler_t::replace).
void AppendJsonText(const Json& value, std::string* out);
// A string's text, quoted and escaped, as a Json string's dump gives it.
void AppendJsonString(const std::string& text, std::string* out);
std::string JsonText(const Json& value);

// The text of event (an object) with "time" set to time: the same bytes as a copy of event
// given copy["time"] = time dumps (in its place when event has one, else last).
std::string JsonTextWithTime(const Json& event, const std::string& time);

#endif  // VANTOR_PLATFORM_HOST_CORE_JSON_TEXT_H_
