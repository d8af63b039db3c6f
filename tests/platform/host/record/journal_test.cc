// The journal of a recording: entries and versions read back exactly, a journal cut or
// damaged anywhere reads up to the bad entry and says which, and the folder's marker.
#include "platform/host/record/journal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/analyzer/layout.h"
#include "platform/sim/generator.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;
using vantor::journal::Entry;
using vantor::journal::EntryKind;
using vantor::journal::Problem;
using vantor::journal::Reader;
using vantor::journal::Writer;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a reader makes of a recording: its entries, and the problem it stopped at (why is
// empty when it read to the end).
struct ReadBack {
  std::vector<Entry> entries;
  Problem problem;
  bool stopped = false;
};

ReadBack ReadAll(const std::string& dir) {
  ReadBack out;
  Reader reader;
  std::string error;
  EXPECT_TRUE(reader.Open(dir, &error)) << error;
  for (Entry e; reader.Next(&e);) out.entries.push_back(e);
  if (reader.problem() != nullptr) {
    out.problem = *reader.problem();
    out.stopped = true;
  }
  Entry more;
  EXPECT_FALSE(reader.Next(&more)) << "a reader goes on after it stopped";
  return out;
}

void ExpectSameEntry(const Entry& want, const Entry& got, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(static_cast<int>(want.kind), static_cast<int>(got.kind));
  EXPECT_EQ(want.time_ns, got.time_ns);
  EXPECT_EQ(want.file, got.file);
  EXPECT_EQ(want.name, got.name);
  EXPECT_TRUE(want.bytes == got.bytes)
      << "bytes differ: " << want.bytes.size() << " written, " << got.bytes.size() << " read";
  EXPECT_EQ(want.text, got.text);
  EXPECT_EQ(want.code, got.code);
  EXPECT_EQ(want.channel, got.channel);
  EXPECT_EQ(want.function, got.function);
  EXPECT_EQ(want.level, got.level);
  EXPECT_EQ(want.category, got.category);
  EXPECT_EQ(want.number, got.number);
}

Entry Make(EntryKind kind, int64_t time_ns) {
  Entry e;
  e.kind = kind;
  e.time_ns = time_ns;
  return e;
}

Entry Version(const std::string& file, const std::string& bytes, int64_t time_ns = 0) {
  Entry e = Make(EntryKind::kVersion, time_ns);
  e.file = file;
  e.name = file + ".txt";
  e.bytes = bytes;
  return e;
}

// A recording of entries; *ends gets the journal's length after each one.
void Record(const std::string& dir, const std::vector<Entry>& entries,
            std::vector<uint64_t>* ends = nullptr) {
  Writer writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir, &error)) << error;
  for (const Entry& e : entries) {
    ASSERT_TRUE(writer.Append(e, &error)) << error;
    if (ends != nullptr) ends->push_back(writer.written_bytes());
  }
  writer.Close();
}

// Every field of every kind set, with bytes no text holds (zeros, line ends, high bytes).
std::vector<Entry> EveryKind() {
  std::vector<Entry> out;
  const std::string binary("\0\n\r\xff\x80|\0", 7);
  for (int kind = 1; kind <= 7; ++kind) {
    Entry e = Make(static_cast<EntryKind>(kind), 1766100600123456789LL + kind);
    e.file = "mktdt04";
    e.name = "mktdt04_" + std::to_string(kind) + ".txt";
    e.bytes = binary + std::string(static_cast<size_t>(kind) * 100, static_cast<char>('a' + kind));
    e.text = "{\"host\":\"0.2.0\",\"kind\":" + std::to_string(kind) + "}";
    e.code = "00700";
    e.channel = -kind;
    e.function = 112200 + kind;
    e.level = 1 << kind;
    e.category = -1000 * kind;
    e.number = INT64_MIN + kind;
    out.push_back(e);
  }
  out.push_back(Make(EntryKind::kLog, -1));  // every field at its default
  // Large and incompressible: a frame far beyond the small ones.
  Entry big = Make(EntryKind::kPush, INT64_MAX);
  vantor::gen::Rng rng(7);
  for (int i = 0; i < (1 << 20); ++i) big.bytes.push_back(static_cast<char>(rng.Next()));
  out.push_back(big);
  return out;
}

