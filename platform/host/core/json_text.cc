/*
 * Turns a Json value into compact text by walking it recursively and appending to one string, so
 * nested values build no strings of their own. Keys and string values share one quoting step,
 * integers go through std::to_chars, and what has no short cut here is left to the library's dump.
 * JsonTextWithTime walks an event's top level itself to place the time and hands the other members
 * to the same walk.
 */
#include "platform/host/core/json_text.h"

#include <charconv>
#include <cstring>

namespace {

// The replace handler puts U+FFFD where UTF-8 is broken; the library's default handler would throw
// instead.
void AppendByLibrary(const Json& value, std::string* out) {
  out->append(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Plain ASCII needs no escape and no check: a quote, a backslash, a control character or a
// byte of a multi-byte sequence (valid or not) leaves the text to the library.
bool PlainAscii(const std::string& text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return false;
  }
  return true;
}

template <typename Number>
void AppendNumber(Number n, std::string* out) {
  // A 64-bit integer takes at most 20 characters, sign included, so to_chars has room enough. It
  // writes no terminating NUL, so the end pointer bounds the append.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), n).ptr;
  out->append(digits, end);
}

}  // namespace

void AppendJsonString(const std::string& text, std::string* out) {
  if (!PlainAscii(text)) {
    AppendByLibrary(Json(text), out);
    return;
  }
  out->push_back('"');
  out->append(text);
  out->push_back('"');
}

void AppendJsonText(const Json& value, std::string* out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out->push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out->push_back(',');
        first = false;
        AppendJsonString(it.key(), out);
        out->push_back(':');
        AppendJsonText(it.value(), out);
      }
      out->push_back('}');
      return;
    }
    case Json::value_t::array: {
      out->push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out->push_back(',');
        first = false;
        AppendJsonText(element, out);
      }
      out->push_back(']');
      return;
    }
    case Json::value_t::string:
      AppendJsonString(value.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::number_integer:
      AppendNumber(value.get<Json::number_integer_t>(), out);
      return;
    case Json::value_t::number_unsigned:
      AppendNumber(value.get<Json::number_unsigned_t>(), out);
      return;
    case Json::value_t::boolean:
      out->append(value.get<bool>() ? "true" : "false");
      return;
    case Json::value_t::null:
      out->append("null");
      return;
    default:  // a float's shortest form, binary, discarded: the library's own
      AppendByLibrary(value, out);
      return;
  }
}

std::string JsonText(const Json& value) {
  std::string out;
  AppendJsonText(value, &out);
  return out;
}

std::string JsonTextWithTime(const Json& event, const std::string& time) {
  if (!event.is_object()) {
    Json copy = event;  // as copy["time"] would: null becomes an object, others throw
    copy["time"] = time;
    return JsonText(copy);
  }
  static const std::string kTime = "time";
  std::string out;
  out.reserve(512);
  out.push_back('{');
  bool placed = false;
  for (auto it = event.begin(); it != event.end(); ++it) {
    // Before the first member the text is the opening brace alone, so a length above 1 means a
    // comma is due.
    if (out.size() > 1) out.push_back(',');
    AppendJsonString(it.key(), &out);
    out.push_back(':');
    if (it.key() == kTime) {
      AppendJsonString(time, &out);
      placed = true;
    } else {
      AppendJsonText(it.value(), &out);
    }
  }
  // An event without a time gets it at the end: {"a":1} becomes {"a":1,"time":"t"}, and {} becomes
  // {"time":"t"}.
  if (!placed) {
    if (out.size() > 1) out.push_back(',');
    out.append("\"time\":");
    AppendJsonString(time, &out);
  }
  out.push_back('}');
  return out;
}
