// The reference-file analyzer as the plug-in sees it: the day's reference files (reff04,
// zxjc, exra04) as records with named fields, laid out by HGTTemplate.xml (docs/files.md).
#ifndef VANTOR_EXTERNAL_REF_ANALYZER_H_
#define VANTOR_EXTERNAL_REF_ANALYZER_H_

#include <stdint.h>

#include "external/callconv.h"

class IRefAnalyzer {
 public:
  // Copies a field of the current record into buffer (bufferSize bytes, always terminated,
  // a longer value cut to fit) and returns buffer; null when there is no such field.
  virtual const char* VANTOR_STDCALL GetField(const char* name, char* buffer, int bufferSize) = 0;
  // Rewinds to the first record; 0 on success.
  virtual int VANTOR_STDCALL MoveFirst() = 0;
  // Non-zero when the cursor stands past the last record (an empty file, at once).
  virtual int VANTOR_STDCALL IsEnd() = 0;
  // 0 when it moved; non-zero on the last record, where it stays.
  virtual int VANTOR_STDCALL MoveNext() = 0;
  // The current record's type as written ("R0401"), or null.
  virtual const char* VANTOR_STDCALL GetRecordType() = 0;

 protected:
  ~IRefAnalyzer() = default;
};

// A 32-bit handle (0 = none), also on 64-bit platforms.
using RefHandle = uint32_t;

extern "C" {
// Loads the file with the template; 0 when either cannot be read, no layout matches the
// file, or its last record is incomplete.
RefHandle VANTOR_STDCALL InitAnalyze(const char* dataFilePath, const char* templatePath);
IRefAnalyzer* VANTOR_STDCALL NewAnalyzeObject(RefHandle handle);
void VANTOR_STDCALL FreeAnalyzeObject(IRefAnalyzer* analyzer);
void VANTOR_STDCALL UninitAnalyze(RefHandle handle);
}

// Optional capabilities, asked for at run time as those of the market-file analyzer
// (external/market_analyzer.h, docs/analyzers.md).
struct RefExtensions {
  unsigned size;  // bytes of this table the library fills
  // InitAnalyze that says why it failed: on 0, why (size bytes) holds the reason, terminated.
  RefHandle(VANTOR_STDCALL* InitWithReason)(const char* dataFilePath, const char* templatePath,
                                            char* why, int size);
};

extern "C" const RefExtensions* VANTOR_STDCALL RefExtensionsEx() VANTOR_OPTIONAL;

#endif  // VANTOR_EXTERNAL_REF_ANALYZER_H_
