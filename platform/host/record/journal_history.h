// What the journal's entries other than versions leave for the next one (docs/recording.md):
// the zlib dictionary of its payload, and the entries a repeat can name.
#ifndef VANTOR_PLATFORM_HOST_RECORD_JOURNAL_HISTORY_H_
#define VANTOR_PLATFORM_HOST_RECORD_JOURNAL_HISTORY_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantor::journal {

// The zlib dictionary of an entry other than a version: the last bytes of those before it.
constexpr size_t kDictionaryBytes = 4096;
// The entries a repeat can name: the last ones, so many and so large at most.
constexpr size_t kRecentEntries = 8192;
constexpr size_t kRecentBytes = 16u << 20;
// No entry larger is repeated: a repeat's frame of some 30 bytes then never stands for more
// than deflate itself could (kMaxRatio), and a hostile journal cannot make a reader rebuild
// gigabytes from kilobytes.
constexpr size_t kRepeatMaxBytes = 16u << 10;

// Kept alike by the writer and the reader: the last bytes of the payloads as framed (the next
// payload's zlib dictionary), and the last entries whole (what a repeat names).
class History {
 public:
  const std::string& dictionary() const { return dictionary_; }
  // The entry of back entries ago (1: the last), null when it is not kept.
  const std::string* Back(uint32_t back) const;
  uint64_t added() const { return added_; }
  // After an entry: framed is its payload as framed (itself, or its repeat), whole the entry.
  void Add(std::string_view framed, std::string_view whole);

 private:
  std::string dictionary_;
  std::deque<std::string> recent_;
  size_t recent_bytes_ = 0;
  uint64_t added_ = 0;
};

// The writer's history, with the entries it keeps known by their content but time.
class RepeatWriter {
 public:
  const std::string& dictionary() const { return history_.dictionary(); }
  // What to frame for the serialised entry raw: a repeat of an entry kept that is the same
  // but for its time, or "" for raw itself. *hash is for Add.
  std::string RepeatFor(const std::string& raw, size_t* hash) const;
  // After raw was written as framed (itself, or its repeat).
  void Add(size_t hash, const std::string& framed, const std::string& raw);

 private:
  History history_;
  std::unordered_map<size_t, uint64_t> kept_;  // HashButTime -> the entry's number in history_
};

// The reader's side of a repeat: when *raw (an entry as decompressed) is one, it becomes the
// entry it names with its own time, and *framed the repeat; "" or why it cannot.
std::string ResolveRepeat(const History& history, std::string* raw, std::string* framed,
                          bool* repeat);

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_RECORD_JOURNAL_HISTORY_H_
