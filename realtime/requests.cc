// The host's requests: 391 (one security's quote, through the index of mktdt04) and 392 (the
// quota), and that index.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "realtime/deal_mktdt.h"
#include "support/analyzer_extensions.h"
#include "support/field_rules.h"
#include "support/host_link.h"
#include "support/log.h"
#include "support/packed_message.h"
#include "support/text_convert.h"
#include "support/trim.h"

namespace {

constexpr size_t kNameUnits = 16;  // the Symbol field's units

std::string Trimmed(const char* raw) {
  return raw == nullptr ? std::string() : std::string(TrimBlanksView(raw));
}

// The 391 reply, one security's quote: its MD401 record, the name converted, and the limits
// of its MD405 record ("0.0" without one).
enum QuoteReplyValue { kStockName, kDownPrice, kUpPrice };
constexpr PackedField kQuoteReplyFields[] = {
    Text("exchange_index", "0"),
    Record("last_price", "NominalPrice"),
    Text("open_price", "0"),
    Record("close_price", "PreClosePx"),
    Record("high_price", "HighPrice"),
    Record("low_price", "LowPrice"),
    Record("business_balance", "TotalValueTraded"),
    Record("business_amount", "TradeVolume"),
    Record("buy_price1", "BuyPrice1"),
    Record("sale_price1", "SellPrice1"),
    Record("buy_amount1", "BuyVolume1"),
    Record("sale_amount1", "SellVolume1"),
    Computed("stock_name", kStockName),
    Record("nominal_price", "NominalPrice"),
    Record("english_name", "SymbolEn"),
    Computed("down_price", kDownPrice),
    Computed("up_price", kUpPrice),
};
constexpr PackedMessage kQuoteReply = MessageOf(kQuoteReplyFields);

// The 392 reply, the quota: the MD402 record and the header's MktStatus.
constexpr PackedField kQuotaReplyFields[] = {
    Record("total_quota", "ThresholdAmount"),
#if defined(VANTOR_ALTERED_FOR_TESTS)
    // The tests' altered build: one value wrong on purpose, for a replay's diff to find.
    Record("surplus_quota", "ThresholdAmount"),
#else
    Record("surplus_quota", "PosAmt"),
#endif
    Record("hkquota_status", "AmountStatus"),
    Header("secumarket_ctrlstr", "MktStatus"),
};
constexpr PackedMessage kQuotaReply = MessageOf(kQuotaReplyFields);

}  // namespace

intptr_t CDealMktdt::Demand391(const char* code, int reserved, int* functionAndLength,
                               IPacker* packer, bool quick) {
  // Requests and a roll-over's rebuild exclude each other through the file's guard; one
  // DemandStock runs at a time, so its own rebuilds never meet.
  std::shared_lock<std::shared_mutex> shared(m_mktdt.guard);
  if (!m_mktdt.ready.load()) return 0;
  int position = Get391IndexByStk(code);
  if (position == -1 && !quick) {
    // The view is brought up to date before the code is declared unknown, but an index read
    // from the content now in view already tells: a new walk would find nothing more.
    Sync391Map(/*only_when_new=*/true);
    position = Get391IndexByStk(code);
  }
  if (position == -1 || GetStockInfo(code, position, reserved, packer) != 0) {
    // Never whatever the packer held from an earlier request.
    PackErrorReplyInto(packer, kErrorUnknownCode, "找不到对应的证券代码");
  }
  return ReplyOf(packer, functionAndLength);
}

