// CDealMktdt: the two real-time files (quotes mktdt04, trading session trdses04), shared by
// RealCall, DemandStock and the scan thread.
//
// Threads: each file has a guard (a reader/writer lock, std::shared_mutex). Passes hold it
// shared while they use the file's analyzer objects; a day roll-over and the release hold
// it alone, so no pass ever uses an object that another thread frees. Day checks run before
// a pass takes its guard, never under it; a pass over both files takes mktdt04's guard, then
// trdses04's. Every other lock is a CThreadMutex held through CAutoMutex: the file's day
// check, the MD401 cache (shared with the basic-information packing) and the 391 index.
#ifndef VANTOR_REALTIME_DEAL_MKTDT_H_
#define VANTOR_REALTIME_DEAL_MKTDT_H_

#include <stdint.h>

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>

#include "external/host_config.h"
#include "external/market_analyzer.h"
#include "external/messaging.h"
#include "external/osal.h"
#include "realtime/last_value.h"
#include "realtime/row_memo.h"
#include "realtime/staleness.h"
#include "support/sdk_ref.h"
#include "support/told_failures.h"

struct RealtimeFileSpec;

// Raises *flag for the life of a pass: a pass that ends by returning lowers it again, one
// that a throw ends (no memory) leaves it raised, so that the pass is made again.
class AgainIfThrown {
 public:
  explicit AgainIfThrown(bool* flag) : flag_(flag) { *flag_ = true; }
  ~AgainIfThrown() {
    if (std::uncaught_exceptions() == uncaught_) *flag_ = false;
  }
  AgainIfThrown(const AgainIfThrown&) = delete;
  AgainIfThrown& operator=(const AgainIfThrown&) = delete;

 private:
  bool* const flag_;
  const int uncaught_ = std::uncaught_exceptions();
};

// One real-time file: its preparation state, guarded as described above.
struct RealtimeFile {
  const RealtimeFileSpec* spec = nullptr;
  CThreadMutex check_mutex;  // serialises the file's day checks
  std::shared_mutex guard;   // shared by passes; alone for roll-over and release
  std::atomic<bool> ready{false};
  std::atomic<bool> resources_ok{false};  // its packers and messages exist
  std::atomic<bool> path_warned{false};
  char date[9] = {};     // day of the last successful preparation (under check_mutex)
  char path[1024] = {};  // this file's own resolved path
  HqHandle handle = nullptr;
  // Written under check_mutex with the guard held alone, so read under either: the
  // analyzer's optional capabilities for this handle. Under check_mutex: the preparation
  // failures told since one succeeded, the refused content told, and when the analyzer was
  // last asked about refusals (ticks).
  const HqExtensions* ext = nullptr;
  ToldFailures failures_told;
  unsigned refusal_told = 0;
  uint32_t refusal_looked_at = 0;
  // Whether the analyzer learns of the file's changes from the OS (its change watch), as of
  // the last look; and, under check_mutex, whether its absence was told for this handle.
  std::atomic<bool> watch_live{false};
  bool watch_told = false;
};

class CDealMktdt {
 public:
  CDealMktdt();
  ~CDealMktdt();
  CDealMktdt(const CDealMktdt&) = delete;
  CDealMktdt& operator=(const CDealMktdt&) = delete;

  // The thread whose stop request cuts the passes short.
  void SetScanThread(CThread* thread) { m_pScanThread.store(thread); }
  // The scans push only while the switch is non-zero (StartScan hands it down).
  void SetScanPushSwitch(int pushSwitch) { m_nScanPushSwitch.store(pushSwitch); }

  bool IsMktdtReady() const { return m_mktdt.ready.load(); }
  bool IsTrdsesReady() const { return m_trdses.ready.load(); }

  // Initialisation from InitHQScan: packers, messages, first preparation.
  int InitMktdt(IHostConfig* config);
  int InitTrdses(IHostConfig* config);
  // Preparations (also run by the day checks): path, analyzer handle and objects.
  int PrePareMktdt();
  int PrePareTrdses();