TEST(JournalTest, EveryKindWithEveryFieldReadsBack) {
  const std::string dir = vantor::test::ScratchFolder("journal_kinds") + "rec";
  const std::vector<Entry> entries = EveryKind();
  Writer writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir, &error)) << error;  // makes the folder
  uint64_t raw = 0;
  for (const Entry& e : entries) {
    ASSERT_TRUE(writer.Append(e, &error)) << error;
    raw += e.bytes.size() + e.file.size() + e.name.size() + e.text.size() + e.code.size();
  }
  writer.Flush();
  // Written entries are readable while the writer is still open.
  EXPECT_EQ(ReadAll(dir).entries.size(), entries.size());
  writer.Close();
  EXPECT_FALSE(writer.Append(entries[0], &error));
  EXPECT_EQ(error, "the recording is closed");

  EXPECT_EQ(writer.written_bytes(), fs::file_size(dir + "/" + vantor::journal::kJournalFile));
  EXPECT_GT(writer.raw_bytes(), raw);  // the strings and the fixed fields of every entry
  EXPECT_LT(writer.raw_bytes(), raw + 100 * entries.size());
  EXPECT_EQ(ReadFile(dir + "/" + vantor::journal::kMarkerFile), "vantor recording\nformat 2\n");

  const ReadBack back = ReadAll(dir);
  EXPECT_FALSE(back.stopped) << back.problem.why;
  ASSERT_EQ(back.entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    ExpectSameEntry(entries[i], back.entries[i], "entry " + std::to_string(i + 1));
  }
}

// Contents of one file in a row, each rebuilt exactly from what changed since the last.
TEST(JournalTest, VersionsRebuildExactlyWhateverChanged) {
  const std::vector<std::vector<std::string>> series = {
      {"", "a", "", "a\nb\n", "a\nb\n", "a\nb"},
      {"x\ny\nz\n", "z\ny\nx\n", "x\nx\nx\nx\n", "x\n", "x\ny\nz\nx\ny\nz\n", "y\nz\nx\ny\n"},
      {"\n\n\n", "\n", "\n\n\n\n\n", "no end", "no end\nno end", "\nno end"},
      {"a\nb\nc\nd\n", "a\nB\nc\nd\n", "a\nB\nc\nd\ne\n", "0\na\nB\nc\nd\ne\n", "0\na\ne\n"},
  };
  for (size_t s = 0; s < series.size(); ++s) {
    SCOPED_TRACE("series " + std::to_string(s));
    const std::string dir =
        vantor::test::ScratchFolder("journal_series_" + std::to_string(s)) + "rec";
    std::vector<Entry> entries;
    // Two keys in turn: each is diffed against its own last version only.
    for (const std::string& content : series[s]) {
      entries.push_back(Version("one", content));
      entries.push_back(Version("two", content + "tail\n"));
    }
    Record(dir, entries);
    const ReadBack back = ReadAll(dir);
    EXPECT_FALSE(back.stopped) << back.problem.why;
    ASSERT_EQ(back.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      ExpectSameEntry(entries[i], back.entries[i], "entry " + std::to_string(i + 1));
    }
  }
}

// A day's files as the exchange writes them: prices moving, now and then every record
// restamped, a repeated version, a shorter one, and a name whose UTF-16 holds the byte '\n'.
TEST(JournalTest, VersionsOfTheExchangeFilesRebuildByteForByte) {
  vantor::analyzer::Template tmpl;
  std::string error;
  ASSERT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &tmpl, &error)) << error;
  vantor::gen::Market market;
  market.securities = vantor::gen::SyntheticSecurities(300, 11);

  std::vector<Entry> entries;
  auto add = [&](int step) {
    for (const char* key : {"mktdt04", "trdses04"}) {
      std::string bytes;
      ASSERT_TRUE(
          vantor::gen::WriteFile(tmpl, key, market, vantor::gen::Tear::kNone, &bytes, &error))
          << error;
      const vantor::analyzer::FileLayout* layout = nullptr;
      for (const auto& f : tmpl.files) {
        if (f.name == key) layout = &f;
      }
      ASSERT_NE(layout, nullptr);
      // The header carries the time of every rewrite.
      const std::string now = "10:" + std::to_string(10 + step) + ":00.000";
      ASSERT_TRUE(vantor::gen::WithHeaderField(*layout, "MDTime", market.date + "-" + now, &bytes));
      entries.push_back(Version(key, bytes, step));
    }
  };
  for (int step = 0; step < 30; ++step) {
    if (step == 10) {
      entries.push_back(entries[entries.size() - 2]);  // mktdt04 again, unchanged
      continue;
    }
    if (step == 15) market.securities.resize(200);
    if (step == 20) market.securities[5].name = "上海实业控股";  // 上 is U+4E0A: 0A 4E
    if (step % 7 == 3) market.time = "10:" + std::to_string(10 + step) + ":00.000";
    vantor::gen::MoveMarket(&market, 10, static_cast<uint64_t>(step));
    add(step);
    if (step == 20) {
      ASSERT_NE(entries[entries.size() - 2].bytes.find("\x0a\x4e"), std::string::npos);
    }
  }

  const std::string dir = vantor::test::ScratchFolder("journal_exchange") + "rec";
  std::vector<uint64_t> ends;
  Record(dir, entries, &ends);
  const ReadBack back = ReadAll(dir);
  EXPECT_FALSE(back.stopped) << back.problem.why;
  ASSERT_EQ(back.entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    ExpectSameEntry(entries[i], back.entries[i], "entry " + std::to_string(i + 1));
  }
  // Versions after the first cost what changed, not what they hold: a repeated one next to
  // nothing, one with a few prices moved a small share of its size.
  const size_t repeat = 20;  // the entry of step 10
  EXPECT_EQ(entries[repeat].bytes, entries[repeat - 2].bytes);
  EXPECT_LT(ends[repeat] - ends[repeat - 1], 100u);
  const size_t moved = 41;  // mktdt04 of step 21
  EXPECT_EQ(entries[moved].file, "mktdt04");
  EXPECT_LT(ends[moved] - ends[moved - 1], entries[moved].bytes.size() / 20);
}

