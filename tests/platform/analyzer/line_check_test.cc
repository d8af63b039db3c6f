#include "platform/analyzer/line_check.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/sim/generator.h"
#include "tests/platform/analyzer/files.h"

namespace {

using vantor::analyzer::LineMask;
using vantor::analyzer::RecordLayout;

// What the field-by-field walk makes of a line: -1 when a separator is missing (the line
// untouched), else the line with each separator ended, and whether it equals before.
int Reference(const RecordLayout& rec, char sep, std::string* line, const std::string* before) {
  for (size_t i = 1; i < rec.fields.size(); ++i) {
    if ((*line)[rec.fields[i].offset - 1] != sep) return -1;
  }
  for (size_t i = 1; i < rec.fields.size(); ++i) (*line)[rec.fields[i].offset - 1] = '\0';
  return before != nullptr && *before == *line ? 1 : 0;
}

// The vector check agrees with the field-by-field walk on every line: well formed, with a
// separator missing at each place in turn (the line then left as it was), with separator bytes
// inside fields (a UTF-16 name may hold them), and compared with a line that differs in any
// one byte, the last 32 bytes (where two pieces overlap) included.
TEST(LineMaskTest, AgreesWithTheFieldByFieldWalk) {
  const vantor::analyzer::Template t = ShippedTemplate();
  const vantor::analyzer::FileLayout& file = LayoutOf(t, "mktdt04");
  const char sep = file.separator;
  vantor::gen::Rng rng(11);
  for (const RecordLayout& rec : file.records) {
    const LineMask mask(rec, sep);
    if (!mask.usable()) GTEST_SKIP() << "no 32-byte vectors on this processor";
    std::vector<size_t> places;
    for (size_t i = 1; i < rec.fields.size(); ++i) places.push_back(rec.fields[i].offset - 1);
    auto random_line = [&] {
      std::string line(rec.length, ' ');
      for (char& c : line) c = static_cast<char>(rng.Below(256));
      for (size_t p : places) line[p] = sep;
      return line;
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) lines.push_back(random_line());
    for (size_t p : places) {  // each place in turn without its separator
      std::string line = random_line();
      line[p] = 'x';
      lines.push_back(line);
    }
    std::string inside = random_line();  // separator bytes everywhere between the places
    for (size_t i = 0; i < inside.size(); i += 3) inside[i] = sep;
    lines.push_back(inside);
    for (const std::string& original : lines) {
      std::string ended = original;
      const int expected = Reference(rec, sep, &ended, nullptr);
      // Compared with itself ended, and with a copy that differs in one byte anywhere.
      std::vector<size_t> changes = {
          std::string::npos, 0, rec.length / 2, rec.length - 33, rec.length - 32, rec.length - 1};
      for (size_t change : changes) {
        std::string before = ended;
        if (change != std::string::npos) before[change] = static_cast<char>(before[change] ^ 1);
        std::string want = original, got = original;
        const int want_result = Reference(rec, sep, &want, expected < 0 ? nullptr : &before);
        const int got_result = mask.Check(got.data(), before.data());
        EXPECT_EQ(got_result, want_result) << rec.type << ", byte " << change;
        EXPECT_EQ(got, want) << rec.type << ", byte " << change;
      }
      std::string got = original;
      EXPECT_EQ(mask.Check(got.data(), nullptr), expected < 0 ? -1 : 0) << rec.type;
      EXPECT_EQ(got, expected < 0 ? original : ended) << rec.type;
    }
  }
}

}  // namespace
