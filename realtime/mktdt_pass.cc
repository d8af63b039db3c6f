// RealCall's pass over mktdt04 (one row a call), its messages and the caches.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <string>

#include "realtime/deal_mktdt.h"
#include "support/analyzer_extensions.h"
#include "support/field_rules.h"
#include "support/host_link.h"
#include "support/local_date.h"
#include "support/log.h"
#include "support/packed_message.h"
#include "support/trim.h"

namespace {

// The row checks of MD401 and MD405 (level 4 messages; see TakeField).
constexpr char kCodeSuffix[] = ",请检查文件";
constexpr FieldRule kMD401SecurityID = {
    "SecurityID",
    1,
    5,
    "DealMD04RealCall：SecurityID取值报错,将不转该笔行情信息,请检查文件",
    "DealMD04RealCall：SecurityID取值有误,将不转该笔行情信息,请检查文件",
    nullptr};
// A status longer than the 8 characters it is kept in is refused, never cut to another one.
constexpr FieldRule kMD401MktStatus = {
    "MktStatus",
    1,
    8,
    "DealMD04RealCall:MktStatus取值报错,将不转该笔行情信息stockCode:",
    "DealMD04RealCall:MktStatus取值有误,将不转该笔行情信息stockCode:",
    kCodeSuffix};
constexpr FieldRule kNominalPrice = {
    "NominalPrice",
    1,
    11,
    "DealMD04RealCall:NominalPrice取值报错,将不转该笔行情信息stockCode:",
    "DealMD04RealCall:NominalPrice取值有误,将不转该笔行情信息stockCode:",
    kCodeSuffix};
constexpr FieldRule kHighPrice = {"HighPrice",
                                  1,
                                  11,
                                  "DealMD04RealCall:HighPrice取值报错,将不转该笔行情信息stockCode:",
                                  "DealMD04RealCall:HighPrice取值有误,将不转该笔行情信息stockCode:",
                                  kCodeSuffix};
constexpr FieldRule kLowPrice = {"LowPrice",
                                 1,
                                 11,
                                 "DealMD04RealCall:LowPrice取值报错,将不转该笔行情信息stockCode:",
                                 "DealMD04RealCall:LowPrice取值有误,将不转该笔行情信息stockCode:",
                                 kCodeSuffix};
constexpr FieldRule kPreClosePx = {
    "PreClosePx",
    1,
    11,
    "DealMD04RealCall:PreClosePx取值报错,将不转该笔行情信息stockCode:",
    "DealMD04RealCall:PreClosePx取值有误,将不转该笔行情信息stockCode:",
    kCodeSuffix};
constexpr FieldRule kTotalValueTraded = {
    "TotalValueTraded",
    1,
    16,
    "DealMD04RealCall:TotalValueTraded取值报错,将不转该笔行情信息stockCode:",
    "DealMD04RealCall:TotalValueTraded取值有误,将不转该笔行情信息stockCode:",
    kCodeSuffix};
constexpr FieldRule kTradeVolume = {
    "TradeVolume",
    1,
    16,
    "DealMD04RealCall:TradeVolume取值报错,将不转该笔行情信息stockCode:",
    "DealMD04RealCall:TradeVolume取值有误,将不转该笔行情信息stockCode:",
    kCodeSuffix};
constexpr FieldRule kSecTradingStatus = {
    "SecTradingStatus",
    1,
    8,
    "DealMD04RealCall:SecTradingStatus取值为空,将不转该笔行情信息stockCode:",
    "DealMD04RealCall:SecTradingStatus取值有误,将不转该笔行情信息stockCode:",
    kCodeSuffix};
constexpr FieldRule kMD405SecurityID = {
    "SecurityID",
    1,
    5,
    "DealMD05RealCall：SecurityID取值报错,将不转该笔行情信息,请检查文件",
    "DealMD05RealCall：SecurityID取值为空,将不转该笔行情信息,请检查文件",
    nullptr};
constexpr FieldRule kCASLowerPrice = {
    "CASLowerPrice",
    1,
    11,
    "DealMD05RealCall：CASLowerPrice取值报错,将不转该笔行情信息stockCode:",
    "DealMD05RealCall：CASLowerPrice取值为空,将不转该笔行情信息stockCode:",
    kCodeSuffix};
constexpr FieldRule kCASUpperPrice = {
    "CASUpperPrice",
    1,
    11,
    "DealMD05RealCall：CASUpperPrice取值报错,将不转该笔行情信息stockCode:",
    "DealMD05RealCall：CASUpperPrice取值有误,将不转该笔行情信息stockCode:",
    kCodeSuffix};

// 112214, the market status (the header's MktStatus).
constexpr PackedField kMarketStatusFields[] = {
    Text("exchange_type", "G"),
    Text("action_in", "1"),
    Header("hkmarket_status", "MktStatus"),
};
constexpr PackedMessage kMarketStatus = MessageOf(kMarketStatusFields);
constexpr size_t kStatusRow = RowOf(kMarketStatus, "hkmarket_status");
static_assert(kStatusRow < kMarketStatus.count);

// 112202, a quote (an MD401 row). Computed: the code, close_flag and closing_price, from
// the header's MktStatus.
enum QuoteValue { kQuoteCode, kCloseFlag, kClosingPrice };
constexpr PackedField kQuoteFields[] = {
    Text("exchange_type", "G"),
    Computed("stock_code", kQuoteCode),
    Record("last_price", "NominalPrice", &kNominalPrice),
    Record("high_price", "HighPrice", &kHighPrice),
    Record("low_price", "LowPrice", &kLowPrice),
    Text("open_price", "0"),
    Record("close_price", "PreClosePx", &kPreClosePx),
    Record("business_balance", "TotalValueTraded", &kTotalValueTraded),
    Record("business_amount", "TradeVolume", &kTradeVolume),
    Computed("close_flag", kCloseFlag, Put::kChar, 'C'),
    Record("hktrade_ctrlstr", "SecTradingStatus", &kSecTradingStatus),
    Computed("closing_price", kClosingPrice),
};
constexpr PackedMessage kQuote = MessageOf(kQuoteFields);
constexpr size_t kLastRow = RowOf(kQuote, "last_price");
constexpr size_t kTradeCtrlRow = RowOf(kQuote, "hktrade_ctrlstr");
// The change key: these rows, the row's MktStatus, hktrade_ctrlstr, "," and last_price
// (GetLastPrice reads the price after the comma).
constexpr size_t kQuoteKeyRows[] = {RowOf(kQuote, "high_price"), RowOf(kQuote, "low_price"),
                                    RowOf(kQuote, "close_price"), RowOf(kQuote, "business_balance"),
                                    RowOf(kQuote, "business_amount")};
static_assert(kLastRow < kQuote.count && kTradeCtrlRow < kQuote.count);

// 112211, a security's closing-auction price limits (an MD405 row).
enum LimitsValue { kLimitsCode };
constexpr PackedField kLimitsFields[] = {
    Text("exchange_type", "G"),
    Computed("stock_code", kLimitsCode),
    Text("action_in", "1", Put::kInt, 'I'),
    Text("stock_type", "0"),
    Record("down_price", "CASLowerPrice", &kCASLowerPrice),
    Record("up_price", "CASUpperPrice", &kCASUpperPrice),
};
constexpr PackedMessage kLimits = MessageOf(kLimitsFields);
constexpr size_t kLimitsKeyRows[] = {RowOf(kLimits, "down_price"), RowOf(kLimits, "up_price")};
static_assert(kLimitsKeyRows[0] < kLimits.count && kLimitsKeyRows[1] < kLimits.count);

// A later row of a code within one sweep (level 4, then the code).
constexpr char kMD401Repeated[] = "[CDealMktdt::DealMD04RealCall]代码重复,只转第一条记录,代码:";
constexpr char kMD405Repeated[] = "[CDealMktdt::DealMD05RealCall]代码重复,只转第一条记录,代码:";

// The first 8 characters of a value, as security codes are kept.
void CodeOf(const char* value, char out[9]) {
  snprintf(out, 9, "%.8s", value == nullptr ? "" : value);
}

}  // namespace