// A small journal of every kind and some versions, with each entry's end.
struct Small {
  std::string dir;
  std::vector<Entry> entries;
  std::vector<uint64_t> ends;
  std::string journal;
};

Small MakeSmall(const std::string& name) {
  Small s;
  s.dir = vantor::test::ScratchFolder(name) + "rec";
  s.entries.push_back(Version("mktdt04", "HEADER|1\nMD401|00700|1.0\nTRAILER|1\n"));
  for (Entry e : EveryKind()) {
    if (e.bytes.size() > 10000) continue;
    e.bytes.resize(20);
    s.entries.push_back(e);
  }
  s.entries.push_back(Version("mktdt04", "HEADER|2\nMD401|00700|1.1\nTRAILER|2\n"));
  s.entries.push_back(Version("mktdt04", "HEADER|2\nMD401|00700|1.1\nTRAILER|2\n"));
  s.entries.push_back(Version("mktdt04", "HEADER|3\nMD401|00700|1.1\nTRAILER|2\n"));
  Record(s.dir, s.entries, &s.ends);
  s.journal = ReadFile(s.dir + "/" + vantor::journal::kJournalFile);
  EXPECT_EQ(s.journal.size(), s.ends.back());
  return s;
}

// The entry (0-based) whose frame holds the byte at offset.
size_t EntryAt(const Small& s, uint64_t offset) {
  size_t i = 0;
  while (s.ends[i] <= offset) ++i;
  return i;
}

void ExpectReadUpTo(const Small& s, const ReadBack& back, size_t whole) {
  ASSERT_EQ(back.entries.size(), whole);
  for (size_t i = 0; i < whole; ++i) {
    ExpectSameEntry(s.entries[i], back.entries[i], "entry " + std::to_string(i + 1));
  }
}

TEST(JournalTest, AJournalCutAnywhereReadsEveryWholeEntryAndReportsTheCutOne) {
  const Small s = MakeSmall("journal_cut");
  const std::string path = s.dir + "/" + vantor::journal::kJournalFile;
  for (size_t cut = 0; cut < s.journal.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WriteFile(path, s.journal.substr(0, cut));
    const ReadBack back = ReadAll(s.dir);
    size_t whole = 0;
    while (s.ends[whole] <= cut) ++whole;
    ExpectReadUpTo(s, back, whole);
    if (cut == (whole == 0 ? 0 : s.ends[whole - 1])) {
      EXPECT_FALSE(back.stopped) << back.problem.why;
      continue;
    }
    ASSERT_TRUE(back.stopped);
    EXPECT_EQ(back.problem.entry, whole + 1);
    EXPECT_EQ(back.problem.offset, whole == 0 ? 0 : s.ends[whole - 1]);
    EXPECT_NE(back.problem.why.find("cut short"), std::string::npos) << back.problem.why;
  }
}

TEST(JournalTest, ADamagedByteStopsTheReaderAtItsEntry) {
  const Small s = MakeSmall("journal_flip");
  const std::string path = s.dir + "/" + vantor::journal::kJournalFile;
  for (size_t at = 0; at < s.journal.size(); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at) + " flipped");
    std::string damaged = s.journal;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    WriteFile(path, damaged);
    const ReadBack back = ReadAll(s.dir);
    const size_t bad = EntryAt(s, at);
    ExpectReadUpTo(s, back, bad);
    ASSERT_TRUE(back.stopped);
    EXPECT_EQ(back.problem.entry, bad + 1);
    const uint64_t start = bad == 0 ? 0 : s.ends[bad - 1];
    EXPECT_EQ(back.problem.offset, start);
    // After the mark and the payload's length (which may now reach past the end), every byte
    // is under the checksum.
    if (at - start >= 8) {
      EXPECT_EQ(back.problem.why, "checksum does not match");
    }
  }
}

