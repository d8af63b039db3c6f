// Feeds arbitrary bytes to the table and message decoders and to the JSON view over them
// (which decodes nested tables too): none may crash, hang or read out of bounds.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/sdk/decode_json.h"
#include "platform/sdk/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  vantor::sdk::Table table;
  vantor::sdk::Message message;
  vantor::sdk::DecodeTable(data, size, &table, &error);
  vantor::sdk::DecodeMessage(data, size, &message, &error);
  vantor::sdk::BufferToJson(data, size).dump();
  return 0;
}
