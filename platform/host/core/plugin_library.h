// Loads the plug-in as a production host does: the library by path, the exports by name.
#ifndef VANTOR_PLATFORM_HOST_CORE_PLUGIN_LIBRARY_H_
#define VANTOR_PLATFORM_HOST_CORE_PLUGIN_LIBRARY_H_

#include <string>

#include "external/os_replay_clock.h"

#include "plugin/exports.h"

// Types of the exports, taken from their declarations (calling convention included).
using GetNewPropertyFn = decltype(&::GetNewProperty);
using CallbackRegisterFn = decltype(&::CallbackRegister);
using InitHQScanFn = decltype(&::InitHQScan);
using StartScanFn = decltype(&::StartScan);
using StopScanFn = decltype(&::StopScan);
using SpecialDealFn = decltype(&::SpecialDeal);
using ReleaseHQScanFn = decltype(&::ReleaseHQScan);
using TimeCallFn = decltype(&::TimeCall);
using RealCallFn = decltype(&::RealCall);
using DemandStockFn = decltype(&::DemandStock);

struct PluginApi {
  GetNewPropertyFn GetNewProperty = nullptr;
  CallbackRegisterFn CallbackRegister = nullptr;
  InitHQScanFn InitHQScan = nullptr;
  StartScanFn StartScan = nullptr;
  StopScanFn StopScan = nullptr;
  SpecialDealFn SpecialDeal = nullptr;
  ReleaseHQScanFn ReleaseHQScan = nullptr;
  TimeCallFn TimeCall = nullptr;
  RealCallFn RealCall = nullptr;
  DemandStockFn DemandStock = nullptr;
  // The replay build's control export (docs/recording.md); null in the plug-in that ships.
  VantorReplayClockFn ReplayClock = nullptr;
};

class PluginLibrary {
 public:
  PluginLibrary() = default;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary() { Close(); }

  // Loads the library and resolves all ten exports; false with *error otherwise (naming
  // every export that is missing).
  bool Open(const std::string& path, std::string* error);
  // Unloads it: the plug-in's globals are destroyed (its scan thread stopped) here.
  void Close();

  const PluginApi& api() const { return api_; }

  // The plug-in's file name beside the running host executable.
  static std::string DefaultPath();
  // Where the replay build (vantor_replay) belongs: beside the running host executable.
  static std::string ReplayPath();
  // ReplayPath when the replay build is there, else DefaultPath.
  static std::string DefaultReplayPath();

 private:
  void* handle_ = nullptr;
  PluginApi api_;
};

#endif  // VANTOR_PLATFORM_HOST_CORE_PLUGIN_LIBRARY_H_