// Frames as docs/recording.md lays them out, to hand the reader what no writer makes.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutString(std::string* out, const std::string& s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  *out += s;
}
std::string Frame(const std::string& payload, uint32_t raw_length) {
  std::string lengths;
  PutU32(&lengths, static_cast<uint32_t>(payload.size()));
  PutU32(&lengths, raw_length);
  uLong crc = crc32(0, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(lengths.data()), 8);
  crc =
      crc32(crc, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
  std::string out = "VJNL" + lengths;
  PutU32(&out, static_cast<uint32_t>(crc));
  return out + payload;
}
std::string Compressed(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                      reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                      Z_DEFAULT_COMPRESSION),
            Z_OK);
  out.resize(size);
  return out;
}
// An entry's bytes before compression: kind, time, five strings, four int32, one int64.
std::string Raw(uint8_t kind, const std::string& file, const std::string& bytes) {
  std::string out(1, static_cast<char>(kind));
  out += std::string(8, '\0');
  PutString(&out, file);
  PutString(&out, file);
  PutString(&out, bytes);
  PutString(&out, "");
  PutString(&out, "");
  out += std::string(4 * 4 + 8, '\0');
  return out;
}
// zlib's stream of raw, compressed against dictionary.
std::string CompressedAgainst(const std::string& raw, const std::string& dictionary,
                              int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, strategy), Z_OK);
  if (!dictionary.empty()) {
    EXPECT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
  }
  std::string out(deflateBound(&z, static_cast<uLong>(raw.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
// zlib's stream of raw, made quickly where it is long runs of one byte.
std::string CompressedRuns(const std::string& raw) { return CompressedAgainst(raw, "", Z_RLE); }
// A repeat of the entry back entries ago, as of kind.
std::string Repeat(uint8_t kind, uint32_t back) {
  std::string out(1, static_cast<char>(0x80 | kind));
  out += std::string(8, '\0');
  PutU32(&out, back);
  return out;
}
std::string EntryFrame(const std::string& raw) {
  return Frame(Compressed(raw), static_cast<uint32_t>(raw.size()));
}
// A version's changes: its length and checksum, then copies and literals.
std::string Changes(const std::string& whole, const std::string& pieces, uint32_t count) {
  std::string out(1, '\1');
  PutU32(&out, static_cast<uint32_t>(whole.size()));
  PutU32(&out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(whole.data()),
                                           static_cast<uInt>(whole.size()))));
  PutU32(&out, count);
  return out + pieces;
}
std::string Copy(uint32_t first, uint32_t count) {
  std::string out(1, '\1');
  PutU32(&out, first);
  PutU32(&out, count);
  return out;
}

TEST(JournalTest, HostileFramesAreReportedWithoutReadingOn) {
  // After two good entries (a version of mktdt04 "a\nb\n" among them), each of these.
  const std::string good_version = Changes("a\nb\n", "\2" + std::string("\4\0\0\0a\nb\n", 8), 1);
  struct Case {
    const char* what;
    std::string frame;
    const char* why;
  };
  std::string huge_length = "VJNL";
  PutU32(&huge_length, 0xFFFFFFF0u);
  PutU32(&huge_length, 100);
  PutU32(&huge_length, 0);
  std::string past_end = "VJNL";
  PutU32(&past_end, 1000);
  PutU32(&past_end, 100);
  PutU32(&past_end, 0);
  const std::vector<Case> cases = {
      {"not a frame", "garbage that is no frame at all", "no frame starts here"},
      {"a length over the limit", huge_length, "over the limit"},
      {"a length past the end", past_end + "short", "cut short in its frame"},
      {"a raw length no payload can hold", Frame(Compressed("x"), 200u << 20), "beyond"},
      {"a payload that is not zlib", Frame("not zlib at all", 20), "does not decompress"},
      {"a raw length that is not the payload's", Frame(Compressed("abc"), 4), "decompress"},
      {"an unknown kind", EntryFrame(Raw(9, "", "")), "unknown kind 9"},
      {"an entry cut inside a field", EntryFrame(Raw(6, "", "").substr(0, 20)), "inside a field"},
      {"bytes after the last field", EntryFrame(Raw(6, "", "") + "x"), "follow"},
      {"a string longer than the entry",
       EntryFrame(Raw(6, "", "").replace(9, 4, "\xff\xff\0\0", 4)), "inside a field"},
      {"a copy of chunks the last version lacks",
       EntryFrame(Raw(2, "mktdt04", Changes("b\n", Copy(1, 2), 1))), "does not hold"},
      {"a copy of nothing", EntryFrame(Raw(2, "mktdt04", Changes("", Copy(0, 0), 1))),
       "does not hold"},
      {"a copy with no last version", EntryFrame(Raw(2, "reff04", Changes("a\n", Copy(0, 1), 1))),
       "never seen"},
      {"a repeat with no last version", EntryFrame(Raw(2, "reff04", std::string(1, '\0'))),
       "never seen"},
      {"changes longer than their length",
       EntryFrame(Raw(2, "mktdt04", Changes("a\n", Copy(0, 2), 1))), "past its length"},
      {"changes shorter than their length",
       EntryFrame(Raw(2, "mktdt04", Changes("a\nb\nc\n", Copy(0, 2), 1))), "shorter"},
      {"a rebuilt version whose checksum is wrong",
       EntryFrame(Raw(2, "mktdt04", Changes("b\na\n", Copy(0, 2), 1))), "checksum"},
      {"more pieces than given", EntryFrame(Raw(2, "mktdt04", Changes("a\nb\n", Copy(0, 2), 2))),
       "cut"},
      {"a piece of unknown kind", EntryFrame(Raw(2, "mktdt04", Changes("a\n", "\7", 1))),
       "unknown kind 7"},
      {"a version of unknown form", EntryFrame(Raw(2, "mktdt04", "\5")), "unknown form 5"},
      // The entries before: the start (kept for repeats), then a version (not kept).
      {"a repeat of nothing kept", EntryFrame(Repeat(6, 0)), "not kept"},
      {"a repeat of more entries than kept", EntryFrame(Repeat(6, 2)), "not kept"},
      {"a repeat of an entry of another kind", EntryFrame(Repeat(6, 1)), "another kind"},
      {"a repeat of the wrong length", EntryFrame(Repeat(1, 1) + "x"), "wrong length"},
      {"a payload against another dictionary",
       Frame(CompressedAgainst(Raw(6, "", ""), "not the entries before"),
             static_cast<uint32_t>(Raw(6, "", "").size())),
       "does not decompress"},
  };
  const std::string dir = vantor::test::ScratchFolder("journal_hostile") + "rec";
  Record(dir, {Make(EntryKind::kStart, 1), Version("mktdt04", "a\nb\n")});
  const std::string path = dir + "/" + vantor::journal::kJournalFile;
  const std::string good = ReadFile(path);
  // The hand-made frames follow the writer's layout: a version made by hand reads back.
  WriteFile(path,
            good + EntryFrame(Raw(2, "zxjc", good_version)) +
                EntryFrame(Raw(2, "mktdt04", Changes("b\na\nb\n", Copy(1, 1) + Copy(0, 2), 2))));
  ReadBack made = ReadAll(dir);
  EXPECT_FALSE(made.stopped) << made.problem.why;
  ASSERT_EQ(made.entries.size(), 4u);
  EXPECT_EQ(made.entries[2].bytes, "a\nb\n");
  EXPECT_EQ(made.entries[3].bytes, "b\na\nb\n");

  // A repeat of an entry too large to repeat (a journal of kilobytes would rebuild
  // megabytes).
  {
    const std::string big_dir = vantor::test::ScratchFolder("journal_big_repeat") + "rec";
    Entry big = Make(EntryKind::kLog, 1);
    big.bytes = std::string(20000, 'b');
    Record(big_dir, {big});
    const std::string big_path = big_dir + "/" + vantor::journal::kJournalFile;
    WriteFile(big_path, ReadFile(big_path) + EntryFrame(Repeat(6, 1)));
    const ReadBack back = ReadAll(big_dir);
    EXPECT_EQ(back.entries.size(), 1u);
    EXPECT_NE(back.problem.why.find("too large to repeat"), std::string::npos) << back.problem.why;
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, good + c.frame + EntryFrame(Raw(6, "", "")));
    const ReadBack back = ReadAll(dir);
    EXPECT_EQ(back.entries.size(), 2u);
    ASSERT_TRUE(back.stopped);
    EXPECT_EQ(back.problem.entry, 3u);
    EXPECT_EQ(back.problem.offset, good.size());
    EXPECT_NE(back.problem.why.find(c.why), std::string::npos) << back.problem.why;
  }
}

