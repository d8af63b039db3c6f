/*
 * Turns a Market into the bytes of five exchange files. WriteFile picks a layout from the template
 * by name and calls the builder for it: Mktdt04 and Trdses04 give named values for fixed-width
 * files, while Reff04, Zxjc and Exra04 give ordered rows for delimited ones. WriteFixedFile or
 * WriteDelimitedFile then renders them, and a Tear spoils the result on request. SampleSecurities
 * and SyntheticSecurities fill a market and MoveMarket advances it. Random choices come from a
 * seeded Rng, so equal inputs give equal bytes.
 */
#include "platform/sim/generator.h"

#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace vantor::gen {
namespace {

// Returns false so a caller can report and leave in one statement; a null error pointer just drops
// the text.
bool Fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what;
  return false;
}

// Decides the alignment in FormatFixedRecord. Codes such as "00700" count as numbers and go to the
// right; a time such as "09:30:00.000" has colons and goes to the left as text.
bool LooksNumeric(const std::string& v) {
  if (v.empty()) return false;
  for (char c : v) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  }
  return true;
}

// UTF-8 to UTF-16 units; false for bytes that are not UTF-8 or characters beyond the BMP.
bool Utf16(const std::string& utf8, std::vector<uint16_t>* out) {
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t u;
    size_t n;
    if (c < 0x80) {
      u = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      u = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      u = c & 0x0F;
      n = 3;
    } else {
      return false;
    }
    if (i + n > utf8.size()) return false;
    // Each continuation byte adds six bits: E8 85 BE starts as 0x08, becomes 0x205, then 0x817E.
    // Three bytes carry at most 16 bits, so the cast below loses nothing.
    for (size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out->push_back(static_cast<uint16_t>(u));
    i += n;
  }
  return true;
}

bool ToGbk(const std::string& utf8, std::string* out) {
  out->clear();
  if (utf8.empty()) return true;
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // GBK needs at most two bytes per character and UTF-8 at least one, so twice the input is room
  // enough and iconv cannot stop for lack of space.
  std::string buf(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = &buf[0];
  size_t dst_left = buf.size();
  bool ok = iconv(cd, &in, &in_left, &dst, &dst_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  // dst_left is what iconv did not use, so the difference is the length of the converted text.
  if (ok) out->assign(buf.data(), buf.size() - dst_left);
  return ok;
}

std::string Integer(int64_t v) { return std::to_string(v); }

std::string Money(double v) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.2f", v);
  return buf;
}

}  // namespace

// Each call advances state_, so results depend on how many draws came before. Adding or reordering
// a draw in a caller changes every later value for the same seed.
uint64_t Rng::Next() {
  // splitmix64: fully specified, so files are the same on every build.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Rounds to the three decimals a reader sees. MoveMarket compares these texts to tell whether a
// move would show.
std::string Price(double value) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%.3f", value);
  return buf;
}

// Appends to *out without clearing it, so WriteFixedFile can collect many records in one string;
// after a failure a partial record may remain there. A field with no value is filled with padding,
// and a value whose name the layout lacks is ignored.
bool FormatFixedRecord(const analyzer::RecordLayout& layout, char separator, const Values& values,
                       std::string* out, std::string* error) {
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const analyzer::FieldSpec& f = layout.fields[i];
    auto it = values.find(f.name);
    const std::string value = it == values.end() ? std::string() : it->second;
    // Separators stand between fields only; none follows the last one.
    if (i > 0) out->push_back(separator);
    if (f.utf16) {
      std::vector<uint16_t> units;
      if (!Utf16(value, &units)) return Fail(error, f.name + ": not UTF-8 text of the BMP");
      // Widths are in bytes and a unit takes two: a name of four characters fills 8 bytes, and a
      // 20-byte field then gets 12 zero bytes.
      if (units.size() * 2 > f.width) return Fail(error, f.name + " too wide: " + value);
      for (uint16_t u : units) {
        // Low byte first, so U+4E0A is written as 0A 4E.
        out->push_back(static_cast<char>(u & 0xFF));
        out->push_back(static_cast<char>(u >> 8));
      }
      out->append(f.width - units.size() * 2, '\0');
      continue;
    }
    if (value.size() > f.width) return Fail(error, f.name + " too wide: " + value);
    // The width check above must come first, or this unsigned subtraction would wrap to a huge
    // length.
    std::string pad(f.width - value.size(), ' ');
    if (LooksNumeric(value)) {
      out->append(pad).append(value);
    } else {
      out->append(value).append(pad);
    }
  }
  return true;
}

