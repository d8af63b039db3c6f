// The table lives in support/market_phase.cc; this unit only checks that the host's header
// still builds on its own.
#include "platform/host/market_phase.h"
