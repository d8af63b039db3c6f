// The scan thread's passes: every changed price of mktdt04, and the quota with the two
// market statuses, pushed as UDP records of function 620025.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "realtime/deal_mktdt.h"
#include "support/analyzer_extensions.h"
#include "support/field_rules.h"
#include "support/host_link.h"
#include "support/log.h"
#include "support/packed_message.h"
#include "support/trim.h"

namespace {

// The scans' checks of a value: said nowhere, the row (or record) is just not pushed.
constexpr FieldRule kScanCode = {"SecurityID", 1, 5, nullptr, nullptr, nullptr};
constexpr FieldRule kScanPrice = {"NominalPrice", 1, 11, nullptr, nullptr, nullptr};
constexpr FieldRule kScanClose = {"PreClosePx", 1, 11, nullptr, nullptr, nullptr};
constexpr FieldRule kScanStatus = {"MktStatus", 1, 8, nullptr, nullptr, nullptr};
constexpr FieldRule kScanQuota[] = {{"ThresholdAmount", 1, 13, nullptr, nullptr, nullptr},
                                    {"PosAmt", 1, 13, nullptr, nullptr, nullptr},
                                    {"AmountStatus", 1, 2, nullptr, nullptr, nullptr}};

// Trims raw by rule into out (kValueBuffer bytes); true when it passes. *length, when asked
// for, is the trimmed length.
bool ScanValue(const FieldRule& rule, const char* raw, char* out, size_t* length = nullptr) {
  const bool ok = TakeField(rule, raw, nullptr, out) == Take::kOk;
  if (length != nullptr) *length = strlen(out);
  return ok;
}

// The packed record of a 620025 push: the security it names (" " for the quota's).
enum ScanRecordValue { kScanStockCode };
constexpr PackedField kScanRecordFields[] = {
    Computed("stock_code", kScanStockCode),
    Text("exchange_type", "G", Put::kChar),
};
constexpr PackedMessage kScanRecord = MessageOf(kScanRecordFields);

// The trading-session scan's warnings, each said once until a roll-over (level 4).
constexpr char kSessionFirstFailed[] =
    "[CDealMktdt::TradsesScanGGT()]移动到记录数的第一条记录失败!";
constexpr char kSessionHeaderFailed[] = "[CDealMktdt::TradsesScanGGT()]取头部记录数失败!";

// A later MD401 row of a code within one pass (level 4, then the code).
constexpr char kScanRepeated[] = "[CDealMktdt::MktdtScanGGT]代码重复,只转第一条记录,代码:";

}  // namespace

int CDealMktdt::FrameRecord(char kind, const std::string& body, char* out, size_t size) {
  // The kind, then the body's length right-aligned in five places (blanks before it), then
  // the body; the rest of out zeroed. Written by hand: a push is made of it for every changed
  // row of a pass.
  const size_t n = body.size();
  if (n > 99999 || n + 7 > size) return -1;
  out[0] = kind;
  memset(out + 1, ' ', 5);
  size_t at = 5;
  for (size_t v = n;; v /= 10, --at) {
    out[at] = static_cast<char>('0' + v % 10);
    if (v < 10) break;
  }
  memcpy(out + 6, body.data(), n);
  memset(out + 6 + n, 0, size - 6 - n);
  return static_cast<int>(6 + n);
}

void CDealMktdt::PushScanRecord(IESBMessage* message, IPacker* packer, const char* record,
                                int length, int file) {
  message->Prepare(0, 620025);
  message->GetItem(8)->SetRawData(record, length);
  message->GetItem(53)->SetInt(11);
  message->GetItem(54)->SetRawData(packer->GetPackBuf(), packer->GetPackLen());
  int total = 0;
  void* buffer = message->GetBuffer(&total);
  if (m_nScanPushSwitch.load() != 0) {
    SetOnQueuePushToUDP(static_cast<const char*>(buffer), total, 0, 0, file);
  }
}

