// The market-file analyzer as the plug-in sees it: the real-time files (mktdt04, trdses04)
// as a header and records with named fields, laid out by HGTTemplate.xml.
// Formats: docs/files.md; the content model (snapshots, refresh): docs/analyzers.md.
#ifndef VANTOR_EXTERNAL_MARKET_ANALYZER_H_
#define VANTOR_EXTERNAL_MARKET_ANALYZER_H_

#include "external/callconv.h"

// One reader of a handle, with its own view of the file and its own cursor. Texts it returns
// stay valid until its cursor moves or its view changes.
class IMarketAnalyzer {
 public:
  // 0 when the header of the content in view can be read.
  virtual int VANTOR_STDCALL ReadHeader() = 0;
  // A header field as written (blank padding kept), or null.
  virtual const char* VANTOR_STDCALL GetHeaderField(const char* name) = 0;
  // A field of the current record as written, or null. Fields the layout marks as UTF-16
  // (the security name) come as 16-bit units ending in a zero unit, cast to const char*.
  virtual const char* VANTOR_STDCALL GetField(const char* name) = 0;
  // Brings the view up to date with the file and stands on the first record; 0 on success.
  virtual int VANTOR_STDCALL MoveFirst() = 0;
  // Steps to the next record of the same view; 0 when it stands on a record.
  virtual int VANTOR_STDCALL MoveNext() = 0;
  // The current record's type as written ("MD401"), or null.
  virtual const char* VANTOR_STDCALL GetRecordType() = 0;
  // Brings the view up to date and stands on the record at a 1-based position; 0 on
  // success, otherwise there is no current record.
  virtual int VANTOR_STDCALL MoveTo(int position) = 0;
  // The 1-based position of the cursor (0 when there is no current record).
  virtual int VANTOR_STDCALL GetPosition() = 0;
  // A lock shared by the readers of one handle, held around Refresh by convention.
  virtual void VANTOR_STDCALL LockReload() = 0;
  virtual void VANTOR_STDCALL UnlockReload() = 0;
  // Brings the view up to date, keeping the cursor index. Non-zero when the view now holds
  // newer content than at this object's previous refresh (always on its first), else 0.
  virtual int VANTOR_STDCALL Refresh() = 0;

 protected:
  ~IMarketAnalyzer() = default;
};

// A data file bound to its layout; owns the file's latest complete content.
using HqHandle = void*;

extern "C" {
// Loads a complete version of the file with the template; null when either cannot be read,
// the template has no layout for the file, or the file is incomplete or malformed.
HqHandle VANTOR_STDCALL HqInitEx(const char* dataFilePath, const char* templatePath);
IMarketAnalyzer* VANTOR_STDCALL NewAnalyzeEx(HqHandle handle);
void VANTOR_STDCALL FreeAnalyzeEx(IMarketAnalyzer* analyzer);
// Releases the handle; objects still open keep the content they view.
void VANTOR_STDCALL HqUninitEx(HqHandle handle);
}

#endif  // VANTOR_EXTERNAL_MARKET_ANALYZER_H_
