// RealCall's pass over trdses04: the whole file in one call, MD402 quota and MD403 statuses.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "realtime/deal_mktdt.h"
#include "support/field_rules.h"
#include "support/log.h"
#include "support/packed_message.h"
#include "support/trim.h"

namespace {

constexpr FieldRule kThresholdAmount = {
    "ThresholdAmount",
    1,
    13,
    "DealTrdses402:ThresholdAmount取值为空,将不转该笔额度信息,请检查文件",
    "DealTrdses402:ThresholdAmount取值有误,将不转该笔额度信息,请检查文件",
    nullptr};
constexpr FieldRule kPosAmt = {"PosAmt",
                               1,
                               13,
                               "DealTrdses402:PosAmt取值为空,将不转该笔额度信息,请检查文件",
                               "DealTrdses402:PosAmt取值有误,将不转该笔额度信息,请检查文件",
                               nullptr};
constexpr FieldRule kAmountStatus = {
    "AmountStatus",
    1,
    2,
    "DealTrdses402:AmountStatus取值为空,将不转该笔额度信息,请检查文件",
    "DealTrdses402:AmountStatus取值有误,将不转该笔额度信息,请检查文件",
    nullptr};
constexpr FieldRule kMD402MktStatus = {
    "MktStatus",
    1,
    8,
    "DealTrdses402:首行MktStatus字段取值为空,将不转该笔额度信息,请检查文件",
    "DealTrdses402:首行MktStatus字段取值有误,将不转该笔额度信息,请检查文件",
    nullptr};

// 112214, the quota (the MD402 row and the header). Its change key is every value after the
// two literals, in order.
constexpr PackedField kQuotaFields[] = {
    Text("action_in", "2"),
    Text("exchange_type", "G"),
    Record("total_quota", "ThresholdAmount", &kThresholdAmount),
    Record("surplus_quota", "PosAmt", &kPosAmt),
    Record("hkquota_status", "AmountStatus", &kAmountStatus),
    Header("secumarket_ctrlstr", "MktStatus", &kMD402MktStatus),
    Header("valid_date", "MDTime"),  // "" without one
};
constexpr PackedMessage kQuota = MessageOf(kQuotaFields);
constexpr size_t kQuotaKeyFrom = RowOf(kQuota, "total_quota");
static_assert(kQuotaKeyFrom < kQuota.count);

// MD403: a refused value is reported once a day (ReportFaulty403), not by the rule.
constexpr FieldRule kMD403SecurityID = {
    "SecurityID", 1,      5, "DealTrdses403:SecurityID取值为空,将不转该笔行情，请检查文件",
    nullptr,      nullptr};
constexpr char kMD403Suffix[] = "，当前代码将不转，开始转下一条代码";
constexpr FieldRule kSecTradingStatus1 = {
    "SecTradingStatus1", 1, 8, "DealTrdses403:SecTradingStatus1取值为空，stockcode:", nullptr,
    kMD403Suffix};
constexpr FieldRule kSecTradingStatus2 = {
    "SecTradingStatus2", 1, 8, "DealTrdses403:SecTradingStatus2取值为空，stockcode:", nullptr,
    kMD403Suffix};

// 112215, a security's trading status (an MD403 row); the change key is its two statuses.
enum TradingStatusValue { kStatusCode };
constexpr PackedField kTradingStatusFields[] = {
    Text("exchange_type", "G"),
    Computed("stock_code", kStatusCode),
    Record("roundlot_ctrlstr", "SecTradingStatus1", &kSecTradingStatus1),
    Record("oddlot_ctrlstr", "SecTradingStatus2", &kSecTradingStatus2),
};
constexpr PackedMessage kTradingStatus = MessageOf(kTradingStatusFields);
constexpr size_t kStatusKeyRows[] = {RowOf(kTradingStatus, "roundlot_ctrlstr"),
                                     RowOf(kTradingStatus, "oddlot_ctrlstr")};
static_assert(kStatusKeyRows[0] < kTradingStatus.count && kStatusKeyRows[1] < kTradingStatus.count);

// A later MD403 row of a code within one pass (level 4, then the code).
constexpr char kMD403Repeated[] = "[CDealMktdt::DealTrdses403]代码重复,只转第一条记录,代码:";

}  // namespace

