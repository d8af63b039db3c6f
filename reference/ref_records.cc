// Packing of the three reference records and their transmission on the time calls.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "support/host_link.h"
#include "realtime/deal_mktdt.h"
#include "reference/deal_hgt.h"
#include "reference/ref_file_kind.h"
#include "support/trim.h"

namespace {

constexpr int kFieldBuffer = 100;  // a value read through the analyzer: 99 bytes at most

// Reads a field through the analyzer into buf; null when absent.
const char* Read(IRefAnalyzer* a, const char* name, char (&buf)[kFieldBuffer]) {
  memset(buf, 0, sizeof(buf));
  return a->GetField(name, buf, kFieldBuffer);
}

// The trimmed value of a field, or "" when it is absent.
std::string Trimmed(IRefAnalyzer* a, const char* name) {
  char buf[kFieldBuffer];
  const char* v = Read(a, name, buf);
  return v == nullptr ? std::string() : std::string(TrimBlanksView(v));
}

void Declare(IPacker* p, std::initializer_list<const char*> names) {
  for (const char* name : names) p->AddField(name, 'S', 255, 4);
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
  IPacker* p = m_pReffPacker;
  IRefAnalyzer* a = m_szReffAnalyze;
  p->BeginPack();
  Declare(p, {"exchange_type", "stock_code", "stock_name", "relative_code", "stock_type",
              "money_type", "par_value", "issue_date", "buy_unit", "sell_unit", "close_price",
              "last_price", "stkcode_ctrlstr", "english_name", "remark"});
  p->AddChar('G');
  char code[9] = {};  // the first 8 characters of SecurityID as read: the last-price key
  char buf[kFieldBuffer];
  for (const char* name : {"SecurityID", "Symbol", "UnderlyingSecurityID", "SecurityType",
                           "Currency", "PerValue", "IssueDate", "RoundLot", "RoundLot"}) {
    const char* v = Read(a, name, buf);
    if (v != nullptr && strcmp(name, "SecurityID") == 0) snprintf(code, sizeof(code), "%.8s", v);
    p->AddStr(v == nullptr ? "" : std::string(TrimBlanksView(v)).c_str());
  }
  int exponent = 0;
  if (Read(a, "AmountTimes", buf) != nullptr)
    exponent = atoi(std::string(TrimBlanksView(buf)).c_str());
  if (Read(a, "PreClosePx", buf) != nullptr) {
    double close = atof(std::string(TrimBlanksView(buf)).c_str()) * pow(10.0, exponent);
    p->AddStr(Fixed(close).c_str());
  } else {
    p->AddStr("");
  }
  char last[kFieldBuffer] = {};
  p->AddStr(m_pMktdt != nullptr && m_pMktdt->GetLastPrice(code, last) == 0 ? last : "0");
  if (Read(a, "SecurityStatusFlag", buf) != nullptr) {
    p->AddStr(("  " + std::string(TrimBlanksView(buf))).c_str());
  } else {
    p->AddStr("");
  }
  p->AddStr(Trimmed(a, "SymbolEn").c_str());
  const char* remark = Read(a, "Text", buf);  // as written, blanks kept
  p->AddStr(remark == nullptr ? "" : remark);
  p->EndPack();
  return 0;
}

int CDealHGT::PackZxjcRecord() {
  IRefAnalyzer* a = m_szZxjcAnalyze;
  char buf[kFieldBuffer];
  // Only a type that begins with one of the three codes is packed: anything else would
  // leave spread_type without a value and shift every field after it.
  const char* type = Read(a, "zxjc2", buf);
  if (type == nullptr || strstr("01;02;03", type) == nullptr) return -1;
  if (strncmp(type, "01", 2) != 0 && strncmp(type, "02", 2) != 0 && strncmp(type, "03", 2) != 0) {
    return -1;
  }
  const char spread = type[1];

  IPacker* steps = m_pZxjcStepPacker;
  steps->BeginPack();
  if (Read(a, "zxjc6", buf) != nullptr) {
    Declare(steps, {"end_price", "step_price"});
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
        steps->AddStr(Trimmed(a, ("zxjc7a" + std::to_string(i)).c_str()).c_str());
        steps->AddStr(Trimmed(a, ("zxjc7b" + std::to_string(i)).c_str()).c_str());
      }
    }
  }
  steps->EndPack();

  IPacker* p = m_pZxjcPacker;
  p->BeginPack();
  Declare(p, {"spread_type", "down_price", "up_price", "begin_price"});
  p->AddField("busi_data", 'R', steps->GetPackLen(), 4);
  p->AddChar(spread);
  for (const char* name : {"zxjc3", "zxjc4", "zxjc5"}) p->AddStr(Trimmed(a, name).c_str());
  p->AddRaw(steps->GetPackBuf(), steps->GetPackLen());
  p->EndPack();
  return 0;
}

int CDealHGT::PackExraRecord() {
  IPacker* p = m_pExraPacker;
  IRefAnalyzer* a = m_szExraAnalyze;
  p->BeginPack();
  Declare(p, {"exchange_type", "buy_exchange_rate", "sell_exchange_rate", "middle_exchange_rate",
              "init_date"});
  p->AddChar('G');
  for (const char* name : {"Exra2", "Exra3", "Exra4", "Exra6"}) p->AddStr(Trimmed(a, name).c_str());
  p->EndPack();
  return 0;
}

void CDealHGT::PushPacked(IPacker* packer, IESBMessage* message, int functionNo) {
  SendPacked(message, packer, functionNo, 1);  // 1: data of a time call
}

bool CDealHGT::Accepted(IRefAnalyzer* analyzer, const RefFile& file) const {
  const char* type = analyzer->GetRecordType();
  return type != nullptr && strncmp(type, file.spec->record_type, 5) == 0;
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
  int rc = -1;
  if (Accepted(a, m_reff)) {
    PackReffRecord();
    PushPacked(m_pReffPacker, m_pReffMsg, 112211);
    rc = 1;
  }
  a->MoveNext();
  ++m_nReffCursor;
  return rc;
}

int CDealHGT::SendFile(RefFile* file) {
  const bool zxjc = file == &m_zxjc;
  IRefAnalyzer* a = zxjc ? m_szZxjcAnalyze : m_szExraAnalyze;
  if (a == nullptr || !file->resources_ok) return 0;
  IPacker* packer = zxjc ? m_pZxjcPacker : m_pExraPacker;
  IESBMessage* message = zxjc ? m_pZxjcMsg : m_pExraMsg;
  a->MoveFirst();
  for (;;) {
    if (Accepted(a, *file) && (zxjc ? PackZxjcRecord() : PackExraRecord()) == 0) {
      PushPacked(packer, message, file->spec->function_no);
    }
    if (a->IsEnd() != 0 || a->MoveNext() != 0) break;
  }
  return 0;
}

int CDealHGT::SendZxjcFile() { return SendFile(&m_zxjc); }
int CDealHGT::SendExraFile() { return SendFile(&m_exra); }