  // Day roll-over checks: 0 when the file is prepared for today, -1 when a re-preparation
  // was needed and failed.
  int CheckMktdtDay();
  int CheckTrdsesDay();

  // Releases every SDK and analyzer object of both files and empties the caches; safe to
  // call again.
  void Release();

  // RealCall's passes (the caller has run the file's day check).
  int MktdtRealCall();
  int TrdsesRealCall();

  // The scan thread's passes: quote changes (kind 0) and the quota record (kind 1) pushed
  // through SetOnQueuePushToUDP. 0 when a pass was made (or a record built), -1 when not.
  int MktdtScanGGT();
  int TradsesScanGGT();

  // The last price sent for a security ("0" when none), into a 100-byte buffer.
  int GetLastPrice(const char* szStockCode, char* pLastPrice);

  // The 391 index: rebuilt from the 391 object's view brought up to date with the file.
  void UpDate391Map();
  int Get391IndexByStk(const char* code);

  // Requests (the dispatcher ran the quotes file's day check for 391, and chose packer by
  // the request's packer version). The reply's buffer, its length through
  // functionAndLength; 0 when the file is not ready.
  intptr_t Demand391(const char* code, int reserved, int* functionAndLength, IPacker* packer,
                     bool quick);
  intptr_t Demand392(int reserved, const char* code, int* functionAndLength, IPacker* packer);
  // 0 when the 391 reply is packed; -1 when the record cannot be found (nothing usable packed).
  int GetStockInfo(const char* code, int position, int reserved, IPacker* packer);
  // 0 packed; 1 no MD402 within the counted records; -1 the file cannot be read.
  int Pack392Info(IPacker* packer);

  // The last-value caches, for the passes and their tests.
  bool IsMD04Changed(const char* key, const char* value);
  bool IsMD05Changed(const char* key, const char* value);
  bool IsTrdses403Changed(const char* key, const char* value);
  // The quote scan's: whether a price differs from the one last pushed for the code, and
  // keeping it once its record is built.
  bool IsScanPriceChanged(std::string_view code, std::string_view price) const;
  void KeepScanPrice(std::string_view code, std::string_view price);
  int IsFirstErrorToday(const char* key);
  // The staleness alarm's keys ([HGTHQ] stale_seconds, trading_hours), read again.
  void ReadStaleSwitches();
  // Whether RealCall's passes and the quote scan pass over the rows they walked before unchanged
  // (on by default; off, every row is walked in full: what tests compare it with).
  void UseRowMemo(bool on) { m_bRowMemo.store(on); }

  // The scan thread's wait between passes ([HGTHQ] scan_on_change). WaitsOnChange: the key is
  // 1 and both files' analyzers have a live change watch (else the interval is slept out as
  // before). ChangeMark is taken before a pass; WaitForChange returns true as soon as either
  // file changed since (a change during the pass: at once), false after timeout_ms.
  bool WaitsOnChange() const;
  uint64_t ChangeMark() const;
  bool WaitForChange(uint64_t mark, uint32_t timeout_ms) const;

  // Whether a handle's template declares the MD401 Symbol as the 391 reply reads it: 32
  // bytes of UTF-16. True when the analyzer cannot tell (no DeclaredField, no such field):
  // the reply then reads no more than the analyzer says the field holds.
  static bool SymbolAsRead(const HqExtensions* ext, HqHandle handle);

 private:
  friend struct RealtimeFileSpec;  // its descriptors name private members

