// CScanThread: the plug-in's one background thread, rescanning the real-time files between
// the host's calls and pushing what changed.
#ifndef VANTOR_PLUGIN_SCAN_THREAD_H_
#define VANTOR_PLUGIN_SCAN_THREAD_H_

#include <stdint.h>

#include <atomic>

#include "external/osal.h"

class CDealMktdt;

class CScanThread : public CThread {
 public:
  explicit CScanThread(CDealMktdt* mktdt) : m_pMktdt(mktdt) {}
  // Waits for the loop without limit: it must not run on after its objects are gone.
  ~CScanThread() override;

  void SetInterval(uint32_t milliseconds) { m_nInterval.store(milliseconds); }
  uint32_t Interval() const { return m_nInterval.load(); }

  int Run() override;
  // One cycle's passes, as Run makes them between its waits (nothing leaves them: a pass
  // that fails is told once and made again on the next cycle).
  void ScanOnce();

 private:
  // [HGTHQ] scan_on_change: waits out the interval, ending early when a real-time file
  // changed since mark or the thread is asked to stop.
  void WaitOnChange(uint64_t mark, uint32_t interval);

  CDealMktdt* const m_pMktdt;
  std::atomic<uint32_t> m_nInterval{0};
};

#endif  // VANTOR_PLUGIN_SCAN_THREAD_H_
