// Resource kinds for tests, written the way every kind builds its object from a loaded
// image (see Framework/ResourceType.h), with counters that tests read.
//
// "TestBlob" (version 1): keeps every part as an image, no layout of its own.
// "TestLinked" (version 1): image bytes 0-31 reserved, a u32 count n at byte 32, then n
// resource ids; creation fetches each through ResourceManager::getResource and fails when
// one cannot be had or the table does not fit the image.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"
#include "Framework/ResourceType.h"

#include <vector>

namespace testsupport {

struct KindCounters {
    int allocs = 0;
    int frees = 0;
    int creates = 0;    // objects made
    int destroys = 0;   // destroyInstance calls
    // Part buffers handed out and not yet freed, whether still in their slots or kept by an
    // object: 0 once every load is finished and every object gone.
    int buffersHeld = 0;
    std::vector<ResourceId> created;  // ids in the order their objects were made
};

class TestKind : public ResourceType {
public:
    TestKind(const char* name, bool linked) : ResourceType(name, 1), linked_(linked) {}

    void allocLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount) override;
    void freeLoadBuffer(const BundleDirEntry* records, uint8_t** parts, int partCount) override;
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
    void destroyInstance(ResourceBase* resource) override;

    KindCounters counters;
    // While set, allocLoadBuffer hands out no buffers (a load that cannot get memory).
    bool failAllocations = false;

private:
    bool linked_;
};

extern TestKind gTestBlobKind;
extern TestKind gTestLinkedKind;

class TestBlob : public ResourceBase {
public:
    explicit TestBlob(TestKind& type) : type_(type) { ++live; }
    ~TestBlob() override;
    ResourceType* getType() const override { return &type_; }
    void onLoaded() override { ++loadedCalls; }

    std::vector<ResourceImage> parts;
    std::vector<ResourceRef> refs;
    int loadedCalls = 0;
    static int live;

private:
    TestKind& type_;
};

// Links the test kinds into the global registry, and the application's kinds (linkAll).
void registerTestKinds();

} // namespace testsupport
