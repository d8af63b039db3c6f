// A recording: what the host saw of a trading day, in a folder (docs/recording.md). Every new
// complete version of the five files with the time it appeared, and every push, reply and
// log line of the plug-in with its time, as entries appended to one journal. Versions are
// stored as what changed since the previous version of the same file, each entry compressed
// (zlib) and framed with its length and a checksum, so that a process killed while writing
// loses at most the entry it was writing and the rest stays readable.
#ifndef VANTOR_PLATFORM_HOST_JOURNAL_H_
#define VANTOR_PLATFORM_HOST_JOURNAL_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantor::journal {

// The format this build writes; it reads it and format 1 (whose journals are format 2's
// without dictionaries and repeats), and refuses any other.
constexpr uint32_t kFormatVersion = 2;
// The files of a recording's folder: the marker naming the format, and the journal.
constexpr char kMarkerFile[] = "recording.txt";
constexpr char kJournalFile[] = "journal.bin";

enum class EntryKind : uint8_t {
  kStart = 1,    // text: what the recording is of (JSON: host version, plug-in, configuration)
  kVersion = 2,  // file, name, bytes: a new complete version of a file
  kRefused = 3,  // file, name, text: a content the analyzers refused (noted, not stored)
  kPush = 4,     // channel (the push's kind: 0 real-time, 1 reference, 2 scan), bytes
  kReply = 5,    // function, code, bytes: a DemandStock reply
  kLog = 6,      // level, category, bytes: a log line as the plug-in gave it (GBK)
  kCall = 7,     // function, number: a call the host made and its result (RealCall...)
};

struct Entry {
  EntryKind kind = EntryKind::kLog;
  int64_t time_ns = 0;   // local wall-clock time, nanoseconds since the epoch
  std::string file;      // kVersion, kRefused: the file's key (mktdt04, trdses04, reff04, ...)
  std::string name;      // kVersion, kRefused: the file's name on disk (dated names differ)
  std::string bytes;     // kVersion: the whole content; kPush, kReply, kLog: as given
  std::string text;      // kStart, kRefused: see above; kCall: the call's name
  std::string code;      // kReply: the request's security code ("" when none)
  int32_t channel = 0;   // kPush
  int32_t function = 0;  // kReply: the request's function number
  int32_t level = 0;     // kLog
  int32_t category = 0;  // kLog
  int64_t number = 0;    // kCall: the call's result
};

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

#endif  // VANTOR_PLATFORM_HOST_JOURNAL_H_
