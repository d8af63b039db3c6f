/*
 * Packs tables through the packer interface and reads them back with the decoder, covering value
 * kinds, row filling, refused calls, buffer ownership and object lifetime. A pack runs from
 * BeginPack through the fields and then the values to EndPack, and only then is there a buffer to
 * decode. The lifetime tests compare the count of live objects with its value at their start, so
 * objects made elsewhere do not disturb them.
 */
#include <gtest/gtest.h>

#include <string>

#include "external/messaging.h"
#include "platform/sdk/decoder.h"
#include "platform/sdk/sdk_control.h"

namespace {

using vantor::sdk::DecodeTable;
using vantor::sdk::LiveObjects;
using vantor::sdk::Table;

// Holds one reference for the length of a test, so the packer is released even when a failed
// ASSERT leaves early. p is null when creation was refused; check it before using the arrow.
struct PackerRef {
  explicit PackerRef(int version) : p(NewPacker(version)) {
    if (p != nullptr) p->AddRef();
  }
  ~PackerRef() {
    if (p != nullptr) p->Release();
  }
  IPacker* operator->() const { return p; }
  IPacker* p;
};

Table Decode(IPacker* packer) {
  Table table;
  std::string error;
  // A failed decode is reported but does not stop the test: the caller goes on with whatever the
  // table holds, so callers check sizes with ASSERT before indexing.
  EXPECT_TRUE(
      DecodeTable(packer->GetPackBuf(), static_cast<size_t>(packer->GetPackLen()), &table, &error))
      << error;
  return table;
}

TEST(PackerTest, EveryTypeRoundTrips) {
  PackerRef packer(2);
  ASSERT_NE(packer.p, nullptr);
  packer->BeginPack();
  packer->AddField("stock_code", 'S', 255, 4);
  packer->AddField("amount", 'I', 255, 4);
  packer->AddField("exchange_type", 'C', 255, 4);
  packer->AddField("blob", 'R', 5, 0);
  packer->AddStr("00700");
  // The smallest 32-bit integer, written as a difference because 2147483648 does not fit an int.
  packer->AddInt(-2147483647 - 1);
  packer->AddChar('G');
  // The bytes hold a zero, a separator-like bar and line ends. The length is passed along, so the
  // zero does not end the value.
  packer->AddRaw("a\0|\n\r", 5);
  packer->EndPack();

  Table t = Decode(packer.p);
  EXPECT_EQ(t.packer_version, 2);
  ASSERT_EQ(t.fields.size(), 4u);
  EXPECT_EQ(t.fields[0].name, "stock_code");
  EXPECT_EQ(t.fields[0].type, 'S');
  EXPECT_EQ(t.fields[0].width, 255u);
  EXPECT_EQ(t.fields[0].scale, 4u);
  EXPECT_EQ(t.fields[3].type, 'R');
  EXPECT_EQ(t.fields[3].width, 5u);
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0][0].kind, 'S');
  EXPECT_EQ(t.rows[0][0].bytes, "00700");
  EXPECT_EQ(t.rows[0][1].kind, 'I');
  EXPECT_EQ(t.rows[0][1].integer, -2147483647 - 1);
  EXPECT_EQ(t.rows[0][2].bytes, "G");
  EXPECT_EQ(t.rows[0][3].bytes, std::string("a\0|\n\r", 5));
  EXPECT_EQ(t.FieldIndex("exchange_type"), 2);
  EXPECT_EQ(t.FieldIndex("nothing"), -1);
}

// A field's declared type does not limit its values: each value keeps the kind of the call that
// added it. Here the fields stay S while the values read back as I, S and C, so readers must look
// at the value's kind.
TEST(PackerTest, IntegerAndCharacterValuesInTextFields) {
  PackerRef packer(33);
  packer->BeginPack();
  packer->AddField("error_no", 'S', 255, 4);
  packer->AddField("error_info", 'S', 255, 4);
  packer->AddField("exchange_type", 'S', 255, 4);
  packer->AddInt(620908);
  packer->AddStr("\xD0\xD0\xC7\xE9");
  packer->AddChar('G');
  packer->EndPack();
  Table t = Decode(packer.p);
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.fields[0].type, 'S');
  EXPECT_EQ(t.rows[0][0].kind, 'I');
  EXPECT_EQ(t.rows[0][0].integer, 620908);
  EXPECT_EQ(t.rows[0][1].bytes, "\xD0\xD0\xC7\xE9");
  EXPECT_EQ(t.rows[0][2].kind, 'C');
  EXPECT_EQ(t.rows[0][2].bytes, "G");
}

TEST(PackerTest, SeveralRowsAShortLastRowAndAnEmptyPack) {
  PackerRef packer(1);
  packer->BeginPack();
  packer->AddField("a", 'S', 255, 4);
  packer->AddField("b", 'S', 255, 4);
  // Values fill the fields from left to right and a new row starts by itself. Five values in two
  // fields give the rows 1 2, 3 4 and 5 with a gap.
  for (const char* v : {"1", "2", "3", "4", "5"}) packer->AddStr(v);
  packer->EndPack();
  Table t = Decode(packer.p);
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[1][1].bytes, "4");
  EXPECT_EQ(t.rows[2][0].bytes, "5");
  EXPECT_EQ(t.rows[2][1].kind, 'N');  // the value never added

  packer->BeginPack();  // discards the previous table
  packer->EndPack();
  // An empty pack is still a table with a buffer, unlike a packer that has packed nothing.
  ASSERT_NE(packer->GetPackBuf(), nullptr);
  t = Decode(packer.p);
  EXPECT_TRUE(t.fields.empty());
  EXPECT_TRUE(t.rows.empty());
}