// Works from the inside out: the body first, because the header states its length and record
// count, then the checksum over header and body, then the trailer. *out is assigned only at the
// end, so a failure leaves it as it was.
bool WriteFixedFile(const analyzer::FileLayout& layout, const FixedFile& file, Tear tear,
                    std::string* out, std::string* error) {
  if (layout.format != analyzer::Format::kFixed)
    return Fail(error, layout.name + " is not fixed-width");
  std::string body;
  for (const Values& rec : file.records) {
    auto type = rec.find(layout.records[0].fields[0].name);
    // The value of the type field, such as "MD401", selects the record layout. The field's name is
    // taken from the first record layout, so the record layouts must share it.
    const analyzer::RecordLayout* rl =
        type == rec.end() ? nullptr : layout.Find(type->second.data(), type->second.size());
    if (rl == nullptr) return Fail(error, "a record of no known type");
    if (!FormatFixedRecord(*rl, layout.separator, rec, &body, error)) return false;
    body += file.line_end;
  }
  Values header = file.header;
  // The first header field holds its own name as its value, which marks the line; the trailer
  // below does the same.
  header[layout.header.fields[0].name] = layout.header.fields[0].name;
  // Counts the record lines with their line ends, but neither header nor trailer. The bad length
  // is one too high and is in place before the checksum is taken, so the checksum still agrees
  // with the bytes.
  size_t body_length = body.size() + (tear == Tear::kBadBodyLength ? 1 : 0);
  header["BodyLength"] = std::to_string(body_length);
  header["TotNumTradeReports"] = std::to_string(file.records.size());
  std::string text;
  if (!FormatFixedRecord(layout.header, layout.separator, header, &text, error)) return false;
  text += file.line_end;
  text += body;
  unsigned sum = 0;
  // Bytes are added as unsigned, so those above 0x7F do not subtract. Should the sum wrap, the
  // remainder by 256 stays the same.
  for (unsigned char c : text) sum += c;
  sum %= 256;
  // One more, modulo 256, always differs from the right value and still fits three digits: 255
  // becomes 000.
  if (tear == Tear::kBadChecksum) sum = (sum + 1) % 256;
  char digits[8];
  snprintf(digits, sizeof(digits), "%03u", sum);
  Values trailer = {{layout.trailer.fields[0].name, layout.trailer.fields[0].name},
                    {"CheckSum", digits}};
  std::string trailer_line;
  if (!FormatFixedRecord(layout.trailer, layout.separator, trailer, &trailer_line, error))
    return false;
  if (tear != Tear::kNoTrailer) text += trailer_line + file.line_end;
  if (tear == Tear::kCutMidRecord) {
    size_t header_end = layout.header.length + file.line_end.size();
    // Keeps the header line and half of what follows. With 81 bytes of header and 1081 in all, the
    // cut is at 81 + 500 = 581.
    size_t cut = header_end + (text.size() - header_end) / 2;
    text.resize(cut);
  }
  *out = std::move(text);
  return true;
}

// The rows are written as given, without comparing their number of values to the layout, so the
// builders must keep the column order. *out is cleared first and holds the rows done so far if a
// conversion fails.
bool WriteDelimitedFile(const analyzer::FileLayout& layout,
                        const std::vector<std::vector<std::string>>& records, std::string* out,
                        std::string* error) {
  if (layout.format != analyzer::Format::kDelimited)
    return Fail(error, layout.name + " is not delimited");
  out->clear();
  for (const auto& rec : records) {
    for (size_t i = 0; i < rec.size(); ++i) {
      std::string gbk;
      if (!ToGbk(rec[i], &gbk)) return Fail(error, "no GBK form: " + rec[i]);
      if (i > 0) out->push_back(layout.separator);
      *out += gbk;
    }
    out->push_back('\n');
  }
  return true;
}

