#include "tests/support/TestResourceKinds.h"

#include "Framework/ResourceManager.h"

#include <memory>

namespace testsupport {

TestKind gTestBlobKind("TestBlob", false);
TestKind gTestLinkedKind("TestLinked", true);
int TestBlob::live = 0;

void TestKind::allocLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount)
{
    ++counters.allocs;
    if (!failAllocations)
        ResourceType::allocLoadBuffer(records, parts, partCount);
}

void TestKind::freeLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount)
{
    ++counters.frees;
    ResourceType::freeLoadBuffer(records, parts, partCount);
}

ResourceBase* TestKind::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                       const BundleDependency*, int)
{
    auto blob = std::make_unique<TestBlob>(*this);
    for (int i = 0; i < partCount; ++i)
        blob->parts.push_back(ResourceImage::take(parts[i], records[i]));
    if (linked_) {
        const ResourceImage& image = blob->parts[0];
        uint32_t count = 0;
        if (!image.read(ResourceImage::kHeaderSize, count) ||
            !image.containsArray(ResourceImage::kHeaderSize + 4, count, 4))
            return nullptr;
        blob->refs.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const ResourceId id = image.u32At(ResourceImage::kHeaderSize + 4 + 4 * uint64_t(i));
            if (!gResourceManager.getResource(id, blob->refs[i]))
                return nullptr;
        }
    }
    ++counters.creates;
    return blob.release();
}

void TestKind::destroyInstance(ResourceBase* resource)
{
    ++counters.destroys;
    ResourceType::destroyInstance(resource);
}

void registerTestKinds()
{
    gResourceTypeRegistry.linkAll();
    gResourceTypeRegistry.addType(gTestBlobKind);
    gResourceTypeRegistry.addType(gTestLinkedKind);
}

} // namespace testsupport
