// Must not build: the shared support code sits below the real-time code.
#include "realtime/deal_mktdt.h"
