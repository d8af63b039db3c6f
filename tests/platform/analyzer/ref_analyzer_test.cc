/*
 * Runs the reference-file analyzer against small files written to a scratch folder. Load turns a
 * path and the template into a handle, and the handle into an object; the tests then step through
 * records with the move calls and read fields by name into buffers of their own. A move returns 0
 * on success, a handle of 0 means that the load was refused, and a null pointer means that there
 * is no such object, record type or field. The fixture holds one handle and one object at a time,
 * so a test that releases its handle early has to clear handle_ itself.
 */
#include "external/ref_analyzer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/analyzer/files.h"
#include "tests/platform/osal/non_regular_files.h"

namespace {

class RefAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ScratchDir(); }

  // Writes a file under name and loads it; the object is freed by TearDown.
  IRefAnalyzer* Load(const std::string& name, const std::string& bytes) {
    // The name is appended with no separator, so dir_ has to end in one.
    std::string path = dir_ + name;
    WriteAtomically(path, bytes);
    // The layout is chosen by the file's name as well as the template, so name must be one the
    // template matches, such as reff041219.txt.
    handle_ = InitAnalyze(path.c_str(), VANTOR_TEMPLATE);
    // ASSERT macros return void and cannot stand in a function that returns a pointer. After a
    // refused load the test goes on with a null object.
    EXPECT_NE(handle_, 0u) << name;
    object_ = NewAnalyzeObject(handle_);
    EXPECT_NE(object_, nullptr);
    return object_;
  }
  void TearDown() override {
    // The object goes before its handle. A test that loads nothing gets here with null and 0, so
    // both calls have to accept those.
    FreeAnalyzeObject(object_);
    UninitAnalyze(handle_);
  }

  std::string dir_;
  RefHandle handle_ = 0;
  IRefAnalyzer* object_ = nullptr;
};

TEST_F(RefAnalyzerTest, WalkCountsRecordsAndNextFailsOnTheLast) {
  IRefAnalyzer* a =
      Load("reff041219.txt",
           "R0401|00700|\xCC\xDA\xD1\xB6|TENCENT||ES|HKD|0.100|20041216|100|0|348.6|N|\r\n"
           "X9999|junk\n"
           "\n"
           "R04011|00005| a b |HSBC\n");
  ASSERT_EQ(a->MoveFirst(), 0);
  // SendReffRecord's count: 1 plus the successful moves.
  int total = 0;
  // The file has four lines, but the empty one is no record: total is 1 on R0401, 2 on X9999 and 3
  // on R04011, where MoveNext returns nonzero and ends the loop.
  do {
    ++total;
  } while (!a->IsEnd() && a->MoveNext() == 0);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(a->IsEnd(), 0);  // the cursor stays on the last record
  EXPECT_STREQ(a->GetRecordType(), "R04011");
  char buf[100];
  EXPECT_STREQ(a->GetField("Symbol", buf, sizeof(buf)), " a b ");  // as written
  EXPECT_EQ(a->GetField("RoundLot", buf, sizeof(buf)), nullptr);   // the record is shorter
  ASSERT_EQ(a->MoveFirst(), 0);
  // The symbol's bytes come back as they stand in the file, with no conversion of the encoding.
  EXPECT_STREQ(a->GetField("Symbol", buf, sizeof(buf)), "\xCC\xDA\xD1\xB6");
  EXPECT_STREQ(a->GetField("Text", buf, sizeof(buf)), "");  // CR of the line end is no value
  EXPECT_EQ(a->GetField("Nothing", buf, sizeof(buf)), nullptr);
  ASSERT_EQ(a->MoveNext(), 0);
  EXPECT_STREQ(a->GetRecordType(), "X9999");
  EXPECT_EQ(a->GetField("SecurityID", buf, sizeof(buf)), nullptr);  // no layout for its type
}

TEST_F(RefAnalyzerTest, LongValuesAreCutToTheCallersBuffer) {
  IRefAnalyzer* a = Load("exra041219.txt", "Q0402|" + std::string(300, '7') + "|0.9187\n");
  char small[8];
  // Filled with x so that a missing terminator shows up as a wrong string instead of being hidden
  // by a zero left in the buffer.
  memset(small, 'x', sizeof(small));
  // No MoveFirst is needed: a new object already stands on the first record. Of the 300 digits, 7
  // fit beside the terminator in 8 bytes.
  EXPECT_STREQ(a->GetField("Exra2", small, sizeof(small)), "7777777");
  EXPECT_EQ(a->GetField("Exra2", small, 0), nullptr);
  EXPECT_EQ(a->GetField("Exra2", nullptr, 10), nullptr);
  char buf[100];
  // Cutting affects the copy handed out, not the record, so the field after the long one is still
  // found.
  EXPECT_STREQ(a->GetField("Exra3", buf, sizeof(buf)), "0.9187");
}

