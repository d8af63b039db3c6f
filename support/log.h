// Where the support routines send log lines; the plug-in connects this to its host log.
#ifndef VANTOR_SUPPORT_LOG_H_
#define VANTOR_SUPPORT_LOG_H_

namespace vantor {

// Receives a finished message and its level. text is writable so a sink may hand it on to
// code that takes a modifiable string; the sink must not keep it.
using LogSink = void (*)(char* text, int level);

// nullptr (the default) drops every line.
void SetLogSink(LogSink sink);
void Log(int level, const char* text);

}  // namespace vantor

#endif  // VANTOR_SUPPORT_LOG_H_
