#include "realtime/deal_mktdt.h"

// No real-time file is prepared yet: both files stay inactive.
int CDealMktdt::CheckMktdtDay() { return m_bMktdtReady.load() ? 0 : -1; }
int CDealMktdt::CheckTrdsesDay() { return m_bTrdsesReady.load() ? 0 : -1; }

void CDealMktdt::Release() {
  m_bMktdtReady.store(false);
  m_bTrdsesReady.store(false);
}