TEST_F(RefAnalyzerTest, RepeatingStepGroupOfTheSpreadFile) {
  IRefAnalyzer* a = Load("zxjc1219.txt", "R0403|02|0.01|9995|0.01|2|1.00|0.001|9995|0.010\n");
  char buf[100];
  // The sixth field is the number of steps. Two pairs follow: 1.00 and 0.001 are a1 and b1, 9995
  // and 0.010 are a2 and b2.
  EXPECT_STREQ(a->GetField("zxjc6", buf, sizeof(buf)), "2");
  EXPECT_STREQ(a->GetField("zxjc7a1", buf, sizeof(buf)), "1.00");
  EXPECT_STREQ(a->GetField("zxjc7b1", buf, sizeof(buf)), "0.001");
  EXPECT_STREQ(a->GetField("zxjc7a2", buf, sizeof(buf)), "9995");
  EXPECT_STREQ(a->GetField("zxjc7b2", buf, sizeof(buf)), "0.010");
  // The number after the letter counts from 1 to the step count and is matched strictly: 3 is past
  // the two steps, and 0, a leading zero, no number, another letter or a trailing character names
  // no field.
  for (const char* absent : {"zxjc7a3", "zxjc7a0", "zxjc7a01", "zxjc7a", "zxjc7c1", "zxjc7a1x"}) {
    EXPECT_EQ(a->GetField(absent, buf, sizeof(buf)), nullptr) << absent;
  }
}

TEST_F(RefAnalyzerTest, EmptyFileReadsPastTheEndSafely) {
  IRefAnalyzer* a = Load("exra041219.txt", "");
  // An empty file loads, and MoveFirst succeeds without there being a record. IsEnd is what tells
  // the two cases apart.
  EXPECT_EQ(a->MoveFirst(), 0);
  EXPECT_NE(a->IsEnd(), 0);
  EXPECT_EQ(a->GetRecordType(), nullptr);
  char buf[100];
  EXPECT_EQ(a->GetField("Exra2", buf, sizeof(buf)), nullptr);
  EXPECT_NE(a->MoveNext(), 0);
  EXPECT_NE(a->IsEnd(), 0);
}

TEST_F(RefAnalyzerTest, IncompleteOrUnknownFilesAreRefused) {
  std::string torn = dir_ + "reff041219.txt";
  WriteAtomically(torn, "R0401|00700|x\nR0401|00005");  // the last record has no line end
  EXPECT_EQ(InitAnalyze(torn.c_str(), VANTOR_TEMPLATE), 0u);
  std::string other = dir_ + "other.txt";
  // This file is complete; its name alone gets it refused.
  WriteAtomically(other, "R0401|00700\n");
  EXPECT_EQ(InitAnalyze(other.c_str(), VANTOR_TEMPLATE), 0u);
  EXPECT_EQ(InitAnalyze((dir_ + "zxjc0101.txt").c_str(), VANTOR_TEMPLATE), 0u);  // missing
  EXPECT_EQ(InitAnalyze(dir_.c_str(), VANTOR_TEMPLATE), 0u);
  EXPECT_EQ(InitAnalyze(other.c_str(), nullptr), 0u);
  EXPECT_EQ(NewAnalyzeObject(0), nullptr);
  EXPECT_EQ(NewAnalyzeObject(0xFFFFFFF0u), nullptr);
}

