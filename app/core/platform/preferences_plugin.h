#pragma once

#include "core/storage/preferences_store.h"

namespace velmoran {

// The preferences as a plug-in: the registry hands out App's own PreferencesStore.
namespace PreferencesPlugin {
inline constexpr const char *pluginName = "preferences";
}

} // namespace velmoran
