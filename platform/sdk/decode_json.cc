#include "platform/sdk/decode_json.h"

#include <iconv.h>
#include <stdio.h>

namespace vantor::sdk {

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Bytes from 0x80 up pass, as they may be GBK; a zero byte fails, and an empty string counts as
// text.
bool IsText(const std::string& bytes) {
  for (unsigned char c : bytes) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0x7F) return false;
  }
  return true;
}

namespace {

// Tries a table, then text, then hex. A table that fails to decode falls through, so its bytes are
// still shown.
Json RawToJson(const std::string& raw) {
  Table nested;
  if (LooksLikeTable(raw.data(), raw.size()) &&
      DecodeTable(raw.data(), raw.size(), &nested, nullptr)) {
    return TableToJson(nested);
  }
  if (IsText(raw)) return GbkToUtf8(raw);
  return Json{{"hex", HexOf(raw)}};
}

Json ValueToJson(const Value& v) {
  switch (v.kind) {
    case 'I':
      return v.integer;
    case 'S':
    case 'C':
      return GbkToUtf8(v.bytes);
    case 'R':
      return RawToJson(v.bytes);
    default:
      return nullptr;
  }
}

// The GBK converters' module, loaded at start on the main thread and held for the process's
// life: a text's converter then opens without loading it, and no thread loads or unloads the
// module while others run (LeakSanitizer's check at exit did not survive a module a thread
// had loaded or unloaded meanwhile).
[[maybe_unused]] const iconv_t kHeldGbk = iconv_open("UTF-8", "GBK");

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  // GBK's single bytes are ASCII: most names and values need no converter (opening one per
  // text was most of the decode of a quote).
  bool ascii = true;
  for (unsigned char c : gbk) ascii = ascii && c < 0x80;
  if (ascii) return gbk;
  std::string out;
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // no GBK here: keep what is plain ASCII
    for (unsigned char c : gbk)
      out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\xEF\xBF\xBD";
    return out;
  }
  out.reserve(gbk.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(gbk.data());
  size_t in_left = gbk.size();
  char chunk[256];
  while (in_left > 0) {
    char* dst = chunk;
    size_t dst_left = sizeof(chunk);
    size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(chunk, sizeof(chunk) - dst_left);
    if (rc == static_cast<size_t>(-1) && dst_left == sizeof(chunk) && in_left > 0) {
      // Neither progress nor room was the problem: the next byte is not GBK.
      out.append("\xEF\xBF\xBD");
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

Json TableToJson(const Table& table) {
  Json rows = Json::array();
  for (const auto& row : table.rows) {
    Json obj = Json::object();
    // Stops at the shorter of the two: values without a field are dropped, and fields without a
    // value are left out of the row.
    for (size_t i = 0; i < row.size() && i < table.fields.size(); ++i) {
      obj[GbkToUtf8(table.fields[i].name)] = ValueToJson(row[i]);
    }
    rows.push_back(std::move(obj));
  }
  return rows;
}

Json MessageToJson(const Message& message) {
  Json items = Json::object();
  for (const Item& item : message.items) {
    // If a tag occurs twice, the later item replaces the earlier one.
    std::string key = std::to_string(item.tag);
    if (item.kind == 'I') {
      items[key] = item.integer;
    } else {
      items[key] = RawToJson(item.raw);
    }
  }
  return Json{{"function", message.function_no},
              {"packet_type", message.packet_type},
              {"items", std::move(items)}};
}

Json BufferToJson(const void* data, size_t length) {
  std::string error;
  // A buffer with the message magic that fails to decode is not tried as a table.
  if (LooksLikeMessage(data, length)) {
    Message message;
    if (DecodeMessage(data, length, &message, &error)) return MessageToJson(message);
  } else if (LooksLikeTable(data, length)) {
    Table table;
    if (DecodeTable(data, length, &table, &error)) return Json{{"table", TableToJson(table)}};
  } else {
    error = "neither an ESB message nor a packed table";
  }
  return Json{{"error", error}};
}

}  // namespace vantor::sdk
