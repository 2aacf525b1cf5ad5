/*
 * Builds small sector worlds for tests and runs the visibility walk over them one frame at a time.
 * SetUp swaps the test's own manager and renderer into the globals and TearDown puts the old ones
 * back, so the helpers in between work on the test's objects. The helpers place sectors, portals,
 * occluders and objects; frame then walks a view into `visible`, and timesCollected reads the
 * result through the owner that each recording node carries.
 */
#include "tests/World/SectorWorld.h"

#include "graphics/GrView.h"
#include "World/TypedObjectPool.h"

#include <algorithm>

namespace worldtest {

TypedObjectClass SectorObj::sClass(int32_t(sizeof(SectorObj)), &constructTypedObject<SectorObj>, "TestSectorObj",
                                   "WorldObject");

int RecordingNode::count(int code) const
{
    return int(std::count(codes.begin(), codes.end(), code));
}

bool SectorObj::createRenderObject()
{
    auto* node = new RecordingNode;
    // timesCollected finds an object's records by this owner, so without it the count would stay
    // 0.
    node->owner = this;
    setRenderNode(node);
    return true;
}

SectorTest::SectorTest() = default;
SectorTest::~SectorTest() = default;

void SectorTest::SetUp()
{
    PoolTest::SetUp();
    static const TypedObjectPool::SizeEntry table[] = {{2048, 900}, {19456, 4}, {0, 0}};
    ASSERT_TRUE(gTypedObjectPool.init(table));
    savedSpatial_ = gSpatialDataMgr;
    gSpatialDataMgr = mgr.get();
    mgr->reset();
    savedRenderer_ = gWorldRenderer;
    gWorldRenderer = &renderer;
    world.setStepTime(1.0f / 60.0f);
}

// Undoes SetUp in reverse need: the records go before the nodes they point to, and the world is
// unloaded while both globals still name the test's renderer and manager.
void SectorTest::TearDown()
{
    visible.release();
    world.unload();
    renderer.onStopPlay();
    gWorldRenderer = savedRenderer_;
    mgr->clear();
    gSpatialDataMgr = savedSpatial_;
    PoolTest::TearDown();
}

WSector* SectorTest::sector(const Point3& centre, const Point3& half)
{
    auto* s = allocate<WSector>();
    EXPECT_NE(s, nullptr);
    if (!s)
        return nullptr;
    moveTo(s, centre);
    s->init(nullptr);
    s->setBox(centre, half);
    return s;
}

WPortal* SectorTest::portal(const Point3& position, float minX, float minZ, float maxX, float maxZ, WSector* s0,
                            WSector* s1)
{
    auto* p = allocate<WPortal>();
    EXPECT_NE(p, nullptr);
    if (!p)
        return nullptr;
    // Position and rectangle are in place before init, the order in which a portal placing itself
    // from a template does it too.
    moveTo(p, position);
    p->setRectangle(minX, minZ, maxX, maxZ);
    p->init(nullptr);
    if (s0 && s1) {
        EXPECT_TRUE(p->connect(s0, s1));
    }
    return p;
}

WOccluder* SectorTest::occluder(const Point3& position, float half, uint32_t flags, WSector* in)
{
    auto* o = allocate<WOccluder>();
    EXPECT_NE(o, nullptr);
    if (!o)
        return nullptr;
    moveTo(o, position);
    o->setRectangle(-half, -half, half, half);
    o->init(nullptr);
    // Replaces the whole flag word after init, so the occluder hides exactly what the caller asked
    // for.
    o->setOccluderFlags(flags);
    if (in)
        o->joinSector(in);
    return o;
}

SectorObj* SectorTest::object(const Point3& position, float radius, uint32_t flags)
{
    auto* o = allocate<SectorObj>();
    EXPECT_NE(o, nullptr);
    if (!o)
        return nullptr;
    o->init(nullptr);
    moveTo(o, position);
    o->setBounds(Point3(), radius);
    o->setFlags(flags);
    // Added last, so the world receives the object with its position, bounds and flags already
    // set.
    world.addObject(o);
    return o;
}

void SectorTest::moveTo(WorldObject* object, const Point3& position)
{
    XForm3 t;
    t.setIdentity();
    t.row[3] = position;
    t.row[3].w = 1.0f;
    object->setTransform(t);
}

std::vector<WSector*> SectorTest::linksOf(const WorldObject* object)
{
    std::vector<WSector*> found;
    for (const SectorLink* link = object->sectorLinks; link; link = link->nextOfObject)
        found.push_back(link->sector);
    return found;
}

GrFrustum SectorTest::lookAlongY(const Point3& eye, float nearZ, float farZ, float direction)
{
    GrView view;
    view.setPerspective(1.5707964f, nearZ, farZ, 1.0f);
    XForm3 camera;
    camera.setIdentity();
    // A direction of -1 turns right and forward together and leaves up alone, which is a half turn
    // about z and not a mirror image.
    camera.row[0] = Point3(direction, 0.0f, 0.0f);
    camera.row[1] = Point3(0.0f, 0.0f, 1.0f);
    camera.row[2] = Point3(0.0f, direction, 0.0f);
    camera.row[3] = eye;
    camera.row[3].w = 1.0f;
    view.setCameraMatrix(camera);
    GrFrustum frustum;
    frustum.build(view, nearZ, farZ);
    return frustum;
}

void SectorTest::frame(const GrFrustum& view)
{
    // The old records are the way to last frame's nodes, so bit 0x8 has to be cleared before the
    // array is emptied. The counter then moves on before the walk, which makes it a new frame.
    for (int i = 0; i < visible.count(); ++i)
        visible.data()[i].node->flags &= ~0x8u;
    visible.clear();
    renderer.advanceFrameCounter();
    mgr->collectVisible(view, visible);
}

int SectorTest::timesCollected(const WorldObject* object) const
{
    int n = 0;
    for (int i = 0; i < visible.count(); ++i)
        if (visible[i].node->owner == object)
            ++n;
    return n;
}

} // namespace worldtest