  // Shared preparation, day check and release of one file.
  int Prepare(RealtimeFile* file);
  // The steps of a preparation once the path is known: the whole opening (handle, checks,
  // objects); the handle; the checks of its template and its records.
  int Open(RealtimeFile* file);
  int OpenHandle(RealtimeFile* file);
  int CheckTemplateAndLayout(RealtimeFile* file);
  int Init(RealtimeFile* file);
  int CheckDay(RealtimeFile* file);
  int CheckDayOnce(RealtimeFile* file);  // CheckDay under the file's check_mutex
  int StaleSlot(const RealtimeFile* file) const { return file == &m_mktdt ? 0 : 1; }
  // Logs, once, a new content the analyzer refused that stays in place.
  void WatchRefusals(RealtimeFile* file);
  // Notes whether the file's analyzer has a live change watch, and logs once per handle that
  // it has none, with why (the stamps then find the changes).
  void WatchChanges(RealtimeFile* file);
  void ReleaseAnalyzers(RealtimeFile* file);
  // The file's packers and messages: created (those it has kept), released.
  int CreateResources(const RealtimeFileSpec& spec);
  void ReleaseResources(const RealtimeFileSpec& spec);
  // Before the quotes file is opened: the error-report date, the check_init_date switch.
  void ReadQuoteSwitches();