int CDealMktdt::MktdtScanGGT() {
  if (CheckMktdtDay() != 0) {
    vantor::Log(vantor::kLogSkip, "[CDealMktdt::MktdtScanGGT]跨天检查初始化失败!");
    return -1;
  }
  std::shared_lock<std::shared_mutex> shared(m_mktdt.guard);  // no roll-over frees it meanwhile
  IMarketAnalyzer* a = m_szGGTScanAnalyze;
  if (a == nullptr || m_pScanPacker == nullptr || m_pScanMsg == nullptr) {
    vantor::Log(vantor::kLogError, "[CDealMktdt::MktdtScanGGT]m_szGGTScanAnalyze为空!");
    return -1;
  }
  int fresh = RefreshLocked(a);
  if (fresh == 0 && !m_bQuoteScanAgain) return -1;
  // After a pass that did not end, the memo's last whole walk is no guide: walked in full.
  if (m_bQuoteScanAgain) m_scanMemo.EndWalk(0, 0, true);
  AgainIfThrown again(&m_bQuoteScanAgain);
  m_stale.NewVersion(StaleSlot(&m_mktdt));
  a->MoveFirst();
  a->ReadHeader();
  // Quotes that RealCall holds back (check_init_date) are held back here too; RealCall's
  // line tells why.
  char file_date[kValueBuffer], today[9];
  if (HoldsQuotesBack(a, file_date, today)) return -1;
  const char* total_text = a->GetHeaderField("TotNumTradeReports");
  if (total_text == nullptr) return -1;
  const int total = atoi(total_text);
  m_firstScan.NewWalk();  // every pass walks newer content
  m_firstScan.NewContent();
  if (ScanChangedRows(a, total)) return 0;
  // A row is kept in the memo once its price is compared (and pushed when it changed): its
  // key is the code, and nothing it reads comes from the header. The walk notes each row's
  // code, for the next pass over the content that follows (ScanChangedRows).
  FirstRowFilter* const filters[RowMemo::kKinds] = {&m_firstScan, &m_firstScan};
  bool repeats = false;
  for (int row = 0; row < total; ++row, a->MoveNext()) {
    if (Terminating()) {
      m_scanMemo.EndWalk(0, 0, true);
      return 0;
    }
    const int at = a->GetPosition();  // the memo goes by the record the object stands on
    if (at <= 0) continue;
    const size_t position = static_cast<size_t>(at) - 1;
    if (PassesUnchanged(a, &m_scanMemo, position, filters)) continue;
    m_scanMemo.Forget(position);  // kept again once it is compared
    std::string code;
    repeats = ScanRow(a, position, &code) == ScanOutcome::kRepeated || repeats;
    m_scanMemo.WalkCode(position, code);
  }
  m_scanMemo.EndWalk(QuotesViewVersion(a), total, repeats, ScanHeader(a));
  return 0;
}

std::string_view CDealMktdt::ScanHeader(IMarketAnalyzer* a) {
  a->ReadHeader();
  const char* status = a->GetHeaderField("MktStatus");
  return status != nullptr ? std::string_view(status) : std::string_view();
}

bool CDealMktdt::ScanCode(IMarketAnalyzer* a, std::string* code) {
  code->clear();
  const char* type = a->GetRecordType();
  if (type == nullptr || !BeginsWith(type, "MD401")) return false;
  char value[kValueBuffer];
  size_t length = 0;
  if (!ScanValue(kScanCode, a->GetField("SecurityID"), value, &length)) return false;
  code->assign(value, length);
  return true;
}

