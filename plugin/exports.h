// The ten functions the plug-in exports to its host. Hosts resolve them by name and call
// them with the standard calling convention; see docs/host.md for the protocol.
#ifndef VANTOR_PLUGIN_EXPORTS_H_
#define VANTOR_PLUGIN_EXPORTS_H_

#include <stdint.h>

#include "external/callconv.h"
#include "external/host_callbacks.h"
#include "external/host_config.h"

#if defined(_WIN32)
#define VANTOR_EXPORT __declspec(dllexport)
#else
#define VANTOR_EXPORT __attribute__((visibility("default")))
#endif

// Sizes of the file descriptors that GetNewProperty fills.
inline constexpr int kPropertyFileCount = 5;
inline constexpr int kPropertyFileSize = 3172;
inline constexpr int kPropertyNameOffset = 100;
inline constexpr int kPropertyPatternOffset = 1124;

extern "C" {
VANTOR_EXPORT int VANTOR_STDCALL GetNewProperty(char* market, char* module, char* version,
                                                char* marketCode, char* functions, char* section,
                                                char* files);
VANTOR_EXPORT int VANTOR_STDCALL CallbackRegister(int type, void* callback);
VANTOR_EXPORT int VANTOR_STDCALL InitHQScan(const char* path, int reserved1, int reserved2,
                                            IHostConfig* config);
VANTOR_EXPORT int VANTOR_STDCALL StartScan(int reserved1, int pushSwitch, int reserved2,
                                           int reserved3);
VANTOR_EXPORT void VANTOR_STDCALL StopScan();
VANTOR_EXPORT int VANTOR_STDCALL SpecialDeal(int reserved);
VANTOR_EXPORT void VANTOR_STDCALL ReleaseHQScan();
VANTOR_EXPORT int VANTOR_STDCALL TimeCall(int reserved);
VANTOR_EXPORT int VANTOR_STDCALL RealCall();
VANTOR_EXPORT intptr_t VANTOR_STDCALL DemandStock(int reserved, const char* code,
                                                  int* functionAndLength, int packerVersion);
}

#endif  // VANTOR_PLUGIN_EXPORTS_H_