int CDealMktdt::RefreshLocked(IMarketAnalyzer* a) {
  struct Reload {
    IMarketAnalyzer* a;
    ~Reload() { a->UnlockReload(); }
  };
  a->LockReload();
  Reload held{a};
  return a->Refresh();
}

void CDealMktdt::PendingKeep::Commit() {
  LastValueStore* kept_in = store;
  char* kept_text = text;
  store = nullptr;
  text = nullptr;
  if (kept_in != nullptr) {
    if (mutex == nullptr) {
      kept_in->Store(key, value);
    } else {
      CAutoMutex lock(mutex);
      kept_in->Store(key, value);
    }
  }
  if (kept_text != nullptr) snprintf(kept_text, text_size, "%s", value.c_str());
}

void CDealMktdt::KeepOnceSent(LastValueStore* store, CThreadMutex* mutex, std::string_view key,
                              std::string_view value) {
  m_pending.store = nullptr;
  m_pending.text = nullptr;
  m_pending.key.assign(key);
  m_pending.value.assign(value);
  m_pending.store = store;
  m_pending.mutex = mutex;
}

void CDealMktdt::KeepOnceSent(char* text, size_t size, std::string_view value) {
  m_pending.store = nullptr;
  m_pending.text = nullptr;
  m_pending.value.assign(value);
  m_pending.text = text;
  m_pending.text_size = size;
}

