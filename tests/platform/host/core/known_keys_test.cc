// The one list of known sections and keys: the nearest name to a slip, and docs/host.md's
// "Configuration" table showing the same rows.
#include "platform/host/core/known_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(KnownKeysTest, EditDistanceCountsInsertionsDeletionsChangesAndSwaps) {
  EXPECT_EQ(EditDistance("", ""), 0);
  EXPECT_EQ(EditDistance("abc", ""), 3);
  EXPECT_EQ(EditDistance("", "ab"), 2);
  EXPECT_EQ(EditDistance("mktdt04", "mktdt04"), 0);
  EXPECT_EQ(EditDistance("mktdt4", "mktdt04"), 1);
  EXPECT_EQ(EditDistance("mkdtt04", "mktdt04"), 1);  // two neighbours exchanged
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3);
  EXPECT_EQ(EditDistance("HGTHQ", "hgthq"), 5);  // case counts here
}

TEST(KnownKeysTest, TheNearestKnownNameIsOfferedForASlip) {
  const std::vector<std::string> hgthq = KnownKeysOf("HGTHQ");
  EXPECT_EQ(NearestName("mktdt4", hgthq), "mktdt04");
  EXPECT_EQ(NearestName("mktdt05", hgthq), "mktdt04");
  EXPECT_EQ(NearestName("reff", hgthq), "reff04");
  EXPECT_EQ(NearestName("zxj", hgthq), "zxjc");
  EXPECT_EQ(NearestName("trdses", hgthq), "trdses04");
  EXPECT_EQ(NearestName("MKTDT04", hgthq), "mktdt04");  // a name differing in case only
  EXPECT_EQ(NearestName("exra", hgthq), "exra04");
  EXPECT_EQ(NearestName("quotes", hgthq), "");   // nothing near enough
  EXPECT_EQ(NearestName("mktdt04", hgthq), "");  // the name itself is no suggestion
  EXPECT_EQ(NearestName("vantor.dll_G_enabled", KnownKeysOf("exchange_enable")),
            "vantor.dll_G_enable");
  EXPECT_EQ(NearestName("vantor.dll_H_enable", KnownKeysOf("exchange_enable")),
            "vantor.dll_G_enable");
  EXPECT_EQ(NearestName("enable-quick", KnownKeysOf("miscconfig")), "enable_quick");
  EXPECT_EQ(NearestName("exchange_enabled", KnownSections()), "exchange_enable");
  EXPECT_EQ(NearestName("HGTQH", KnownSections()), "HGTHQ");
  EXPECT_EQ(NearestName("hgthq", KnownSections()), "HGTHQ");
  EXPECT_EQ(NearestName("initdate", KnownSections()), "init_date");
  EXPECT_EQ(NearestName("logging", KnownSections()), "");
}

// A slip is one edit from one of ours (or a case away): an error; anything farther is taken for
// another plug-in's name.
TEST(KnownKeysTest, ASlipIsOneEditOrACaseAway) {
  const std::vector<std::string> hgthq = KnownKeysOf("HGTHQ");
  const struct {
    const char* name;
    const char* slip_of;
  } kCases[] = {
      {"mktdt4", "mktdt04"},    // a letter left out
      {"mktdt044", "mktdt04"},  // one added
      {"mktdt05", "mktdt04"},   // one changed
      {"mkdtt04", "mktdt04"},   // two neighbours exchanged
      {"MKTDT04", "mktdt04"},   // case only
      {"mktd04x", ""},          // two edits
      {"reff", ""},             // two left out
      {"mktdt04", ""},          // the name itself is no slip
      {"log_level", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(SlipOf(c.name, hgthq), c.slip_of) << c.name;
  EXPECT_EQ(SlipOf("init_dat", KnownSections()), "init_date");
  EXPECT_EQ(SlipOf("OTHERHQ", KnownSections()), "");
}

TEST(KnownKeysTest, EveryKeyIsFoundByItsSectionAndName) {
  for (const KnownKey& k : KnownKeys()) {
    EXPECT_EQ(FindKnownKey(k.section, k.key), &k);
    EXPECT_TRUE(IsKnownSection(k.section));
    EXPECT_NE(std::string(k.meaning), "");
  }
  EXPECT_EQ(FindKnownKey("HGTHQ", "enable_quick"), nullptr);
  EXPECT_EQ(FindKnownKey("hgthq", "mktdt04"), nullptr);  // names are case-sensitive
  EXPECT_FALSE(IsKnownSection("hgthq"));
  EXPECT_EQ(SectionsWithKey("mktdt04"), std::vector<std::string>{"HGTHQ"});
  EXPECT_EQ(KnownKeysOf("HGTHQ").size(), 8u);
  EXPECT_STREQ(KeyKindName(KeyKind::kPath), "path");
  EXPECT_STREQ(KeyKindName(KeyKind::kSwitch), "integer 0-1");
  EXPECT_STREQ(KeyKindName(KeyKind::kSeconds), "seconds, 0 for off");
  EXPECT_STREQ(KeyKindName(KeyKind::kText), "text");
}

// The rows of the table under docs/host.md's "## Configuration": `section` | `key` | kind |
// meaning.
std::vector<std::vector<std::string>> DocsRows() {
  std::ifstream in(VANTOR_SOURCE_DIR "/docs/host.md");
  EXPECT_TRUE(in.good()) << VANTOR_SOURCE_DIR "/docs/host.md";
  std::vector<std::vector<std::string>> rows;
  bool in_section = false, header_seen = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("## ", 0) == 0) {
      if (in_section) break;
      in_section = line == "## Configuration";
      continue;
    }
    if (!in_section || line.rfind("|", 0) != 0) {
      if (in_section && header_seen && !rows.empty()) break;  // the table is over
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      cell = b == std::string::npos ? "" : cell.substr(b, e - b + 1);
      if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
        cell = cell.substr(1, cell.size() - 2);
      }
      cells.push_back(cell);
    }
    if (!header_seen) {
      header_seen = true;  // the header row
      continue;
    }
    if (!cells.empty() && cells[0].find_first_not_of("-: ") == std::string::npos) continue;
    rows.push_back(cells);
  }
  return rows;
}

TEST(KnownKeysTest, TheDocsConfigurationTableIsThisList) {
  std::vector<std::vector<std::string>> expected;
  for (const KnownKey& k : KnownKeys()) {
    expected.push_back({k.section, k.key, KeyKindName(k.kind), k.meaning});
  }
  EXPECT_EQ(DocsRows(), expected)
      << "docs/host.md's Configuration table must list platform/host/core/known_keys.cc's keys, "
         "in its order: | `section` | `key` | kind | meaning |";
}

}  // namespace