namespace {

// Returns a reference to one of its arguments, so both must outlive the result; the callers pass
// strings of the same market.
const std::string& StampOf(const Market& m, const std::string& stamp) {
  return stamp.empty() ? m.time : stamp;
}

}  // namespace

// Rows come in groups: MD401 for each security, then the optional MD404, then the optional MD405
// rows. The best bid and ask are set 0.1% either side of the price: 348.600 gives 348.251 and
// 348.949.
FixedFile Mktdt04(const Market& m) {
  FixedFile f;
  f.header = {{"Version", "MTP1.00"},   {"MDReportID", "1"},
              {"SenderCompID", "XHKG"}, {"MDTime", m.date + "-" + m.time},
              {"MDUpdateType", "0"},    {"MktStatus", m.status}};
  for (const Security& s : m.securities) {
    f.records.push_back({{"MDStreamID", "MD401"},
                         {"SecurityID", s.code},
                         {"Symbol", s.name},
                         {"SymbolEn", s.name_en},
                         {"TradeVolume", Integer(s.volume)},
                         {"TotalValueTraded", Money(s.turnover)},
                         {"PreClosePx", Price(s.pre_close)},
                         {"NominalPrice", Price(s.price)},
                         {"HighPrice", Price(s.high)},
                         {"LowPrice", Price(s.low)},
                         {"TradePrice", Price(s.price)},
                         {"BuyPrice1", Price(s.price * 0.999)},
                         {"BuyVolume1", Integer(s.round_lot * 10)},
                         {"SellPrice1", Price(s.price * 1.001)},
                         {"SellVolume1", Integer(s.round_lot * 12)},
                         {"SecTradingStatus", s.status},
                         {"Timestamp", StampOf(m, s.stamp)}});
  }
  // The check for an empty list is needed because front() has no meaning there. The band is 10%
  // each way, so a price of 50 gives 45.000 and 55.000.
  if (m.volatility_control && !m.securities.empty()) {
    const Security& s = m.securities.front();
    f.records.push_back({{"MDStreamID", "MD404"},
                         {"SecurityID", s.code},
                         {"Symbol", s.name},
                         {"SymbolEn", s.name_en},
                         {"VCMStartTime", "10:15:00"},
                         {"VCMEndTime", "10:20:00"},
                         {"VCMRefPrice", Price(s.price)},
                         {"VCMLowerPrice", Price(s.price * 0.9)},
                         {"VCMUpperPrice", Price(s.price * 1.1)},
                         {"Timestamp", m.time}});
  }
  if (m.closing_auction) {
    for (const Security& s : m.securities) {
      // A record count is five digits wide: a market too large for a limits row per security
      // (a synthetic one) has them for as many as the file can count.
      if (f.records.size() >= analyzer::kMaxRecords) break;
      f.records.push_back({{"MDStreamID", "MD405"},
                           {"SecurityID", s.code},
                           {"Symbol", s.name},
                           {"SymbolEn", s.name_en},
                           {"CASRefPrice", Price(s.price)},
                           {"CASLowerPrice", Price(s.price * 0.95)},
                           {"CASUpperPrice", Price(s.price * 1.05)},
                           {"OrdImbDirection", "N"},
                           {"OrdImbQty", "0"},
                           {"Timestamp", m.time}});
    }
  }
  return f;
}

