// Sectors through real files and the real device: a level book in a bundle with two
// sectors holding static meshes, a portal joining them (a test class that places itself and
// its rectangle from template numbers) and an occluder naming no portal; entered through
// the world package and drawn by the renderer from a camera in the first sector, the red
// square of the second shows through the open portal and not through a closed one.
#include "DeviceLevelWorld.h"
#include "LookAtCameraMgr.h"
#include "TestSquare.h"

#include "graphics/RenderContent.h"
#include "World/WOccluder.h"
#include "World/WPortal.h"
#include "World/WSector.h"
#include "World/WSectorMgr.h"
#include "World/WStaticMesh.h"
#include "World/WorldRenderer.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/ShapeImageWriter.h"

#include <cstring>

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 0x8900;
constexpr uint32_t kConfigId = 0x8901;
constexpr uint32_t kRedId = 0x8902;
constexpr uint32_t kMeshId = 0x8903;
constexpr uint32_t kFloorId = 0x8904;
constexpr uint32_t kSquareId = 0x8905;
constexpr uint32_t kClear = 0xff000000;

// Placed by its template's numbers: the position and a turn about X in degrees ("fX",
// "fY", "fZ", "fTurnX").
void placeFrom(WorldObject& object, const PropertySet* templateSet)
{
    XForm3 t;
    const float turn = templateSet ? templateSet->getFloatProp("fTurnX", 0.0f) : 0.0f;
    t.setRotationX(turn * 3.14159265f / 180.0f);
    if (templateSet)
        t.row[3] = Point3(templateSet->getFloatProp("fX", 0.0f), templateSet->getFloatProp("fY", 0.0f),
                          templateSet->getFloatProp("fZ", 0.0f));
    t.row[3].w = 1.0f;
    object.setTransform(t);
}

