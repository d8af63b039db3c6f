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

// Optional capabilities (docs/analyzers.md). A library that has them defines
// HqExtensionsEx; the plug-in asks for the table at run time and does without any member
// that is absent (a table whose size does not cover it, or a null pointer), or without the
// whole table when the function is missing or answers null.

// Why the content last found in the file was not adopted.
struct HqRefusal {
  // Grows with every content refused (a new refusal, a new number); 0 when nothing was
  // refused since the content in force was adopted.
  unsigned serial;
  // How long the refused content has stood unchanged on disk, as of the last look (a writer
  // still at work keeps changing it; a bad file left in place does not).
  unsigned unchanged_ms;
  // What is wrong, in plain words: "no trailer line", "CheckSum does not match", "record
  // count 3 in the header, 1 in the body", "not a regular file (a FIFO)", "too large: ..."
  char reason[160];
};

struct HqExtensions {
  unsigned size;  // bytes of this table the library fills
  // HqInitEx that says why it failed: on null, why (size bytes) holds the reason, terminated.
  HqHandle(VANTOR_STDCALL* InitWithReason)(const char* dataFilePath, const char* templatePath,
                                           char* why, int size);
  // Fills *out with the handle's last refusal and answers 0; non-zero when none is kept.
  int(VANTOR_STDCALL* LastRefusal)(HqHandle handle, HqRefusal* out);
  // Bytes of the current record's field as handed over (a UTF-16 field: the bytes of its
  // units before the terminating zero unit); -1 when there is no current record or field.
  int(VANTOR_STDCALL* FieldLength)(IMarketAnalyzer* analyzer, const char* name);
  // How the handle's layout declares a field of a record type: its width in bytes and
  // whether it holds UTF-16 units; 0 when declared, non-zero when there is no such field.
  int(VANTOR_STDCALL* DeclaredField)(HqHandle handle, const char* recordType, const char* field,
                                     int* width, int* utf16);
  // Which content the object views: a number that grows with every content its handle
  // adopts (two objects of one handle viewing the same content answer the same); 0 when it
  // views none. Never syncs.
  unsigned long long(VANTOR_STDCALL* ViewVersion)(IMarketAnalyzer* analyzer);
  // The bytes of the current record's line, in the analyzer's own form, through *bytes and
  // *length; valid while the cursor stands. 0 when on a record. Two records whose bytes are
  // equal hold the same fields.
  int(VANTOR_STDCALL* RecordBytes)(IMarketAnalyzer* analyzer, const char** bytes, int* length);
  // Whether the handle learns of the file's changes from the OS (a change watch): 1 while it
  // does, so that an unchanged file costs no system call; 0 when it follows the file's
  // stamps, with why (size bytes, terminated) saying why not (a network file system, a
  // watch that overflowed...). Never blocks.
  int(VANTOR_STDCALL* WatchState)(HqHandle handle, char* why, int size);
  // A number that grows whenever any handle's watch sees its file change. WaitForChange
  // returns once it differs from seen, or after timeoutMs milliseconds (the number it
  // then has); it never waits on a handle, so no handle need be held meanwhile.
  unsigned long long(VANTOR_STDCALL* ChangeCount)();
  unsigned long long(VANTOR_STDCALL* WaitForChange)(unsigned long long seen, int timeoutMs);
  // Whether the current record's line is the line at the same position in the content of
  // ViewVersion version: 1 when it is, 0 when it is not, -1 when the analyzer cannot tell
  // without a compare (another content than the one this follows). Never syncs.
  int(VANTOR_STDCALL* RecordUnchangedSince)(IMarketAnalyzer* analyzer, unsigned long long version);
  // Stands on the first record after position after (1-based; 0: from the first) whose line
  // differs from the line at its position in the content of ViewVersion version, without
  // syncing: its position; 0 when none differs (then there is no current record); -1 when
  // that cannot be told here (another content than the one this follows). A record with no
  // counterpart there differs.
  int(VANTOR_STDCALL* SeekChanged)(IMarketAnalyzer* analyzer, unsigned long long version,
                                   int after);
  // Stands on the first record of the content in view, without syncing; 0 on a record.
  int(VANTOR_STDCALL* Rewind)(IMarketAnalyzer* analyzer);
};

extern "C" const HqExtensions* VANTOR_STDCALL HqExtensionsEx() VANTOR_OPTIONAL;

#endif  // VANTOR_EXTERNAL_MARKET_ANALYZER_H_