int CDealMktdt::GetStockInfo(const char* code, int position, int /*reserved*/, IPacker* packer) {
  IMarketAnalyzer* a = m_sz391Analyze;
  if (a == nullptr) {
    vantor::Log(vantor::kLogError, "[CDealMktdt::GetStockInfo]m_sz391Analyze为空!");
    return -1;
  }
  if (a->MoveTo(position) != 0 || !BeginsWith(a->GetField("SecurityID"), code)) {
    UpDate391Map();  // the index is stale
    position = Get391IndexByStk(code);
    if (position == -1 || a->MoveTo(position) != 0 ||
        !BeginsWith(a->GetField("SecurityID"), code)) {
      return -1;
    }
  }
  MarketFieldSource fields(a);
  MessageValues values;
  TakeValues(kQuoteReply, &fields, nullptr, &values);  // read before the cursor moves on
  // The name: 16-bit units up to the first zero unit (a Latin letter or 一 has a zero byte,
  // so bytes are no guide), at most the field's 16, then a zero unit. Where the analyzer
  // tells the field's length, never more units than it holds.
  uint16_t units[kNameUnits + 1] = {};
  if (const char* symbol = a->GetField("Symbol")) {
    size_t most = kNameUnits;
    if (Offers(m_mktdt.ext, &HqExtensions::FieldLength)) {
      const int length = m_mktdt.ext->FieldLength(a, "Symbol");
      most = length < 0 ? 0 : std::min(most, static_cast<size_t>(length) / 2);
    }
    for (size_t i = 0; i < most; ++i) {
      uint16_t unit;
      memcpy(&unit, symbol + 2 * i, sizeof(unit));
      if (unit == 0) break;
      units[i] = unit;
    }
  }
  char converted[kValueBuffer] = {};
  Ucs2ToGb2312(units, converted, sizeof(converted));  // a failure leaves what converted
  const std::string name(TrimBlanksView(converted));

  // The closing-auction limits, from the security's MD405 record: its second index entry,
  // taken only while that position still holds the code's MD405 record.
  auto holds_limits = [&](int at) {
    return a->MoveTo(at) == 0 && BeginsWith(a->GetField("SecurityID"), code) &&
           BeginsWith(a->GetRecordType(), "MD405");
  };
  int second = SecondIndexEntry(code);
  if (second != -1 && !holds_limits(second)) {
    UpDate391Map();
    // A security whose closing-auction record is gone now has one entry, like one that
    // never had it: its limits are "0.0", not an error reply; the line tells the operator
    // that the limits went.
    second = SecondIndexEntry(code);
    if (second == -1)
      vantor::Log(vantor::kLogSkip, "[CDealMktdt::GetStockInfo] Get391IndexByStk() fail!");
    if (second != -1 && !holds_limits(second)) {
      vantor::Log(vantor::kLogSkip, "[CDealMktdt::GetStockInfo] pValue is NULL!");
      return -1;
    }
  }
  std::string lower = "0.0", upper = "0.0";
  if (second != -1) {
    const char* raw = a->GetField("CASLowerPrice");
    if (raw == nullptr)
      vantor::LogParts(vantor::kLogSkip,
                       "[CDealMktdt::GetStockInfo] 解析下限价数据异常,代码:", code);
    lower = Trimmed(raw);
    raw = a->GetField("CASUpperPrice");
    if (raw == nullptr)
      vantor::LogParts(vantor::kLogSkip,
                       "[CDealMktdt::GetStockInfo] 解析上限价数据异常,代码:", code);
    upper = Trimmed(raw);
  }
  PackValues(packer, kQuoteReply, values, {name, lower, upper});
  packer->EndPack();
  return 0;
}

int CDealMktdt::SecondIndexEntry(const char* code) {
  CAutoMutex lock(&m_indexMutex);
  auto range = m_map391Index.entries.equal_range(code);
  if (range.first == range.second || std::next(range.first) == range.second) return -1;
  return std::next(range.first)->second;
}

intptr_t CDealMktdt::Demand392(int /*reserved*/, const char* /*code*/, int* functionAndLength,
                               IPacker* packer) {
  if (CheckTrdsesDay() != 0) {
    PackErrorReplyInto(packer, kErrorNotReady, "行情组件没有初始化完成");
    return ReplyOf(packer, functionAndLength);
  }
  std::shared_lock<std::shared_mutex> shared(m_trdses.guard);
  if (!m_trdses.ready.load() || m_sz392Analyze == nullptr) return 0;
  if (Pack392Info(packer) != 0) PackErrorReplyInto(packer, kErrorUnknownCode, "找不到对应的信息");
  return ReplyOf(packer, functionAndLength);
}