// A portal placing itself and its rectangle ("fMinX", "fMinZ", "fMaxX", "fMaxZ").
class TestPortal : public WPortal {
public:
    void init(const PropertySet* templateSet) override
    {
        placeFrom(*this, templateSet);
        if (templateSet)
            setRectangle(templateSet->getFloatProp("fMinX", 0.0f), templateSet->getFloatProp("fMinZ", 0.0f),
                         templateSet->getFloatProp("fMaxX", 0.0f), templateSet->getFloatProp("fMaxZ", 0.0f));
        WPortal::init(templateSet);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass TestPortal::sClass(int32_t(sizeof(TestPortal)), &constructTypedObject<TestPortal>, "TestPortal",
                                    "WPortal");

// A static mesh placed by its template, its shape the resource "iShape".
class TestBlock : public WStaticMesh {
public:
    void init(const PropertySet* templateSet) override
    {
        placeFrom(*this, templateSet);
        WStaticMesh::init(templateSet);
        if (templateSet)
            gResourceManager.getResource(ResourceId(templateSet->getIntProp("iShape", 0)), shape);
        setShape(asRenderContent(shape));
    }
    ResourceRef shape;
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass TestBlock::sClass(int32_t(sizeof(TestBlock)), &constructTypedObject<TestBlock>, "TestBlock",
                                   "WStaticMesh");

// A red square of side 2 standing in the plane y = its position's, drawn two-sided under
// its own material: a moving object, linked to the sector its sphere touches.
class RedPanel : public TestSquare {
public:
    RedPanel() : TestSquare(1.0f, SquareFace::TwoSided) {}
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        material.setDiffuse(Color(1.0f, 0.0f, 0.0f, 1.0f));
        material.renderState.flagMask |= GrRenderState::kCullFlags;
        material.renderState.stateFlags |= GrRenderState::CullNone;
        XForm3 t;
        t.setIdentity();
        t.row[1] = Point3(0.0f, 0.0f, 1.0f);
        t.row[2] = Point3(0.0f, -1.0f, 0.0f);
        t.row[3] = Point3(0.0f, templateSet ? templateSet->getFloatProp("fY", 0.0f) : 0.0f, 0.0f);
        t.row[3].w = 1.0f;
        setTransform(t);
        setBounds(Point3(), 1.5f);
        setFlagsWord(getFlags() | WOF_RENDERABLE);
        if (gWorld)
            gWorld->addObject(this);
    }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass RedPanel::sClass(int32_t(sizeof(RedPanel)), &constructTypedObject<RedPanel>, "TestRedPanel",
                                  "WorldObject");

class SectorLevel : public DeviceLevelWorld {
protected:
    void SetUp() override
    {
        DeviceLevelWorld::SetUp();
        useRenderGroups();
    }
    // A red two-sided quad mesh; a floor shape boxing A and a square shape in B.
    void addResources()
    {
        bundle.addType("StdMaterial", 6);
        bundle.addType("Mesh", 4100);
        bundle.addType("Shape", 4100);
        testsupport::StdMaterialSpec red;
        red.renderGroups = 0x2;
        red.diffuse[1] = red.diffuse[2] = 0.0f;
        red.renderState.flags = red.renderState.flagMask = GrRenderState::CullNone;
        bundle.addResource(kRedId, "StdMaterial", testsupport::stdMaterialImage(red));
        bundle.addResource(kMeshId, "Mesh", testsupport::meshImage(testsupport::quadMeshSpec(kRedId)));
        bundle.addDependency(kMeshId, kRedId);
        for (const auto& [id, half] : {std::pair{kFloorId, 10.0f}, std::pair{kSquareId, 1.0f}}) {
            testsupport::ShapeImageSpec shape;
            shape.parts = {{-1, kMeshId}};
            shape.radius = 1.5f * half;
            for (int k = 0; k < 2; ++k) {
                shape.boundsMin[k] = -half;
                shape.boundsMax[k] = half;
            }
            shape.boundsMin[2] = -0.5f;
            shape.boundsMax[2] = 0.5f;
            bundle.addResource(id, "Shape", testsupport::shapeImage(shape));
            bundle.addDependency(id, kMeshId);
        }
    }
    template <class T>
    T* named(const char* name)
    {
        for (T* each : objectsOf<T>())
            if (std::strcmp(each->name().c_str(), name) == 0)
                return each;
        return nullptr;
    }

    // At the origin looking along +Y, z up.
    LookAtCameraMgr cameras{Point3(0, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), 1.5707963f,
                            float(DeviceRig::kHeight) / float(DeviceRig::kWidth)};
};

TEST_F(SectorLevel, TheSecondSectorShowsThroughTheOpenPortal)
{
    addResources();
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        i.addClassInfo("TestLevel", {"level"}, "WLevel");
        i.addClassInfo("Mover", {"level"}, "TestRedPanel");
        i.addClassInfo("Sector", {"level"}, "WSector");
        i.addClassInfo("Block", {"level"}, "TestBlock");
        i.addClassInfo("Portal", {"level"}, "TestPortal");
        i.addClassInfo("Occluder", {"level"}, "WOccluder");
        testsupport::tagProperties(t.addTemplate("TestLevel", "Level1").addInt("setRenderConfig", int32_t(kConfigId)));
        // A: a floor through the eye, edge-on to it. B: a square standing at y 20 as its box,
        // and the red panel in front of it.
        Writer::Set& a = t.addTemplate("Sector", "A");
        a.addTemplate("~Block", "Floor").addInt("iShape", int32_t(kFloorId));
        a.addTemplate("~Occluder", "Wall");
        t.addTemplate("Sector", "B")
            .addTemplate("~Block", "Square")
            .addInt("iShape", int32_t(kSquareId))
            .addFloat("fY", 20.0f)
            .addFloat("fTurnX", 90.0f);
        t.addTemplate("Mover", "Panel").addFloat("fY", 19.5f);
        Writer::Set& door = t.addTemplate("Portal", "Door");
        door.addSet("sectors").addString("a", "A").addString("b", "B");
        testsupport::tagProperties(door);
        door.addFloat("fY", 10.0f).addFloat("fMinX", -2).addFloat("fMinZ", -2).addFloat("fMaxX", 2).addFloat("fMaxZ", 2);
    }));
    Writer passes;
    auto& table = passes.addSet("WorldRenderPasses");
    table.addSet("Pre");
    table.addSet("Scene").addString("RequiredGroups", "Opaque");
    addBook(kConfigId, passes.build());
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);

    auto* mgr = dynamic_cast<WSectorMgr*>(gSpatialDataMgr);
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(gSectorMgr, mgr);
    WSector* a = named<WSector>("A");
    WSector* b = named<WSector>("B");
    WPortal* door = named<WPortal>("Door");
    WOccluder* wall = named<WOccluder>("Wall");
    ASSERT_TRUE(a && b && door && wall);
    EXPECT_EQ(mgr->sectorCount(), 2);
    ASSERT_EQ(a->portals().count, 1);
    EXPECT_EQ(a->portals()[0], door);
    ASSERT_EQ(b->portals().count, 1);
    EXPECT_EQ(door->sector0(), a);
    EXPECT_EQ(door->sector1(), b);
    EXPECT_EQ(door->plane().n.y, 1.0f);
    EXPECT_TRUE(wall->occluderFlags() & WOccluder::kHidesPortals);
    EXPECT_EQ(wall->joinedSector(), a);
    // The boxes of their static members, each told its sector.
    EXPECT_EQ(a->staticMembers().count, 1);
    auto* square = named<TestBlock>("Square");
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->getSector().get(), b);
    EXPECT_TRUE(square->hasFlags(WOF_SECTOR_OBJECT));
    EXPECT_NEAR(b->boxCentre().y, 20.0f, 1e-4f);
    EXPECT_NEAR(b->boxHalfExtents().z, 1.0f, 1e-4f);
    EXPECT_NEAR(a->boxHalfExtents().x, 10.0f, 1e-4f);

    // The renderer draws a world that has stepped.
    package.update(1.0f / 60.0f);
    package.update(1.0f / 60.0f);
    render();
    ASSERT_EQ(mgr->currentSectors().count, 1);
    EXPECT_EQ(mgr->currentSectors()[0], a);
    RedPanel* panel = named<RedPanel>("Panel");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->sectorLinks, nullptr);
    EXPECT_EQ(panel->sectorLinks->sector, b);
    EXPECT_EQ(pixelAt(Point3(0, 19.5f, 0)), 0xff0000u);

    // Without the panel in front, the red is B's own static mesh, drawn through the door.
    gWorld->removeObject(panel);
    package.update(1.0f / 60.0f);
    render();
    EXPECT_EQ(pixelAt(Point3(0, 20.0f, 0)), 0xff0000u);

    door->setPortalFlags(WPortal::kClosed);
    package.update(1.0f / 60.0f);
    render();
    EXPECT_EQ(pixelAt(Point3(0, 20.0f, 0)), kClear & 0xffffff);
    package.stopPlay();
    package.leaveWorld();
}

} // namespace
} // namespace worldtest
