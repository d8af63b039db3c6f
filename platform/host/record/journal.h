// A recording: what the host saw of a trading day, in a folder (docs/recording.md). Every new
// complete version of the five files with the time it appeared, and every push, reply and
// log line of the plug-in with its time, as entries appended to one journal. Versions are
// stored as what changed since the previous version of the same file, each entry compressed
// (zlib) and framed with its length and a checksum, so that a process killed while writing
// loses at most the entry it was writing and the rest stays readable.
#ifndef VANTOR_PLATFORM_HOST_RECORD_JOURNAL_H_
#define VANTOR_PLATFORM_HOST_RECORD_JOURNAL_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/core/entry.h"

namespace vantor::journal {

// The format this build writes; it reads it and format 1 (whose journals are format 2's
// without dictionaries and repeats), and refuses any other.
constexpr uint32_t kFormatVersion = 2;
// The files of a recording's folder: the marker naming the format, and the journal.
constexpr char kMarkerFile[] = "recording.txt";
constexpr char kJournalFile[] = "journal.bin";

// Appends entries to a recording folder. Thread-safe. Entries reach the disk at least once a
// second (a flusher thread), and at Close.
class Writer {
 public:
  Writer();
  ~Writer();  // closes
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Makes the folder (or takes an empty one) and starts the journal; false with *error when
  // it cannot, or when the folder already holds a recording.
  bool Open(const std::string& dir, std::string* error);
  // false with *error when the entry cannot be written (the disk is full...): the recording
  // then stops, and says so once (later calls return false and leave *error empty).
  bool Append(const Entry& entry, std::string* error = nullptr);
  // Everything appended so far, on disk.
  void Flush();
  void Close();

  // Bytes written so far (compressed, framed) and the bytes the entries held (raw).
  uint64_t written_bytes() const;
  uint64_t raw_bytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Where a recording stops being readable: the entry that is bad (1-based), its offset in the
// journal, and why ("cut short in its frame", "checksum does not match", ...).
struct Problem {
  uint64_t entry = 0;
  uint64_t offset = 0;
  std::string why;

  // "entry 3 (offset 120) cannot be read: checksum does not match"
  std::string Text() const;
};

// Reads a recording's entries in order.
class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // false with *error when the folder holds no recording, or one of another format version
  // ("the recording is of format 3; this host reads formats 1 to 2").
  bool Open(const std::string& dir, std::string* error);
  // The next entry (versions whole again); false at the end, or at the first entry that is
  // bad: then problem() says which and why, and nothing after it is read.
  bool Next(Entry* out);
  // Set once Next has stopped at a bad entry.
  const Problem* problem() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantor::journal

#endif  // VANTOR_PLATFORM_HOST_RECORD_JOURNAL_H_