// The quota row comes first, then one status row per security. These rows use status_stamp, which
// MoveMarket leaves alone, so a price move does not count as a status change.
FixedFile Trdses04(const Market& m) {
  FixedFile f;
  f.header = {{"Version", "MTP1.00"},   {"MDReportID", "1"},
              {"SenderCompID", "XHKG"}, {"MDTime", m.date + "-" + m.time},
              {"MDUpdateType", "0"},    {"MktStatus", m.status}};
  f.records.push_back({{"MDStreamID", "MD402"},
                       {"ThresholdAmount", Integer(m.quota_total)},
                       {"PosAmt", Integer(m.quota_left)},
                       {"AmountStatus", m.quota_status},
                       {"Timestamp", m.time}});
  for (const Security& s : m.securities) {
    f.records.push_back({{"MDStreamID", "MD403"},
                         {"SecurityID", s.code},
                         {"SecTradingStatus1", s.buy_status},
                         {"SecTradingStatus2", s.sell_status},
                         {"Timestamp", StampOf(m, s.status_stamp)}});
  }
  return f;
}

// Values are matched to columns by position alone. The empty last value still gets its separator,
// so each line ends with one.
std::vector<std::vector<std::string>> Reff04(const Market& m) {
  std::vector<std::vector<std::string>> rows;
  for (const Security& s : m.securities) {
    rows.push_back({"R0401", s.code, s.name, s.name_en, s.underlying, s.type, "HKD", "0.100",
                    m.date, Integer(s.round_lot), "0", Price(s.pre_close), "N", ""});
  }
  return rows;
}

// Rows differ in length: the sixth value matches the number of value pairs after it (3, 2 and 1),
// so change both together.
std::vector<std::vector<std::string>> Zxjc(const Market&) {
  // The three spread tables of the exchange, abridged.
  return {
      {"R0403", "01", "0.010", "9995.000", "0.010", "3", "0.250", "0.001", "0.500", "0.005",
       "9995.000", "0.010"},
      {"R0403", "02", "0.010", "9995.000", "0.010", "2", "1.000", "0.001", "9995.000", "0.010"},
      {"R0403", "03", "0.010", "9995.000", "0.010", "1", "9995.000", "0.050"},
  };
}

std::vector<std::vector<std::string>> Exra04(const Market& m) {
  return {{"Q0402", "0.91830", "0.91870", "0.91850", "HKD/CNY", m.date}};
}

// Expects a whole file with the header at its very start, since the field's offset is used as a
// position in the file. All checks come before the first change, so false leaves *bytes untouched.
bool WithHeaderField(const analyzer::FileLayout& layout, const std::string& field,
                     const std::string& value, std::string* bytes) {
  const int index = layout.header.FieldIndex(field.c_str());
  if (index < 0) return false;
  const analyzer::FieldSpec& f = layout.header.fields[static_cast<size_t>(index)];
  // Searches from the end, so the same characters inside a record are not taken for the trailer.
  const size_t trailer = bytes->rfind(layout.trailer.fields[0].name + layout.separator);
  if (value.size() > f.width || f.offset + f.width > bytes->size() || trailer == std::string::npos)
    return false;
  // Padding to the full width keeps the file's length, so the trailer position found above still
  // holds.
  bytes->replace(f.offset, f.width, std::string(f.width - value.size(), ' ') + value);
  unsigned sum = 0;
  // Sums everything before the trailer, the same range WriteFixedFile uses.
  for (size_t i = 0; i < trailer; ++i) sum += static_cast<unsigned char>((*bytes)[i]);
  char digits[8];
  snprintf(digits, sizeof(digits), "%03u", sum % 256);
  // The extra 1 steps over the separator to the three digits that follow the trailer's name.
  bytes->replace(trailer + layout.trailer.fields[0].name.size() + 1, 3, digits);
  return true;
}