TEST_F(RefAnalyzerTest, InitWithReasonSaysWhyThereIsNoHandle) {
  const RefExtensions* ext = RefExtensionsEx();
  ASSERT_NE(ext, nullptr);
  // The size is checked before the member is read, since a smaller table might not reach as far as
  // InitWithReason.
  ASSERT_GE(ext->size, sizeof(RefExtensions));
  ASSERT_NE(ext->InitWithReason, nullptr);
  std::string torn = dir_ + "reff041219.txt";
  WriteAtomically(torn, "R0401|00700|x\nR0401|00005");
  std::string other = dir_ + "other.txt";
  WriteAtomically(other, "R0401|00700\n");
  std::string bad_template = dir_ + "bad.xml";
  WriteAtomically(bad_template, "<hqtemplate><file name=");
  // One byte more than 99,999 records of 4,096 bytes: refused by its size, never read (it is
  // sparse, so it takes no disk either).
  std::string huge = dir_ + "zxjc1219.txt";
  WriteAtomically(huge, "R0403|01\n");
  // 99,999 times 4,096 is 409,595,904, so this size is the first one over the limit and gives the
  // 409595905 in the expected reason.
  std::filesystem::resize_file(huge, 99999ull * 4096 + 1);
  std::string folder = dir_ + "exra041219.txt";
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    std::string tmpl;
    std::string reason;  // how it begins
  };
  // The case of other.txt with missing.xml breaks two rules at once; its reason shows that the
  // template is dealt with before the file's name.
  std::vector<Case> cases = {
      {torn, VANTOR_TEMPLATE, "the last record is incomplete"},
      {other, VANTOR_TEMPLATE, "no layout of the template matches the file name other.txt"},
      {dir_ + "zxjc0101.txt", VANTOR_TEMPLATE, "cannot be opened: no such file"},
      {folder, VANTOR_TEMPLATE, "not a regular file (a directory)"},
      {huge, VANTOR_TEMPLATE, "too large: 409595905 bytes, at most 409595904"},
      {other, dir_ + "missing.xml", "cannot open template"},
      {torn, bad_template, "template: "},
  };
#if !defined(_WIN32)
  std::string fifo = dir_ + "exra040101.txt";
  vantor::test::MakeFifo(fifo);
  cases.push_back({fifo, VANTOR_TEMPLATE, "not a regular file (a FIFO)"});
  std::string device = dir_ + "reff040101.txt";
  // Reading this device would never reach an end. Going through a link also shows that the kind is
  // judged by the link's target.
  std::filesystem::create_symlink("/dev/zero", device);
  cases.push_back({device, VANTOR_TEMPLATE, "not a regular file (a character device)"});
#endif
  for (const Case& c : cases) {
    char why[200] = "";
    // Starts at 1 so that the 0 expected below has to come from the call.
    RefHandle h = 1;
    auto load = [&] { h = ext->InitWithReason(c.path.c_str(), c.tmpl.c_str(), why, sizeof(why)); };
#if defined(_WIN32)
    load();
#else
    // Opening a FIFO for reading normally waits for a writer, so the load runs under a helper that
    // reports whether it came back.
    EXPECT_TRUE(vantor::test::ReturnsWithoutBlocking(fifo, load)) << c.path;
#endif
    EXPECT_EQ(h, 0u) << c.path;
    EXPECT_EQ(std::string(why).substr(0, c.reason.size()), c.reason) << c.path << ": " << why;
    EXPECT_EQ(InitAnalyze(c.path.c_str(), c.tmpl.c_str()), 0u) << c.path;
  }
  char tiny[5];
  EXPECT_EQ(ext->InitWithReason(torn.c_str(), VANTOR_TEMPLATE, tiny, sizeof(tiny)), 0u);
  // Five bytes hold four characters of "the last record is incomplete" and the terminator.
  EXPECT_STREQ(tiny, "the ");
  EXPECT_EQ(ext->InitWithReason(nullptr, VANTOR_TEMPLATE, nullptr, 0), 0u);
  std::string good = dir_ + "exra041220.txt";
  WriteAtomically(good, "Q0402|1|2|3|HKD/CNY|20261219\n");
  // Kept in handle_ so that TearDown releases it.
  handle_ = ext->InitWithReason(good.c_str(), VANTOR_TEMPLATE, tiny, sizeof(tiny));
  EXPECT_NE(handle_, 0u);
}

TEST_F(RefAnalyzerTest, HandlesAreSmallIntegersAndObjectsOutliveThem) {
  IRefAnalyzer* a = Load("exra041219.txt", "Q0402|1|2|3|HKD/CNY|20261219\n");
  EXPECT_GT(handle_, 0u);
  EXPECT_LT(handle_, 1000000u);  // an index, never a pointer
  UninitAnalyze(handle_);
  EXPECT_EQ(NewAnalyzeObject(handle_), nullptr);
  // Cleared so that TearDown does not release the same handle a second time.
  handle_ = 0;
  char buf[100];
  // The object still reads its record after its handle is gone, so it does not depend on the
  // handle's lifetime.
  EXPECT_STREQ(a->GetField("Exra6", buf, sizeof(buf)), "20261219");
  UninitAnalyze(0);
}

}  // namespace
