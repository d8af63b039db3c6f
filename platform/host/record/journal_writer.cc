// The journal's writer: entries serialised, versions as their changes, the others against
// those before them, each framed and appended in one write; synced once a second.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "platform/host/os/append_file.h"
#include "platform/host/record/journal.h"
#include "platform/host/record/journal_compress.h"
#include "platform/host/record/journal_delta.h"
#include "platform/host/record/journal_entry_bytes.h"
#include "platform/host/record/journal_folder.h"
#include "platform/host/record/journal_history.h"
#include "platform/host/record/journal_kept_versions.h"

namespace vantor::journal {

struct Writer::State {
  std::string path;  // of the journal
  host_os::AppendFile file;

  // Held from a version's diff to its write, so that versions of a file reach the journal in
  // the order they were diffed. Taken before file_mutex.
  std::mutex version_mutex;
  std::map<std::string, LastVersion> last;
  KeptVersions kept_versions;

  // Held from an entry's compression to its write for the others (not versions): each is
  // compressed against those before it, in the journal's order. Taken before file_mutex.
  std::mutex history_mutex;
  RepeatWriter history;
  DictionaryCompressor compressor;

  std::mutex file_mutex;  // the writes, and the fields below
  bool closed = false;
  bool failed = false;
  std::string failure;  // why, until an Append has said so
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> raw{0};

  std::mutex sync_mutex;  // the syncs, and closing the file
  uint64_t synced = 0;

  std::mutex flusher_mutex;
  std::condition_variable flusher_wake;
  bool stop = false;
  std::thread flusher;

  // The frame's bytes to the journal; false with *error (once) when it cannot.
  bool Write(const std::string& frame, uint64_t raw_size, std::string* error) {
    std::lock_guard<std::mutex> lock(file_mutex);
    if (closed) return Fail(error, "the recording is closed");
    if (failed) return Fail(error, "");
    std::string why;
    if (!file.Write(frame.data(), frame.size(), &why)) {
      failed = true;
      // A write the disk cut short leaves part of a frame: the journal goes back to its last
      // whole frame, and ends as a writer killed between two entries leaves it.
      std::string cut;
      const std::string left =
          file.Truncate(written.load(), &cut) ? "" : " (its last frame stays cut: " + cut + ")";
      return Fail(error, "cannot write to " + path + ": " + why + left + "; the recording stops");
    }
    written += frame.size();
    raw += raw_size;
    return true;
  }
  static bool Fail(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  }
  // A failure outside Append (a sync): the next Append says so, and the recording stops.
  void Stop(const std::string& why) {
    std::lock_guard<std::mutex> lock(file_mutex);
    if (failed) return;
    failed = true;
    failure = why;
  }
  // A failure of Append's own (the entry cannot be written): said once, the recording stops.
  bool Refuse(std::string* error, const std::string& why) {
    {
      std::lock_guard<std::mutex> lock(file_mutex);
      if (closed) return Fail(error, "the recording is closed");
      if (failed) return Fail(error, "");
      failed = true;
    }
    return Fail(error, why + "; the recording stops");
  }

  // An entry other than a version: compressed against those before it, or as a repeat.
  bool AppendOther(const Entry& entry, std::string* error) {
    const std::string raw_bytes = Serialise(entry, nullptr);
    std::lock_guard<std::mutex> lock(history_mutex);
    // An entry the same as one kept, but for its time, is written as a repeat of it.
    size_t hash = 0;
    const std::string repeat = history.RepeatFor(raw_bytes, &hash);
    const std::string& framed = repeat.empty() ? raw_bytes : repeat;
    std::string frame, why;
    if (!compressor.Frame(framed, history.dictionary(), &frame, &why)) return Refuse(error, why);
    if (!Write(frame, RawSize(entry), error)) return false;
    history.Add(hash, framed, raw_bytes);
    return true;
  }