CDealMktdt::ScanOutcome CDealMktdt::ScanRow(IMarketAnalyzer* a, size_t position,
                                            std::string* code_text) {
  if (!ScanCode(a, code_text)) return ScanOutcome::kPassed;
  const char* code = code_text->c_str();
  const bool first = m_firstScan.Meet(*code_text);  // a later row is checked, then passed over
  char price[kValueBuffer], close[kValueBuffer], status[kValueBuffer];
  size_t price_length = 0;
  if (!ScanValue(kScanPrice, a->GetField("NominalPrice"), price, &price_length)) {
    return first ? ScanOutcome::kPassed : ScanOutcome::kRepeated;
  }
  const std::string_view price_text(price, price_length);
  if (first && !IsScanPriceChanged(*code_text, price_text)) {
    KeepInMemo(a, &m_scanMemo, position, 0, *code_text, *code_text, false);
    return ScanOutcome::kPassed;
  }
  if (!ScanValue(kScanClose, a->GetField("PreClosePx"), close)) {
    return first ? ScanOutcome::kPassed : ScanOutcome::kRepeated;
  }
  a->ReadHeader();
  if (!ScanValue(kScanStatus, a->GetHeaderField("MktStatus"), status)) {
    return first ? ScanOutcome::kPassed : ScanOutcome::kRepeated;
  }
  if (!first) {
    PassOver(&m_firstScan, code, kScanRepeated);
    return ScanOutcome::kRepeated;
  }
  const bool closed = BeginsWith(status, "0") || BeginsWith(status, "100");
  std::string& body = m_scanBody;
  body.assign("G,").append(code).append(",").append(price).append(",").append(close);
  body.append(closed ? ",1," : ",0,");
  int length = FrameRecord('0', body, m_pUpdateData, sizeof(m_pUpdateData));
  if (length < 0) {
    vantor::LogParts(vantor::kLogError, "[CDealMktdt::MktdtScan][代码:", code,
                     "] 更新UDP行情数据长度值大于5位或小于0,请检查!");
    return ScanOutcome::kPassed;
  }
  // The packed record naming the security, built only for a row that goes out.
  IPacker* p = m_pScanPacker;
  PackValues(p, kScanRecord, MessageValues(), {code});
  p->EndPack();
  PushScanRecord(m_pScanMsg, p, m_pUpdateData, length, kPushFileMktdt);
  // Kept only now that the record is built: a row skipped for a bad field is pushed on the
  // first pass in which it is whole.
  KeepScanPrice(*code_text, price_text);
  KeepInMemo(a, &m_scanMemo, position, 0, *code_text, *code_text, false);
  return ScanOutcome::kPassed;
}

bool CDealMktdt::ScanChangedRows(IMarketAnalyzer* a, int total) {
  // The content the memo last walked whole, without a repeated code, over as many rows: a row
  // unchanged since then gives nothing new (its cache entry is its own), so only the changed
  // rows are visited, each as the whole walk visits it. Sound while every changed row holds
  // the code it held, so that each code's first row is where it was, and while the header's
  // MktStatus is the one the walk read (a row refused for a blank one is walked again).
  const HqExtensions* ext = m_mktdt.ext;
  const uint64_t since = m_scanMemo.walked_version();
  if (!m_bRowMemo.load(std::memory_order_relaxed) || since == 0 ||
      m_scanMemo.walked_rows() != total || ScanHeader(a) != m_scanMemo.walked_header() ||
      !Offers(ext, &HqExtensions::SeekChanged) || !Offers(ext, &HqExtensions::Rewind) ||
      !Offers(ext, &HqExtensions::ViewVersion)) {
    return false;
  }
  std::string code;
  int at = ext->SeekChanged(a, since, 0);
  if (at < 0) {
    ext->Rewind(a);
    return false;
  }
  for (; at > 0 && at <= total; at = ext->SeekChanged(a, since, at)) {
    ScanCode(a, &code);
    if (code != m_scanMemo.WalkCodeAt(static_cast<size_t>(at) - 1)) break;
  }
  const bool same_codes = at <= 0 || at > total;
  ext->Rewind(a);
  if (!same_codes) return false;
  bool repeats = false;
  size_t previous = 0;  // the last changed row's position + 1; 0: none yet
  for (at = ext->SeekChanged(a, since, 0); at > 0 && at <= total;
       at = ext->SeekChanged(a, since, at)) {
    if (Terminating()) {
      m_scanMemo.EndWalk(0, 0, true);
      return true;
    }
    const size_t position = static_cast<size_t>(at) - 1;
    FollowJump(previous, position);
    previous = position + 1;
    m_scanMemo.Forget(position);
    repeats = ScanRow(a, position, &code) == ScanOutcome::kRepeated || repeats;
    m_scanMemo.WalkCode(position, code);
  }
  m_scanMemo.EndWalk(ext->ViewVersion(a), total, repeats, ScanHeader(a));
  return true;
}

void CDealMktdt::FollowJump(size_t after, size_t position) {
  // The stores keep their entries in the order of the rows that made them, one a quote, so a
  // row's entry stands as far on from the last row's as the row does: found by one compare.
  if (after == 0) {
    m_firstScan.Seek(position);
    m_mapScanLast.Seek(position);
    m_scanMemo.Seek(0, position);
  } else {
    m_firstScan.Skip(position - after);
    m_mapScanLast.Skip(position - after);
    m_scanMemo.Skip(0, position - after);
  }
}

