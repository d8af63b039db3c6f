// The replay build's one control export (docs/recording.md): a stepped or paced replay of a
// recording hands the plug-in the replay's clock. Only the replay build (vantor_replay) has
// it; the plug-in that ships exports its ten functions alone.
#include "external/os_replay_clock.h"
#include "plugin/exports.h"
#include "support/host_link.h"

extern "C" VANTOR_EXPORT int VANTOR_STDCALL VantorReplayClock(const VantorClockTable* table);

int VANTOR_STDCALL VantorReplayClock(const VantorClockTable* table) {
  const int rc = OsUseClockTable(table);
  // Ticks of another clock do not compare with the ones taken before: the push counts'
  // periods start again on the clock now in force.
  if (rc == 0) ResetPushCounters();
  return rc;
}
