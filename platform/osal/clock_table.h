// The host's side of the replay clock's table (external/os_replay_clock.h).
#ifndef VANTOR_PLATFORM_OSAL_CLOCK_TABLE_H_
#define VANTOR_PLATFORM_OSAL_CLOCK_TABLE_H_

#include "external/os_replay_clock.h"

class OsClock;

// A table whose members call clock (which must outlive its use).
VantorClockTable ClockTableOf(OsClock* clock);

#endif  // VANTOR_PLATFORM_OSAL_CLOCK_TABLE_H_
