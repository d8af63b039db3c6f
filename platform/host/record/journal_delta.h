// The delta coding of versions in the journal (docs/recording.md): a version is stored as
// what changed since the previous version of the same file, in chunks of lines.
#ifndef VANTOR_PLATFORM_HOST_RECORD_JOURNAL_DELTA_H_
#define VANTOR_PLATFORM_HOST_RECORD_JOURNAL_DELTA_H_

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantor::journal {

// How a version's bytes slot starts.
constexpr uint8_t kSameAsPrevious = 0;
constexpr uint8_t kChanges = 1;

// Where each chunk of content starts; a chunk ends with its '\n' (the last one may not).
std::vector<uint32_t> ChunkStarts(std::string_view content);
// How many chunks content holds (ChunkStarts(content).size(), without making them).
uint64_t ChunkCount(std::string_view content);

// A file's last version in chunks, as the reader rebuilds from it.
struct Chunked {
  std::string content;
  std::vector<uint32_t> starts;

  // The bytes of chunks [first, first + count).
  std::string_view Chunks(size_t first, size_t count) const;
};

// A file's last version as the writer diffs against it: its chunks and where each chunk's
// bytes first occur. (Views into its own content: it stays where it was made.)
struct LastVersion {
  Chunked chunks;
  std::unordered_map<std::string_view, uint32_t> first_of;

  void Take(const std::string& bytes);
};

// The bytes slot of a version: what changed since last (nullptr for a file's first version).
std::string EncodeVersion(const LastVersion* last, const std::string& bytes);

// The version of file_key whole again from its bytes slot, into *out, from prev (nullptr when
// the file has none); "" or why it cannot. admit is asked about the version's length before
// anything is allocated for it, and its "" lets the rebuild go on.
std::string RebuildVersion(const Chunked* prev, const std::string& file_key, std::string_view slot,
                           const std::function<std::string(uint32_t length)>& admit,
                           std::string* out);

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_RECORD_JOURNAL_DELTA_H_
