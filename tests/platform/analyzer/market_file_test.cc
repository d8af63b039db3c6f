#include "platform/analyzer/market_file.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/generator.h"
#include "tests/platform/analyzer/files.h"
#include "tests/platform/analyzer/load_in_pieces.h"

namespace {

using vantor::gen::Tear;
using vantor::gen::Values;

// The digest's sum is the sum of the bytes (whatever the length), and the fingerprint of any
// other content differs.
TEST(MarketFileDigestTest, TheSumAddsEveryByteAndTheFingerprintTellsContentsApart) {
  using vantor::analyzer::MarketFile;
  std::string bytes;
  vantor::gen::Rng rng(3);
  for (int i = 0; i < 10007; ++i) bytes.push_back(static_cast<char>(rng.Below(256)));
  for (size_t length : {size_t{0}, size_t{1}, size_t{31}, size_t{33}, size_t{4099}, bytes.size()}) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(bytes[i]);
    EXPECT_EQ(MarketFile::DigestOf(bytes.data(), length).sum, sum) << length;
  }
  const MarketFile::Digest whole = MarketFile::DigestOf(bytes.data(), bytes.size());
  // One byte changed anywhere, or one byte fewer: another fingerprint.
  for (size_t at : {size_t{0}, size_t{31}, size_t{5000}, bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_NE(MarketFile::DigestOf(changed.data(), changed.size()).fingerprint, whole.fingerprint)
        << at;
  }
  EXPECT_NE(MarketFile::DigestOf(bytes.data(), bytes.size() - 1).fingerprint, whole.fingerprint);
}

// What a load made of a file: its refusal, or its records' bytes and their comparison with
// the version before.
struct Loaded {
  std::string outcome;  // the reason, or "version"
  std::vector<std::string> records;
  std::vector<bool> same;
  bool same_as_previous = false;

  bool operator==(const Loaded& o) const {
    return outcome == o.outcome && records == o.records && same == o.same &&
           same_as_previous == o.same_as_previous;
  }
};

// The shipped template, one copy for every load of these tests (a version follows another of
// the same layout).
const std::shared_ptr<const vantor::analyzer::Template>& LoaderTemplate() {
  static const auto t = std::make_shared<const vantor::analyzer::Template>(ShippedTemplate());
  return t;
}

// Loads bytes as a read brings them, in pieces of piece bytes (0: at once, as Parse does),
// after the version previous.
Loaded LoadInPieces(const std::string& bytes, size_t piece,
                    const vantor::analyzer::MarketFile* previous) {
  using vantor::analyzer::MarketFile;
  const auto& t = LoaderTemplate();
  Loaded out;
  std::shared_ptr<const MarketFile> file;
  std::string why;
  if (piece == 0) {
    file = MarketFile::Parse(vantor::analyzer::ByteBuffer::Copy(bytes), t, &LayoutOf(*t, "mktdt04"),
                             &why, previous);
  } else {
    file = FeedInPieces(bytes, piece, t, LayoutOf(*t, "mktdt04"), previous, &why,
                        &out.same_as_previous);
  }
  if (file == nullptr) {
    out.outcome = why;
    return out;
  }
  out.outcome = "version";
  for (size_t i = 0; i < file->record_count(); ++i) {
    size_t length = 0;
    const char* p = file->RecordBytes(i, &length);
    out.records.emplace_back(p, length);
    out.same.push_back(file->SameAsPrevious(i));
  }
  return out;
}

// A file read in pieces of any size is decided as the whole file is: the same refusal with
// the same reason, or the same records, fields and comparison with the version before; and
// only a content byte for byte the one before is told to be the same.
TEST(MarketFileLoaderTest, PiecesOfAnySizeDecideAsTheWholeFile) {
  using vantor::analyzer::MarketFile;
  const std::string awkward = "一簀\xE0\xB4\x8A\xE0\xA9\xBC-W";  // bytes 00, 0A, 0D and 7C
  const std::vector<Values> quotes = {Quote("00700", "350.200"), Quote("00005", "68.900", awkward),
                                      Quote("00001", "1.000")};
  const std::string good = Mktdt(quotes);
  std::vector<Values> moved = quotes;
  moved[1] = Quote("00005", "69.000", awkward);
  std::string shifted = good;  // line 3's SecurityID one byte short
  const size_t line3 = shifted.find("\nMD401|00005|") + 1;
  std::swap(shifted[line3 + 10], shifted[line3 + 11]);
  std::string unknown = good;  // a record type the template does not know, with any length
  unknown.insert(unknown.find("MD401|00001|"), "MD999|whatever it holds|\n");
  unknown = WithHeaderField(unknown, "TotNumTradeReports", "4");
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"the same content", good},
      {"one price moved", Mktdt(moved)},
      {"the market status changed", Mktdt(quotes, "201")},
      {"a record fewer", Mktdt({quotes[0], quotes[1]})},
      {"a record more", Mktdt({quotes[0], quotes[1], quotes[2], Quote("00002", "2.000")})},
      {"CRLF line ends", Mktdt(quotes, "102", Tear::kNone, "\r\n")},
      {"an unknown record type", unknown},
      {"no trailer", Mktdt(quotes, "102", Tear::kNoTrailer)},
      {"cut mid-record", Mktdt(quotes, "102", Tear::kCutMidRecord)},
      {"wrong checksum", Mktdt(quotes, "102", Tear::kBadChecksum)},
      {"wrong body length", Mktdt(quotes, "102", Tear::kBadBodyLength)},
      {"fewer records declared", WithHeaderField(good, "TotNumTradeReports", "2")},
      {"a field one byte short", shifted},
      {"a byte past the trailer", good + "x"},
      {"a byte-order mark", "\xEF\xBB\xBF" + good},
      {"the header alone", good.substr(0, good.find('\n') + 1)},
      {"half a header", good.substr(0, 20)},
      {"nothing", ""},
  };
  const std::shared_ptr<const MarketFile> previous =
      MarketFile::Parse(vantor::analyzer::ByteBuffer::Copy(good), LoaderTemplate(),
                        &LayoutOf(*LoaderTemplate(), "mktdt04"), nullptr);
  ASSERT_NE(previous, nullptr);
  for (const auto& c : kCases) {
    for (const MarketFile* before : {static_cast<const MarketFile*>(nullptr), previous.get()}) {
      const Loaded whole = LoadInPieces(c.bytes, 0, before);
      for (size_t piece : {1, 2, 7, 226, 227, 228, 4096}) {
        Loaded pieces = LoadInPieces(c.bytes, piece, before);
        EXPECT_EQ(pieces.outcome, whole.outcome) << c.what << ", pieces of " << piece;
        pieces.same_as_previous = false;  // Parse does not tell it
        EXPECT_TRUE(pieces == whole) << c.what << ", pieces of " << piece;
      }
      const bool same = before != nullptr && c.bytes == good;
      EXPECT_EQ(LoadInPieces(c.bytes, 256 * 1024, before).same_as_previous, same) << c.what;
    }
  }
  // What the comparison says, record by record.
  const Loaded one_moved = LoadInPieces(Mktdt(moved), 7, previous.get());
  EXPECT_EQ(one_moved.same, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(LoadInPieces(Mktdt(quotes, "201"), 7, previous.get()).same,
            (std::vector<bool>{true, true, true}));  // the header differs, the records do not
  EXPECT_EQ(LoadInPieces("\xEF\xBB\xBF" + good, 7, nullptr).outcome,
            "a UTF-8 byte-order mark before the header line");
}

}  // namespace