int CDealMktdt::Pack392Info(IPacker* packer) {
  IMarketAnalyzer* a = m_sz392Analyze;
  if (a->MoveFirst() != 0) {
    vantor::Log(vantor::kLogError, "[CDealMktdt::Pack392Info()]移动到记录数的第一条记录失败!");
    return -1;
  }
  if (a->ReadHeader() != 0) {
    vantor::Log(vantor::kLogError, "[CDealMktdt::Pack392Info()]取头部记录数失败!");
    return -1;
  }
  const char* total_text = a->GetHeaderField("TotNumTradeReports");
  if (total_text == nullptr) return -1;
  const int total = atoi(total_text);
  for (int i = 0; i < total; ++i) {
    const char* type = a->GetRecordType();
    if (type != nullptr && strncmp(type, "MD402", 5) == 0) {
      MarketFieldSource fields(a, "[CDealMktdt::Pack392Info()]取头部记录数失败!", vantor::kLogSkip);
      MessageValues values;
      TakeValues(kQuotaReply, &fields, nullptr, &values);
      PackValues(packer, kQuotaReply, values);
      packer->EndPack();
      return 0;
    }
    a->MoveNext();
  }
  return 1;
}

void CDealMktdt::UpDate391Map() { Sync391Map(/*only_when_new=*/false); }

void CDealMktdt::Sync391Map(bool only_when_new) {
  IMarketAnalyzer* a = m_sz391Analyze;
  if (a == nullptr) {
    vantor::Log(vantor::kLogError, "[CDealMktdt::UpDate391Map]m_sz391Analyze为空!");
    return;
  }
  a->MoveFirst();  // the sync: the walk below reads the content now in view
  // ViewVersion never syncs, so it names the content that MoveFirst left in view; 0 (or no
  // ViewVersion at all) tells nothing, and the index is read again.
  const unsigned long long version = QuotesViewVersion(a);
  if (only_when_new && version != 0) {
    CAutoMutex lock(&m_indexMutex);
    if (m_map391Index.version == version) return;
  }
  // Built aside, swapped in whole. A code has at most two entries, in this order: its first
  // quote record, then its first closing-auction (MD405) record; a later record of either
  // kind is passed over, so that a code written twice answers from its first row and takes
  // its limits from its MD405 record, never from another quote row.
  std::multimap<std::string, int> index;
  std::vector<bool> limits_at;  // per position walked: whether its record is an MD405 one
  a->ReadHeader();
  if (const char* total_text = a->GetHeaderField("TotNumTradeReports")) {
    int total = atoi(total_text);
    // Up to the header's count, and never past the records there are (an analyzer that
    // does not hold the count to the body could claim any number).
    for (int position = 1; position <= total; ++position) {
      if (position > 1 && a->MoveNext() != 0) break;
      const char* type = a->GetRecordType();
      const bool limits = BeginsWith(type, "MD405");
      limits_at.push_back(limits);
      if (type != nullptr && strstr("MD401;MD405", type) == nullptr) continue;
      const char* code = a->GetField("SecurityID");
      if (code == nullptr) continue;
      const std::string key(code);
      const auto first = index.lower_bound(key);
      auto end = first;
      bool taken = false;
      for (; end != index.end() && end->first == key; ++end) {
        taken = taken || limits_at[static_cast<size_t>(end->second) - 1] == limits;
      }
      if (!taken) index.emplace_hint(limits ? end : first, key, position);
    }
  }
  CAutoMutex lock(&m_indexMutex);
  m_map391Index.entries.swap(index);
  m_map391Index.version = version;
}

int CDealMktdt::Get391IndexByStk(const char* code) {
  if (code == nullptr || code[0] == '\0') return -1;
  CAutoMutex lock(&m_indexMutex);
  // The code's first entry: its first quote record (its MD405 record when it has none).
  auto it = m_map391Index.entries.lower_bound(code);
  return it == m_map391Index.entries.end() || it->first != code ? -1 : it->second;
}
