// The exported entry points: properties, callbacks, lifecycle and the three request calls.
#include "plugin/exports.h"

#include <string.h>

#include "plugin/globals.h"
#include "plugin/guarded.h"
#include "support/host_link.h"
#include "support/log.h"

namespace {

constexpr int kFieldCopy = 100;  // characters copied into the host's fixed fields

// Set once the exchange-rate and spread files went out in the running time-call cycle
// (TimeCall runs on one host thread at a time).
int g_nTimeCallCycle = 0;

struct FileProperty {
  const char* key;
  const char* name;
  const char* pattern;
};

const FileProperty kFileProperties[kPropertyFileCount] = {
    {"zxjc", "最小价差", "zxjcMMDD.txt"},       {"reff04", "基础信息", "reff04MMDD.txt"},
    {"exra04", "参考汇率", "exra04MMDD.txt"},   {"mktdt04", "实时行情", "mktdt04.txt"},
    {"trdses04", "交易盘状态", "trdses04.txt"},
};

// Each export's failures, told once per episode (plugin/guarded.h).
GuardSite g_propertySite{"GetNewProperty"};
GuardSite g_callbackSite{"CallbackRegister"};
GuardSite g_initSite{"InitHQScan"};
GuardSite g_startSite{"StartScan"};
GuardSite g_stopSite{"StopScan"};
GuardSite g_releaseSite{"ReleaseHQScan"};
GuardSite g_timeCallSite{"TimeCall"};
GuardSite g_realCallSite{"RealCall"};
GuardSite g_demandSite{"DemandStock"};
// The initialisations of the five files, each failing on its own (InitHQScan goes on).
GuardSite g_initFileSites[] = {{"InitHQScan::InitReff"},
                               {"InitHQScan::InitZxjc"},
                               {"InitHQScan::InitExra"},
                               {"InitHQScan::InitMktdt"},
                               {"InitHQScan::InitTrdses"}};

// A file's initialisation, its result when it threw being that of a failed preparation: the
// file stays inactive, and its day check prepares it again.
template <typename Init>
int InitFile(int which, int prepare_failed, Init&& init) {
  return Guarded(&g_initFileSites[which], prepare_failed, init);
}

int InitHQScanBody(IHostConfig* config) {
  // Without a configuration both switches keep their defaults (off).
  g_nQuickMode.store(config != nullptr ? config->GetInt("miscconfig", "enable_quick", 0) : 0);
  g_nExchangeEnabled.store(
      config != nullptr ? config->GetInt("exchange_enable", "vantor.dll_G_enable", 0) : 0);

  // A second InitHQScan keeps the packers it has.
  if (!g_p397ErrorV1Packer.Create(1)) {
    vantor::LogParts(vantor::kLogCreation, "[InitHQScan] g_p397ErrorV1Packer获取版本号: ", 1,
                     ", 打包器失败!");
    return -10;
  }
  if (!g_p397ErrorV33Packer.Create(33)) return -11;

  // Each file on its own: a failure is logged and leaves that file inactive.
  int rc = InitFile(0, -4, [config] { return g_DealHGT.InitReff(config); });
  if (rc != 0)
    vantor::LogParts(vantor::kLogSkip, "[InitHQScan]Reff基础信息初始化失败，返回值: ", rc);
  rc = InitFile(1, -5, [config] { return g_DealHGT.InitZxjc(config); });
  if (rc != 0) vantor::LogParts(vantor::kLogSkip, "[InitHQScan]最小价差初始化失败，返回值: ", rc);
  rc = InitFile(2, -4, [config] { return g_DealHGT.InitExra(config); });
  if (rc != 0) vantor::LogParts(vantor::kLogSkip, "[InitHQScan]汇率文件初始化失败，返回值: ", rc);
  rc = InitFile(3, -9, [config] { return g_DealMktdt.InitMktdt(config); });
  if (rc != 0)
    vantor::LogParts(vantor::kLogSkip, "[InitHQScan]港股通Mktdt文件初始化失败! 返回码: ", rc, "!");
  rc = InitFile(4, -6, [config] { return g_DealMktdt.InitTrdses(config); });
  if (rc != 0)
    vantor::LogParts(vantor::kLogSkip, "[InitHQScan]港股通交易盘实时文件初始化失败! 返回码: ", rc,
                     "!");

  g_DealMktdt.SetScanThread(&g_ScanThread);
  g_ScanThread.SetInterval(100);
  return 0;
}

int TimeCallBody() {
  if (g_nExchangeEnabled.load() == 0) return 1;
  if (g_nTimeCallCycle == 0) {  // a new cycle: the two small files go first, whole
    if (g_DealHGT.CheckExraDay() == 0) g_DealHGT.SendExraFile();
    if (g_DealHGT.CheckZxjcDay() == 0) g_DealHGT.SendZxjcFile();
    g_nTimeCallCycle = 1;
  }
  if (g_DealHGT.CheckReffDay() == 0) {
    int rc = g_DealHGT.SendReffRecord();
    if (rc == 1) return 0;
    if (rc == -1) return -1;
  }
  g_nTimeCallCycle = 0;
  return 1;
}

int RealCallBody() {
  if (g_nExchangeEnabled.load() == 0) return 1;
  if (g_DealMktdt.CheckMktdtDay() == 0) {
    int rc = g_DealMktdt.MktdtRealCall();
    if (rc == 1) return 0;
    if (rc == -1) return -1;
  }
  if (g_DealMktdt.CheckTrdsesDay() == 0) g_DealMktdt.TrdsesRealCall();
  return 1;
}

intptr_t DemandStockBody(int reserved, const char* code, int* functionAndLength, IPacker* packer) {
  if (*functionAndLength == 392) {
    return g_DealMktdt.Demand392(reserved, code, functionAndLength, packer);
  }
  g_pReplyPacker = packer;
  if (g_DealMktdt.CheckMktdtDay() != 0) {
    PackErrorReply(kErrorNotReady, "行情组件没有初始化完成");
    return ReplyOf(packer, functionAndLength);
  }
  if (code == nullptr) {
    PackErrorReply(kErrorUnknownCode, "找不到对应的证券代码");
    return ReplyOf(packer, functionAndLength);
  }
  return g_DealMktdt.Demand391(code, reserved, functionAndLength, packer, g_nQuickMode.load() != 0);
}

}  // namespace

