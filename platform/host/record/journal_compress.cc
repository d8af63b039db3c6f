/*
 * Turns an entry's bytes into a sealed frame with zlib, and a frame's payload back into those
 * bytes. Both ways of framing refuse oversized input first, leave kFrameHeader bytes free at the
 * front, compress behind them, cut the frame to what zlib wrote and seal it last. MakeFrame sets
 * zlib up anew on each call, while DictionaryCompressor and Decompressor each keep one z_stream
 * and reset it, so one object must not serve two calls at once.
 */
#include "platform/host/record/journal_compress.h"

#include "platform/host/record/journal_frame.h"

namespace vantor::journal {

namespace {

// Why raw cannot be framed at all ("" when it can).
std::string OverLimit(const std::string& raw) {
  if (raw.size() <= kMaxBytes) return "";
  return "an entry of " + std::to_string(raw.size()) + " bytes is over the journal's limit";
}

std::string DoesNotCompress(const std::string& raw) {
  return "an entry of " + std::to_string(raw.size()) + " bytes does not compress";
}

}  // namespace

bool MakeFrame(const std::string& raw, std::string* frame, std::string* error) {
  *error = OverLimit(raw);
  if (!error->empty()) return false;
  // The worst case for this input, so there is room even for bytes that do not shrink; compress2
  // then overwrites size with the length it wrote.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  frame->assign(kFrameHeader + size, '\0');
  unsigned char* base = reinterpret_cast<unsigned char*>(&(*frame)[0]);
  if (compress2(base + kFrameHeader, &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK ||
      size > kMaxBytes) {
    *error = DoesNotCompress(raw);
    return false;
  }
  frame->resize(kFrameHeader + size);
  SealFrame(raw.size(), frame);
  return true;
}

DictionaryCompressor::DictionaryCompressor() {
  ok_ = deflateInit(&z_, Z_DEFAULT_COMPRESSION) == Z_OK;
}

DictionaryCompressor::~DictionaryCompressor() {
  if (ok_) deflateEnd(&z_);
}

bool DictionaryCompressor::Frame(const std::string& raw, const std::string& dictionary,
                                 std::string* frame, std::string* error) {
  *error = OverLimit(raw);
  if (!error->empty()) return false;
  // The reset clears the previous entry's state, so the dictionary has to be set again after it,
  // and before any input is compressed.
  if (!ok_ || deflateReset(&z_) != Z_OK ||
      (!dictionary.empty() &&
       deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary.data()),
                            static_cast<uInt>(dictionary.size())) != Z_OK)) {
    *error = "the compressor cannot start";
    return false;
  }
  const uLong bound = deflateBound(&z_, static_cast<uLong>(raw.size()));
  frame->assign(kFrameHeader + bound, '\0');
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z_.avail_in = static_cast<uInt>(raw.size());
  z_.next_out = reinterpret_cast<Bytef*>(&(*frame)[kFrameHeader]);
  z_.avail_out = static_cast<uInt>(bound);
  if (deflate(&z_, Z_FINISH) != Z_STREAM_END || z_.total_out > kMaxBytes) {
    *error = DoesNotCompress(raw);
    return false;
  }
  const size_t size = z_.total_out;
  frame->resize(kFrameHeader + size);
  SealFrame(raw.size(), frame);
  return true;
}

Decompressor::~Decompressor() {
  if (ready_) inflateEnd(&z_);
}

bool Decompressor::Inflate(std::string* payload, uint32_t raw_length, const std::string& dictionary,
                           std::string* raw) {
  if (!ready_) {
    if (inflateInit(&z_) != Z_OK) return false;
    ready_ = true;
  } else if (inflateReset(&z_) != Z_OK) {
    return false;
  }
  // For a raw_length of 100 the buffer is 101 bytes: a stream that yields 101 ends with total_out
  // 101 and is refused below. It also keeps the output pointer valid when raw_length is 0.
  raw->resize(static_cast<size_t>(raw_length) + 1);  // room for one byte too many
  z_.next_in = reinterpret_cast<Bytef*>(payload->empty() ? nullptr : &(*payload)[0]);
  z_.avail_in = static_cast<uInt>(payload->size());
  z_.next_out = reinterpret_cast<Bytef*>(&(*raw)[0]);
  z_.avail_out = static_cast<uInt>(raw->size());
  int rc = inflate(&z_, Z_FINISH);
  // zlib stops here before any output when the stream's header names a dictionary.
  // inflateSetDictionary checks ours against the checksum in that header, and the second inflate
  // goes on from the same place.
  if (rc == Z_NEED_DICT) {
    if (dictionary.empty() ||
        inflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK) {
      return false;
    }
    rc = inflate(&z_, Z_FINISH);
  }
  if (rc != Z_STREAM_END || z_.total_out != raw_length) return false;
  raw->resize(raw_length);
  return true;
}

}  // namespace vantor::journal
