// Test controls of the messaging SDK stand-in: failed creations and a count of live objects.
#ifndef VANTOR_PLATFORM_SDK_SDK_CONTROL_H_
#define VANTOR_PLATFORM_SDK_SDK_CONTROL_H_

#include <functional>

namespace vantor::sdk {

enum class ObjectKind { kPacker, kMessage };

// Decides whether a creation succeeds; version is the packer version (0 for messages).
// An empty filter (the default) lets every creation succeed.
using CreationFilter = std::function<bool(ObjectKind kind, int version)>;
void SetCreationFilter(CreationFilter filter);

// Packers and messages created and not yet destroyed.
int LiveObjects();

}  // namespace vantor::sdk

#endif  // VANTOR_PLATFORM_SDK_SDK_CONTROL_H_