// What a day's pushes are like: the same few messages again and again (each reference
// cycle pushes the same rows), others nearly alike. Each reads back whole with its own time;
// the journal is less than half of the entries compressed one by one.
TEST(JournalTest, RepeatedAndSimilarEntriesReadBackAndTakeLittleRoom) {
  std::vector<Entry> entries;
  auto push = [](int security, int cycle, int64_t time) {
    Entry e = Make(EntryKind::kPush, time);
    e.channel = 2;
    e.bytes = "function=112211|stock_code=" + std::to_string(10000 + security) +
              "|stock_name=name of " + std::to_string(security) +
              "|price=" + std::to_string(security % 7 == 0 ? cycle : 1) + "|" +
              std::string(200, 'x');
    return e;
  };
  for (int cycle = 0; cycle < 6; ++cycle) {
    for (int security = 0; security < 300; ++security) {
      entries.push_back(push(security, cycle, cycle * 1000 + security));
      if (security % 50 == 0) {
        Entry log = Make(EntryKind::kLog, cycle * 1000 + security);
        log.bytes = "cycle " + std::to_string(cycle);
        entries.push_back(log);
      }
      if (security % 100 == 0)
        entries.push_back(Version("mktdt04", "a\nb" + std::to_string(cycle)));
    }
  }
  const std::string dir = vantor::test::ScratchFolder("journal_repeats") + "rec";
  Record(dir, entries);
  const ReadBack back = ReadAll(dir);
  EXPECT_FALSE(back.stopped) << back.problem.why;
  ASSERT_EQ(back.entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    ExpectSameEntry(entries[i], back.entries[i], "entry " + std::to_string(i));
  }
  uint64_t one_by_one = 0;
  for (const Entry& e : entries) {
    std::string raw(1, static_cast<char>(e.kind));
    raw += std::to_string(e.time_ns) + e.bytes;
    one_by_one += Compressed(raw).size() + 16;
  }
  const uint64_t journal = fs::file_size(dir + "/" + vantor::journal::kJournalFile);
  EXPECT_LT(journal * 2, one_by_one) << journal << " bytes against " << one_by_one;
}

