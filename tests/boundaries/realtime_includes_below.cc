// Builds: what the real-time code may include.
#include "external/osal.h"
#include "realtime/deal_mktdt.h"
#include "support/host_link.h"
