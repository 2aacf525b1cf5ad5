// The world's processing pass and moved list against plain loops doing the same work
// (bench/BenchCompare.h).
//
// ProcessObjects: one pass over 10^4 active world objects whose process returns 1 (stay),
// against a loop calling the same virtual over an array of the objects. MovedList: 10^4
// onTransformChanged in the world, then processMoved, against pushing the same objects on
// a reserved std::vector with the same flag test and clearing it. Both sides check that
// no step grows a block once the first has.
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "BenchCompare.h"

#include <cstdio>
#include <vector>

using benchcompare::doNotOptimize;

namespace {

class Staying final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    int process() override { return 1; }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Staying::sClass(int32_t(sizeof(Staying)), &constructTypedObject<Staying>, "BenchStaying",
                                 "WorldObject");

constexpr int kObjects = 10000;
constexpr int kPasses = 100;
constexpr TypedObjectPool::SizeEntry kTable[] = {{256, kObjects + 16}, {0, 0}};

WorldBase gBenchWorld;
std::vector<WorldObject*> gObjects;
std::vector<WorldObject*> gPeerMoved;

bool processPass()
{
    for (int pass = 0; pass < kPasses; ++pass)
        gBenchWorld.processObjects();
    return gBenchWorld.activeList().first == gObjects.front();
}

bool processLoop()
{
    int kept = 0;
    for (int pass = 0; pass < kPasses; ++pass)
        for (WorldObject* object : gObjects)
            kept += object->process() == 1;
    return kept == kPasses * kObjects;
}

bool movedList()
{
    const int capacity = gSpatialDataMgr->movedList().capacity;
    bool ok = true;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (WorldObject* object : gObjects)
            object->onTransformChanged(nullptr);
        ok = ok && gSpatialDataMgr->movedList().count == kObjects;
        gSpatialDataMgr->processMoved();
    }
    return ok && gSpatialDataMgr->movedList().capacity == capacity;
}

bool movedVector()
{
    const size_t capacity = gPeerMoved.capacity();
    bool ok = true;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (WorldObject* object : gObjects)
            if (object->hasFlags(WOF_IN_WORLD) && !object->hasFlags(WOF_MOVED)) {
                gPeerMoved.push_back(object);
                object->setFlagsWord(object->getFlags() | WOF_MOVED);
            }
        ok = ok && gPeerMoved.size() == size_t(kObjects);
        for (WorldObject* object : gPeerMoved)
            object->setFlagsWord(object->getFlags() & ~WOF_MOVED);
        gPeerMoved.clear();
        doNotOptimize(gPeerMoved.data());
    }
    return ok && gPeerMoved.capacity() == capacity;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!gTypedObjectPool.init(kTable))
        return 1;
    for (int i = 0; i < kObjects; ++i) {
        auto* object = static_cast<WorldObject*>(gTypedObjectPool.allocate(&Staying::sClass));
        if (!object) {
            std::fprintf(stderr, "WorldObjectBench: object %d of %d bytes not allocated\n", i, int(sizeof(Staying)));
            return 1;
        }
        gBenchWorld.addObject(object);
        gObjects.push_back(object);
    }
    // Both lists grown once, before the timing.
    for (WorldObject* object : gObjects)
        object->onTransformChanged(nullptr);
    gSpatialDataMgr->processMoved();
    gPeerMoved.reserve(kObjects);
    const int status = benchcompare::run("World processing pass and moved list against plain loops", "loop",
                                         {{"ProcessObjects", processPass, processLoop},
                                          {"MovedList", movedList, movedVector}},
                                         options);
    gTypedObjectPool.shutdown();
    gSpatialDataMgr->clear();
    return status;
}
