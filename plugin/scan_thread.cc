#include "plugin/scan_thread.h"

#include "realtime/deal_mktdt.h"
#include "support/log.h"

namespace {
constexpr uint32_t kIdleSleepMs = 10;  // when no interval is set
}  // namespace

CScanThread::~CScanThread() { Stop(kWaitForever); }

int CScanThread::Run() {
  vantor::Log(vantor::kLogScanThread, "上海扫描线程启动");
  while (!IsTerminated()) {
    if (m_pMktdt->IsMktdtReady()) {
      m_pMktdt->MktdtScanGGT();
      m_pMktdt->TradsesScanGGT();
    }
    if (IsTerminated()) break;
    uint32_t interval = m_nInterval.load();
    if (interval != 0) {
      OsSleep(interval);
    } else {
      OsSleep(kIdleSleepMs);
      vantor::LogParts(vantor::kLogScanThread, "睡眠时间为：", interval);
    }
  }
  vantor::Log(vantor::kLogScanThread, "上海扫描线程停止");
  return 0;
}
