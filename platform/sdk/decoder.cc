/*
 * Turns the bytes of a packed table or an ESB message into plain structs, reading the input front
 * to back through one cursor. Both decoders follow the same path: reset the output, match the
 * magic, read the fixed header, test the declared counts against the bytes left, then read the
 * entries. The first problem ends the decoding with an error text, and bytes left over at the end
 * are an error too. The cursor points into the caller's data, which must stay alive during the
 * call; the results hold copies and do not depend on it afterwards.
 */
#include "platform/sdk/decoder.h"

#include <string.h>

#include "platform/sdk/wire_format.h"

namespace vantor::sdk {
namespace {

// A cursor that refuses to step past the end of its input.
class Reader {
 public:
  // Null data counts as zero bytes whatever length says, so a read of one byte or more fails
  // instead of touching the pointer.
  Reader(const void* data, size_t length)
      : p_(static_cast<const unsigned char*>(data)), left_(data == nullptr ? 0 : length) {}

  size_t left() const { return left_; }

  bool Bytes(size_t n, const unsigned char** out) {
    // Compares with what is left before moving, so a refused read leaves the cursor where it was.
    // The other readers all go through here and inherit the check.
    if (n > left_) return false;
    *out = p_;
    p_ += n;
    left_ -= n;
    return true;
  }
  bool U8(uint8_t* v) {
    const unsigned char* b;
    if (!Bytes(1, &b)) return false;
    *v = b[0];
    return true;
  }
  bool U16(uint16_t* v) {
    const unsigned char* b;
    if (!Bytes(2, &b)) return false;
    *v = wire::GetU16(b);
    return true;
  }
  bool U32(uint32_t* v) {
    const unsigned char* b;
    if (!Bytes(4, &b)) return false;
    *v = wire::GetU32(b);
    return true;
  }
  bool Blob(std::string* out) {
    uint32_t n;
    const unsigned char* b;
    // The order matters: n is set only once U32 succeeds, and Bytes tests it before the string is
    // assigned, so a huge declared length allocates nothing.
    if (!U32(&n) || !Bytes(n, &b)) return false;
    out->assign(reinterpret_cast<const char*>(b), n);
    return true;
  }

