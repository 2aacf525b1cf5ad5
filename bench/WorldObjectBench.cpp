// The world's processing pass, moved list and linked movers against plain loops doing the
// same work (bench/BenchCompare.h).
//
// ProcessObjects: one pass over 10^4 active world objects whose process returns 1 (stay),
// against a loop calling the same virtual over an array of the objects. MovedList: 10^4
// onTransformChanged in the world, then processMoved, against pushing the same objects on
// a reserved std::vector with the same flag test and clearing it. Both sides check that
// no step grows a block once the first has. LinkedChildren and LinkedBlending: the process
// of 10^3 children attached to a turned parent, by a node of their own (so each step has
// an offset, link and parent product), without and with a blend that never ends, against
// the bare O x link x N products with mulXForm3; neither allocates (checked first).
#include "World/SpatialDataMgr.h"
#include "World/WMover.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "bench/BenchAllocations.h"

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

// Runs its link data as an actor does; one node, a little off its origin.
class Carried final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    int process() override { return static_cast<WMover*>(getLinkData())->process(); }
    int findNode(const char*) const override { return 0; }
    float getNodeLocalTransform(int, XForm3& out) const override
    {
        out = node;
        return 1.0f;
    }
    float getNodeWorldTransform(int, XForm3& out) const override
    {
        mulXForm3(node, transform_, out);
        return 1.0f;
    }
    XForm3 node;
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Carried::sClass(int32_t(sizeof(Carried)), &constructTypedObject<Carried>, "BenchCarried",
                                 "WorldObject");

constexpr int kObjects = 10000;
constexpr int kChildren = 1000;
constexpr int kPasses = 100;
// Row 0 holds the objects, the children and their movers alike; row 1 the larger world classes.
constexpr TypedObjectPool::SizeEntry kTable[] = {{256, kObjects + 4 * kChildren + 16}, {768, 16}, {0, 0}};

class BenchWorld final : public WorldBase {
public:
    void setStepTime(float seconds) { stepTime_ = seconds; }
};

BenchWorld gBenchWorld;
std::vector<WorldObject*> gObjects;
std::vector<WorldObject*> gPeerMoved;
Staying* gParent = nullptr;
std::vector<Carried*> gChildren[2];  // without and with a blend
struct PeerChild {
    XForm3 offset, link, placed;
};
std::vector<PeerChild> gPeerChildren;

bool linkedPass(const std::vector<Carried*>& children)
{
    int stayed = 0;
    for (Carried* child : children)
        stayed += child->process() == 1;
    doNotOptimize(children.back()->getTransform().row[3].x);
    return stayed == kChildren;
}

bool linkedChildren()
{
    return linkedPass(gChildren[0]);
}

bool linkedBlending()
{
    return linkedPass(gChildren[1]);
}

bool bareProducts()
{
    const XForm3& n = gParent->getTransform();
    for (PeerChild& child : gPeerChildren) {
        XForm3 linked;
        mulXForm3(child.link, n, linked);
        mulXForm3(child.offset, linked, child.placed);
    }
    doNotOptimize(gPeerChildren.back().placed.row[3].x);
    return true;
}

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

    // The linked children: a parent turned about Z, each child by its node; the second
    // set blends for longer than any run.
    gParent = static_cast<Staying*>(gTypedObjectPool.allocate(&Staying::sClass));
    if (!gParent) {
        std::fprintf(stderr, "WorldObjectBench: the parent not allocated\n");
        return 1;
    }
    XForm3 turned;
    turned.setIdentity();
    turned.setRotationZ(0.5f);
    turned.row[3].set(10.0f, 0.0f, 0.0f);
    gParent->setTransform(turned);
    gBenchWorld.setStepTime(1.0f / 60.0f);
    for (int set = 0; set < 2; ++set)
        for (int i = 0; i < kChildren; ++i) {
            auto* child = static_cast<Carried*>(gTypedObjectPool.allocate(&Carried::sClass));
            if (!child) {
                std::fprintf(stderr, "WorldObjectBench: child %d not allocated\n", i);
                return 1;
            }
            child->node.setIdentity();
            child->node.row[3].set(0.0f, 0.0f, 0.1f * float(i % 10));
            child->transform().setIdentity();
            child->transform().setRotationX(0.3f);
            child->transform().row[3].set(float(i % 7), 1.0f, 2.0f);
            if (!child->attach(gParent, set ? 1e9f : 0.0f, -1, 0, nullptr)) {
                std::fprintf(stderr, "WorldObjectBench: child %d not attached (a mover is %d bytes)\n", i,
                             int(sizeof(LinkedMover)));
                return 1;
            }
            gChildren[set].push_back(child);
        }
    for (Carried* child : gChildren[0]) {
        PeerChild peer;
        peer.offset.setRigidInverse(child->node);
        peer.link = static_cast<LinkedMover*>(child->getLinkData())->getLinkTransform();
        gPeerChildren.push_back(peer);
    }
    if (!benchcompare::allocatesNothing("LinkedChildren", linkedChildren)
        || !benchcompare::allocatesNothing("LinkedBlending", linkedBlending))
        return 1;

    const int status = benchcompare::run("World processing pass, moved list and linked movers against plain loops",
                                         "loop",
                                         {{"ProcessObjects", processPass, processLoop},
                                          {"MovedList", movedList, movedVector},
                                          {"LinkedChildren", linkedChildren, bareProducts},
                                          {"LinkedBlending", linkedBlending, bareProducts}},
                                         options);
    gTypedObjectPool.shutdown();
    gSpatialDataMgr->clear();
    return status;
}
