/*
 * Feeds the decoders of packed tables and messages with good, shortened and damaged buffers, and
 * checks the JSON made from them. The good bytes come from the real packer and message objects: a
 * sample table is packed, then wrapped as an item of a message. The damaged ones are copies with a
 * few bytes overwritten at fixed offsets, so a change to either binary layout means changing those
 * offsets too.
 */
#include "platform/sdk/decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "external/messaging.h"
#include "platform/sdk/decode_json.h"

namespace {

using vantor::sdk::DecodeMessage;
using vantor::sdk::DecodeTable;

// A table of one row with a value of each kind: text, integer, character and raw bytes. The
// malformed cases below search for the text 00700 in it, so the two must change together.
std::string PackSample() {
  IPacker* p = NewPacker(2);
  p->AddRef();
  p->BeginPack();
  p->AddField("stock_code", 'S', 255, 4);
  p->AddField("n", 'I', 255, 4);
  p->AddField("c", 'C', 255, 4);
  p->AddField("r", 'R', 2, 0);
  p->AddStr("00700");
  p->AddInt(7);
  p->AddChar('G');
  p->AddRaw("xy", 2);
  p->EndPack();
  // Copied out before Release, which drops the only reference and with it the packer that owns the
  // buffer.
  std::string bytes(static_cast<const char*>(p->GetPackBuf()),
                    static_cast<size_t>(p->GetPackLen()));
  p->Release();
  return bytes;
}

// Puts the table into item 8 and an integer into item 53. Having two items, in rising tag order,
// is what lets a later case break that order.
std::string WrapSample(const std::string& table) {
  IESBMessage* m = NewESBMessage(0);
  m->AddRef();
  m->Prepare(0, 112202);
  m->GetItem(8)->SetRawData(table.data(), static_cast<int>(table.size()));
  m->GetItem(53)->SetInt(11);
  int length = 0;
  void* buffer = m->GetBuffer(&length);
  std::string bytes(static_cast<const char*>(buffer), static_cast<size_t>(length));
  m->Release();
  return bytes;
}

TEST(DecoderTest, EveryTruncationIsRefused) {
  std::string table = PackSample();
  std::string message = WrapSample(table);
  vantor::sdk::Table t;
  vantor::sdk::Message m;
  std::string error;
  // The whole buffers must decode first; otherwise the refusals below would prove nothing about
  // the missing bytes.
  ASSERT_TRUE(DecodeTable(table.data(), table.size(), &t, &error));
  ASSERT_TRUE(DecodeMessage(message.data(), message.size(), &m, &error));
  for (size_t n = 0; n < table.size(); ++n) {
    // A copy of exactly n bytes, so reading one byte too far is seen by ASan.
    std::string cut = table.substr(0, n);
    EXPECT_FALSE(DecodeTable(cut.data(), cut.size(), &t, &error)) << n;
  }
  for (size_t n = 0; n < message.size(); ++n) {
    std::string cut = message.substr(0, n);
    EXPECT_FALSE(DecodeMessage(cut.data(), cut.size(), &m, &error)) << n;
  }
  // A null buffer is refused whether the length given with it is 10 or 0.
  EXPECT_FALSE(DecodeTable(nullptr, 10, &t, &error));
  EXPECT_FALSE(DecodeMessage(nullptr, 0, &m, &error));
}

// good with the bytes at offset overwritten.
std::string Patched(const std::string& good, size_t offset, const std::string& bytes) {
  std::string s = good;
  // Replaces as many bytes as it removes, so the size stays the same and only the named bytes
  // differ. If a find in the caller misses, offset is npos and replace throws, so the unchanged
  // buffer is never tested by mistake.
  s.replace(offset, bytes.size(), bytes);
  return s;
}

TEST(DecoderTest, MalformedTablesAreRefused) {
  const std::string good = PackSample();
  auto with = [&](size_t offset, const std::string& bytes) { return Patched(good, offset, bytes); };
  // The header takes 16 bytes, with the field count at 8 and the row count at 12, low byte first:
  // FF FF FF 7F asks for 2147483647 fields. The literals before 00700 are split because an octal
  // escape takes up to three digits, so a joined \0 would swallow the zeros of the text.
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"unknown format version", with(4, "\x02")},
      {"huge field count", with(8, "\xFF\xFF\xFF\x7F")},
      {"huge row count", with(12, "\xFF\xFF\xFF\xFF")},
      {"rows without fields", std::string("VPKT\x01\0\x02\0\0\0\0\0\x01\0\0\0", 16)},
      {"empty field name", with(17, std::string(1, '\0'))},
      {"unknown value kind", with(good.find(std::string("S\x05\0\0\0"
                                                        "00700",
                                                        10)),
                                  "Q")},
      {"text longer than the buffer", with(good.find(std::string("\x05\0\0\0"
                                                                 "00700",
                                                                 9)),
                                           "\xFF")},
      {"bytes after the last row", good + "x"},
      {"wrong magic", with(0, "VPKX")},
  };
  for (const auto& c : kCases) {
    // A new table and error for each case, so a message left by an earlier refusal cannot satisfy
    // the check.
    vantor::sdk::Table t;
    std::string error;
    EXPECT_FALSE(DecodeTable(c.bytes.data(), c.bytes.size(), &t, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(DecoderTest, MalformedMessagesAreRefused) {
  const std::string good = WrapSample(PackSample());
  auto with = [&](size_t offset, const std::string& bytes) { return Patched(good, offset, bytes); };
  // The item count is at 16 and the first item starts at 20: four bytes of tag, one of kind, then
  // the length at 25. Writing 0x36 over the first tag turns 8 into 54, which then stands before
  // 53.
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"unknown format version", with(4, "\x09")},
      {"huge item count", with(16, "\xFF\xFF\xFF\xFF")},
      {"unknown item kind", with(24, "Z")},
      {"item longer than the buffer", with(25, "\xFF\xFF\xFF\x7F")},
      {"items out of tag order", with(20, std::string("\x36\0\0\0", 4))},
      {"bytes after the last item", good + std::string(1, '\0')},
  };
  for (const auto& c : kCases) {
    vantor::sdk::Message m;
    std::string error;
    EXPECT_FALSE(DecodeMessage(c.bytes.data(), c.bytes.size(), &m, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(DecodeJsonTest, NestedTablesAndGbkTextsAreShownAsUtf8) {
  IPacker* p = NewPacker(2);
  p->AddRef();
  p->BeginPack();
  p->AddField("stock_name", 'S', 255, 4);
  p->AddField("error_no", 'S', 255, 4);
  p->AddStr("\xCC\xDA\xD1\xB6\xBF\xD8\xB9\xC9");  // 腾讯控股
  // An integer in a field declared as text: the JSON below shows it as a number, so the value's
  // own kind decides and not the field's type.
  p->AddInt(620900);
  p->EndPack();
  std::string table(static_cast<const char*>(p->GetPackBuf()),
                    static_cast<size_t>(p->GetPackLen()));
  p->Release();
  std::string message = WrapSample(table);
  auto json = vantor::sdk::BufferToJson(message.data(), message.size());
  EXPECT_EQ(json.dump(),
            "{\"function\":112202,\"packet_type\":0,\"items\":{\"8\":[{\"stock_name\":"
            "\"腾讯控股\",\"error_no\":620900}],\"53\":11}}");
  // Bytes that are neither a table nor a message give an object with an error key.
  EXPECT_TRUE(vantor::sdk::BufferToJson("junk", 4).contains("error"));

  // A field name that is not GBK still gives valid UTF-8 (the JSON writer refuses anything else).
  p = NewPacker(1);
  p->AddRef();
  p->BeginPack();
  p->AddField("bad\xFF", 'S', 255, 4);
  p->AddStr("v");
  p->EndPack();
  // A bare table, not wrapped in a message, comes out under the key table. The byte that cannot be
  // converted becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(vantor::sdk::BufferToJson(p->GetPackBuf(), static_cast<size_t>(p->GetPackLen())).dump(),
            "{\"table\":[{\"bad\xEF\xBF\xBD\":\"v\"}]}");
  p->Release();
  // Only the bad byte is replaced; decoding goes on at the next one, so the character after it
  // survives.
  EXPECT_EQ(vantor::sdk::GbkToUtf8("ok\xFF\xCC\xDA"), "ok\xEF\xBF\xBD腾");
}

}  // namespace
