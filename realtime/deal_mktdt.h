// CDealMktdt: the two real-time files (quotes mktdt04, trading session trdses04), shared by
// RealCall, DemandStock and the scan thread.
#ifndef VANTOR_REALTIME_DEAL_MKTDT_H_
#define VANTOR_REALTIME_DEAL_MKTDT_H_

#include <atomic>

class CScanThread;

class CDealMktdt {
 public:
  CDealMktdt() = default;
  CDealMktdt(const CDealMktdt&) = delete;
  CDealMktdt& operator=(const CDealMktdt&) = delete;

  // The thread whose stop request cuts the passes short.
  void SetScanThread(CScanThread* thread) { m_pScanThread.store(thread); }
  CScanThread* ScanThread() const { return m_pScanThread.load(); }

  // Set while the quotes file's analyzers exist; every pass checks it.
  bool IsMktdtReady() const { return m_bMktdtReady.load(); }
  bool IsTrdsesReady() const { return m_bTrdsesReady.load(); }

  // Day roll-over checks: 0 when the file is prepared for today, -1 when it is not.
  int CheckMktdtDay();
  int CheckTrdsesDay();

  // Releases every SDK and analyzer object of both files; safe to call again.
  void Release();

 private:
  std::atomic<CScanThread*> m_pScanThread{nullptr};
  std::atomic<bool> m_bMktdtReady{false};
  std::atomic<bool> m_bTrdsesReady{false};
};

#endif  // VANTOR_REALTIME_DEAL_MKTDT_H_
