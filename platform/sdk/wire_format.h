// Byte layout shared by the packer, the ESB message and the decoder (see docs/messaging.md).
#ifndef VANTOR_PLATFORM_SDK_WIRE_FORMAT_H_
#define VANTOR_PLATFORM_SDK_WIRE_FORMAT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace vantor::wire {

inline constexpr char kTableMagic[4] = {'V', 'P', 'K', 'T'};
inline constexpr char kMessageMagic[4] = {'V', 'E', 'S', 'B'};
inline constexpr uint8_t kFormatVersion = 1;

// Table: magic, version, reserved byte, packer version u16, field count u32, row count u32.
inline constexpr size_t kTableHeaderSize = 16;
inline constexpr size_t kTableFieldCountOffset = 8;
inline constexpr size_t kTableRowCountOffset = 12;
// Message: magic, version, reserved byte and u16, packet type i32, function i32, items u32.
inline constexpr size_t kMessageHeaderSize = 20;

inline constexpr size_t kMaxFieldName = 255;

// Value kinds of a table cell and of an ESB item.
inline constexpr char kText = 'S';
inline constexpr char kInt = 'I';
inline constexpr char kChar = 'C';
inline constexpr char kRaw = 'R';
inline constexpr char kNone = 'N';  // a cell whose row ended before a value was added

inline void PutU16(std::string* out, uint16_t v) {
  char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out->append(b, 2);
}

inline void PutU32(std::string* out, uint32_t v) {
  char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
               static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  out->append(b, 4);
}

inline void SetU32(std::string* out, size_t offset, uint32_t v) {
  (*out)[offset] = static_cast<char>(v & 0xFF);
  (*out)[offset + 1] = static_cast<char>((v >> 8) & 0xFF);
  (*out)[offset + 2] = static_cast<char>((v >> 16) & 0xFF);
  (*out)[offset + 3] = static_cast<char>(v >> 24);
}

inline uint16_t GetU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace vantor::wire

#endif  // VANTOR_PLATFORM_SDK_WIRE_FORMAT_H_
