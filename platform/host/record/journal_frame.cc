/*
 * Packs a payload into a checksummed frame and checks it on the way back. The writer leaves
 * kFrameHeader bytes free ahead of the payload, and SealFrame fills them once the payload's size
 * is known. A reader calls ReadFrameHeader, reads as many bytes as it announces, then calls
 * CheckPayload before decompressing. Cursor then walks the decompressed entry, undoing the Put
 * functions.
 */
#include "platform/host/record/journal_frame.h"

#include <string.h>

#include <algorithm>

#include <zlib.h>

namespace vantor::journal {

namespace {

// The frame's checksum covers both lengths and the payload: a flipped bit in a length is then
// a mismatch at its entry, not a misread of the next one.
uint32_t FrameCrc(const unsigned char* lengths, const void* payload, size_t size) {
  return Crc(Crc(lengths, 8), payload, size);
}

}  // namespace

void PutU32(std::string* out, uint32_t v) {
  char b[4];
  // Shifting fixes the order whatever the host's own: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out->append(b, 4);
}

void PutU64(std::string* out, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out->append(b, 8);
}

void PutString(std::string* out, std::string_view s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out->append(s.data(), s.size());
}

uint32_t GetU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t Crc(const void* data, size_t size) {
  return Crc(static_cast<uint32_t>(crc32(0, Z_NULL, 0)), data, size);
}

// Passing one call's result to the next gives the checksum of the joined bytes, so FrameCrc can
// cover two separate buffers. With size 0, crc comes back unchanged.
uint32_t Crc(uint32_t crc, const void* data, size_t size) {
  // zlib takes lengths as uInt; the bytes here never reach 4 GiB, but a loop costs nothing.
  const Bytef* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = static_cast<uint32_t>(crc32(crc, p, n));
    p += n;
    size -= n;
  }
  return crc;
}

void SealFrame(size_t raw_size, std::string* frame) {
  unsigned char* base = reinterpret_cast<unsigned char*>(&(*frame)[0]);
  // The frame must already hold the header's room, or this subtraction wraps.
  const size_t size = frame->size() - kFrameHeader;
  std::string header(kMagic, 4);
  PutU32(&header, static_cast<uint32_t>(size));
  PutU32(&header, static_cast<uint32_t>(raw_size));
  const uint32_t crc = FrameCrc(reinterpret_cast<const unsigned char*>(header.data()) + 4,
                                base + kFrameHeader, size);
  PutU32(&header, crc);
  memcpy(base, header.data(), kFrameHeader);
}

std::string ReadFrameHeader(const unsigned char* header, uint64_t left, FrameHeader* out) {
  if (memcmp(header, kMagic, 4) != 0) return "no frame starts here (its mark is wrong)";
  out->length = GetU32(header + 4);
  out->raw_length = GetU32(header + 8);
  out->crc = GetU32(header + 12);
  if (out->length > kMaxBytes) return "the frame's length is over the limit";
  // Needs left to be at least kFrameHeader, or the subtraction wraps. With left 100 and length 90,
  // only 84 payload bytes remain, reported as 84 of 90.
  if (out->length > left - kFrameHeader) {
    return "cut short in its frame (" + std::to_string(left - kFrameHeader) + " of " +
           std::to_string(out->length) + " bytes)";
  }
  return "";
}

std::string CheckPayload(const unsigned char* header, const FrameHeader& frame,
                         std::string_view payload) {
  if (FrameCrc(header + 4, payload.data(), payload.size()) != frame.crc) {
    return "checksum does not match";
  }
  if (frame.raw_length > kMaxBytes) return "the entry's length is over the limit";
  // Widened to 64 bits because length times kMaxRatio can exceed 32. A payload of 10 bytes may
  // claim up to 10 * 1040 + 64 = 10464.
  if (frame.raw_length > static_cast<uint64_t>(frame.length) * kMaxRatio + 64) {
    return "the frame's raw length is beyond what its payload can hold";
  }
  return "";
}

bool Cursor::U8(uint8_t* v) {
  if (end_ - p_ < 1) return false;
  *v = *p_++;
  return true;
}

bool Cursor::U32(uint32_t* v) {
  if (end_ - p_ < 4) return false;
  *v = GetU32(p_);
  p_ += 4;
  return true;
}

bool Cursor::U64(uint64_t* v) {
  uint32_t lo = 0, hi = 0;
  // Low half first, as PutU64 writes it. A failure on the high half leaves the cursor 4 bytes on,
  // not rewound.
  if (!U32(&lo) || !U32(&hi)) return false;
  *v = static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32);
  return true;
}

bool Cursor::I32(int32_t* v) {
  uint32_t u = 0;
  if (!U32(&u)) return false;
  *v = static_cast<int32_t>(u);
  return true;
}

bool Cursor::View(std::string_view* v) {
  uint32_t n = 0;
  // Compares n with the bytes left rather than forming p_ + n, which could point past the end.
  if (!U32(&n) || static_cast<size_t>(end_ - p_) < n) return false;
  *v = std::string_view(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  return true;
}

bool Cursor::String(std::string* v) {
  std::string_view view;
  if (!View(&view)) return false;
  v->assign(view.data(), view.size());
  return true;
}

}  // namespace vantor::journal
