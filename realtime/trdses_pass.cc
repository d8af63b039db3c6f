// RealCall's pass over trdses04: the whole file in one call, MD402 quota and MD403 statuses.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "realtime/deal_mktdt.h"
#include "support/field_rules.h"
#include "support/log.h"
#include "support/trim.h"

namespace {

const FieldRule kMD402Fields[] = {
    {"ThresholdAmount", 1, 13,
     "DealTrdses402:ThresholdAmount取值为空,将不转该笔额度信息,请检查文件",
     "DealTrdses402:ThresholdAmount取值有误,将不转该笔额度信息,请检查文件", nullptr},
    {"PosAmt", 1, 13, "DealTrdses402:PosAmt取值为空,将不转该笔额度信息,请检查文件",
     "DealTrdses402:PosAmt取值有误,将不转该笔额度信息,请检查文件", nullptr},
    {"AmountStatus", 1, 2, "DealTrdses402:AmountStatus取值为空,将不转该笔额度信息,请检查文件",
     "DealTrdses402:AmountStatus取值有误,将不转该笔额度信息,请检查文件", nullptr},
};
const FieldRule kMD402MktStatus = {
    "MktStatus",
    1,
    8,
    "DealTrdses402:首行MktStatus字段取值为空,将不转该笔额度信息,请检查文件",
    "DealTrdses402:首行MktStatus字段取值有误,将不转该笔额度信息,请检查文件",
    nullptr};
const FieldRule kMD402MDTime = {"MDTime", 0, 0, nullptr, nullptr, nullptr};

// MD403: a refused value is reported once a day (ReportFaulty403), not by the rule.
const FieldRule kMD403SecurityID = {
    "SecurityID", 1,      5, "DealTrdses403:SecurityID取值为空,将不转该笔行情，请检查文件",
    nullptr,      nullptr};
// A later MD403 row of a code within one pass (level 4, then the code).
constexpr char kMD403Repeated[] = "[CDealMktdt::DealTrdses403]代码重复,只转第一条记录,代码:";
struct StatusRule {
  FieldRule rule;
  const char* faulty_piece;
};
constexpr char kMD403Suffix[] = "，当前代码将不转，开始转下一条代码";
const StatusRule kMD403Statuses[] = {
    {{"SecTradingStatus1", 1, 8, "DealTrdses403:SecTradingStatus1取值为空，stockcode:", nullptr,
      kMD403Suffix},
     "行数据有误,错误字段为SecTradingStatus1:"},
    {{"SecTradingStatus2", 1, 8, "DealTrdses403:SecTradingStatus2取值为空，stockcode:", nullptr,
      kMD403Suffix},
     "行数据有误,错误字段为SecTradingStatus2:"},
};

void Declare(IPacker* packer, std::initializer_list<const char*> names) {
  for (const char* name : names) packer->AddField(name, 'S', 255, 4);
}

}  // namespace

int CDealMktdt::TrdsesRealCall() {
  std::shared_lock<std::shared_mutex> shared(m_trdses.guard);  // no roll-over frees it meanwhile
  IMarketAnalyzer* a = m_szGGTTrdsesAnalyze;
  if (a == nullptr || m_pTrdsesPacker == nullptr || m_pTrdsesMsg == nullptr) {
    vantor::Log(8, "[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze为空!");
    return -1;
  }
  if (a->MoveFirst() != 0) {
    vantor::Log(4,
                "[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze移动到记录数的第一条记录失败!");
    return -1;
  }
  // Asked after the move (which may bring newer content itself), so that the answer is
  // about the content this pass walks: newer content has its repeated codes told again.
  a->LockReload();
  const bool newer = a->Refresh() != 0;
  a->UnlockReload();
  if (newer) m_firstTrdses403.NewContent();
  m_firstTrdses403.NewWalk();
  if (a->ReadHeader() != 0) {
    vantor::Log(4, "[CDealMktdt::TrdsesRealCall()]m_szGGTTrdsesAnalyze取头部的记录数失败!");
    return -1;
  }
  const char* total_text = a->GetHeaderField("TotNumTradeReports");
  if (total_text == nullptr) return -1;
  int total = atoi(total_text);
  for (int row = 0; row < total; ++row) {
    if (Terminating()) return 0;
    static const RowKind kKinds[] = {{"MD402", &CDealMktdt::DealTrdses402, 112214},
                                     {"MD403", &CDealMktdt::DealTrdses403, 112215}};
    HandleRow(a->GetRecordType(), kKinds, m_pTrdsesMsg, m_pTrdsesPacker);
    a->MoveNext();
  }
  return 0;
}