void CDealMktdt::WarnSessionScanOnce(const char* text) {
  if (!m_bTrdsesScanWarned.exchange(true)) vantor::Log(vantor::kLogSkip, text);
}

bool CDealMktdt::StartSessionScan(IMarketAnalyzer* t, IMarketAnalyzer* m) {
  if (t->MoveFirst() != 0) {
    WarnSessionScanOnce(kSessionFirstFailed);
    return false;
  }
  m->MoveFirst();
  if (t->ReadHeader() != 0) {
    WarnSessionScanOnce(kSessionHeaderFailed);
    return false;
  }
  m->ReadHeader();
  const char* type = t->GetRecordType();
  if (type == nullptr) {
    vantor::Log(
        vantor::kLogError,
        "[CDealMktdt::TradsesScanGGT]trdses04.txt第一行数据有问题，请检查文件，数据类型取值为空!");
    return false;
  }
  if (!BeginsWith(type, "MD402")) {
    vantor::Log(vantor::kLogError,
                "[CDealMktdt::TradsesScanGGT]trdses04."
                "txt第一行数据有问题，请检查文件，数据类型应该为MD402!");
    return false;
  }
  return true;
}

bool CDealMktdt::SessionScanBody(IMarketAnalyzer* t, IMarketAnalyzer* m, std::string* body,
                                 std::string* key) {
  body->assign("G,");
  key->clear();
  char value[kValueBuffer];
  for (const FieldRule& rule : kScanQuota) {
    if (!ScanValue(rule, t->GetField(rule.name), value)) return false;
    body->append(value).append(",");
    key->append(value);
  }
  if (t->MoveFirst() != 0) WarnSessionScanOnce(kSessionFirstFailed);
  if (t->ReadHeader() != 0) WarnSessionScanOnce(kSessionHeaderFailed);
  for (IMarketAnalyzer* header : {t, m}) {
    if (!ScanValue(kScanStatus, header->GetHeaderField("MktStatus"), value)) return false;
    body->append(value).append(",");
    key->append(value);
  }
  return true;
}

int CDealMktdt::TradsesScanGGT() {
  if (CheckTrdsesDay() != 0) return -1;
  // This pass reads both files: their guards in the fixed order, mktdt04's first.
  std::shared_lock<std::shared_mutex> quotes(m_mktdt.guard);
  std::shared_lock<std::shared_mutex> session(m_trdses.guard);
  IMarketAnalyzer* t = m_szTrdsesScanAnalyze;
  IMarketAnalyzer* m = m_szTrdsesMktdtAnalyze;
  if (t == nullptr || m == nullptr || m_pTrdsesScanMsg == nullptr) return -1;
  int fresh = RefreshLocked(m);
  if (fresh != 0) m_stale.NewVersion(StaleSlot(&m_mktdt));
  if (fresh == 0 && !m_bSessionScanAgain) return -1;
  AgainIfThrown again(&m_bSessionScanAgain);
  if (!StartSessionScan(t, m)) return -1;
  IPacker* p = m_pTrdsesScanPacker;
  if (p == nullptr) {
    vantor::Log(vantor::kLogError, "[CDealMktdt::TradsesScanGGT]m_pTrdsesScanPacker为空!");
    return -1;
  }
  PackValues(p, kScanRecord, MessageValues(), {" "});
  p->EndPack();

  std::string body, key;
  if (!SessionScanBody(t, m, &body, &key)) return -1;
  if (m_szLastScanQuota[0] != '\0' &&
      strncmp(m_szLastScanQuota, key.c_str(), sizeof(m_szLastScanQuota) - 1) == 0) {
    return -1;  // nothing changed
  }
  // The file time has no 20-character limit: the exchange writes 21.
  const char* md_time = t->GetHeaderField("MDTime");
  if (md_time == nullptr) return -1;
  std::string_view time = TrimBlanksView(md_time);
  if (time.empty()) return -1;
  body.append(time.substr(0, 8)).append(",");
  int length = FrameRecord('8', body, m_pTrdsesUpdateData, sizeof(m_pTrdsesUpdateData));
  if (length < 0) return -1;
  PushScanRecord(m_pTrdsesScanMsg, p, m_pTrdsesUpdateData, length, kPushFileTrdses);
  snprintf(m_szLastScanQuota, sizeof(m_szLastScanQuota), "%s", key.c_str());  // once built
  return 0;
}