bool CDealMktdt::Terminating() const {
  CThread* thread = m_pScanThread.load();
  return thread != nullptr && thread->IsTerminated();
}

template <size_t N>
int CDealMktdt::HandleRow(const char* type, const RowKind (&kinds)[N], IESBMessage* message,
                          IPacker* packer) {
  m_pending.store = nullptr;
  m_pending.text = nullptr;
  for (const RowKind& kind : kinds) {
    if (type == nullptr || !BeginsWith(type, kind.type)) continue;
    if ((this->*kind.deal)() == 0) {
      SendPacked(message, packer, kind.function, 0);
      m_pending.Commit();
      return 0;
    }
    packer->EndPack();  // a refused or unchanged row: whatever it packed is dropped
    packer->ClearValue();
    return -1;
  }
  return -1;
}

// The two passes' instances.
template int CDealMktdt::HandleRow<2>(const char*, const RowKind (&)[2], IESBMessage*, IPacker*);

int CDealMktdt::MktdtRealCall() {
  std::shared_lock<std::shared_mutex> shared(m_mktdt.guard);  // no roll-over frees it meanwhile
  IMarketAnalyzer* a = m_szGGTRealAnalyze;
  if (a == nullptr || m_pRealCallPacker == nullptr || m_pRealCallMsg == nullptr) return 0;
  // Refresh answers 0 when nothing is new since the last call; the pass goes on with the
  // content it holds, and stops only when there is none to read. Newer content, even in
  // the middle of a sweep, has its repeated codes told again.
  const bool newer = RefreshLocked(a) != 0;
  if (newer) {
    m_stale.NewVersion(StaleSlot(&m_mktdt));
    m_firstMD401.NewContent();
    m_firstMD405.NewContent();
  }
  if (a->ReadHeader() != 0) return 0;

  char file_date[kValueBuffer] = {};
  char today[9];
  if (HoldsQuotesBack(a, file_date, today)) {
    if (m_bDateWarned == 0) {
      m_bDateWarned = 1;
      vantor::LogParts(vantor::kLogSkip, "mktdt04.txt文件中", "时间：", file_date, "与系统时间：",
                       today, "不匹配,将不转沪港通文件mktdt04.txt中的代码行情信息!");
    }
    return 0;
  }

  if (m_nMktdtCursor == 0) {
    a->MoveFirst();
    m_firstMD401.NewWalk();
    m_firstMD405.NewWalk();
    a->ReadHeader();
    const char* total = a->GetHeaderField("TotNumTradeReports");
    if (total == nullptr) return 0;
    m_nMktdtTotal = atoi(total);
    if (PackMktStatus() == 0) {
      SendPacked(m_pRealCallMsg, m_pRealCallPacker, 112214, 0);
      m_pending.Commit();
    }
  }

  if (m_nMktdtCursor < m_nMktdtTotal && !Terminating()) {
    static const RowKind kKinds[] = {{"MD401", &CDealMktdt::DealMD04RealCall, 112202},
                                     {"MD405", &CDealMktdt::DealMD05RealCall, 112211}};
    // The quotes' messages read the header's MktStatus: rows kept under another one are
    // walked in full.
    const uint64_t version = QuotesViewVersion(a);
    if (version == 0 || version != m_realMemoVersion) {
      const char* status = a->GetHeaderField("MktStatus");
      m_realMemo.SetHeader(status != nullptr ? status : "");
      m_realMemoVersion = version;
    }
    // The memo goes by the record the object stands on, not by the sweep's count of calls:
    // after a new preparation in the middle of a sweep the two differ.
    const int at = a->GetPosition();
    const size_t position = at > 0 ? static_cast<size_t>(at) - 1 : 0;
    int rc = -1;
    // A row that fails midway (no memory for it) has met its code in this sweep already:
    // the sweep starts again from the first row, where it is met afresh.
    struct SweepAgainOnThrow {
      int* cursor;
      int uncaught = std::uncaught_exceptions();
      ~SweepAgainOnThrow() {
        if (std::uncaught_exceptions() > uncaught) *cursor = 0;
      }
    } sweep_again{&m_nMktdtCursor};
    if (at <= 0 || !PassesUnchanged(a, &m_realMemo, position, {&m_firstMD401, &m_firstMD405})) {
      m_kept.kept = false;
      rc = HandleRow(a->GetRecordType(), kKinds, m_pRealCallMsg, m_pRealCallPacker);
      if (at > 0 && m_kept.kept) {
        KeepInMemo(a, &m_realMemo, position, m_kept.kind, m_kept.code, m_kept.key,
                   m_kept.kind == 0);
      } else if (at > 0) {
        m_realMemo.Forget(position);
      }
    }
    a->MoveNext();
    ++m_nMktdtCursor;
    return rc == 0 ? 1 : -1;
  }
  m_nMktdtCursor = 0;
  return 0;
}

