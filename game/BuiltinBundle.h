// The bundle image built into the executable (data/Builtin packed at build time): the
// generic font "\fonts\genericfont" and its texture, which the device's debug text needs
// before any bundle file is mounted.
#pragma once

#include <cstdint>
#include <span>

std::span<const uint8_t> builtinBundleImage();