  bool Terminating() const;
  // a's Refresh under its reload lock, which is given back however Refresh ends.
  static int RefreshLocked(IMarketAnalyzer* a);
  // What a row's routine keeps of the row (the value last sent for its code, or a text such
  // as the last quota): kept only once its message went out (Commit, by HandleRow), so that
  // a row whose message could not be built or sent is sent again by the next pass.
  struct PendingKeep {
    LastValueStore* store = nullptr;  // keeps value for key; null: nothing pending
    CThreadMutex* mutex = nullptr;    // held while storing, when the store has one
    char* text = nullptr;             // or keeps value in this text (text_size bytes)
    size_t text_size = 0;
    std::string key, value;
    void Commit();
  };
  void KeepOnceSent(LastValueStore* store, CThreadMutex* mutex, std::string_view key,
                    std::string_view value);
  void KeepOnceSent(char* text, size_t size, std::string_view value);
  // The row handlers of a pass: a record type, the routine that packs such a row, and the
  // function number it is sent under.
  struct RowKind {
    const char* type;
    int (CDealMktdt::*deal)();
    int function;
  };
  // Packs the current row with the handler of its type and sends it when the handler
  // answers 0, else discards the pack. 0 when sent, -1 otherwise (other types included).
  template <size_t N>
  int HandleRow(const char* type, const RowKind (&kinds)[N], IESBMessage* message, IPacker* packer);
  int PackMktStatus();
  int DealMD04RealCall();
  int DealMD05RealCall();
  // The current row of a, when the memo has it unchanged and it is its code's first in the
  // walk (met, as a full walk would meet it): passed over.
  // The analyzer's extensions are file's; a null filter: that kind has no first-row filter.
  bool PassesUnchanged(const RealtimeFile& file, IMarketAnalyzer* a, RowMemo* memo, size_t position,
                       FirstRowFilter* const (&filters)[RowMemo::kKinds]);
  bool PassesUnchanged(IMarketAnalyzer* a, RowMemo* memo, size_t position,
                       FirstRowFilter* const (&filters)[RowMemo::kKinds]) {
    return PassesUnchanged(m_mktdt, a, memo, position, filters);
  }
  // Keeps the current row of a at position in the memo, as processed to the end with kind,
  // code and key (nothing when the analyzer does not hand its bytes over or the memo is off).
  void KeepInMemo(const RealtimeFile& file, IMarketAnalyzer* a, RowMemo* memo, size_t position,
                  int kind, std::string_view code, std::string_view key, bool reads_header);
  void KeepInMemo(IMarketAnalyzer* a, RowMemo* memo, size_t position, int kind,
                  std::string_view code, std::string_view key, bool reads_header) {
    KeepInMemo(m_mktdt, a, memo, position, kind, code, key, reads_header);
  }
  // Which content an object of file views (the analyzer's ViewVersion; 0 when it cannot say).
  static uint64_t ViewVersion(const RealtimeFile& file, IMarketAnalyzer* a);
  uint64_t QuotesViewVersion(IMarketAnalyzer* a) const { return ViewVersion(m_mktdt, a); }
  // The row a Deal routine processed to the end, for the memo (see RowMemo::Keep).
  void KeepRow(int kind, std::string_view code, std::string_view key) {
    m_kept = {true, kind, std::string(code), std::string(key)};
  }
  int DealTrdses402();
  int DealTrdses403();
  // Reports, once a day per row and value, an MD403 row refused for field's value.
  void ReportFaulty403(const char* field, const char* value);
  // Passes over a later row of code (trimmed) that passed its checks, telling it at level 4
  // (repeated, then the code) once per content; -1, as for a row not sent.
  static int PassOver(FirstRowFilter* filter, const char* code, const char* repeated);
  // check_init_date: true when the date of the quotes in a's view (the header's MDTime) is
  // not today's, and their rows are held back. file_date (kValueBuffer bytes) and today (9)
  // get the two dates.
  bool HoldsQuotesBack(IMarketAnalyzer* a, char* file_date, char* today) const;
  int SecondIndexEntry(const char* code);
  // Brings the 391 object's view up to date with the file, as a rebuild does, then rebuilds
  // the index, or with only_when_new only when the view holds other content than the index
  // was read from (always when the analyzer cannot tell which content it views).
  void Sync391Map(bool only_when_new);
  // Frames body (values, each with its comma) as a UDP record of kind into out: kind, the
  // body length right-aligned in bytes 1 to 5, the body. Its length, or -1 when the body
  // length has more than five digits.
  static int FrameRecord(char kind, const std::string& body, char* out, size_t size);
  void PushScanRecord(IESBMessage* message, IPacker* packer, const char* record, int length,
                      int file);
  // The trading-session scan: its start on both files' first records (false: no pass), its
  // record body and change key (false: a value is missing or refused), its warnings.
  bool StartSessionScan(IMarketAnalyzer* t, IMarketAnalyzer* m);
  // The quote scan's row (the current record of a, at position): checked, compared, pushed
  // when its price changed; kRepeated for a later row of a code. code gets the row's code
  // ("" when the row is no quote or its code is refused), as ScanCode gives it.
  enum class ScanOutcome { kPassed, kRepeated };
  ScanOutcome ScanRow(IMarketAnalyzer* a, size_t position, std::string* code);
  static bool ScanCode(IMarketAnalyzer* a, std::string* code);
  // The header fields the quote scan's rows read (MktStatus, as written).
  static std::string_view ScanHeader(IMarketAnalyzer* a);
  // The quote scan over the rows changed since the content the memo last walked whole: true
  // when it made the pass, false when the full walk must (a cannot tell, a code moved...).
  // Moves the stores' places with the scan's jump to the changed row at position from the
  // one before it (after: its position + 1; 0: the first changed row).
  void FollowJump(size_t after, size_t position);
  bool ScanChangedRows(IMarketAnalyzer* a, int total);
  bool SessionScanBody(IMarketAnalyzer* t, IMarketAnalyzer* m, std::string* body, std::string* key);
  void WarnSessionScanOnce(const char* text);

