// Reads back what the packer and the ESB message build (format in docs/messaging.md).
// Every read is bounds-checked: malformed or truncated input is refused with an error text.
#ifndef VANTOR_PLATFORM_SDK_DECODER_H_
#define VANTOR_PLATFORM_SDK_DECODER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vantor::sdk {

struct Value {
  char kind = 'N';      // 'S' text, 'I' integer, 'C' character, 'R' raw, 'N' none
  std::string bytes;    // text, raw bytes or the one character
  int32_t integer = 0;  // for 'I'
};

struct FieldInfo {
  std::string name;
  char type = 'S';
  uint32_t width = 0;
  uint32_t scale = 0;
};

struct Table {
  uint16_t packer_version = 0;
  std::vector<FieldInfo> fields;
  std::vector<std::vector<Value>> rows;

  // Index of a field by name, or -1.
  int FieldIndex(const std::string& name) const;
};

struct Item {
  uint32_t tag = 0;
  char kind = 'R';  // 'R' raw or 'I' integer
  std::string raw;
  int32_t integer = 0;
};

struct Message {
  int32_t packet_type = 0;
  int32_t function_no = 0;
  std::vector<Item> items;

  const Item* Find(uint32_t tag) const;
};

// Both return true on success; on failure they fill *error and leave *out unspecified.
bool DecodeTable(const void* data, size_t length, Table* out, std::string* error);
bool DecodeMessage(const void* data, size_t length, Message* out, std::string* error);

bool LooksLikeTable(const void* data, size_t length);
bool LooksLikeMessage(const void* data, size_t length);

}  // namespace vantor::sdk

#endif  // VANTOR_PLATFORM_SDK_DECODER_H_
