// The journal's compression (zlib): an entry's bytes into a frame's payload, with or without
// a dictionary, and back.
#ifndef VANTOR_PLATFORM_HOST_RECORD_JOURNAL_COMPRESS_H_
#define VANTOR_PLATFORM_HOST_RECORD_JOURNAL_COMPRESS_H_

#include <stdint.h>

#include <string>

#include <zlib.h>

namespace vantor::journal {

// The whole frame of a serialised entry, without a dictionary, or false with *error.
bool MakeFrame(const std::string& raw, std::string* frame, std::string* error);

// A payload compressed with zlib against a dictionary (none when it is empty).
class DictionaryCompressor {
 public:
  DictionaryCompressor();
  ~DictionaryCompressor();
  DictionaryCompressor(const DictionaryCompressor&) = delete;
  DictionaryCompressor& operator=(const DictionaryCompressor&) = delete;

  // The frame of raw, compressed against dictionary, or false with *error.
  bool Frame(const std::string& raw, const std::string& dictionary, std::string* frame,
             std::string* error);

 private:
  z_stream z_ = {};
  bool ok_ = false;
};

// A payload decompressed again, with the dictionary it was compressed against if any.
class Decompressor {
 public:
  Decompressor() = default;
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // The payload into *raw, of raw_length bytes: a zlib stream, compressed against dictionary
  // when its header says so; false when it is not, or not of that length.
  bool Inflate(std::string* payload, uint32_t raw_length, const std::string& dictionary,
               std::string* raw);

 private:
  z_stream z_ = {};
  bool ready_ = false;
};

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_RECORD_JOURNAL_COMPRESS_H_
