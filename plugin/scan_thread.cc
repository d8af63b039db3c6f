#include "plugin/scan_thread.h"

#include <algorithm>

#include "plugin/guarded.h"
#include "realtime/deal_mktdt.h"
#include "support/log.h"

namespace {
constexpr uint32_t kIdleSleepMs = 10;  // when no interval is set
// A wait on changes looks at the stop request at least this often.
constexpr uint32_t kStopLookMs = 100;

// A pass that fails (memory that could not be had) is told once, and made again on the next
// cycle: the passes keep what they need to try again (realtime/scans.cc).
GuardSite g_quoteScanSite{"CScanThread::MktdtScanGGT"};
GuardSite g_sessionScanSite{"CScanThread::TradsesScanGGT"};
GuardSite g_loopSite{"CScanThread::Run"};
}  // namespace

CScanThread::~CScanThread() { Stop(kWaitForever); }

int CScanThread::Run() {
  vantor::Log(vantor::kLogScanThread, "上海扫描线程启动");
  while (!IsTerminated()) {
    // Taken before the passes: a change made while they run ends the wait below at once.
    const uint64_t mark =
        Guarded(&g_loopSite, uint64_t{0}, [this] { return m_pMktdt->ChangeMark(); });
    ScanOnce();
    if (IsTerminated()) break;
    uint32_t interval = m_nInterval.load();
    if (interval != 0) {
      // A wait that cannot be made on changes is slept out.
      if (!Attempt(&g_loopSite, [&] {
            if (m_pMktdt->WaitsOnChange()) {
              WaitOnChange(mark, interval);
            } else {
              OsSleep(interval);
            }
          })) {
        OsSleep(interval);
      }
    } else {
      OsSleep(kIdleSleepMs);
      Attempt(&g_loopSite,
              [interval] { vantor::LogParts(vantor::kLogScanThread, "睡眠时间为：", interval); });
    }
  }
  vantor::Log(vantor::kLogScanThread, "上海扫描线程停止");
  return 0;
}

void CScanThread::ScanOnce() {
  if (!m_pMktdt->IsMktdtReady()) return;
  Guarded(&g_quoteScanSite, -1, [this] { return m_pMktdt->MktdtScanGGT(); });
  Guarded(&g_sessionScanSite, -1, [this] { return m_pMktdt->TradsesScanGGT(); });
}

void CScanThread::WaitOnChange(uint64_t mark, uint32_t interval) {
  const uint32_t start = OsGetTickCount();
  while (!IsTerminated()) {
    const uint32_t waited = OsGetTickCount() - start;  // unsigned: across the wrap
    if (waited >= interval) return;
    if (m_pMktdt->WaitForChange(mark, std::min(interval - waited, kStopLookMs))) return;
  }
}