uint64_t CDealMktdt::ViewVersion(const RealtimeFile& file, IMarketAnalyzer* a) {
  const HqExtensions* ext = file.ext;
  return Offers(ext, &HqExtensions::ViewVersion) ? ext->ViewVersion(a) : 0;
}

bool CDealMktdt::PassesUnchanged(const RealtimeFile& file, IMarketAnalyzer* a, RowMemo* memo,
                                 size_t position,
                                 FirstRowFilter* const (&filters)[RowMemo::kKinds]) {
  const HqExtensions* ext = file.ext;
  if (!m_bRowMemo.load(std::memory_order_relaxed) || !Offers(ext, &HqExtensions::RecordBytes)) {
    return false;
  }
  const RowMemo::Row* row = memo->Kept(position);
  if (row == nullptr) return false;
  // The analyzer tells, without a compare, a line unchanged since the content in which the
  // memo last saw it; otherwise the bytes are compared.
  const uint64_t version = ViewVersion(file, a);
  int same = -1;
  if (version != 0 && row->version != 0 && Offers(ext, &HqExtensions::RecordUnchangedSince)) {
    same = ext->RecordUnchangedSince(a, row->version);
  }
  if (same < 0) {
    const char* bytes = nullptr;
    int length = 0;
    same = ext->RecordBytes(a, &bytes, &length) == 0 && length >= 0 &&
           memo->Holds(position, bytes, static_cast<size_t>(length));
  }
  // Met as the full walk meets it: a row that is not its code's first goes the full way,
  // which tells it as repeated (a kind without a filter has no codes to repeat).
  FirstRowFilter* filter = filters[row->kind];
  if (same == 0 || (filter != nullptr && !filter->Meet(memo->Code(position)))) return false;
  memo->Seen(position, version);
  return true;
}

