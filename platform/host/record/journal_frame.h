// The journal's frames (docs/recording.md): the little-endian integers and strings of its
// bytes, the checksum, and the header each entry's payload is framed with.
#ifndef VANTOR_PLATFORM_HOST_RECORD_JOURNAL_FRAME_H_
#define VANTOR_PLATFORM_HOST_RECORD_JOURNAL_FRAME_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

namespace vantor::journal {

// Every frame starts with these bytes, so that a reader that lands anywhere else says so.
constexpr char kMagic[4] = {'V', 'J', 'N', 'L'};
constexpr size_t kFrameHeader = 16;  // magic, payload length, raw length, checksum
// No payload, no entry before compression and no rebuilt version is larger: a reader checks
// a length against it before it allocates anything for it.
constexpr uint32_t kMaxBytes = 256u << 20;
// deflate never shrinks data by more than about 1032 to 1: a raw length beyond that for its
// payload is a lie, whatever the checksum says.
constexpr uint64_t kMaxRatio = 1040;

void PutU32(std::string* out, uint32_t v);
void PutU64(std::string* out, uint64_t v);
// Its length (4 bytes), then its bytes.
void PutString(std::string* out, std::string_view s);
uint32_t GetU32(const unsigned char* p);

// The CRC-32 of data (zlib's), of no bytes when Crc(data, size) starts it.
uint32_t Crc(const void* data, size_t size);
uint32_t Crc(uint32_t crc, const void* data, size_t size);

// Writes the header of a frame whose payload follows it (frame holds kFrameHeader bytes of
// room for it, then the payload).
void SealFrame(size_t raw_size, std::string* frame);

// A frame's header as read: what its payload should be.
struct FrameHeader {
  uint32_t length = 0;      // of the payload
  uint32_t raw_length = 0;  // of the entry it holds, decompressed
  uint32_t crc = 0;
};
// The header of a frame of which left bytes are in the journal (the header's included), into
// *out; "" or why no payload can be read after it.
std::string ReadFrameHeader(const unsigned char* header, uint64_t left, FrameHeader* out);
// "" when payload is what the header says it is, else why not.
std::string CheckPayload(const unsigned char* header, const FrameHeader& frame,
                         std::string_view payload);

// Reads an entry's serialised bytes, never past their end.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}
  bool U8(uint8_t* v);
  bool U32(uint32_t* v);
  bool U64(uint64_t* v);
  bool I32(int32_t* v);
  // A string as PutString wrote it: a view into the bytes, or a copy.
  bool View(std::string_view* v);
  bool String(std::string* v);
  bool at_end() const { return p_ == end_; }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_RECORD_JOURNAL_FRAME_H_