 public:
  // Members named as the exchange's documents name them.
  IHostConfig* m_pConfig = nullptr;
  IMarketAnalyzer* m_sz391Analyze = nullptr;
  IMarketAnalyzer* m_szGGTRealAnalyze = nullptr;
  IMarketAnalyzer* m_szGGTScanAnalyze = nullptr;
  IMarketAnalyzer* m_szTrdsesMktdtAnalyze = nullptr;
  IMarketAnalyzer* m_szMktdtSpareAnalyze = nullptr;  // created and released only
  IMarketAnalyzer* m_szGGTTrdsesAnalyze = nullptr;
  IMarketAnalyzer* m_sz392Analyze = nullptr;
  IMarketAnalyzer* m_szTrdsesScanAnalyze = nullptr;
  SdkRef<IPacker> m_pRealCallPacker;
  SdkRef<IPacker> m_pScanPacker;
  SdkRef<IPacker> m_pTimeCallPacker;
  SdkRef<IPacker> m_p397Packerr;
  SdkRef<IPacker> m_pTrdsesPacker;
  SdkRef<IPacker> m_pTrdsesScanPacker;
  SdkRef<IESBMessage> m_pRealCallMsg;
  SdkRef<IESBMessage> m_pScanMsg;
  SdkRef<IESBMessage> m_pTrdsesMsg;
  SdkRef<IESBMessage> m_pTrdsesScanMsg;

  RealtimeFile m_mktdt;
  RealtimeFile m_trdses;

 private:
  std::atomic<CThread*> m_pScanThread{nullptr};
  std::atomic<int> m_nScanPushSwitch{1};
  std::atomic<int> m_nCheckInitDate{0};
  std::atomic<int> m_nErrReportDate{0};
  std::atomic<bool> m_bTrdsesScanWarned{false};
  std::atomic<bool> m_bRowMemo{true};
  std::atomic<int> m_nScanOnChange{0};

  // RealCall's state (one RealCall at a time).
  int m_nMktdtCursor = 0;
  int m_nMktdtTotal = 0;
  char m_szLastMktStatus[9] = {};
  char m_szRowMktStatus[9] = {};
  int m_bDateWarned = 0;
  char m_szLastQuota[100] = {};  // 99 characters and the NUL
  char m_szRowCode[9] = {};      // the security code of the row being packed
  FirstRowFilter m_firstMD401;   // the sweeps of mktdt04
  FirstRowFilter m_firstMD405;
  RowMemo m_realMemo;  // the sweeps' rows, and the content whose header it holds
  uint64_t m_realMemoVersion = 0;
  struct KeptRow {
    bool kept = false;
    int kind = 0;
    std::string code, key;
  } m_kept;                         // what the row being processed left, for the memo
  FirstRowFilter m_firstTrdses403;  // the passes of trdses04
  PendingKeep m_pending;            // of the row being sent by RealCall's passes

  // The scans' state (scan thread only); the record buffers are held by value.
  char m_pUpdateData[1024] = {};
  char m_pTrdsesUpdateData[1024] = {};
  char m_szLastScanQuota[512] = {};
  FirstRowFilter m_firstScan;
  // Set while a scan pass runs: a pass that did not end (its rows not all compared) is made
  // again on the next cycle, even when the file has nothing new.
  bool m_bQuoteScanAgain = false;
  bool m_bSessionScanAgain = false;
  RowMemo m_scanMemo;      // the quote scan's rows
  std::string m_scanBody;  // a scan record's values, kept for its capacity

  CThreadMutex m_pLastPriceMutex;  // guards m_mapMD04Last only
  LastValueStore m_mapMD04Last;
  LastValueStore m_mapMD05Last;
  LastValueStore m_mapTrdses403Last;
  LastValueStore m_mapScanLast;
  std::set<std::string> m_mapErrReported;

  // Tells a real-time file that stopped producing versions during trading.
  StaleWatch m_stale;

  // The 391 index's entries and the content they were read from (the 391 object's
  // ViewVersion; 0 when unknown), kept together: cleared together, swapped in together.
  struct QuoteIndex {
    std::multimap<std::string, int> entries;
    unsigned long long version = 0;
    void clear() {
      entries.clear();
      version = 0;
    }
  };
  CThreadMutex m_indexMutex;  // a rebuild is swapped in whole
  QuoteIndex m_map391Index;

  RowMemo m_trdsesMemo;  // the rows of RealCall's passes of trdses04: MD402 (kind 0), MD403 (1)
};

#endif  // VANTOR_REALTIME_DEAL_MKTDT_H_