void CDealMktdt::KeepInMemo(const RealtimeFile& file, IMarketAnalyzer* a, RowMemo* memo,
                            size_t position, int kind, std::string_view code, std::string_view key,
                            bool reads_header) {
  const HqExtensions* ext = file.ext;
  const char* bytes = nullptr;
  int length = 0;
  if (!m_bRowMemo.load(std::memory_order_relaxed) || !Offers(ext, &HqExtensions::RecordBytes) ||
      ext->RecordBytes(a, &bytes, &length) != 0 || length < 0) {
    memo->Forget(position);
    return;
  }
  const uint64_t version = ViewVersion(file, a);
  memo->Keep(position, bytes, static_cast<size_t>(length), version, kind, code, key, reads_header);
}

bool CDealMktdt::HoldsQuotesBack(IMarketAnalyzer* a, char* file_date, char* today) const {
  if (m_nCheckInitDate.load() == 0) return false;
  file_date[0] = '\0';
  if (const char* md_time = a->GetHeaderField("MDTime")) {
    TrimBlanks(md_time, file_date, kValueBuffer);
    file_date[8] = '\0';
  }
  LocalDateText(today);
  return strncmp(file_date, today, 8) != 0;
}

int CDealMktdt::PassOver(FirstRowFilter* filter, const char* code, const char* repeated) {
  if (filter->Tell(code)) vantor::LogParts(vantor::kLogSkip, repeated, code);
  return -1;
}

int CDealMktdt::PackMktStatus() {
  MarketFieldSource header(m_szGGTRealAnalyze);  // a failed header read packs ""
  MessageValues values;
  TakeValues(kMarketStatus, &header, nullptr, &values);
  const char* status = values.At(kStatusRow);
  m_stale.SetPhase(StaleSlot(&m_mktdt), status);
  if (strncmp(status, m_szLastMktStatus, 8) == 0) return -1;
  KeepOnceSent(m_szLastMktStatus, sizeof(m_szLastMktStatus),
               std::string_view(status, strnlen(status, 8)));
  PackValues(m_pRealCallPacker, kMarketStatus, values);
  m_pRealCallPacker->EndPack();
  return 0;
}

int CDealMktdt::DealMD04RealCall() {
  IMarketAnalyzer* a = m_szGGTRealAnalyze;
  char code[kValueBuffer];
  const char* raw = a->GetField("SecurityID");
  CodeOf(raw, m_szRowCode);  // the code as read, blanks included
  if (TakeField(kMD401SecurityID, raw, m_szRowCode, code) != Take::kOk) return -1;
  // A later row of the code is checked like any other, then passed over.
  char first_code[9];
  CodeOf(code, first_code);
  const bool first = m_firstMD401.Meet(first_code);
  a->ReadHeader();
  char status[kValueBuffer];
  if (TakeField(kMD401MktStatus, a->GetHeaderField("MktStatus"), m_szRowCode, status) !=
      Take::kOk) {
    return -1;
  }
  snprintf(m_szRowMktStatus, sizeof(m_szRowMktStatus), "%.8s", status);  // at most 8 here

  MarketFieldSource fields(a);
  MessageValues values;
  if (TakeValues(kQuote, &fields, m_szRowCode, &values) != Take::kOk) return -1;
  std::string key;
  key.reserve(128);
  for (size_t row : kQuoteKeyRows) key += values.At(row);
  key.append(m_szRowMktStatus).append(values.At(kTradeCtrlRow)).append(",");
  key += values.At(kLastRow);
  if (!first) return PassOver(&m_firstMD401, first_code, kMD401Repeated);
  KeepRow(0, first_code, m_szRowCode);  // from here the cache holds what this row gives
  {
    CAutoMutex lock(&m_pLastPriceMutex);
    if (!m_mapMD04Last.Differs(m_szRowCode, key)) return -1;
  }
  KeepOnceSent(&m_mapMD04Last, &m_pLastPriceMutex, m_szRowCode, key);
  // Packed only now: an unchanged row costs no packing.
  const bool closed = BeginsWith(status, "0") || BeginsWith(status, "100");
  const bool closing =
      BeginsWith(status, "0") || BeginsWith(status, "103") || BeginsWith(status, "107");
  PackValues(m_pRealCallPacker, kQuote, values,
             {code, closed ? "1" : "0", closing ? values.At(kLastRow) : ""});
  m_pRealCallPacker->EndPack();
  return 0;
}