 private:
  const unsigned char* p_;
  size_t left_;
};

bool Fail(std::string* error, const char* what) {
  if (error != nullptr) *error = what;
  return false;
}

// Wants at least one byte beyond the four of the magic, so a bare magic is not recognised.
bool HasMagic(const void* data, size_t length, const char (&magic)[4]) {
  return data != nullptr && length >= 5 && memcmp(data, magic, 4) == 0;
}

bool ReadValue(Reader* in, Value* v) {
  uint8_t kind;
  if (!in->U8(&kind)) return false;
  v->kind = static_cast<char>(kind);
  switch (v->kind) {
    case wire::kText:
    case wire::kRaw:
      return in->Blob(&v->bytes);
    case wire::kInt: {
      uint32_t u;
      if (!in->U32(&u)) return false;
      // Restores the sign by reinterpreting the 32 bits: FF FF FF FF reads as -1.
      v->integer = static_cast<int32_t>(u);
      return true;
    }
    case wire::kChar: {
      const unsigned char* b;
      if (!in->Bytes(1, &b)) return false;
      v->bytes.assign(1, static_cast<char>(b[0]));
      return true;
    }
    case wire::kNone:
      return true;
    default:
      // An unknown kind has no known length, so the reader could not step over it to the next
      // cell.
      return false;
  }
}

}  // namespace

int Table::FieldIndex(const std::string& name) const {
  // With duplicate names the first field wins.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The result points into items and is valid only while that vector is left unchanged.
const Item* Message::Find(uint32_t tag) const {
  for (const Item& item : items) {
    if (item.tag == tag) return &item;
  }
  return nullptr;
}

bool LooksLikeTable(const void* data, size_t length) {
  return HasMagic(data, length, wire::kTableMagic);
}

bool LooksLikeMessage(const void* data, size_t length) {
  return HasMagic(data, length, wire::kMessageMagic);
}

bool DecodeTable(const void* data, size_t length, Table* out, std::string* error) {
  *out = Table();
  if (!LooksLikeTable(data, length)) return Fail(error, "not a packed table");
  Reader in(data, length);
  const unsigned char* skip;
  uint8_t version, reserved;
  uint32_t field_count, row_count;
  // The reads run left to right and stop at the first failure, so their order here is the byte
  // order of the header.
  if (!in.Bytes(4, &skip) || !in.U8(&version) || !in.U8(&reserved) ||
      !in.U16(&out->packer_version) || !in.U32(&field_count) || !in.U32(&row_count)) {
    return Fail(error, "truncated table header");
  }
  if (version != wire::kFormatVersion) return Fail(error, "unknown table format version");
  // Each field takes at least 11 bytes and each cell at least 1: refuse counts the input
  // cannot hold before reserving anything for them.
  if (field_count > in.left() / 11) return Fail(error, "field count exceeds the data");
  // Rows without fields would take no bytes, so the data could not limit row_count.
  if (field_count == 0 && row_count != 0) return Fail(error, "rows without fields");
  out->fields.resize(field_count);
  for (FieldInfo& f : out->fields) {
    uint8_t type, name_len;
    const unsigned char* name;
    if (!in.U8(&type) || !in.U8(&name_len) || name_len == 0 || !in.Bytes(name_len, &name) ||
        !in.U32(&f.width) || !in.U32(&f.scale)) {
      return Fail(error, "truncated or empty field declaration");
    }
    f.type = static_cast<char>(type);
    f.name.assign(reinterpret_cast<const char*>(name), name_len);
  }
  // Dividing avoids the overflow that multiplying the two counts could cause. With 3 fields and 10
  // bytes left, at most 3 rows are accepted.
  if (field_count != 0 && row_count > in.left() / field_count) {
    return Fail(error, "row count exceeds the data");
  }
  out->rows.resize(row_count);
  for (auto& row : out->rows) {
    row.resize(field_count);
    for (Value& v : row) {
      if (!ReadValue(&in, &v)) return Fail(error, "truncated or unknown value");
    }
  }
  if (in.left() != 0) return Fail(error, "bytes after the last row");
  return true;
}

bool DecodeMessage(const void* data, size_t length, Message* out, std::string* error) {
  *out = Message();
  if (!LooksLikeMessage(data, length)) return Fail(error, "not an ESB message");
  Reader in(data, length);
  const unsigned char* skip;
  uint8_t version, reserved8;
  uint16_t reserved16;
  uint32_t packet_type, function_no, count;
  if (!in.Bytes(4, &skip) || !in.U8(&version) || !in.U8(&reserved8) || !in.U16(&reserved16) ||
      !in.U32(&packet_type) || !in.U32(&function_no) || !in.U32(&count)) {
    return Fail(error, "truncated message header");
  }
  if (version != wire::kFormatVersion) return Fail(error, "unknown message format version");
  out->packet_type = static_cast<int32_t>(packet_type);
  out->function_no = static_cast<int32_t>(function_no);
  // An item takes at least 9 bytes: tag 4, kind 1, and 4 for the integer or the blob length.
  if (count > in.left() / 9) return Fail(error, "item count exceeds the data");
  out->items.resize(count);
  for (size_t i = 0; i < count; ++i) {
    Item& item = out->items[i];
    uint8_t kind;
    if (!in.U32(&item.tag) || !in.U8(&kind)) return Fail(error, "truncated item");
    // Tags must strictly increase, which refuses duplicates as well, so Find has at most one match
    // in a decoded message.
    if (i > 0 && item.tag <= out->items[i - 1].tag) return Fail(error, "items out of tag order");
    item.kind = static_cast<char>(kind);
    if (item.kind == wire::kRaw) {
      if (!in.Blob(&item.raw)) return Fail(error, "truncated item data");
    } else if (item.kind == wire::kInt) {
      uint32_t u;
      if (!in.U32(&u)) return Fail(error, "truncated item data");
      item.integer = static_cast<int32_t>(u);
    } else {
      return Fail(error, "unknown item kind");
    }
  }
  if (in.left() != 0) return Fail(error, "bytes after the last item");
  return true;
}

}  // namespace vantor::sdk
