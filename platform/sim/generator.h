// Writes the exchange's five files from a market state, exactly in the layouts of a template
// (so widened test layouts work too), complete or deliberately torn. Used by the tests, the
// benchmarks, the sample data and the simulator.
#ifndef VANTOR_PLATFORM_SIM_GENERATOR_H_
#define VANTOR_PLATFORM_SIM_GENERATOR_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/analyzer/layout.h"

namespace vantor::gen {

// Field name -> value. Texts are UTF-8; UTF-16 fields are converted, delimited files are
// written in GBK.
using Values = std::map<std::string, std::string>;

struct Security {
  std::string code;     // "00700"
  std::string name;     // 腾讯控股 (UTF-8)
  std::string name_en;  // TENCENT
  std::string type = "ES";
  std::string underlying;
  int64_t round_lot = 100;
  double pre_close = 0;
  double price = 0;  // nominal price
  double high = 0;
  double low = 0;
  int64_t volume = 0;
  double turnover = 0;
  std::string status = "0";  // SecTradingStatus
  std::string buy_status = "1";
  std::string sell_status = "1";
  // Its rows' Timestamp, as the exchange stamps a row: the time its quote last changed, and
  // the time its statuses last did; empty: the market's time.
  std::string stamp;
  std::string status_stamp;
};

struct Market {
  std::string date = "20261219";      // YYYYMMDD
  std::string time = "09:30:00.000";  // HH:MM:SS.sss
  std::string status = "102";         // header MktStatus
  std::vector<Security> securities;
  int64_t quota_total = 42000000000;
  int64_t quota_left = 42000000000;
  std::string quota_status = "1";
  bool closing_auction = false;     // writes MD405 rows with the auction's price limits
  bool volatility_control = false;  // writes an MD404 row for the first security
};

// A fixed-width file's content: header values (BodyLength is filled in) and records, each
// with its MDStreamID.
struct FixedFile {
  Values header;
  std::vector<Values> records;
  std::string line_end = "\n";  // or "\r\n"
};

enum class Tear { kNone, kCutMidRecord, kNoTrailer, kBadChecksum, kBadBodyLength };

// One record laid out by widths: values padded with blanks (numbers to the right), UTF-16
// fields padded with zero units. False with *error when a value is wider than its field.
bool FormatFixedRecord(const analyzer::RecordLayout& layout, char separator, const Values& values,
                       std::string* out, std::string* error);
// The whole file with its BodyLength and CheckSum, then torn as asked.
bool WriteFixedFile(const analyzer::FileLayout& layout, const FixedFile& file, Tear tear,
                    std::string* out, std::string* error);
// Records of a delimited file, the values of each record in order, converted to GBK.
bool WriteDelimitedFile(const analyzer::FileLayout& layout,
                        const std::vector<std::vector<std::string>>& records, std::string* out,
                        std::string* error);

// The contents of the five files for a market state.
// The bytes of a fixed-width file with one header field replaced (right-aligned in its width)
// and the CheckSum made right again, so that only that field is wrong. False when the layout
// has no such field or the value does not fit.
bool WithHeaderField(const analyzer::FileLayout& layout, const std::string& field,
                     const std::string& value, std::string* bytes);

FixedFile Mktdt04(const Market& market);
FixedFile Trdses04(const Market& market);
std::vector<std::vector<std::string>> Reff04(const Market& market);
std::vector<std::vector<std::string>> Zxjc(const Market& market);
std::vector<std::vector<std::string>> Exra04(const Market& market);

// Three dozen real southbound securities with plausible prices; some names' UTF-16LE units
// hold the bytes 0x00, 0x0A, 0x0D and 0x7C (data/README.md).
std::vector<Security> SampleSecurities();
// n synthetic securities (codes 00001..), reproducible from seed.
std::vector<Security> SyntheticSecurities(int n, uint64_t seed);
// Moves prices and volumes of a share of the securities (permille of them), reproducibly,
// each moved one stamped with the market's time.
void MoveMarket(Market* market, int permille, uint64_t seed);

// Writes one of the five files (by layout name) for the market into *out.
bool WriteFile(const analyzer::Template& tmpl, const std::string& layout_name, const Market& market,
               Tear tear, std::string* out, std::string* error);

// Prices as the exchange writes them: three decimals.
std::string Price(double value);

// A deterministic generator, the same on every platform and compiler.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint64_t Next();
  // Uniform in [0, n).
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }

 private:
  uint64_t state_;
};

}  // namespace vantor::gen

#endif  // VANTOR_PLATFORM_SIM_GENERATOR_H_