int CDealMktdt::DealTrdses402() {
  IPacker* p = m_pTrdsesPacker;
  IMarketAnalyzer* a = m_szGGTTrdsesAnalyze;
  p->BeginPack();
  Declare(p, {"action_in", "exchange_type", "total_quota", "surplus_quota", "hkquota_status",
              "secumarket_ctrlstr", "valid_date"});
  p->AddStr("2");
  p->AddStr("G");
  char value[kValueBuffer];
  std::string key;
  for (const FieldRule& rule : kMD402Fields) {
    if (TakeField(rule, a->GetField(rule.name), nullptr, value) != Take::kOk) return -1;
    p->AddStr(value);
    key += value;
  }
  for (const FieldRule* rule : {&kMD402MktStatus, &kMD402MDTime}) {
    if (a->ReadHeader() != 0) {
      vantor::Log(8, "[CDealMktdt::DealTrdses402()]取头部的记录数失败!");
      return -1;
    }
    const char* raw = a->GetHeaderField(rule->name);
    if (rule == &kMD402MDTime && raw == nullptr) raw = "";  // no MDTime packs ""
    if (TakeField(*rule, raw, nullptr, value) != Take::kOk) return -1;
    p->AddStr(value);
    key += value;
  }
  // The key is compared and kept over at most 99 characters.
  if (key.size() > sizeof(m_szLastQuota) - 1) key.resize(sizeof(m_szLastQuota) - 1);
  if (strncmp(key.c_str(), m_szLastQuota, sizeof(m_szLastQuota) - 1) == 0) return -1;
  snprintf(m_szLastQuota, sizeof(m_szLastQuota), "%s", key.c_str());
  p->EndPack();
  return 0;
}

int CDealMktdt::DealTrdses403() {
  IPacker* p = m_pTrdsesPacker;
  IMarketAnalyzer* a = m_szGGTTrdsesAnalyze;
  p->BeginPack();
  Declare(p, {"exchange_type", "stock_code", "roundlot_ctrlstr", "oddlot_ctrlstr"});
  p->AddStr("G");
  char value[kValueBuffer];
  if (TakeField(kMD403SecurityID, a->GetField("SecurityID"), nullptr, value) == Take::kAbsent) {
    return -1;
  }
  if (atoi(value) == 0 || strlen(value) > 5) {
    ReportFaulty403("行数据有误,错误字段为SecurityID:", value);
    return -1;
  }
  p->AddStr(value);
  char code[9];
  snprintf(code, sizeof(code), "%.8s", value);
  const bool first = m_firstTrdses403.Meet(code);  // a later row is checked, then passed over
  std::string key;
  for (const StatusRule& s : kMD403Statuses) {
    Take got = TakeField(s.rule, a->GetField(s.rule.name), code, value);
    if (got == Take::kAbsent) return -1;
    if (got == Take::kRefused) {
      ReportFaulty403(s.faulty_piece, value);
      return -1;
    }
    p->AddStr(value);
    key += value;
  }
  if (!first) return PassOver(&m_firstTrdses403, code, kMD403Repeated);
  if (!IsTrdses403Changed(code, key.c_str())) return -1;
  p->EndPack();
  return 0;
}

void CDealMktdt::ReportFaulty403(const char* piece, const char* value) {
  int row = m_szGGTTrdsesAnalyze->GetPosition() + 1;
  char key[1024];
  snprintf(key, sizeof(key), "%d%s", row, value);
  if (IsFirstErrorToday(key) == 1) {
    vantor::LogParts(4, "RealCall中转Trdses403第", row, piece, value,
                     ",当前代码将不转，开始转下一条代码 ");
  }
}