// Bytes no compressor shrinks, of the given length.
std::string Incompressible(size_t size, uint64_t seed) {
  vantor::gen::Rng rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng.Next());
  return out;
}

// The writer repeats an entry of 16 KiB at most, as its reader allows: at the limit the second
// of two equal entries is a repeat of a few bytes, past it a whole frame, and both read back
// whole with their own times.
TEST(JournalTest, EntriesAtAndPastTheRepeatLimitReadBackWhole) {
  constexpr size_t kFixedBytes = 1 + 8 + 5 * 4 + 4 * 4 + 8;  // an entry but its strings
  for (const size_t raw_size : {size_t{16} << 10, (size_t{16} << 10) + 1}) {
    SCOPED_TRACE(raw_size);
    Entry e = Make(EntryKind::kLog, 1);
    e.bytes = Incompressible(raw_size - kFixedBytes, raw_size);
    Entry again = e;
    again.time_ns = 2;
    const std::string dir =
        vantor::test::ScratchFolder("journal_repeat_limit_" + std::to_string(raw_size)) + "rec";
    std::vector<uint64_t> ends;
    Record(dir, {e, again}, &ends);
    ASSERT_EQ(ends.size(), 2u);
    const uint64_t second = ends[1] - ends[0];
    if (raw_size <= (16u << 10)) {
      EXPECT_LT(second, 64u) << "not written as a repeat";
    } else {
      EXPECT_GT(second, raw_size / 2) << "written as a repeat";
    }
    const ReadBack back = ReadAll(dir);
    EXPECT_FALSE(back.stopped) << back.problem.why;
    ASSERT_EQ(back.entries.size(), 2u);
    ExpectSameEntry(e, back.entries[0], "the first");
    ExpectSameEntry(again, back.entries[1], "the second");
  }
}

