// SdkRef: the plug-in's one reference to a messaging-SDK object (a packer or an ESB
// message), taken when it is created and given back when the holder is reset or goes.
#ifndef VANTOR_SUPPORT_SDK_REF_H_
#define VANTOR_SUPPORT_SDK_REF_H_

#include "external/messaging.h"

namespace sdk_ref_detail {
// A packer's buffer is freed before its reference goes; a message holds none of its own.
inline void FreeBuffer(IPacker* packer) {
  if (void* buffer = packer->GetPackBuf()) packer->FreeMem(buffer);
}
inline void FreeBuffer(IESBMessage* /*message*/) {}
inline IPacker* New(IPacker* /*tag*/, int version) { return NewPacker(version); }
inline IESBMessage* New(IESBMessage* /*tag*/, int reserved) { return NewESBMessage(reserved); }
}  // namespace sdk_ref_detail

template <typename T>
class SdkRef {
 public:
  SdkRef() = default;
  ~SdkRef() { Reset(); }
  SdkRef(const SdkRef&) = delete;
  SdkRef& operator=(const SdkRef&) = delete;

  // Creates the object (a packer of this version; for a message the reserved 0) unless one
  // is held already, which is kept. False when it cannot be created.
  bool Create(int argument) {
    if (object_ != nullptr) return true;
    T* object = sdk_ref_detail::New(static_cast<T*>(nullptr), argument);
    if (object == nullptr) return false;
    object->AddRef();
    object_ = object;
    return true;
  }
  // Gives the reference back (a packer's buffer freed first); holds none afterwards.
  void Reset() {
    T* object = object_;
    if (object == nullptr) return;
    object_ = nullptr;
    sdk_ref_detail::FreeBuffer(object);
    object->Release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  operator T*() const { return object_; }  // NOLINT: used where the SDK's pointers are

 private:
  T* object_ = nullptr;
};

#endif  // VANTOR_SUPPORT_SDK_REF_H_
