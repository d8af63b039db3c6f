// The OS layer's replay clock, across the plug-in's boundary (docs/recording.md): a table of
// plain C functions a host fills from its own clock and hands to a replay build of the
// plug-in through the one control export such a build has, `VantorReplayClock`. The
// plug-in's OS layer then answers its local time, ticks and sleeps from the table and
// announces the threads it starts, so that a stepped replay schedules them with the host's.
#ifndef VANTOR_EXTERNAL_OS_REPLAY_CLOCK_H_
#define VANTOR_EXTERNAL_OS_REPLAY_CLOCK_H_

#include <stdint.h>

#include "external/callconv.h"
#include "external/osal.h"

extern "C" {

// Every member is set; context is handed back to each.
struct VantorClockTable {
  void* context;
  void (*local_time)(void* context, OsDateTime* out);
  uint32_t (*tick_count)(void* context);
  void (*sleep)(void* context, uint32_t milliseconds);
  uint64_t (*thread_coming)(void* context);
  void (*thread_begins)(void* context, uint64_t ticket);
  void (*thread_ends)(void* context, uint64_t ticket);
};

// The control export's type: installs the table (copied), null restores the system's clock.
// Returns 0, or -1 for a table with a member missing.
using VantorReplayClockFn = int(VANTOR_STDCALL*)(const VantorClockTable* table);
}

// Installs a clock that calls the table, as the export does; the same answers.
int OsUseClockTable(const VantorClockTable* table);
// 1 while a clock other than the system's answers OsGetLocalTime, OsGetTickCount and
// OsSleep (a replay's, or a test's), else 0.
int OsClockReplaced();

#endif  // VANTOR_EXTERNAL_OS_REPLAY_CLOCK_H_