// The files' last versions a journal keeps, all files together, stay within its limits
// whatever files it names: the writer refuses a version past them (and the recording stops),
// and a reader handed such a version anyway stops at it.
TEST(JournalTest, TheLastVersionsKeptStayWithinTheLimitsWhateverTheJournalNames) {
  std::vector<Entry> many_files;
  for (int i = 0; i < 64; ++i) many_files.push_back(Version("file" + std::to_string(i), "a\n"));
  struct Case {
    const char* what;
    std::vector<Entry> kept;  // taken
    Entry over;               // refused
    const char* why;
  };
  const Case cases[] = {
      {"a file more than 64", many_files, Version("file64", "a\n"),
       "a version of a file more (file64) than the 64"},
      {"more than 4 Mi lines",
       {Version("mktdt04", std::string(size_t{3} << 20, '\n'))},
       Version("trdses04", std::string(size_t{1} << 20, '\n') + "a\nb"),
       "would hold 4194306 lines, over the 4194304 a journal keeps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir =
        vantor::test::ScratchFolder("journal_kept_" + std::to_string(&c - cases)) + "rec";
    {
      Writer writer;
      std::string error;
      ASSERT_TRUE(writer.Open(dir, &error)) << error;
      for (const Entry& e : c.kept) ASSERT_TRUE(writer.Append(e, &error)) << error;
      EXPECT_FALSE(writer.Append(c.over, &error));
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      EXPECT_NE(error.find("the recording stops"), std::string::npos) << error;
    }
    const std::string path = dir + "/" + vantor::journal::kJournalFile;
    const uint64_t whole = fs::file_size(path);
    std::string literal = "\2";
    PutString(&literal, c.over.bytes);
    std::ofstream(path, std::ios::binary | std::ios::app)
        << EntryFrame(Raw(2, c.over.file, Changes(c.over.bytes, literal, 1)));
    const ReadBack back = ReadAll(dir);
    EXPECT_EQ(back.entries.size(), c.kept.size());
    ASSERT_TRUE(back.stopped);
    EXPECT_EQ(back.problem.offset, whole);
    EXPECT_NE(back.problem.why.find(c.why), std::string::npos) << back.problem.why;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Past 256 MiB, on the reader's side alone (a writer takes seconds over so much): a
  // version of 128 MiB, then one of another file that says it is 128 MiB and a byte, refused
  // from its length before anything is allocated for it.
  const std::string dir = vantor::test::ScratchFolder("journal_kept_bytes") + "rec";
  Record(dir, {});
  const std::string path = dir + "/" + vantor::journal::kJournalFile;
  {
    // Raw(2, "mktdt04", Changes(big, literal, 1)), made in place: big is 128 MiB of 'x'.
    constexpr uint32_t kBig = 128u << 20;
    const std::string head = Raw(2, "mktdt04", "");
    const size_t bytes_at = 1 + 8 + 2 * (4 + 7);
    std::string raw = head.substr(0, bytes_at);
    raw.reserve(head.size() + 32 + kBig);
    PutU32(&raw, 1 + 3 * 4 + 1 + 4 + kBig);
    raw += '\1';
    PutU32(&raw, kBig);
    const size_t crc_at = raw.size();
    PutU32(&raw, 0);
    PutU32(&raw, 1);
    raw += '\2';
    PutU32(&raw, kBig);
    raw.append(kBig, 'x');
    const uint32_t crc = static_cast<uint32_t>(crc32(
        crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(raw.data()) + raw.size() - kBig, kBig));
    for (int i = 0; i < 4; ++i) raw[crc_at + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    raw += head.substr(bytes_at + 4);
    std::ofstream(path, std::ios::binary)
        << Frame(CompressedRuns(raw), static_cast<uint32_t>(raw.size()));
  }
  const uint64_t whole = fs::file_size(path);
  std::string over = "\1";
  PutU32(&over, (128u << 20) + 1);
  PutU32(&over, 0);  // its checksum and its pieces: never looked at
  PutU32(&over, 0);
  std::ofstream(path, std::ios::binary | std::ios::app) << EntryFrame(Raw(2, "trdses04", over));
  Reader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(dir, &error)) << error;
  size_t read = 0;
  for (Entry e; reader.Next(&e);) ++read;
  EXPECT_EQ(read, 1u);
  ASSERT_NE(reader.problem(), nullptr);
  EXPECT_EQ(reader.problem()->offset, whole);
  EXPECT_NE(reader.problem()->why.find("would hold 268435457 bytes, over the 268435456"),
            std::string::npos)
      << reader.problem()->why;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

#if !defined(_WIN32)
// A disk that fills in the middle of a frame (a limit on the file's size stands for it): the
// write fails, the recording stops, and the journal goes back to its last whole frame, as a
// writer killed between two entries leaves it, so that it reads to its end.
TEST(JournalTest, AWriteCutShortByAFullDiskLeavesOnlyWholeFrames) {
  const std::string dir = vantor::test::ScratchFolder("journal_full_disk") + "rec";
  Writer writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir, &error)) << error;
  constexpr rlim_t kLimit = 100000;  // some ten frames of 10 KB: it falls inside one
  struct rlimit before = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  ASSERT_TRUE(before.rlim_max == RLIM_INFINITY || before.rlim_max > kLimit);
  struct rlimit small = before;
  small.rlim_cur = kLimit;
  void (*const handler)(int) = signal(SIGXFSZ, SIG_IGN);  // the write fails instead (EFBIG)
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<Entry> taken;
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) {
    Entry e = Make(EntryKind::kPush, i);
    e.bytes = Incompressible(10000, static_cast<uint64_t>(i));
    if (writer.Append(e, &error)) {
      taken.push_back(e);
    } else {
      failed = true;
    }
  }
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);
  writer.Close();
  ASSERT_TRUE(failed) << "the journal never reached the limit";
  EXPECT_NE(error.find("the recording stops"), std::string::npos) << error;
  EXPECT_EQ(error.find("stays cut"), std::string::npos) << error;
  const std::string path = dir + "/" + vantor::journal::kJournalFile;
  EXPECT_EQ(fs::file_size(path), writer.written_bytes());
  EXPECT_LT(writer.written_bytes(), kLimit);
  const ReadBack back = ReadAll(dir);
  EXPECT_FALSE(back.stopped) << back.problem.why;
  ASSERT_EQ(back.entries.size(), taken.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    ExpectSameEntry(taken[i], back.entries[i], "entry " + std::to_string(i));
  }
}
#endif

