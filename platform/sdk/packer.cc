// The packer: encodes fields and values straight into its buffer as they are added.
#include <string.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "external/messaging.h"
#include "platform/sdk/ref_counted.h"
#include "platform/sdk/wire_format.h"

namespace vantor::sdk {
namespace {

// Guards g_filter; the live count is atomic and needs no lock.
std::mutex g_filter_mutex;
CreationFilter g_filter;
std::atomic<int> g_live{0};

// Moves from kEmpty to kPacking with BeginPack and to kPacked with EndPack. Fields and values are
// accepted only while packing, and the buffer is handed out only when packed.
class Packer final : public RefCounted<IPacker, Packer> {
 public:
  explicit Packer(int version) : version_(static_cast<uint16_t>(version)) {}

  // May be called in any state and drops what was packed before. The header written here is 16
  // bytes: 4 magic, 1 version, 1 reserved, 2 packer version and two counts of 4.
  void VANTOR_STDCALL BeginPack() override {
    buffer_.clear();
    buffer_.append(wire::kTableMagic, 4);
    buffer_.push_back(static_cast<char>(wire::kFormatVersion));
    buffer_.push_back(0);
    wire::PutU16(&buffer_, version_);
    wire::PutU32(&buffer_, 0);  // field count, set by EndPack
    wire::PutU32(&buffer_, 0);  // row count, set by EndPack
    fields_ = 0;
    rows_ = 0;
    in_row_ = 0;
    state_ = State::kPacking;
  }

  int VANTOR_STDCALL AddField(const char* name, char type, int width, int scale) override {
    // Fields come before the first value; a field added later would shift every row.
    if (state_ != State::kPacking || rows_ != 0 || in_row_ != 0) return -1;
    size_t len = name == nullptr ? 0 : strlen(name);
    // The length is stored in one byte, hence the limit of 255; an empty name is refused here as
    // it is by the decoder.
    if (len == 0 || len > wire::kMaxFieldName) return -1;
    buffer_.push_back(type);
    buffer_.push_back(static_cast<char>(len));
    buffer_.append(name, len);
    wire::PutU32(&buffer_, static_cast<uint32_t>(width));
    wire::PutU32(&buffer_, static_cast<uint32_t>(scale));
    ++fields_;
    return 0;
  }

  int VANTOR_STDCALL AddStr(const char* value) override {
    // A null string is stored as an empty text value, not as a missing one.
    return AddBytes(wire::kText, value, value == nullptr ? 0 : strlen(value));
  }

  int VANTOR_STDCALL AddInt(int value) override {
    if (!StartValue(wire::kInt)) return -1;
    wire::PutU32(&buffer_, static_cast<uint32_t>(value));
    return FinishValue();
  }

  int VANTOR_STDCALL AddChar(char value) override {
    if (!StartValue(wire::kChar)) return -1;
    buffer_.push_back(value);
    return FinishValue();
  }

  int VANTOR_STDCALL AddRaw(const void* data, int length) override {
    size_t len = (data == nullptr || length < 0) ? 0 : static_cast<size_t>(length);
    return AddBytes(wire::kRaw, data, len);
  }

  void VANTOR_STDCALL EndPack() override {
    if (state_ != State::kPacking) return;
    if (in_row_ != 0) {  // complete a short last row rather than drop what it holds
      // FinishValue sets in_row_ back to 0 when the row is full, which ends the loop. With 3
      // fields and 4 values added, in_row_ is 1, two kNone cells follow and the table has 2 rows.
      while (in_row_ != 0) {
        buffer_.push_back(wire::kNone);
        FinishValue();
      }
    }
    // The counts are known only now, so they overwrite the zeros BeginPack left at offsets 8 and
    // 12.
    wire::SetU32(&buffer_, wire::kTableFieldCountOffset, fields_);
    wire::SetU32(&buffer_, wire::kTableRowCountOffset, rows_);
    state_ = State::kPacked;
  }

  void* VANTOR_STDCALL GetPackBuf() override {
    return state_ == State::kPacked ? &buffer_[0] : nullptr;
  }

  int VANTOR_STDCALL GetPackLen() override {
    return state_ == State::kPacked ? static_cast<int>(buffer_.size()) : 0;
  }

  void VANTOR_STDCALL FreeMem(void* buffer) override {
    // Only the buffer this packer gave out, and only once.
    if (buffer == nullptr || state_ != State::kPacked || buffer != &buffer_[0]) return;
    // Swapping with a temporary string gives the storage back, where clear() could keep the
    // capacity. Afterwards GetPackBuf returns null until a new pack is completed.
    std::string().swap(buffer_);
    state_ = State::kEmpty;
  }

  void VANTOR_STDCALL ClearValue() override {
    buffer_.clear();
    state_ = State::kEmpty;
  }

 private:
  enum class State { kEmpty, kPacking, kPacked };

  // Writes the kind byte, so after success the caller must append the payload and call
  // FinishValue. Without declared fields a row could never fill up, so values are refused.
  bool StartValue(char kind) {
    if (state_ != State::kPacking || fields_ == 0) return false;
    buffer_.push_back(kind);
    return true;
  }

  int FinishValue() {
    if (++in_row_ == fields_) {
      in_row_ = 0;
      ++rows_;
    }
    return 0;
  }

  int AddBytes(char kind, const void* data, size_t len) {
    // The length is tested first because StartValue already writes to the buffer; a refusal after
    // it would leave a stray kind byte.
    if (len > 0x7FFFFFFF || !StartValue(kind)) return -1;
    wire::PutU32(&buffer_, static_cast<uint32_t>(len));
    buffer_.append(static_cast<const char*>(data), len);
    return FinishValue();
  }

  const uint16_t version_;
  std::string buffer_;
  uint32_t fields_ = 0;
  uint32_t rows_ = 0;
  uint32_t in_row_ = 0;
  State state_ = State::kEmpty;
};

}  // namespace

void SetCreationFilter(CreationFilter filter) {
  std::lock_guard<std::mutex> lock(g_filter_mutex);
  g_filter = std::move(filter);
}

int LiveObjects() { return g_live.load(); }

// The filter runs with the mutex held, so it must not call SetCreationFilter. A refused creation
// is not counted; after true, the caller owes one ObjectDestroyed, normally paid by the
// destructor.
bool MayCreate(ObjectKind kind, int version) {
  {
    std::lock_guard<std::mutex> lock(g_filter_mutex);
    if (g_filter && !g_filter(kind, version)) return false;
  }
  g_live.fetch_add(1);
  return true;
}

void ObjectDestroyed() { g_live.fetch_sub(1); }

}  // namespace vantor::sdk

extern "C" IPacker* VANTOR_STDCALL NewPacker(int version) {
  using vantor::sdk::ObjectKind;
  if (version != 1 && version != 2 && version != 33) return nullptr;
  try {  // nothing leaves the SDK's entry points: a failure is a null packer
    if (!vantor::sdk::MayCreate(ObjectKind::kPacker, version)) return nullptr;
  } catch (...) {
    return nullptr;
  }
  auto* packer = new (std::nothrow) vantor::sdk::Packer(version);
  if (packer == nullptr) vantor::sdk::ObjectDestroyed();
  return packer;
}
