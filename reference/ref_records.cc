// Packing of the three reference records and their transmission on the time calls.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "realtime/deal_mktdt.h"
#include "reference/deal_hgt.h"
#include "reference/ref_file_descriptor.h"
#include "support/host_link.h"
#include "support/packed_message.h"
#include "support/trim.h"

namespace {

// 112211, a security's basic information (an R0401 record). Computed: the close from its
// AmountTimes exponent, the last price sent for it, its status flag, its remark as written.
enum BasicInfoValue { kClosePrice, kLastPrice, kCtrlStr, kRemark };
constexpr PackedField kBasicInfoFields[] = {
    Text("exchange_type", "G", Put::kChar),
    Record("stock_code", "SecurityID"),
    Record("stock_name", "Symbol"),
    Record("relative_code", "UnderlyingSecurityID"),
    Record("stock_type", "SecurityType"),
    Record("money_type", "Currency"),
    Record("par_value", "PerValue"),
    Record("issue_date", "IssueDate"),
    Record("buy_unit", "RoundLot"),
    Record("sell_unit", "RoundLot"),
    Computed("close_price", kClosePrice),
    Computed("last_price", kLastPrice),
    Computed("stkcode_ctrlstr", kCtrlStr),
    Record("english_name", "SymbolEn"),
    Computed("remark", kRemark),
};
constexpr PackedMessage kBasicInfo = MessageOf(kBasicInfoFields);

// 112212, a minimum price spread (an R0403 record) with its step group as a table of its own.
enum SpreadValue { kSpreadType, kSteps };
constexpr PackedField kSpreadFields[] = {
    Computed("spread_type", kSpreadType, Put::kChar),
    Record("down_price", "zxjc3"),
    Record("up_price", "zxjc4"),
    Record("begin_price", "zxjc5"),
    Computed("busi_data", kSteps, Put::kRaw, 'R'),
};
constexpr PackedMessage kSpread = MessageOf(kSpreadFields);
enum StepValue { kEndPrice, kStepPrice };
constexpr PackedField kStepFields[] = {
    Computed("end_price", kEndPrice),
    Computed("step_price", kStepPrice),
};
constexpr PackedMessage kStep = MessageOf(kStepFields);

// 112213, the reference exchange rates (a Q0402 record).
constexpr PackedField kExchangeRateFields[] = {
    Text("exchange_type", "G", Put::kChar), Record("buy_exchange_rate", "Exra2"),
    Record("sell_exchange_rate", "Exra3"),  Record("middle_exchange_rate", "Exra4"),
    Record("init_date", "Exra6"),
};
constexpr PackedMessage kExchangeRate = MessageOf(kExchangeRateFields);

// A field read as written through the analyzer (at most 99 bytes), or null when absent.
const char* Read(IRefAnalyzer* a, const char* name, char (&buf)[kValueBuffer]) {
  memset(buf, 0, sizeof(buf));
  return a->GetField(name, buf, kValueBuffer);
}

std::string TrimmedText(const char* text) { return std::string(TrimBlanksView(text)); }

// The trimmed value of a field, or "" when it is absent.
std::string Trimmed(IRefAnalyzer* a, const char* name) {
  char buf[kValueBuffer];
  const char* v = Read(a, name, buf);
  return v == nullptr ? std::string() : TrimmedText(v);
}

// "%f" of a value, in a string as long as the value needs (1e300 prints 308 digits).
std::string Fixed(double value) {
  int n = snprintf(nullptr, 0, "%f", value);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) snprintf(&out[0], out.size() + 1, "%f", value);
  return out;
}

}  // namespace

int CDealHGT::PackReffRecord() {
  IRefAnalyzer* a = m_szReffAnalyze;
  RefFieldSource fields(a);
  MessageValues values;
  TakeValues(kBasicInfo, &fields, nullptr, &values);
  char buf[kValueBuffer];
  char code[9] = {};  // the first 8 characters of SecurityID as read: the last-price key
  if (const char* v = Read(a, "SecurityID", buf)) snprintf(code, sizeof(code), "%.8s", v);
  int exponent = 0;
  if (Read(a, "AmountTimes", buf) != nullptr) exponent = atoi(TrimmedText(buf).c_str());
  std::string close;
  if (Read(a, "PreClosePx", buf) != nullptr) {
    close = Fixed(atof(TrimmedText(buf).c_str()) * pow(10.0, exponent));
  }
  char last[kValueBuffer] = {};
  if (m_pMktdt == nullptr || m_pMktdt->GetLastPrice(code, last) != 0) strcpy(last, "0");
  std::string ctrl;
  if (Read(a, "SecurityStatusFlag", buf) != nullptr) ctrl = "  " + TrimmedText(buf);
  const char* remark = Read(a, "Text", buf);  // as written, blanks kept
  PackValues(m_pReffPacker, kBasicInfo, values,
             {close, last, ctrl, remark == nullptr ? "" : remark});
  m_pReffPacker->EndPack();
  return 0;
}