int CDealMktdt::TrdsesRealCall() {
  std::shared_lock<std::shared_mutex> shared(m_trdses.guard);  // no roll-over frees it meanwhile
  IMarketAnalyzer* a = m_szGGTTrdsesAnalyze;
  if (a == nullptr || m_pTrdsesPacker == nullptr || m_pTrdsesMsg == nullptr) {
    vantor::Log(vantor::kLogError, "[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze为空!");
    return -1;
  }
  if (a->MoveFirst() != 0) {
    vantor::Log(vantor::kLogSkip,
                "[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze移动到记录数的第一条记录失败!");
    return -1;
  }
  // Asked after the move (which may bring newer content itself), so that the answer is
  // about the content this pass walks: newer content has its repeated codes told again.
  const bool newer = RefreshLocked(a) != 0;
  if (newer) {
    m_stale.NewVersion(StaleSlot(&m_trdses));
    m_firstTrdses403.NewContent();
  }
  m_firstTrdses403.NewWalk();
  if (a->ReadHeader() != 0) {
    vantor::Log(vantor::kLogSkip,
                "[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze取头部的记录数失败!");
    return -1;
  }
  m_stale.SetPhase(StaleSlot(&m_trdses), a->GetHeaderField("MktStatus"));
  const char* total_text = a->GetHeaderField("TotNumTradeReports");
  if (total_text == nullptr) return -1;
  int total = atoi(total_text);
  // The quota's message reads the header's MktStatus and MDTime: MD402 rows kept under
  // others are walked in full.
  std::string header;
  for (const char* field : {"MktStatus", "MDTime"}) {
    const char* value = a->GetHeaderField(field);
    header.append(value != nullptr ? value : "").push_back('\n');
  }
  m_trdsesMemo.SetHeader(header);
  for (int row = 0; row < total; ++row) {
    if (Terminating()) return 0;
    static const RowKind kKinds[] = {{"MD402", &CDealMktdt::DealTrdses402, 112214},
                                     {"MD403", &CDealMktdt::DealTrdses403, 112215}};
    // The memo goes by the record the object stands on (1-based; 0: none).
    const int at = a->GetPosition();
    const size_t position = at > 0 ? static_cast<size_t>(at) - 1 : 0;
    if (at <= 0 ||
        !PassesUnchanged(m_trdses, a, &m_trdsesMemo, position, {nullptr, &m_firstTrdses403})) {
      m_kept.kept = false;
      HandleRow(a->GetRecordType(), kKinds, m_pTrdsesMsg, m_pTrdsesPacker);
      if (at > 0 && m_kept.kept) {
        KeepInMemo(m_trdses, a, &m_trdsesMemo, position, m_kept.kind, m_kept.code, m_kept.key,
                   m_kept.kind == 0);
      } else if (at > 0) {
        m_trdsesMemo.Forget(position);
      }
    }
    a->MoveNext();
  }
  return 0;
}

int CDealMktdt::DealTrdses402() {
  MarketFieldSource fields(m_szGGTTrdsesAnalyze, "[CDealMktdt::DealTrdses402()]取头部的记录数失败!",
                           vantor::kLogError, true);
  MessageValues values;
  if (TakeValues(kQuota, &fields, nullptr, &values) != Take::kOk) return -1;
  std::string key;
  for (size_t row = kQuotaKeyFrom; row < kQuota.count; ++row) key += values.At(row);
  // The key is compared and kept over at most 99 characters.
  if (key.size() > sizeof(m_szLastQuota) - 1) key.resize(sizeof(m_szLastQuota) - 1);
  KeepRow(0, "", "");  // one quota: from here its cache holds what this row gives
  if (strncmp(key.c_str(), m_szLastQuota, sizeof(m_szLastQuota) - 1) == 0) return -1;
  KeepOnceSent(m_szLastQuota, sizeof(m_szLastQuota), key);
  PackValues(m_pTrdsesPacker, kQuota, values);
  m_pTrdsesPacker->EndPack();
  return 0;
}

int CDealMktdt::DealTrdses403() {
  IMarketAnalyzer* a = m_szGGTTrdsesAnalyze;
  char value[kValueBuffer];
  if (TakeField(kMD403SecurityID, a->GetField("SecurityID"), nullptr, value) == Take::kAbsent) {
    return -1;
  }
  if (atoi(value) == 0 || strlen(value) > 5) {
    ReportFaulty403("SecurityID", value);
    return -1;
  }
  char code[9];
  snprintf(code, sizeof(code), "%.8s", value);
  const bool first = m_firstTrdses403.Meet(code);  // a later row is checked, then passed over
  MarketFieldSource fields(a);
  MessageValues values;
  size_t failed = 0;
  const Take got = TakeValues(kTradingStatus, &fields, code, &values, &failed);
  if (got == Take::kRefused)
    ReportFaulty403(kTradingStatus.fields[failed].source, values.At(failed));
  if (got != Take::kOk) return -1;
  std::string key;
  for (size_t row : kStatusKeyRows) key += values.At(row);
  if (!first) return PassOver(&m_firstTrdses403, code, kMD403Repeated);
  KeepRow(1, code, code);
  if (!m_mapTrdses403Last.Differs(code, key)) return -1;
  KeepOnceSent(&m_mapTrdses403Last, nullptr, code, key);
  PackValues(m_pTrdsesPacker, kTradingStatus, values, {value});
  m_pTrdsesPacker->EndPack();
  return 0;
}

void CDealMktdt::ReportFaulty403(const char* field, const char* value) {
  int row = m_szGGTTrdsesAnalyze->GetPosition() + 1;
  char key[1024];
  snprintf(key, sizeof(key), "%d%s", row, value);
  if (IsFirstErrorToday(key) == 1) {
    vantor::LogParts(vantor::kLogSkip, "RealCall中转Trdses403第", row, "行数据有误,错误字段为",
                     field, ":", value, ",当前代码将不转，开始转下一条代码 ");
  }
}
