/*
 * Defines the plug-in's shared objects, and picks and fills the packer that carries an error
 * reply.
 */
#include "plugin/globals.h"

CDealHGT g_DealHGT(&g_DealMktdt);  // asks the real-time side for last prices
CDealMktdt g_DealMktdt;
CScanThread g_ScanThread(&g_DealMktdt);

std::atomic<int> g_nStarted{0};
std::atomic<int> g_nScanPushSwitch{1};
std::atomic<int> g_nQuickMode{0};
std::atomic<int> g_nExchangeEnabled{0};

SdkRef<IPacker> g_p397ErrorV1Packer;
SdkRef<IPacker> g_p397ErrorV33Packer;
IPacker* g_pReplyPacker = nullptr;

IPacker* ReplyPackerFor(int packerVersion) {
  return packerVersion == 1 ? g_p397ErrorV1Packer : g_p397ErrorV33Packer;
}

// g_pReplyPacker must be set first, as DemandStock does for each 391 request; ReleaseHQScan sets
// it back to null.
void PackErrorReply(int errorNo, const char* errorInfo) {
  PackErrorReplyInto(g_pReplyPacker, errorNo, errorInfo);
}