TEST(PackerTest, OutOfOrderCallsAreRefusedWithoutCorruptingTheTable) {
  PackerRef packer(2);
  EXPECT_EQ(packer->GetPackBuf(), nullptr);  // nothing packed yet
  EXPECT_EQ(packer->GetPackLen(), 0);
  EXPECT_EQ(packer->AddStr("x"), -1);  // no pack begun
  packer->BeginPack();
  EXPECT_EQ(packer->AddStr("x"), -1);  // no field declared
  EXPECT_EQ(packer->AddField("", 'S', 255, 4), -1);
  EXPECT_EQ(packer->AddField(nullptr, 'S', 255, 4), -1);
  // A name of 256 characters is refused.
  EXPECT_EQ(packer->AddField(std::string(256, 'n').c_str(), 'S', 255, 4), -1);
  packer->AddField("a", 'S', 255, 4);
  // A null text still takes its place in the row, so the values after it keep their columns.
  packer->AddStr(nullptr);                               // packs an empty text
  EXPECT_EQ(packer->AddField("late", 'S', 255, 4), -1);  // would shift the rows
  packer->AddRaw(nullptr, 10);
  packer->EndPack();
  EXPECT_EQ(packer->AddStr("after end"), -1);
  Table t = Decode(packer.p);
  ASSERT_EQ(t.fields.size(), 1u);
  // With one field each value is a row of its own: the null text and the null raw value make two,
  // and none of the refused calls left anything behind.
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0][0].bytes, "");
  EXPECT_EQ(t.rows[1][0].kind, 'R');
  EXPECT_EQ(t.rows[1][0].bytes, "");
}

TEST(PackerTest, FreedBufferIsForgottenAndNeverFreedTwice) {
  PackerRef packer(2);
  packer->BeginPack();
  packer->AddField("a", 'S', 255, 4);
  packer->AddStr("v");
  packer->EndPack();
  void* buffer = packer->GetPackBuf();
  ASSERT_NE(buffer, nullptr);
  // An address the packer never handed out; really freeing it would be an error, as it lies on the
  // stack.
  int other = 0;
  packer->FreeMem(&other);  // not this packer's: ignored
  EXPECT_EQ(packer->GetPackBuf(), buffer);
  packer->FreeMem(buffer);
  EXPECT_EQ(packer->GetPackBuf(), nullptr);
  EXPECT_EQ(packer->GetPackLen(), 0);
  packer->FreeMem(buffer);  // a second free of the same buffer does nothing (ASan would see it)

  packer->BeginPack();
  packer->EndPack();
  // ClearValue also drops a finished pack, so a buffer pointer taken earlier must not be used
  // after it.
  packer->ClearValue();
  EXPECT_EQ(packer->GetPackBuf(), nullptr);
}

TEST(PackerTest, OneReferenceAndOneReleaseDestroyTheObject) {
  int before = LiveObjects();
  IPacker* packer = NewPacker(33);
  ASSERT_NE(packer, nullptr);
  EXPECT_EQ(LiveObjects(), before + 1);
  EXPECT_EQ(packer->AddRef(), 1);  // a new object holds no reference of its own
  EXPECT_EQ(packer->AddRef(), 2);
  EXPECT_EQ(packer->Release(), 1);
  EXPECT_EQ(LiveObjects(), before + 1);
  EXPECT_EQ(packer->Release(), 0);
  EXPECT_EQ(LiveObjects(), before);

  IPacker* unreferenced = NewPacker(1);
  ASSERT_NE(unreferenced, nullptr);
  // Release on an object whose count is still zero destroys it as well, so a caller that never
  // took a reference can dispose of it this way.
  unreferenced->Release();  // disposes of it: LeakSanitizer would report it otherwise
  EXPECT_EQ(LiveObjects(), before);
}

TEST(PackerTest, UnknownVersionsAndFailedCreationsGiveNull) {
  // The versions created in these tests are 1, 2 and 33; other numbers give null, so callers must
  // check the result.
  EXPECT_EQ(NewPacker(0), nullptr);
  EXPECT_EQ(NewPacker(3), nullptr);
  int before = LiveObjects();
  // Refuses version 33 packers alone, which lets a caller's handling of one failed creation be
  // tested while version 1 still works.
  vantor::sdk::SetCreationFilter([](vantor::sdk::ObjectKind kind, int version) {
    return !(kind == vantor::sdk::ObjectKind::kPacker && version == 33);
  });
  EXPECT_EQ(NewPacker(33), nullptr);
  IPacker* one = NewPacker(1);
  EXPECT_NE(one, nullptr);
  // Cleared before the test ends, because the filter would otherwise go on refusing packers in
  // later tests.
  vantor::sdk::SetCreationFilter(nullptr);
  one->AddRef();
  one->Release();
  EXPECT_EQ(LiveObjects(), before);
}

}  // namespace
