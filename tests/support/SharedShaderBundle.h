// A bundle of the device's shared effects from data/Shared/Shaders: the standard-material
// effect (which the device's shared resources need) and, when asked, the text-to-screen
// effect of the picture pass.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// Ids: 0x7001 the text-to-screen effect, 0x7003 the standard-material effect, 0x7004 and
// 0x7005 the shadow-map and blur effects (when shadowMaps).
std::vector<uint8_t> sharedShaderBundle(bool textToScreen, bool stdMaterial = true, bool shadowMaps = false);

} // namespace testsupport
