// A bundle of the device's shared effects from data/Shared/Shaders: the standard-material
// effect (which the device's shared resources need) and, when asked, the text-to-screen
// effect of the picture pass and the two after-effects.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// Ids: 0x7001 the text-to-screen effect, 0x7003 the standard-material effect, 0x7004 the
// bloom, 0x7005 the depth of field, 0x7006 and 0x7007 the shadow-map and blur effects.
std::vector<uint8_t> sharedShaderBundle(bool textToScreen, bool stdMaterial = true, bool afterEffects = false,
                                        bool shadowMaps = false);

} // namespace testsupport
