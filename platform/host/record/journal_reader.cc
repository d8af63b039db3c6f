// The journal's reader: frames checked and decompressed in order, repeats resolved, versions
// rebuilt from their changes; it stops at the first entry it cannot read, and says why.
#include <stdio.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host/record/journal.h"
#include "platform/host/record/journal_compress.h"
#include "platform/host/record/journal_delta.h"
#include "platform/host/record/journal_entry_bytes.h"
#include "platform/host/record/journal_folder.h"
#include "platform/host/record/journal_frame.h"
#include "platform/host/record/journal_history.h"
#include "platform/host/record/journal_kept_versions.h"

namespace vantor::journal {

struct Reader::State {
  std::string path;
  FILE* file = nullptr;
  uint64_t size = 0;     // of the journal when it was opened: the reader stops there
  uint64_t offset = 0;   // of the next frame
  uint64_t entries = 0;  // read so far
  bool done = false;
  Problem problem;
  bool has_problem = false;
  std::map<std::string, Chunked> last;
  KeptVersions kept_versions;
  bool over_kept = false;  // the last problem is what is kept, not what the entry holds
  History history;         // of the entries other than versions, as the writer kept it
  std::string payload, raw;
  Decompressor decompressor;

  ~State() {
    if (file != nullptr) fclose(file);
  }

  bool Stop(const std::string& why) {
    problem.entry = entries + 1;
    problem.offset = offset;
    problem.why = why;
    has_problem = true;
    done = true;
    return false;
  }

  // Why a version of key of size now would take the kept versions past their limits ("" when
  // it would not); said as it is, not as an entry that does not parse.
  std::string OverKept(const std::string& key, KeptSize now) {
    std::string over = kept_versions.Over(key, now);
    over_kept = !over.empty();
    return over;
  }

  // The version e whole again from its bytes slot, and kept as its file's last; "" or why not.
  std::string TakeVersion(std::string_view slot, Entry* e) {
    const auto found = last.find(e->file);
    const Chunked* prev = found == last.end() ? nullptr : &found->second;
    const std::string why = RebuildVersion(
        prev, e->file, slot,
        [&](uint32_t length) {
          return OverKept(e->file, KeptSize{length, 0});
        },
        &e->bytes);
    if (!why.empty()) return why;
    const KeptSize now{e->bytes.size(), ChunkCount(e->bytes)};
    const std::string over = OverKept(e->file, now);
    if (!over.empty()) return over;
    kept_versions.Replace(e->file, now);
    Chunked& r = last[e->file];
    if (r.content != e->bytes) {
      r.content = e->bytes;
      r.starts = ChunkStarts(r.content);
    }
    return "";
  }

  // The entry from its serialised bytes; "" or why it cannot.
  std::string Parse(Entry* out) {
    Entry e;
    std::string_view bytes;
    const std::string why = ParseEntry(raw, &e, &bytes);
    if (!why.empty()) return why;
    if (e.kind == EntryKind::kVersion) {
      const std::string not_taken = TakeVersion(bytes, &e);
      if (!not_taken.empty()) return not_taken;
    } else {
      e.bytes.assign(bytes.data(), bytes.size());
    }
    *out = std::move(e);
    return "";
  }

  // The next frame's payload, decompressed into raw; false when it stopped.
  bool ReadFrame(uint64_t* frame_size) {
    const uint64_t left = size - offset;
    unsigned char header[kFrameHeader];
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kFrameHeader));
    if (fread(header, 1, want, file) != want) return Stop("cannot read the journal");
    if (want < kFrameHeader) {
      return Stop("cut short in its frame (" + std::to_string(left) + " of the header's " +
                  std::to_string(kFrameHeader) + " bytes)");
    }
    FrameHeader frame;
    std::string why = ReadFrameHeader(header, left, &frame);
    if (!why.empty()) return Stop(why);
    payload.resize(frame.length);
    if (frame.length > 0 && fread(&payload[0], 1, frame.length, file) != frame.length) {
      return Stop("cannot read the journal");
    }
    why = CheckPayload(header, frame, payload);
    if (!why.empty()) return Stop(why);
    if (!decompressor.Inflate(&payload, frame.raw_length, history.dictionary(), &raw)) {
      return Stop("the payload does not decompress");
    }
    *frame_size = kFrameHeader + frame.length;
    return true;
  }

  bool Next(Entry* out) {
    if (done) return false;
    if (size == offset) {
      done = true;
      return false;
    }
    uint64_t frame_size = 0;
    if (!ReadFrame(&frame_size)) return false;
    // A repeat is the entry it names, with its own time.
    std::string framed;
    bool repeat = false;
    const std::string not_repeated = ResolveRepeat(history, &raw, &framed, &repeat);
    if (!not_repeated.empty()) return Stop(not_repeated);
    const std::string why = Parse(out);
    if (!why.empty()) return Stop(over_kept ? why : "the payload does not parse: " + why);
    if (out->kind != EntryKind::kVersion) history.Add(repeat ? framed : raw, raw);
    offset += frame_size;
    ++entries;
    return true;
  }
};

std::string Problem::Text() const {
  return "entry " + std::to_string(entry) + " (offset " + std::to_string(offset) +
         ") cannot be read: " + why;
}

Reader::Reader() = default;
Reader::~Reader() = default;

bool Reader::Open(const std::string& dir, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (!CheckFolder(dir, error)) return false;
  auto state = std::make_unique<State>();
  state->path = Join(dir, kJournalFile);
  state->file = OpenToRead(state->path, dir + " holds no journal (" + kJournalFile + ")",
                           &state->size, error);
  if (state->file == nullptr) return false;
  state_ = std::move(state);
  return true;
}

bool Reader::Next(Entry* out) {
  if (state_ == nullptr) return false;
  try {
    return state_->Next(out);
  } catch (const std::bad_alloc&) {
    return state_->Stop("no memory to read it");
  }
}

const Problem* Reader::problem() const {
  return state_ != nullptr && state_->has_problem ? &state_->problem : nullptr;
}

}  // namespace vantor::journal
