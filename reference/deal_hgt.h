// CDealHGT: the three reference files (basic information, minimum price spread, exchange
// rates): their preparation, day checks and transmission on the host's time calls. One
// implementation serves the three, driven by each file's RefFileDescriptor.
#ifndef VANTOR_REFERENCE_DEAL_HGT_H_
#define VANTOR_REFERENCE_DEAL_HGT_H_

#include <stdint.h>

#include "external/host_config.h"
#include "external/messaging.h"
#include "external/osal.h"
#include "external/ref_analyzer.h"
#include "support/sdk_ref.h"
#include "support/told_failures.h"

class CDealMktdt;
struct RefFileDescriptor;

// The state of one reference file.
struct RefFile {
  const RefFileDescriptor* spec = nullptr;
  CThreadMutex mutex;         // held by its day check
  bool resources_ok = false;  // its packers and message exist: it may be sent
  // Under mutex: the preparation failures told since one succeeded.
  ToldFailures failures_told;
  bool loaded_untold = false;  // the file was found while a failure stood told
};

class CDealHGT {
 public:
  explicit CDealHGT(CDealMktdt* mktdt);
  CDealHGT(const CDealHGT&) = delete;
  CDealHGT& operator=(const CDealHGT&) = delete;

  int InitReff(IHostConfig* config);
  int InitZxjc(IHostConfig* config);
  int InitExra(IHostConfig* config);
  int PrepareReff();
  int PrepareZxjc();
  int PrepareExra();
  int LoadRefXml();
  int LoadExraCodeXml();
  // 0 when the file is ready for today, -1 when its re-preparation failed.
  int CheckReffDay();
  int CheckZxjcDay();
  int CheckExraDay();
  // Releases every object that exists; safe to call again.
  void Release();
  void UpdateToday();

  int PackReffRecord();
  int PackZxjcRecord();
  int PackExraRecord();
  // 1 a record was sent, -1 the current one was passed over, 0 the pass is complete.
  int SendReffRecord();
  int SendZxjcFile();
  int SendExraFile();

  // Members named as the exchange's documents name them, in their order.
  IHostConfig* m_pConfig = nullptr;
  SdkRef<IPacker> m_pReffPacker;
  SdkRef<IESBMessage> m_pReffMsg;
  char m_szReffPath[1024] = {};
  char m_szToday[16] = {};
  int32_t m_nReffCursor = 0;
  int32_t m_nReffTotal = 0;
  SdkRef<IPacker> m_pZxjcPacker;
  SdkRef<IPacker> m_pZxjcStepPacker;
  SdkRef<IESBMessage> m_pZxjcMsg;
  char m_szZxjcPath[1024] = {};
  SdkRef<IPacker> m_pExraPacker;
  SdkRef<IESBMessage> m_pExraMsg;
  char m_szExraPath[1024] = {};
  char m_szReffDate[9] = {};
  char m_szExraDate[9] = {};
  char m_szZxjcDate[9] = {};
  IRefAnalyzer* m_szReffAnalyze = nullptr;
  RefHandle m_hReffAnalyze = 0;
  IRefAnalyzer* m_szZxjcAnalyze = nullptr;
  RefHandle m_hZxjcAnalyze = 0;
  IRefAnalyzer* m_szExraAnalyze = nullptr;
  RefHandle m_hExraAnalyze = 0;

 private:
  int Init(RefFile* file, IHostConfig* config);
  int Prepare(RefFile* file);
  int PrepareOrThrow(RefFile* file);
  int LoadConfig(RefFile* file);
  int LoadXml(RefFile* file);
  int CheckDay(RefFile* file);
  void FreeAnalyzer(RefFile* file);
  int SendFile(RefFile* file);
  bool Accepted(IRefAnalyzer* analyzer, const RefFile& file) const;
  // Packs the current record of file and sends it (true) when it is of the file's type.
  bool SendCurrent(IRefAnalyzer* analyzer, const RefFile& file);

  CDealMktdt* const m_pMktdt;
  RefFile m_reff;
  RefFile m_zxjc;
  RefFile m_exra;
};

#endif  // VANTOR_REFERENCE_DEAL_HGT_H_
