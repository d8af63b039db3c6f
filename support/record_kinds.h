// Which of the plug-in's five files a record type belongs to: a file whose records are of
// another file's kinds was configured under the wrong key (docs/files.md).
#ifndef VANTOR_SUPPORT_RECORD_KINDS_H_
#define VANTOR_SUPPORT_RECORD_KINDS_H_

// The configuration key of the file that holds records of this type ("MD402" ->
// "trdses04"), or null for a type of none of them (or null).
const char* FileOfRecordType(const char* type);

#endif  // VANTOR_SUPPORT_RECORD_KINDS_H_
