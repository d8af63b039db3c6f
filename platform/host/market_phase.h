// The market's phase of the day for the host's view and log: the plug-in's own table, so
// that the host and the plug-in never name a phase differently.
#ifndef VANTOR_PLATFORM_HOST_MARKET_PHASE_H_
#define VANTOR_PLATFORM_HOST_MARKET_PHASE_H_

#include "support/market_phase.h"

#endif  // VANTOR_PLATFORM_HOST_MARKET_PHASE_H_
