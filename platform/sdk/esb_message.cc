// The ESB message: tagged items kept in tag order and serialised on demand.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "external/messaging.h"
#include "platform/sdk/ref_counted.h"
#include "platform/sdk/wire_format.h"

namespace vantor::sdk {
namespace {

// One tagged entry holding raw bytes or an integer. kind_ says which of the two counts, and kNone
// keeps the entry out of the serialised message.
class Item final : public IESBItem {
 public:
  explicit Item(int tag) : tag_(tag) {}

  void VANTOR_STDCALL SetRawData(const void* data, int length) override {
    kind_ = wire::kRaw;
    // Null data or a length of zero or less stores an empty blob. The kind is still raw, so the
    // item is written, with length 0.
    if (data == nullptr || length <= 0) {
      raw_.clear();
    } else {
      raw_.assign(static_cast<const char*>(data), static_cast<size_t>(length));
    }
  }

  void VANTOR_STDCALL SetInt(int value) override {
    kind_ = wire::kInt;
    integer_ = value;
  }

  // integer_ may keep its old value, because AppendTo reads it only after SetInt has set it again.
  void Clear() {
    kind_ = wire::kNone;
    raw_.clear();
  }

  bool HasContent() const { return kind_ != wire::kNone; }
  int tag() const { return tag_; }

  void AppendTo(std::string* out) const {
    wire::PutU32(out, static_cast<uint32_t>(tag_));
    out->push_back(kind_);
    if (kind_ == wire::kInt) {
      wire::PutU32(out, static_cast<uint32_t>(integer_));
    } else {
      wire::PutU32(out, static_cast<uint32_t>(raw_.size()));
      out->append(raw_);
    }
  }

 private:
  const int tag_;
  char kind_ = wire::kNone;
  int integer_ = 0;
  std::string raw_;
};

class Message final : public RefCounted<IESBMessage, Message> {
 public:
  // Finds the item by binary search or inserts an empty one at its sorted place. The vector holds
  // pointers, so an insertion moves those and not the items callers already hold.
  IESBItem* VANTOR_STDCALL GetItem(int tag) override {
    auto it =
        std::lower_bound(items_.begin(), items_.end(), tag,
                         [](const std::unique_ptr<Item>& item, int t) { return item->tag() < t; });
    if (it != items_.end() && (*it)->tag() == tag) return it->get();
    return items_.insert(it, std::make_unique<Item>(tag))->get();
  }

  // Rebuilds the whole buffer on each call. The message owns it, and a pointer from an earlier
  // call must not be used after the next one.
  void* VANTOR_STDCALL GetBuffer(int* length) override {
    buffer_.clear();
    buffer_.append(wire::kMessageMagic, 4);
    buffer_.push_back(static_cast<char>(wire::kFormatVersion));
    buffer_.push_back(0);
    wire::PutU16(&buffer_, 0);
    wire::PutU32(&buffer_, static_cast<uint32_t>(packet_type_));
    wire::PutU32(&buffer_, static_cast<uint32_t>(function_no_));
    uint32_t count = 0;
    // Items that were requested but never set are left out. This test must match the one in the
    // writing loop, or the count would disagree with the items that follow.
    for (const auto& item : items_) count += item->HasContent() ? 1 : 0;
    wire::PutU32(&buffer_, count);
    for (const auto& item : items_) {
      if (item->HasContent()) item->AppendTo(&buffer_);
    }
    if (length != nullptr) *length = static_cast<int>(buffer_.size());
    return &buffer_[0];
  }

  void VANTOR_STDCALL Prepare(int packetType, int functionNo) override {
    packet_type_ = packetType;
    function_no_ = functionNo;
    // Item objects stay, so an item pointer taken earlier never dangles.
    for (auto& item : items_) item->Clear();
  }

 private:
  int packet_type_ = 0;
  int function_no_ = 0;
  std::vector<std::unique_ptr<Item>> items_;
  std::string buffer_;
};

}  // namespace
}  // namespace vantor::sdk

extern "C" IESBMessage* VANTOR_STDCALL NewESBMessage(int /*reserved*/) {
  using vantor::sdk::ObjectKind;
  try {  // nothing leaves the SDK's entry points: a failure is a null message
    if (!vantor::sdk::MayCreate(ObjectKind::kMessage, 0)) return nullptr;
  } catch (...) {
    return nullptr;
  }
  auto* message = new (std::nothrow) vantor::sdk::Message();
  if (message == nullptr) vantor::sdk::ObjectDestroyed();
  return message;
}