std::vector<Security> SampleSecurities() {
  struct Row {
    const char* code;
    const char* name;
    const char* en;
    int64_t lot;
    double close;
  };
  static const Row kRows[] = {
      {"00700", "腾讯控股", "TENCENT", 100, 348.600},
      {"09988", "阿里巴巴-W", "BABA-W", 100, 79.450},
      {"03690", "美团-W", "MEITUAN-W", 100, 121.300},
      {"01810", "小米集团-W", "XIAOMI-W", 200, 17.860},
      {"00941", "中国移动", "CHINA MOBILE", 500, 71.250},
      {"00939", "建设银行", "CCB", 1000, 5.410},
      {"01398", "工商银行", "ICBC", 1000, 4.520},
      {"03988", "中国银行", "BANK OF CHINA", 1000, 3.390},
      {"02318", "中国平安", "PING AN", 500, 41.150},
      {"00388", "香港交易所", "HKEX", 100, 256.800},
      {"00005", "汇丰控股", "HSBC HOLDINGS", 400, 68.900},
      {"01299", "友邦保险", "AIA", 200, 57.300},
      {"00883", "中国海洋石油", "CNOOC", 1000, 18.420},
      {"00857", "中国石油股份", "PETROCHINA", 2000, 6.880},
      {"00386", "中国石油化工股份", "SINOPEC CORP", 2000, 4.730},
      {"02020", "安踏体育", "ANTA SPORTS", 200, 82.550},
      {"01211", "比亚迪股份", "BYD COMPANY", 500, 262.400},
      {"09618", "京东集团-SW", "JD-SW", 50, 128.900},
      {"09999", "网易-S", "NTES-S", 100, 139.700},
      {"01024", "快手-W", "KUAISHOU-W", 100, 48.650},
      {"02269", "药明生物", "WUXI BIO", 500, 14.280},
      {"00981", "中芯国际", "SMIC", 500, 22.150},
      {"00992", "联想集团", "LENOVO GROUP", 2000, 9.760},
      {"00027", "银河娱乐", "GALAXY ENT", 1000, 33.450},
      {"01088", "中国神华", "CHINA SHENHUA", 500, 31.800},
      {"02628", "中国人寿", "CHINA LIFE", 1000, 13.920},
      {"00175", "吉利汽车", "GEELY AUTO", 1000, 14.060},
      {"00267", "中信股份", "CITIC", 1000, 8.930},
      {"02382", "舜宇光学科技", "SUNNY OPTICAL", 100, 61.750},
      {"06690", "海尔智家", "HAIER SMARTHOME", 200, 27.350},
      {"00168", "青岛啤酒股份", "TSINGTAO BREW", 2000, 49.200},
      {"00001", "长和", "CKH HOLDINGS", 500, 42.350},
      // Names whose UTF-16LE units hold a line feed or carriage return byte (上 U+4E0A,
      // 复 U+590D, 服 U+670D): a reader by byte widths must keep these records whole.
      {"02607", "上海医药", "SH PHARMA", 100, 12.560},
      {"02196", "复星医药", "FOSUN PHARMA", 500, 18.740},
      {"01385", "上海复旦", "SH FUDAN", 1000, 24.850},
      {"02883", "中海油田服务", "CHINA OILFIELD", 2000, 7.180},
  };
  std::vector<Security> out;
  // The fixed seed makes the sample market the same on each run. Each row takes two draws, so
  // inserting a row changes the figures of those after it.
  Rng rng(20261219);
  for (const Row& r : kRows) {
    Security s;
    s.code = r.code;
    s.name = r.name;
    s.name_en = r.en;
    s.round_lot = r.lot;
    s.pre_close = r.close;
    // A draw of 0 to 600 becomes -0.03 to +0.03; 450, for instance, gives +0.015.
    double move = (static_cast<double>(rng.Below(601)) - 300.0) / 10000.0;  // within 3%
    s.price = r.close * (1.0 + move);
    // Starting from the larger and the smaller of price and close keeps both inside the day's
    // range.
    s.high = std::max(s.price, r.close) * 1.004;
    s.low = std::min(s.price, r.close) * 0.996;
    // Gives 5,000 to 54,900 round lots, so the volume is a whole number of lots.
    s.volume = static_cast<int64_t>(rng.Below(500) + 50) * r.lot * 100;
    s.turnover = static_cast<double>(s.volume) * s.price;
    out.push_back(s);
  }
  // Refers to the table by position, here code 00267; keep the index in step when rows are added
  // or moved above it.
  out[27].status = "1";  // one security suspended in the sample day
  out[27].buy_status = "0";
  return out;
}

