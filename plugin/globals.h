// The plug-in's global objects and the state of its boundary, built when it is loaded.
#ifndef VANTOR_PLUGIN_GLOBALS_H_
#define VANTOR_PLUGIN_GLOBALS_H_

#include <atomic>

#include "external/messaging.h"
#include "plugin/scan_thread.h"
#include "realtime/deal_mktdt.h"
#include "reference/deal_hgt.h"
#include "support/host_link.h"
#include "support/sdk_ref.h"

// Constructed in this order, destroyed in the reverse: the scan thread goes first.
extern CDealHGT g_DealHGT;
extern CDealMktdt g_DealMktdt;
extern CScanThread g_ScanThread;

// Boundary state. Flags read on the scan thread or on several host threads are atomics.
extern std::atomic<int> g_nStarted;         // DemandStock answers only while 1
extern std::atomic<int> g_nScanPushSwitch;  // scans push only while non-zero; never set back
extern std::atomic<int> g_nQuickMode;
extern std::atomic<int> g_nExchangeEnabled;

// Reply packers (one reference each), created by InitHQScan, released by ReleaseHQScan.
extern SdkRef<IPacker> g_p397ErrorV1Packer;
extern SdkRef<IPacker> g_p397ErrorV33Packer;
// The reply packer of the request in hand (DemandStock).
extern IPacker* g_pReplyPacker;

// The reply packer for a request's packer version: version 1, or 33 for any other.
IPacker* ReplyPackerFor(int packerVersion);

// Packs the error reply into the current reply packer (PackErrorReplyInto, host_link.h).
void PackErrorReply(int errorNo, const char* errorInfo);

#endif  // VANTOR_PLUGIN_GLOBALS_H_
