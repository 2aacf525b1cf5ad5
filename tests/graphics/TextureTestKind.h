// "TestTexture" (version 1), the texture kind of the graphics tests: one part, the
// 12-byte texture description followed by an image file. With the device open the file
// is loaded as the texture creator loads it (managed pool, the description's values);
// without a device the texture has the description's values and no device texture.
#pragma once

#include "Framework/ResourceType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace texturetest {

class TestTextureKind : public ResourceType {
public:
    TestTextureKind() : ResourceType("TestTexture", 1) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
    int creates = 0;
};

extern TestTextureKind gTestTextureKind;

// A "TestTexture" image: the description, then the file.
std::vector<uint8_t> testTextureImage(uint32_t format, uint16_t width, uint16_t height, uint8_t flags,
                                      uint8_t mipLevels, const std::string& file = {});

} // namespace texturetest