// n must not be negative, as it is cast to an unsigned size for reserve; zero gives an empty list.
// Codes are distinct up to 100000 securities, the last being "00000", and repeat from "00001"
// after that.
std::vector<Security> SyntheticSecurities(int n, uint64_t seed) {
  static const char* const kSyllables[] = {"华", "信", "中", "国", "港", "海", "能", "源",
                                           "科", "技", "银", "行", "地", "产", "汽", "车"};
  Rng rng(seed);
  std::vector<Security> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    Security s;
    char code[8];
    snprintf(code, sizeof(code), "%05d", i % 100000);
    s.code = code;
    for (int k = 0; k < 4; ++k) s.name += kSyllables[rng.Below(16)];
    s.name_en = "SYN " + s.code;
    s.round_lot = 100 * static_cast<int64_t>(1 + rng.Below(20));
    // Ranges from 0.100 to 500.099 in steps of 0.001, so a close is never zero.
    s.pre_close = static_cast<double>(100 + rng.Below(500000)) / 1000.0;
    s.price = s.pre_close;
    s.high = s.pre_close * 1.01;
    s.low = s.pre_close * 0.99;
    s.volume = static_cast<int64_t>(rng.Below(100000)) * s.round_lot;
    s.turnover = static_cast<double>(s.volume) * s.price;
    out.push_back(s);
  }
  return out;
}

// Set market->time before the call, because moved securities are stamped with it. The same seed
// repeats the same draws, so successive moves need different seeds to vary.
void MoveMarket(Market* market, int permille, uint64_t seed) {
  Rng rng(seed);
  for (Security& s : market->securities) {
    // Each security is drawn separately, so permille is a chance and not an exact share; 0 moves
    // none and 1000 moves all.
    if (static_cast<int>(rng.Below(1000)) >= permille) continue;
    double step = (static_cast<double>(rng.Below(21)) - 10.0) / 1000.0;  // within 1%
    double price = s.price * (1.0 + step);
    // Covers a step of zero and low prices where 1% is lost in rounding: 0.040 raised to 0.0404
    // still reads "0.040", so it becomes 0.041.
    if (Price(price) == Price(s.price)) price = s.price + 0.001;  // a visible change
    s.price = price;
    // The range only widens, so earlier extremes of the day are kept.
    s.high = std::max(s.high, price);
    s.low = std::min(s.low, price);
    int64_t traded = static_cast<int64_t>(1 + rng.Below(10)) * s.round_lot;
    s.volume += traded;
    // Only the new shares are valued at the new price; earlier turnover stays. A draw of 4 with
    // lots of 500 adds 2,500 shares.
    s.turnover += static_cast<double>(traded) * price;
    s.stamp = market->time;
  }
}

bool WriteFile(const analyzer::Template& tmpl, const std::string& layout_name, const Market& market,
               Tear tear, std::string* out, std::string* error) {
  const analyzer::FileLayout* layout = nullptr;
  for (const auto& f : tmpl.files) {
    // The loop runs on after a match, so the last layout of that name is used.
    if (f.name == layout_name) layout = &f;
  }
  if (layout == nullptr) return Fail(error, "the template has no layout " + layout_name);
  if (layout_name == "mktdt04") return WriteFixedFile(*layout, Mktdt04(market), tear, out, error);
  if (layout_name == "trdses04") return WriteFixedFile(*layout, Trdses04(market), tear, out, error);
  std::vector<std::vector<std::string>> rows;
  if (layout_name == "reff04") {
    rows = Reff04(market);
  } else if (layout_name == "zxjc") {
    rows = Zxjc(market);
  } else if (layout_name == "exra04") {
    rows = Exra04(market);
  } else {
    return Fail(error, "no content is known for " + layout_name);
  }
  if (!WriteDelimitedFile(*layout, rows, out, error)) return false;
  // For delimited files this is the only tear with an effect; the others leave the rows complete.
  if (tear == Tear::kCutMidRecord && out->size() > 1) out->resize(out->size() - 1);  // no line end
  return true;
}

}  // namespace vantor::gen