  // A version: what changed since the last version of its file.
  bool AppendVersion(const Entry& entry, std::string* error) {
    std::lock_guard<std::mutex> lock(version_mutex);
    const auto found = last.find(entry.file);
    const LastVersion* prev = found == last.end() ? nullptr : &found->second;
    const KeptSize now{entry.bytes.size(), ChunkCount(entry.bytes)};
    const std::string over = kept_versions.Over(entry.file, now);
    if (!over.empty()) return Refuse(error, over);
    const std::string slot = EncodeVersion(prev, entry.bytes);
    std::string frame, why;
    if (!MakeFrame(Serialise(entry, &slot), &frame, &why)) return Refuse(error, why);
    if (!Write(frame, RawSize(entry), error)) return false;
    kept_versions.Replace(entry.file, now);
    if (found == last.end()) {
      last[entry.file].Take(entry.bytes);
    } else if (static_cast<uint8_t>(slot[0]) != kSameAsPrevious) {
      found->second.Take(entry.bytes);
    }
    return true;
  }

  void Sync() {
    const uint64_t upto = written.load();
    std::lock_guard<std::mutex> lock(sync_mutex);
    if (!file.is_open() || synced >= upto) return;
    std::string why;
    if (!file.Sync(&why)) {
      Stop("cannot flush " + path + " to the disk: " + why + "; the recording stops");
      return;
    }
    synced = upto;
  }

  void RunFlusher() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(flusher_mutex);
    while (!stop) {
      const Clock::time_point due = Clock::now() + std::chrono::seconds(1);
      flusher_wake.wait_until(lock, due, [&] { return stop; });
      if (stop) break;
      lock.unlock();
      Sync();
      lock.lock();
    }
  }
};

Writer::Writer() = default;
Writer::~Writer() { Close(); }

bool Writer::Open(const std::string& dir, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (state_ != nullptr) {
    std::lock_guard<std::mutex> lock(state_->file_mutex);
    if (!state_->closed) {
      *error = "the recording is open already";
      return false;
    }
  }
  if (!StartFolder(dir, error)) return false;
  auto state = std::make_unique<State>();
  state->path = Join(dir, kJournalFile);
  if (!state->file.Create(state->path, error)) return false;
  host_os::SyncFolder(dir);
  state_ = std::move(state);
  State* s = state_.get();
  s->flusher = std::thread([s] { s->RunFlusher(); });
  return true;
}

bool Writer::Append(const Entry& entry, std::string* error) {
  State* s = state_.get();
  if (s == nullptr) return State::Fail(error, "the recording is not open");
  {
    std::lock_guard<std::mutex> lock(s->file_mutex);
    if (s->failed && !s->failure.empty()) {
      s->Fail(error, s->failure);
      s->failure.clear();
      return false;
    }
  }
  if (TooLarge(entry)) {
    return s->Refuse(error, "an entry with a field over 256 MiB cannot be recorded");
  }
  try {
    if (entry.kind != EntryKind::kVersion) return s->AppendOther(entry, error);
    return s->AppendVersion(entry, error);
  } catch (const std::bad_alloc&) {
    return s->Refuse(error,
                     "no memory for an entry of " + std::to_string(RawSize(entry)) + " bytes");
  }
}

void Writer::Flush() {
  if (state_ != nullptr) state_->Sync();
}

void Writer::Close() {
  State* s = state_.get();
  if (s == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s->file_mutex);
    if (s->closed) return;
    s->closed = true;
  }
  {
    std::lock_guard<std::mutex> lock(s->flusher_mutex);
    s->stop = true;
  }
  s->flusher_wake.notify_all();
  if (s->flusher.joinable()) s->flusher.join();
  s->Sync();
  std::lock_guard<std::mutex> lock(s->sync_mutex);
  s->file.Close();
}

uint64_t Writer::written_bytes() const { return state_ == nullptr ? 0 : state_->written.load(); }
uint64_t Writer::raw_bytes() const { return state_ == nullptr ? 0 : state_->raw.load(); }

}  // namespace vantor::journal
