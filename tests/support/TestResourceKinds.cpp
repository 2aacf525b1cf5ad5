/*
 * Implements two resource kinds that do the ordinary load work through their base class while
 * counting every step. Buffers are counted when allocated and counted off either when the loader
 * frees them or when the object that kept them dies, so a leak shows as a nonzero balance. The
 * linked kind also resolves other resources during creation. The counters live in global kind
 * objects and carry over between tests unless reset.
 */
#include "tests/support/TestResourceKinds.h"

#include "Framework/ResourceManager.h"

#include <memory>

namespace testsupport {

TestKind gTestBlobKind("TestBlob", false);
TestKind gTestLinkedKind("TestLinked", true);
int TestBlob::live = 0;

namespace {

int heldIn(uint8_t** parts, int partCount)
{
    int held = 0;
    for (int i = 0; i < partCount; ++i)
        held += parts[i] != nullptr;
    return held;
}

} // namespace

// Images kept by the object never reach freeLoadBuffer, so they are counted off here. This also
// runs for a half-built object when createInstance fails.
TestBlob::~TestBlob()
{
    --live;
    for (const ResourceImage& image : parts)
        type_.counters.buffersHeld -= image.data() != nullptr;
}

void TestKind::allocLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount)
{
    ++counters.allocs;
    // The attempt is already counted, but the slots stay as they were, which is how the caller
    // sees the failure.
    if (failAllocations)
        return;
    // Counts the change rather than the total, because slots may be filled on entry: 1 before and
    // 3 after adds 2.
    const int before = heldIn(parts, partCount);
    ResourceType::allocLoadBuffer(records, parts, partCount);
    counters.buffersHeld += heldIn(parts, partCount) - before;
}

void TestKind::freeLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount)
{
    ++counters.frees;
    // Must precede the base call, while the slots still show which buffers are held.
    counters.buffersHeld -= heldIn(parts, partCount);
    ResourceType::freeLoadBuffer(records, parts, partCount);
}

ResourceBase* TestKind::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                       const BundleDependency*, int)
{
    auto blob = std::make_unique<TestBlob>(*this);
    for (int i = 0; i < partCount; ++i)
        blob->parts.push_back(ResourceImage::take(parts[i], records[i]));
    if (linked_) {
        // Fetching pumps the resource manager, which deletes unreferenced resources as they
        // age; a new resource is unreferenced until the manager registers it.
        const ResourceRef self(blob.get());
        const ResourceImage& image = blob->parts[0];
        uint32_t count = 0;
        // The table is checked against the image before refs is resized, so a corrupt count cannot
        // trigger a huge allocation. The ids start 4 bytes after the count: 3 ids need 12 more
        // bytes.
        if (!image.read(ResourceImage::kHeaderSize, count) ||
            !image.containsArray(ResourceImage::kHeaderSize + 4, count, 4))
            return nullptr;
        blob->refs.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const ResourceId id = image.u32At(ResourceImage::kHeaderSize + 4 + 4 * uint64_t(i));
            // On failure the unfinished object is destroyed, along with the references already
            // fetched.
            if (!gResourceManager.getResource(id, blob->refs[i]))
                return nullptr;
        }
    }
    // Reached only on success, so failed creations appear in allocs but not in creates.
    ++counters.creates;
    counters.created.push_back(records[0].id);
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
