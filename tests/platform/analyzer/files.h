// Scratch folders and file writers for the analyzer tests.
#ifndef VANTOR_TESTS_PLATFORM_ANALYZER_FILES_H_
#define VANTOR_TESTS_PLATFORM_ANALYZER_FILES_H_

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "external/market_analyzer.h"
#include "platform/analyzer/layout.h"
#include "platform/host/os/files.h"
#include "platform/sim/generator.h"
#include "tests/scratch.h"

// An empty folder of its own for each test, under the test temp dir.
inline std::string ScratchDir() {
  static std::atomic<int> serial{0};
  return vantor::test::ScratchFolder(
      "an_" + std::to_string(serial++) + "_" +
      ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// Replaces the file's content at once (write aside, then rename), as the exchange does.
inline void WriteAtomically(const std::string& path, const std::string& bytes) {
  std::string error;
  ASSERT_TRUE(vantor::host_os::ReplaceFile(path, bytes, &error)) << error;
}

// Rewrites the file in place (truncate and write), as a careless writer would.
inline void WriteInPlace(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline vantor::analyzer::Template ShippedTemplate() {
  vantor::analyzer::Template t;
  std::string error;
  EXPECT_TRUE(vantor::analyzer::LoadTemplate(VANTOR_TEMPLATE, &t, &error)) << error;
  return t;
}

inline const vantor::analyzer::FileLayout& LayoutOf(const vantor::analyzer::Template& t,
                                                    const std::string& name) {
  for (const auto& f : t.files) {
    if (f.name == name) return f;
  }
  ADD_FAILURE() << "no layout " << name;
  return t.files.front();
}

// A quote record (MD401) of a market file.
inline vantor::gen::Values Quote(const std::string& code, const std::string& price,
                                 const std::string& name = "名") {
  return {{"MDStreamID", "MD401"}, {"SecurityID", code},    {"Symbol", name},
          {"NominalPrice", price}, {"PreClosePx", "1.000"}, {"SecTradingStatus", "0"}};
}

// A complete market file (mktdt04) of these records, or one torn as asked.
inline std::string Mktdt(const std::vector<vantor::gen::Values>& records,
                         const std::string& status = "102",
                         vantor::gen::Tear tear = vantor::gen::Tear::kNone,
                         const std::string& line_end = "\n") {
  static const vantor::analyzer::Template t = ShippedTemplate();
  vantor::gen::FixedFile f;
  f.header = {{"Version", "MTP1.00"}, {"MDTime", "20261219-09:30:00.000"}, {"MktStatus", status}};
  f.records = records;
  f.line_end = line_end;
  std::string out, error;
  EXPECT_TRUE(vantor::gen::WriteFixedFile(LayoutOf(t, "mktdt04"), f, tear, &out, &error)) << error;
  return out;
}

// A market analyzer object of a handle, freed with the test's scope.
struct Analyzer {
  Analyzer(HqHandle h) : a(NewAnalyzeEx(h)) {}
  ~Analyzer() { FreeAnalyzeEx(a); }
  IMarketAnalyzer* operator->() const { return a; }
  IMarketAnalyzer* a;
};

inline const HqExtensions& Extensions() {
  const HqExtensions* ext = HqExtensionsEx();
  EXPECT_NE(ext, nullptr);
  return *ext;
}

// The first record's price after a look at the file, or "(none)".
inline std::string Price(IMarketAnalyzer* a) {
  if (a->MoveFirst() != 0) return "(none)";
  const char* price = a->GetField("NominalPrice");
  return price == nullptr ? "(none)" : price;
}

// The bytes with a header field replaced and the CheckSum made right again.
inline std::string WithHeaderField(std::string bytes, const std::string& field,
                                   const std::string& value) {
  static const vantor::analyzer::Template t = ShippedTemplate();
  EXPECT_TRUE(vantor::gen::WithHeaderField(LayoutOf(t, "mktdt04"), field, value, &bytes)) << field;
  return bytes;
}

#endif  // VANTOR_TESTS_PLATFORM_ANALYZER_FILES_H_
