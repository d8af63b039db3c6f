// Reference counting shared by the SDK's objects, and the bookkeeping behind sdk_control.h.
#ifndef VANTOR_PLATFORM_SDK_REF_COUNTED_H_
#define VANTOR_PLATFORM_SDK_REF_COUNTED_H_

#include <atomic>

#include "external/callconv.h"
#include "platform/sdk/sdk_control.h"

namespace vantor::sdk {

// Asks the creation filter; counts the object as live when it may be created.
bool MayCreate(ObjectKind kind, int version);
void ObjectDestroyed();

// A new object holds no reference: the caller's first AddRef makes the count 1, and the
// release that brings it back to 0 destroys the object. A release without any reference
// destroys it too, so an object that was never referenced can still be disposed of.
template <class Interface, class Derived>
class RefCounted : public Interface {
 public:
  int VANTOR_STDCALL AddRef() override { return refs_.fetch_add(1) + 1; }

  int VANTOR_STDCALL Release() override {
    int now = refs_.load();
    while (now > 0 && !refs_.compare_exchange_weak(now, now - 1)) {
    }
    if (now <= 1) {
      delete static_cast<Derived*>(this);
      return 0;
    }
    return now - 1;
  }

 protected:
  RefCounted() = default;
  ~RefCounted() { ObjectDestroyed(); }

 private:
  std::atomic<int> refs_{0};
};

}  // namespace vantor::sdk

#endif  // VANTOR_PLATFORM_SDK_REF_COUNTED_H_