TEST(JournalTest, AReaderRefusesWhatIsNoRecordingOfItsFormat) {
  struct Case {
    const char* what;
    const char* marker;  // nullptr: none
    bool journal;
    std::string error;  // what it must say: in full, or somewhere in it with within
    bool within;
  };
  const std::vector<Case> cases = {
      {"another format", "vantor recording\nformat 3\n", true,
       "the recording is of format 3; this host reads formats 1 to 2", false},
      {"the format before", "vantor recording\nformat 1\n", true, "", false},
      {"a format written on Windows", "vantor recording\r\nformat 1\r\n", true, "", false},
      {"no marker", nullptr, true, "holds no recording", true},
      {"another marker", "some recording\nformat 1\n", true, "does not mark a vantor recording",
       true},
      {"no format line", "vantor recording\n", true, "does not mark a vantor recording", true},
      {"no journal", "vantor recording\nformat 1\n", false, "holds no journal", true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string dir = vantor::test::ScratchFolder("journal_marker_" + std::to_string(i));
    if (c.marker != nullptr) WriteFile(dir + vantor::journal::kMarkerFile, c.marker);
    if (c.journal) WriteFile(dir + vantor::journal::kJournalFile, "");
    Reader reader;
    std::string error;
    const bool opened = reader.Open(dir, &error);
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << error;
    } else if (c.within) {
      EXPECT_FALSE(opened);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_FALSE(opened);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(JournalTest, AWriterTakesOnlyANewOrEmptyFolder) {
  const std::string base = vantor::test::ScratchFolder("journal_open");
  std::string error;
  {
    Writer first;
    ASSERT_TRUE(first.Open(base + "new/deeper", &error)) << error;
    ASSERT_TRUE(first.Append(Make(EntryKind::kStart, 1), &error)) << error;
  }
  fs::create_directories(base + "empty");
  fs::create_directories(base + "other");
  WriteFile(base + "other/notes.txt", "mine");
  fs::create_directories(base + "journal_only");
  WriteFile(base + "journal_only/" + vantor::journal::kJournalFile, "");
  WriteFile(base + "plain_file", "");
  struct Case {
    std::string dir;
    const char* error;  // words of the error; nullptr: taken
  };
  const std::vector<Case> cases = {
      {base + "new/deeper", "holds a recording already"},
      {base + "journal_only", "holds a recording already"},
      {base + "other", "is not empty"},
      {base + "plain_file", "plain_file is a regular file, not a folder"},
      {base + "empty", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Writer writer;
    error.clear();
    if (c.error == nullptr) {
      EXPECT_TRUE(writer.Open(c.dir, &error)) << error;
      continue;
    }
    EXPECT_FALSE(writer.Open(c.dir, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(writer.Append(Make(EntryKind::kLog, 1), &error));
  }
  // The refused writers left the first recording as it was.
  const ReadBack back = ReadAll(base + "new/deeper");
  EXPECT_FALSE(back.stopped);
  EXPECT_EQ(back.entries.size(), 1u);
}

TEST(JournalTest, AppendsFromFourThreadsAllReadBack) {
  const std::string dir = vantor::test::ScratchFolder("journal_threads") + "rec";
  constexpr int kThreads = 4;
  constexpr int kEach = 400;
  // Each thread logs and records versions of its own file and of one file all of them
  // write: every version still rebuilds to what its thread gave.
  auto content = [](int thread, int i) {
    std::string out;
    for (int line = 0; line < 20; ++line) {
      out += "line " + std::to_string(line) + " " +
             std::to_string(line == i % 20 ? thread * 100000 + i : line) + "\n";
    }
    return out;
  };
  Writer writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir, &error)) << error;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Entry e = Make(EntryKind::kLog, i);
        e.level = t;
        e.number = i;
        if (i % 3 == 1) e = Version("own" + std::to_string(t), content(t, i), i);
        if (i % 3 == 2) e = Version("shared", content(t, i), i);
        e.level = t;
        if (!writer.Append(e)) ++failures;
        if (i % 100 == 0) writer.Flush();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  writer.Close();
  EXPECT_EQ(failures.load(), 0);

  const ReadBack back = ReadAll(dir);
  EXPECT_FALSE(back.stopped) << back.problem.why;
  ASSERT_EQ(back.entries.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);  // each thread's entries come in its order
  for (const Entry& e : back.entries) {
    ASSERT_GE(e.level, 0);
    ASSERT_LT(e.level, kThreads);
    const int t = e.level;
    const int i = next[t]++;
    ASSERT_EQ(e.time_ns, i);
    if (i % 3 == 0) {
      EXPECT_EQ(static_cast<int>(e.kind), static_cast<int>(EntryKind::kLog));
      EXPECT_EQ(e.number, i);
    } else {
      EXPECT_EQ(e.file, i % 3 == 1 ? "own" + std::to_string(t) : "shared");
      EXPECT_EQ(e.bytes, content(t, i));
    }
  }
}

}  // namespace
