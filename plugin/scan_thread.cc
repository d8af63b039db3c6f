#include "plugin/scan_thread.h"

#include "realtime/deal_mktdt.h"
#include "support/log.h"

#include <algorithm>

namespace {
constexpr uint32_t kIdleSleepMs = 10;  // when no interval is set
// A wait on changes looks at the stop request at least this often.
constexpr uint32_t kStopLookMs = 100;
}  // namespace

CScanThread::~CScanThread() { Stop(kWaitForever); }

int CScanThread::Run() {
  vantor::Log(vantor::kLogScanThread, "上海扫描线程启动");
  while (!IsTerminated()) {
    // Taken before the passes: a change made while they run ends the wait below at once.
    const uint64_t mark = m_pMktdt->ChangeMark();
    if (m_pMktdt->IsMktdtReady()) {
      m_pMktdt->MktdtScanGGT();
      m_pMktdt->TradsesScanGGT();
    }
    if (IsTerminated()) break;
    uint32_t interval = m_nInterval.load();
    if (interval != 0) {
      if (m_pMktdt->WaitsOnChange()) {
        WaitOnChange(mark, interval);
      } else {
        OsSleep(interval);
      }
    } else {
      OsSleep(kIdleSleepMs);
      vantor::LogParts(vantor::kLogScanThread, "睡眠时间为：", interval);
    }
  }
  vantor::Log(vantor::kLogScanThread, "上海扫描线程停止");
  return 0;
}

void CScanThread::WaitOnChange(uint64_t mark, uint32_t interval) {
  const uint32_t start = OsGetTickCount();
  while (!IsTerminated()) {
    const uint32_t waited = OsGetTickCount() - start;  // unsigned: across the wrap
    if (waited >= interval) return;
    if (m_pMktdt->WaitForChange(mark, std::min(interval - waited, kStopLookMs))) return;
  }
}