int CDealMktdt::DealMD05RealCall() {
  IMarketAnalyzer* a = m_szGGTRealAnalyze;
  char code[kValueBuffer];
  m_szRowCode[0] = '\0';
  if (TakeField(kMD405SecurityID, a->GetField("SecurityID"), m_szRowCode, code) != Take::kOk) {
    return -1;
  }
  CodeOf(code, m_szRowCode);  // the trimmed code
  const bool first = m_firstMD405.Meet(m_szRowCode);
  MarketFieldSource fields(a);
  MessageValues values;
  if (TakeValues(kLimits, &fields, m_szRowCode, &values) != Take::kOk) return -1;
  std::string key;
  for (size_t row : kLimitsKeyRows) key += values.At(row);
  if (!first) return PassOver(&m_firstMD405, m_szRowCode, kMD405Repeated);
  KeepRow(1, m_szRowCode, m_szRowCode);
  if (!m_mapMD05Last.Differs(m_szRowCode, key)) return -1;
  KeepOnceSent(&m_mapMD05Last, nullptr, m_szRowCode, key);
  PackValues(m_pRealCallPacker, kLimits, values, {code});
  m_pRealCallPacker->EndPack();
  return 0;
}

bool CDealMktdt::IsMD04Changed(const char* key, const char* value) {
  CAutoMutex lock(&m_pLastPriceMutex);
  return m_mapMD04Last.IsChanged(key, value);
}

bool CDealMktdt::IsMD05Changed(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) {
    vantor::Log(vantor::kLogSkip, "szStockCode or cMD05Str Is NULL!");
    return true;
  }
  return m_mapMD05Last.IsChanged(key, value);
}

bool CDealMktdt::IsTrdses403Changed(const char* key, const char* value) {
  return m_mapTrdses403Last.IsChanged(key, value);
}

bool CDealMktdt::IsScanPriceChanged(std::string_view code, std::string_view price) const {
  return m_mapScanLast.Differs(code, price);
}

void CDealMktdt::KeepScanPrice(std::string_view code, std::string_view price) {
  m_mapScanLast.Store(code, price);
}

int CDealMktdt::GetLastPrice(const char* szStockCode, char* pLastPrice) {
  if (szStockCode == nullptr || pLastPrice == nullptr) {
    vantor::Log(vantor::kLogSkip, "szStockCode or pLastPrice Is NULL!");
    return -1;
  }
  CAutoMutex lock(&m_pLastPriceMutex);
  const char* stored = m_mapMD04Last.Find(szStockCode);
  const char* comma = stored == nullptr ? nullptr : strchr(stored, ',');
  const char* price = comma != nullptr && comma[1] != '\0' ? comma + 1 : "0";
  snprintf(pLastPrice, kValueBuffer, "%s", price);
  return 0;
}

int CDealMktdt::IsFirstErrorToday(const char* key) {
  if (key == nullptr) return -1;
  const int today = LocalDateNumber();
  int expected = 0;
  m_nErrReportDate.compare_exchange_strong(expected, today);
  if (m_nErrReportDate.exchange(today) != today) m_mapErrReported.clear();
  return m_mapErrReported.insert(key).second ? 1 : 0;
}
