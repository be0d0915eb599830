#pragma once

#include "core/storage/secure_store.h"

namespace velmoran {

// The secure store as a plug-in: the registry hands out App's own SecureStore.
namespace SecureStorage {
inline constexpr const char *pluginName = "secure_storage";
}

} // namespace velmoran
