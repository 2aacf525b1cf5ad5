// The sector manager's visibility walk and membership against the base's brute force over
// the same objects in the same run (bench/BenchCompare.h).
//
// 8 x 8 rooms of 20 x 20 (64 sectors) joined by a door 16 x 8 in every inner wall (112
// portals), an occluder hiding objects in 8 of them, 2,000 renderable objects of radius 0.3
// to 1, 100 of them moving. The walk: collectVisible from 100 camera placements (an eye in
// a room looking along a wall's axis, far distance 80, so about a quarter of the rooms lie
// in view) against the base's collection of every renderable object; before the timing
// each placement's walk set is checked to lie within the base's. Membership: the movers a
// step on and the manager's pass against a search of all 64 sectors for each. Both runs
// are checked to allocate nothing once grown.
#include "Framework/XForm3.h"
#include "graphics/GrFrustum.h"
#include "graphics/GrView.h"
#include "World/RenderObject.h"
#include "World/TypedObjectPool.h"
#include "World/VisibleRecord.h"
#include "World/WOccluder.h"
#include "World/WPortal.h"
#include "World/WSector.h"
#include "World/WSectorMgr.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "World/WorldRenderer.h"
#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using benchcompare::doNotOptimize;

namespace {

class Node final : public RenderObject {
public:
    void draw(const WorldRenderPass&) override {}
};

// A world object that carries its render node as a member, so attaching and detaching the node
// takes no allocation and the node lives exactly as long as the object.
class Prop final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    bool createRenderObject() override
    {
        node_.owner = this;
        setRenderNode(&node_);
        return true;
    }
    // Detaches the node without freeing it, since it is a part of this object.
    void releaseRenderObject() override { setRenderNode(nullptr); }
    // The node is let go in this destructor's body because members are destroyed right after it,
    // before the base destructor runs.
    ~Prop() override { releaseEmbeddedRenderNode(); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    Node node_;
};
TypedObjectClass Prop::sClass(int32_t(sizeof(Prop)), &constructTypedObject<Prop>, "BenchSectorProp", "WorldObject");

// The scene takes 64 sectors, 112 portals, 8 occluders and 2,000 props from the pool, 2,184
// objects in all, which the 2,400 here must cover. Raise it along with kRooms or kObjects.
constexpr TypedObjectPool::SizeEntry kTable[] = {{2048, 2400}, {0, 0}};
constexpr int kRooms = 8, kObjects = 2000, kMoving = 100, kCameras = 100;
constexpr float kRoom = 20.0f, kDoor = 8.0f, kFar = 80.0f;

WorldBase gBenchWorld;
WorldRenderer gRenderer;
WSectorMgr gSectors;
// A plain instance of the base class of WSectorMgr. It is never installed as gSpatialDataMgr; the
// bench calls it directly as the peer.
SpatialDataMgr gBrute;
// Row by row: room (x, y) is at y * kRooms + x, so room (3, 2) is entry 19.
std::vector<WSector*> gRoomSectors;
// The first kMoving entries are the movers, and gSteps[m] is the step of gProps[m].
std::vector<Prop*> gProps;
std::vector<Point3> gSteps;
std::vector<GrFrustum> gCameras;
// Shared by both sides' collections, so it has to be emptied with endFrame() before the next one
// fills it.
VisibleRecordArray gVisible;

float uniform(std::mt19937& random, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(random);
}

XForm3 placed(const Point3& at, bool turned)
{
    XForm3 t;
    if (turned)
        t.setRotationAxis(2, 1.5707964f);
    else
        t.setIdentity();
    // The position goes in after the rotation or identity has filled the matrix, and w is written
    // separately so that it is 1 whatever the assignment left there.
    t.row[3] = at;
    t.row[3].w = 1.0f;
    return t;
}

template <class T>
T* make()
{
    // The cast holds because each class passed here describes T itself. A null result goes back to
    // the caller, and buildRooms gives up on it.
    return static_cast<T*>(gTypedObjectPool.allocate(&T::sClass));
}

// Builds the whole scene from one generator, so adding or moving a random draw changes everything
// drawn after it. On failure it returns at once and leaves what it has built where it is.
bool buildRooms(std::mt19937& random)
{
    for (int y = 0; y < kRooms; ++y)
        for (int x = 0; x < kRooms; ++x) {
            auto* sector = make<WSector>();
            if (!sector)
                return false;
            // Room (2, 0) has its centre at (50, 10, 0). The rooms tile the square from 0 to 160
            // without gaps, which the check in fullSearches() relies on.
            const Point3 centre(kRoom * (float(x) + 0.5f), kRoom * (float(y) + 0.5f), 0.0f);
            sector->setTransform(placed(centre, false));
            sector->init(nullptr);
            sector->setBox(centre, Point3(kRoom / 2, kRoom / 2, 5.0f));
            gRoomSectors.push_back(sector);
        }
    // Valid only once the loop above has filled every room, which is why the doors get a pass of
    // their own.
    auto room = [](int x, int y) { return gRoomSectors[size_t(y * kRooms + x)]; };
    // Doors in the walls x = const (turned: the rectangle's x along y) and y = const.
    for (int y = 0; y < kRooms; ++y)
        for (int x = 0; x < kRooms; ++x)
            for (const bool alongX : {true, false}) {
                // A room makes doors only towards its higher x and higher y neighbours, so no wall
                // gets two. That is 7 x 8 doors in each direction, 112 together; the last column
                // and row have no such neighbour and are skipped.
                const int nx = x + (alongX ? 1 : 0), ny = y + (alongX ? 0 : 1);
                if (nx >= kRooms || ny >= kRooms)
                    continue;
                auto* door = make<WPortal>();
                if (!door)
                    return false;
                // The middle of the shared wall: between rooms (0, 0) and (1, 0) it is (20, 10,
                // 0).
                const Point3 at = alongX ? Point3(kRoom * float(nx), kRoom * (float(y) + 0.5f), 0.0f)
                                         : Point3(kRoom * (float(x) + 0.5f), kRoom * float(ny), 0.0f);
                door->setTransform(placed(at, alongX));
                door->setRectangle(-kDoor, -4.0f, kDoor, 4.0f);
                door->init(nullptr);
                if (!door->connect(room(x, y), room(nx, ny)))
                    return false;
            }
    for (int i = 0; i < 8; ++i) {
        auto* wall = make<WOccluder>();
        if (!wall)
            return false;
        // Since 3 and 8 share no factor, the eight occluders fall in different rows as well as
        // different columns: (0, 0), (1, 3), (2, 6), (3, 1) and so on.
        WSector* in = room(i, (i * 3) % kRooms);
        Point3 at = in->boxCentre();
        at.y += 3.0f;
        wall->setTransform(placed(at, false));
        wall->setRectangle(-4.0f, -3.0f, 4.0f, 3.0f);
        wall->init(nullptr);
        wall->setOccluderFlags(WOccluder::kHidesObjects);
        wall->joinSector(in);
    }
    for (int i = 0; i < kObjects; ++i) {
        auto* prop = make<Prop>();
        if (!prop)
            return false;
        prop->init(nullptr);
        // Movers start far enough in to stay inside the rooms as they go back and forth.
        const float margin = i < kMoving ? 20.0f : 1.0f;
        // Props that stand still keep 1 from the outer walls, the largest radius, so their spheres
        // stay inside the rooms too.
        const float far = kRoom * kRooms - margin;
        prop->setTransform(
            placed(Point3(uniform(random, margin, far), uniform(random, margin, far), uniform(random, -3, 3)), false));
        prop->setBounds(Point3(), uniform(random, 0.3f, 1.0f));
        // The bit is added to the present word so that flags set by init() survive.
        prop->setFlagsWord(prop->getFlags() | WOF_RENDERABLE);
        gBenchWorld.addObject(prop);
        gProps.push_back(prop);
    }
    for (int m = 0; m < kMoving; ++m) {
        // A random heading in the floor plane with a length of 0.3, so movers keep their height.
        const float angle = uniform(random, 0, 6.2831853f);
        gSteps.emplace_back(0.3f * std::cos(angle), 0.3f * std::sin(angle), 0.0f);
    }
    for (int c = 0; c < kCameras; ++c) {
        // The eye stays between 6 and 14 along each side of its 20-unit room, clear of the walls
        // and doorways.
        const Point3 eye(kRoom * (float(random() % kRooms) + uniform(random, 0.3f, 0.7f)),
                         kRoom * (float(random() % kRooms) + uniform(random, 0.3f, 0.7f)), 0.0f);
        static const Point3 kAxes[4] = {Point3(1, 0, 0), Point3(-1, 0, 0), Point3(0, 1, 0), Point3(0, -1, 0)};
        GrView view;
        view.setPerspective(1.5707963f, 0.1f, kFar, 0.75f);
        // The four axes take turns, which gives each 25 of the 100 cameras.
        view.lookAt(eye, eye + kAxes[c % 4], Point3(0, 0, 1));
        GrFrustum frustum;
        frustum.build(view, 0.1f, kFar);
        // Only the frustum is kept, as both managers collect from that alone.
        gCameras.push_back(frustum);
    }
    return true;
}

void endFrame()
{
    // The bit has to come off while the records still name the nodes; after clear() nothing would
    // tell which ones to visit.
    for (int i = 0; i < gVisible.count(); ++i)
        gVisible.data()[i].node->flags &= ~0x8u;
    gVisible.clear();
    gRenderer.advanceFrameCounter();
}

// The node total of the latest collect() over all cameras. The next call overwrites it.
int gInView = 0;

// Takes the base type so that one loop times both managers, with the same endFrame() cost on each
// side. Collecting nothing at all counts as a failed run.
bool collect(SpatialDataMgr& mgr)
{
    int total = 0;
    for (const GrFrustum& camera : gCameras) {
        mgr.collectVisible(camera, gVisible);
        total += gVisible.count();
        endFrame();
    }
    gInView = total;
    doNotOptimize(total);
    return total > 0;
}

bool moveMembers()
{
    // The count runs on across both membership sides and the allocation check, so each run
    // continues from where the last one left the movers.
    static int step = 0;
    ++step;
    // The direction flips every 50 steps: 49 steps out reach 14.7, 50 back end at -0.3, and 50 out
    // reach 14.7 again. A mover thus stays within 15 of its start, less than the margin of 20 it
    // was given.
    const float sign = (step / 50) % 2 ? -1.0f : 1.0f;
    for (int m = 0; m < kMoving; ++m) {
        XForm3 t = gProps[size_t(m)]->getTransform();
        t.row[3] = t.row[3] + gSteps[size_t(m)] * sign;
        gProps[size_t(m)]->setTransform(t);
    }
    return true;
}

bool membership()
{
    moveMembers();
    gSectors.processMoved();
    return true;
}

// The brute-force peer of membership(): the same moves, then 100 x 64 sphere tests with no use of
// where a mover was before.
bool fullSearches()
{
    moveMembers();
    int touched = 0;
    for (int m = 0; m < kMoving; ++m) {
        const Prop& prop = *gProps[size_t(m)];
        Point3 centre;
        // The bounds centre is local to the object, while the sectors are tested in world space.
        prop.getTransform().transformPoint(prop.getBoundsCentre(), centre);
        const float r2 = prop.getBoundsRadius() * prop.getBoundsRadius();
        for (const WSector* sector : gRoomSectors)
            touched += sector->overlapsSphere(centre, r2) ? 1 : 0;
    }
    // The peer leaves the moved list as the pass would find it.
    gSectors.SpatialDataMgr::processMoved();
    doNotOptimize(touched);
    // Every mover stays inside the tiled rooms, so it must touch at least one sector; one that
    // straddles a wall adds more.
    return touched >= kMoving;
}

// Every node the walk collects from a placement is among the base's for it.
bool walkWithinBase()
{
    std::vector<RenderObject*> base;
    int rooms = 0;
    for (const GrFrustum& camera : gCameras) {
        gBrute.collectVisible(camera, gVisible);
        base.clear();
        // The nodes are copied out because the walk below refills the same gVisible.
        for (int i = 0; i < gVisible.count(); ++i)
            base.push_back(gVisible[i].node);
        endFrame();
        gSectors.collectVisible(camera, gVisible);
        // The check goes one way only: the walk may collect fewer nodes, since walls and occluders
        // hide some that the frustum alone lets through.
        for (int i = 0; i < gVisible.count(); ++i)
            if (std::find(base.begin(), base.end(), gVisible[i].node) == base.end()) {
                std::fprintf(stderr, "SectorBench: the walk collected a node the base did not\n");
                return false;
            }
        endFrame();
        // One slot for each room, so the count cannot be cut short.
        WSector* seen[64];
        rooms += gSectors.collectSectorsInView(camera, seen, 64);
    }
    std::printf("%.1f of 64 rooms in view on average\n", double(rooms) / kCameras);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!gTypedObjectPool.init(kTable)) {
        std::fprintf(stderr, "SectorBench: the pool did not start\n");
        return 1;
    }
    gSpatialDataMgr = &gSectors;
    gSectors.reset();
    gWorldRenderer = &gRenderer;
    // The fixed seed gives repeated runs of one build the same scene.
    std::mt19937 random(89);
    if (!buildRooms(random)) {
        std::fprintf(stderr, "SectorBench: the rooms were not built\n");
        return 1;
    }
    // Takes in the placements made while building, so that the first walk finds the props in their
    // sectors.
    gSectors.processMoved();
    std::printf("%d sectors, %d objects (%d moving), %d camera placements\n", gSectors.sectorCount(), kObjects,
                kMoving, kCameras);
    // A mismatch marks the program as failed but does not stop the timing.
    int status = walkWithinBase() ? 0 : 1;
    collect(gSectors);
    // Saved here because the brute-force collection overwrites gInView.
    const int walked = gInView;
    collect(gBrute);
    std::printf("%d nodes collected by the walk, %d by the base\n\n", walked, gInView);
    if (!benchcompare::allocatesNothing("SectorWalk", [] { return collect(gSectors); }) ||
        !benchcompare::allocatesNothing("SectorMembership", membership))
        status = 1;
    else
        std::printf("SectorWalk, SectorMembership: no heap allocation in 20 runs\n\n");
    // Or-ed in, so a good timing result cannot hide an earlier failure.
    status |= benchcompare::run("Sector manager against brute force", "brute force",
                                {{"collectVisible", [] { return collect(gSectors); }, [] { return collect(gBrute); }},
                                 {"membership", membership, fullSearches}},
                                options);
    // The props came from the pool, so the world lets go of them before the pool shuts down.
    gBenchWorld.unload();
    gWorldRenderer = nullptr;
    gTypedObjectPool.shutdown();
    gSectors.clear();
    return status;
}
