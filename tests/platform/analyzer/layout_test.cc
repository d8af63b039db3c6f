/*
 * Checks how layout templates are read and applied: the shipped template's field widths and
 * file-name patterns, the size limit derived from them, the refusal of malformed XML, and the way
 * back from a template to XML. Most tests load the shipped template, pick a layout by name and
 * compare it with widths written out by hand, so a change to the template has to be repeated here.
 * The malformed cases build small templates from strings instead. Layouts and records are handed
 * out as references and pointers into the template, which therefore has to outlive them.
 */
#include "platform/analyzer/layout.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/analyzer/files.h"

namespace {

using vantor::analyzer::MatchesPattern;
using vantor::analyzer::ParseTemplate;
using vantor::analyzer::Template;

TEST(LayoutTest, TheShippedTemplateHasTheExchangeWidths) {
  Template t = ShippedTemplate();
  const auto& mktdt = LayoutOf(t, "mktdt04");
  // Nine field widths, then 8 for the one-byte separators between them: 81 bytes, line end
  // excluded.
  EXPECT_EQ(mktdt.header.length, 6 + 8 + 10 + 5 + 8 + 6 + 21 + 1 + 8 + 8u);
  const auto* md401 = mktdt.Find("MD401", 5);
  ASSERT_NE(md401, nullptr);
  EXPECT_EQ(md401->fields.size(), 17u);
  // Field 2 is the Symbol, whose width counts bytes: 32 bytes hold 16 UTF-16 units.
  EXPECT_TRUE(md401->fields[2].utf16);
  EXPECT_EQ(md401->fields[2].width, 32u);
  EXPECT_EQ(mktdt.type_width, 5u);
  EXPECT_EQ(LayoutOf(t, "trdses04").Find("MD402", 5)->fields.size(), 5u);
  EXPECT_EQ(LayoutOf(t, "zxjc").records[0].repeat.size(), 2u);
  // Longer types fall back on the longest declared prefix.
  EXPECT_EQ(LayoutOf(t, "reff04").Find("R04011", 6)->type, "R0401");
  // The fallback works one way only: a declared type may be a prefix of the one asked for, but
  // R040 is shorter than R0401 and finds nothing.
  EXPECT_EQ(LayoutOf(t, "reff04").Find("R040", 4), nullptr);

  // Only the last part of the path counts, after either kind of slash and in either letter case;
  // the digits after a layout's own name, as in reff041219.txt, are left to its pattern.
  const struct {
    const char* path;
    const char* layout;
  } kNames[] = {
      {"/data/reff041219.txt", "reff04"}, {"C:\\hq\\REFF041219.TXT", "reff04"},
      {"zxjc1219.txt", "zxjc"},           {"exra040101.txt", "exra04"},
      {"d/mktdt04.txt", "mktdt04"},       {"trdses04.txt", "trdses04"},
  };
  for (const auto& n : kNames) {
    const auto* f = t.Match(n.path);
    ASSERT_NE(f, nullptr) << n.path;
    EXPECT_EQ(f->name, n.layout);
  }
  EXPECT_EQ(t.Match("quotes.txt"), nullptr);
  // The slash ends the path, so no file name is left to match.
  EXPECT_EQ(t.Match("mktdt04.txt/"), nullptr);
}

// The largest file a layout holds: 99,999 of its widest record lines with a CRLF, and a
// fixed-width file's header and trailer lines; a reference file's records of 4,096 bytes.
TEST(LayoutTest, FilesAreBoundedByTheirWidestRecords) {
  Template t = ShippedTemplate();
  // Seventeen fields of 210 bytes in all plus 16 separators make 226. With CRLF that is 228 a
  // record, and with 96 bytes for the header and trailer lines the limit comes to 99,999 * 228 +
  // 96 = 22,799,868 bytes.
  const uint64_t md401_line = 5 + 5 + 32 + 15 + 16 + 16 + 6 * 11 + 12 + 11 + 12 + 8 + 12 + 16;
  const uint64_t header_line = 6 + 8 + 10 + 5 + 8 + 6 + 21 + 1 + 8 + 8;
  const uint64_t trailer_line = 7 + 3 + 1;
  EXPECT_EQ(vantor::analyzer::MaxFileBytes(LayoutOf(t, "mktdt04")),
            99999 * (md401_line + 2) + header_line + 2 + trailer_line + 2);
  // Five fields and 4 separators: 49 bytes, or 51 with the CRLF. The limit takes the widest record
  // type, since a file could consist of nothing else.
  const uint64_t md402_line = 5 + 13 + 13 + 2 + 12 + 4;  // wider than MD403
  EXPECT_EQ(vantor::analyzer::MaxFileBytes(LayoutOf(t, "trdses04")),
            99999 * (md402_line + 2) + header_line + 2 + trailer_line + 2);
  for (const char* name : {"reff04", "zxjc", "exra04"}) {
    EXPECT_EQ(vantor::analyzer::MaxFileBytes(LayoutOf(t, name)), 99999u * 4096) << name;
  }
}

TEST(LayoutTest, PatternMatching) {
  // The star takes XX and the question mark Y. A star may also match nothing, as the next two
  // lines show, while a question mark needs exactly one character.
  EXPECT_TRUE(MatchesPattern("a*b?c", "aXXbYc"));
  EXPECT_TRUE(MatchesPattern("*", ""));
  EXPECT_TRUE(MatchesPattern("**x", "x"));
  EXPECT_FALSE(MatchesPattern("a*b", "a"));
  EXPECT_FALSE(MatchesPattern("?", ""));
  // Fifty stars in a row have to share 5,000 characters and still leave the final z to be matched.
  EXPECT_TRUE(MatchesPattern(std::string(50, '*') + "z", std::string(5000, 'a') + "z"));
}

TEST(LayoutTest, MalformedTemplatesAreRefused) {
  auto file = [](const std::string& attrs, const std::string& body) {
    return "<hqtemplate><file " + attrs + ">" + body + "</file></hqtemplate>";
  };
  const std::string fixed = "name=\"m\" match=\"m*\" format=\"fixed\" separator=\"|\"";
  // This header and the trailer below are well formed, so cases that include both put their fault
  // in the records.
  const std::string header = "<header><field name=\"HEADER\" width=\"6\"/></header>";
  const std::string trailer = "<trailer><field name=\"TRAILER\" width=\"7\"/></trailer>";
  // Among the rules for fixed layouts: a width is neither absent, zero nor huge, a UTF-16 width is
  // even, and the record type is as long as the first field, so MD40 fails against 5 bytes. A
  // repeat group belongs to delimited layouts, comes last and is not empty.
  const struct {
    const char* what;
    std::string xml;
  } kCases[] = {
      {"not XML", "<hqtemplate><file"},
      {"empty", ""},
      {"no root", "<other/>"},
      {"no file", "<hqtemplate/>"},
      {"unknown element", "<hqtemplate><oops/></hqtemplate>"},
      {"no name", file("match=\"m*\" format=\"fixed\" separator=\"|\"", "")},
      {"no pattern", file("name=\"m\" format=\"fixed\" separator=\"|\"", "")},
      {"bad format", file("name=\"m\" match=\"m*\" format=\"csv\" separator=\"|\"", "")},
      {"long separator", file("name=\"m\" match=\"m*\" format=\"fixed\" separator=\"||\"", "")},
      {"no records", file(fixed, header + trailer)},
      {"no width", file(fixed, header + trailer +
                                   "<record type=\"MD401\"><field name=\"MDStreamID\"/></record>")},
      {"zero width",
       file(fixed,
            header + trailer + "<record type=\"MD401\"><field name=\"a\" width=\"0\"/></record>")},
      {"huge width",
       file(fixed, header + trailer +
                       "<record type=\"MD401\"><field name=\"a\" width=\"99999999\"/></record>")},
      {"odd UTF-16",
       file(fixed, header + trailer +
                       "<record type=\"MD401\"><field name=\"MDStreamID\" width=\"5\"/><field "
                       "name=\"s\" width=\"3\" encoding=\"utf16le\"/></record>")},
      {"type width",
       file(fixed, header + trailer +
                       "<record type=\"MD40\"><field name=\"MDStreamID\" width=\"5\"/></record>")},
      {"no header",
       file(fixed,
            trailer + "<record type=\"MD401\"><field name=\"MDStreamID\" width=\"5\"/></record>")},
      {"twice", file(fixed, header + trailer +
                                "<record type=\"MD401\"><field name=\"a\" width=\"5\"/><field "
                                "name=\"a\" width=\"5\"/></record>")},
      {"same type",
       file(fixed, header + trailer +
                       "<record type=\"MD401\"><field name=\"a\" width=\"5\"/></record><record "
                       "type=\"MD401\"><field name=\"a\" width=\"5\"/></record>")},
      {"repeat in fixed",
       file(fixed, header + trailer +
                       "<record type=\"MD401\"><field name=\"a\" width=\"5\"/><repeat><field "
                       "name=\"b\"/></repeat></record>")},
      {"field after repeat", file("name=\"z\" match=\"z*\" format=\"delimited\" separator=\"|\"",
                                  "<record type=\"R\"><field name=\"a\"/><repeat><field "
                                  "name=\"b\"/></repeat><field name=\"c\"/></record>")},
      {"empty repeat", file("name=\"z\" match=\"z*\" format=\"delimited\" separator=\"|\"",
                            "<record type=\"R\"><field name=\"a\"/><repeat/></record>")},
  };
  for (const auto& c : kCases) {
    // Fresh for each case, so that a message left by an earlier one cannot pass for this one's.
    // The wording itself is not compared.
    Template t;
    std::string error;
    EXPECT_FALSE(ParseTemplate(c.xml, &t, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace

namespace {

TEST(LayoutTest, WidenedTestLayoutsRoundTripThroughXml) {
  Template t = ShippedTemplate();
  ASSERT_TRUE(vantor::analyzer::WidenField(&t, "mktdt04", "NominalPrice", 14));
  // MktStatus is a header field, so widening has to reach the header as well as the records: from
  // 8 to 12 bytes, its line grows from 81 to 85.
  ASSERT_TRUE(vantor::analyzer::WidenField(&t, "mktdt04", "MktStatus", 12));
  EXPECT_FALSE(vantor::analyzer::WidenField(&t, "mktdt04", "NoSuchField", 3));
  Template back;
  std::string error;
  ASSERT_TRUE(ParseTemplate(vantor::analyzer::TemplateXml(t), &back, &error)) << error;
  const auto* md401 = LayoutOf(back, "mktdt04").Find("MD401", 5);
  EXPECT_EQ(md401->fields[md401->FieldIndex("NominalPrice")].width, 14u);
  // The parser gets a line's length from its field widths, so equal lengths show that WidenField
  // kept the length in step with the width it changed.
  EXPECT_EQ(md401->length, LayoutOf(t, "mktdt04").Find("MD401", 5)->length);
  EXPECT_EQ(LayoutOf(back, "mktdt04").header.length, LayoutOf(t, "mktdt04").header.length);
  EXPECT_EQ(LayoutOf(back, "zxjc").records[0].repeat, LayoutOf(t, "zxjc").records[0].repeat);
  // Writing the parsed copy again must give the same text, which also covers whatever the XML
  // holds beyond the values compared above.
  EXPECT_EQ(vantor::analyzer::TemplateXml(back), vantor::analyzer::TemplateXml(t));
}

}  // namespace
