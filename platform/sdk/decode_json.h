// Renders decoded SDK buffers as JSON for people: texts GBK -> UTF-8, nested tables expanded.
#ifndef VANTOR_PLATFORM_SDK_DECODE_JSON_H_
#define VANTOR_PLATFORM_SDK_DECODE_JSON_H_

#include <stddef.h>

#include <string>

#include <nlohmann/json.hpp>

#include "platform/sdk/decoder.h"

namespace vantor::sdk {

using Json = nlohmann::ordered_json;

// A table as a list of rows, each an object of field name -> value.
Json TableToJson(const Table& table);
// {"function":..,"packet_type":..,"items":{"8":..,"53":..}}.
Json MessageToJson(const Message& message);
// Detects a message or a table by its magic; anything else gives {"error": ...}.
Json BufferToJson(const void* data, size_t length);

// GBK text as UTF-8; bytes that are not GBK come out as U+FFFD.
std::string GbkToUtf8(const std::string& gbk);
// The bytes as lower-case hex digits, two a byte.
std::string HexOf(const std::string& bytes);
// Text made of printable characters (and tabs or line ends), as opposed to binary data.
bool IsText(const std::string& bytes);

}  // namespace vantor::sdk

#endif  // VANTOR_PLATFORM_SDK_DECODE_JSON_H_