int CDealHGT::PackZxjcRecord() {
  IRefAnalyzer* a = m_szZxjcAnalyze;
  char buf[kValueBuffer];
  // Only a type that begins with one of the three codes is packed: anything else would
  // leave spread_type without a value and shift every field after it.
  const char* type = Read(a, "zxjc2", buf);
  if (type == nullptr || strstr("01;02;03", type) == nullptr) return -1;
  if (strncmp(type, "01", 2) != 0 && strncmp(type, "02", 2) != 0 && strncmp(type, "03", 2) != 0) {
    return -1;
  }
  const char spread[2] = {type[1], '\0'};

  IPacker* steps = m_pZxjcStepPacker;
  steps->BeginPack();
  if (Read(a, "zxjc6", buf) != nullptr) {
    DeclareFields(steps, kStep, MessageValues());
    long count = atol(std::string(TrimBlanksView(buf)).c_str());
    if (count > 0) {
      // A corrupt count must not make one call read billions of fields: no record holds
      // more steps than it has values after the fixed ones.
      long held = 0;
      for (long probe = 1; probe <= count; probe *= 2) {
        if (Read(a, ("zxjc7a" + std::to_string(probe)).c_str(), buf) == nullptr &&
            Read(a, ("zxjc7b" + std::to_string(probe)).c_str(), buf) == nullptr) {
          break;
        }
        held = probe * 2 + 6;  // a bound on the values the record holds
      }
      if (count > held) {
        steps->EndPack();
        return -1;
      }
      for (long i = 1; i <= count; ++i) {
        AddValues(steps, kStep, MessageValues(),
                  {Trimmed(a, ("zxjc7a" + std::to_string(i)).c_str()),
                   Trimmed(a, ("zxjc7b" + std::to_string(i)).c_str())});
      }
    }
  }
  steps->EndPack();

  RefFieldSource fields(a);
  MessageValues values;
  TakeValues(kSpread, &fields, nullptr, &values);
  const std::string_view busi_data(static_cast<const char*>(steps->GetPackBuf()),
                                   static_cast<size_t>(steps->GetPackLen()));
  PackValues(m_pZxjcPacker, kSpread, values, {std::string_view(spread, 1), busi_data});
  m_pZxjcPacker->EndPack();
  return 0;
}

int CDealHGT::PackExraRecord() {
  RefFieldSource fields(m_szExraAnalyze);
  MessageValues values;
  TakeValues(kExchangeRate, &fields, nullptr, &values);
  PackValues(m_pExraPacker, kExchangeRate, values);
  m_pExraPacker->EndPack();
  return 0;
}

bool CDealHGT::Accepted(IRefAnalyzer* analyzer, const RefFile& file) const {
  const char* type = analyzer->GetRecordType();
  return type != nullptr && strncmp(type, file.spec->record_type, 5) == 0;
}

// Packs the current record with the file's routine and sends it as data of a time call.
bool CDealHGT::SendCurrent(IRefAnalyzer* analyzer, const RefFile& file) {
  const RefFileDescriptor& s = *file.spec;
  if (!Accepted(analyzer, file) || (this->*s.pack)() != 0) return false;
  SendPacked(this->*s.message, this->*s.packer, s.function_no, 1);
  return true;
}

int CDealHGT::SendReffRecord() {
  IRefAnalyzer* a = m_szReffAnalyze;
  if (a == nullptr || !m_reff.resources_ok) {  // never prepared, or nothing to send it with
    m_nReffCursor = 0;
    return 0;
  }
  if (m_nReffCursor == 0) {
    a->MoveFirst();
    m_nReffTotal = 0;
    do {
      ++m_nReffTotal;
    } while (a->IsEnd() == 0 && a->MoveNext() == 0);
    a->MoveFirst();
  }
  if (m_nReffCursor >= m_nReffTotal) {
    m_nReffCursor = 0;
    return 0;
  }
  const int rc = SendCurrent(a, m_reff) ? 1 : -1;
  a->MoveNext();
  ++m_nReffCursor;
  return rc;
}

int CDealHGT::SendFile(RefFile* file) {
  IRefAnalyzer* a = this->*file->spec->analyzer;
  if (a == nullptr || !file->resources_ok) return 0;
  a->MoveFirst();
  for (;;) {
    SendCurrent(a, *file);
    if (a->IsEnd() != 0 || a->MoveNext() != 0) break;
  }
  return 0;
}

int CDealHGT::SendZxjcFile() { return SendFile(&m_zxjc); }
int CDealHGT::SendExraFile() { return SendFile(&m_exra); }