extern "C" {

int VANTOR_STDCALL GetNewProperty(char* market, char* module, char* version, char* marketCode,
                                  char* functions, char* section, char* files) {
  // Copies only; guarded all the same, as every export is.
  return Guarded(&g_propertySite, -1, [&] {
    if (market == nullptr || module == nullptr || version == nullptr || marketCode == nullptr ||
        functions == nullptr || section == nullptr || files == nullptr) {
      return -1;
    }
    strcpy(market, "港股通");
    strcpy(module, "vantor.dll");
    strcpy(version, "V8.0.9.4");
    strcpy(marketCode, "G");
    strncpy(functions, ",391,392,", kFieldCopy);
    strncpy(section, "HGTHQ", kFieldCopy);
    for (int i = 0; i < kPropertyFileCount; ++i) {
      char* entry = files + i * kPropertyFileSize;
      const FileProperty& p = kFileProperties[i];
      memcpy(entry, p.key, strlen(p.key));  // no terminator: the host's buffer is zeroed
      strncpy(entry + kPropertyNameOffset, p.name, kFieldCopy);
      strncpy(entry + kPropertyPatternOffset, p.pattern, kFieldCopy);
    }
    return 0;
  });
}

int VANTOR_STDCALL CallbackRegister(int type, void* callback) {
  return Guarded(&g_callbackSite, -1, [&] {
    switch (type) {
      case kCallbackPush:
        SetPushCallback(reinterpret_cast<PushCallback>(callback));
        return 0;
      case kCallbackLog:
        SetLogCallback(reinterpret_cast<LogCallback>(callback));
        return 0;
      default:
        return -1;
    }
  });
}

int VANTOR_STDCALL InitHQScan(const char* /*path*/, int /*reserved1*/, int /*reserved2*/,
                              IHostConfig* config) {
  return Guarded(&g_initSite, -10, [config] { return InitHQScanBody(config); });
}

int VANTOR_STDCALL StartScan(int /*reserved1*/, int pushSwitch, int /*reserved2*/,
                             int /*reserved3*/) {
  return Guarded(&g_startSite, -1, [pushSwitch] {
    if (pushSwitch == 0) g_nScanPushSwitch.store(0);
    g_DealMktdt.SetScanPushSwitch(g_nScanPushSwitch.load());
    g_ScanThread.Start();  // refuses while the loop still runs: never a second thread
    g_nStarted.store(1);
    return 0;
  });
}

void VANTOR_STDCALL StopScan() {
  Attempt(&g_stopSite, [] { g_ScanThread.Stop(1000); });
  g_nStarted.store(0);
}

int VANTOR_STDCALL SpecialDeal(int /*reserved*/) { return 0; }

void VANTOR_STDCALL ReleaseHQScan() {
  Attempt(&g_releaseSite, [] {
    // A loop that outlived StopScan's limit still uses what is released below.
    g_ScanThread.Stop(CThread::kWaitForever);
    g_DealMktdt.Release();
    g_DealHGT.Release();
    g_pReplyPacker = nullptr;
    g_p397ErrorV1Packer.Reset();
    g_p397ErrorV33Packer.Reset();
  });
}

// A time or real call that fails is a record passed over (-1): the next call tries again.
int VANTOR_STDCALL TimeCall(int /*reserved*/) { return Guarded(&g_timeCallSite, -1, TimeCallBody); }

int VANTOR_STDCALL RealCall() { return Guarded(&g_realCallSite, -1, RealCallBody); }

intptr_t VANTOR_STDCALL DemandStock(int reserved, const char* code, int* functionAndLength,
                                    int packerVersion) {
  if (g_nStarted.load() == 0 || functionAndLength == nullptr) return 0;
  IPacker* packer = ReplyPackerFor(packerVersion);
  if (packer == nullptr) return 0;  // InitHQScan failed, or the plug-in was released
  const int function = *functionAndLength;
  intptr_t reply = Guarded(&g_demandSite, intptr_t{-1}, [&] {
    return DemandStockBody(reserved, code, functionAndLength, packer);
  });
  if (reply != -1) return reply;
  // The request failed midway: the reply of a quote component not ready, when it can be
  // packed; else no reply, as for a request that finds nothing.
  *functionAndLength = function;
  return Guarded(&g_demandSite, intptr_t{0}, [&] {
    PackErrorReplyInto(packer, kErrorNotReady, "行情组件没有初始化完成");
    return ReplyOf(packer, functionAndLength);
  });
}

}  // extern "C"
