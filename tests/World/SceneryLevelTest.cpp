// Scenery through real files: a bundle whose level script sets a ground shape (a quad mesh
// part) and a collision mesh (a KD-tree square), with a light template and reflectors whose
// "sectors" are references, an int and strings; entered, played, drawn on the device, the
// ground hit by a ray, and stopped. And a level with a collision mesh alone.
#include "DeviceLevelWorld.h"
#include "LookAtCameraMgr.h"

#include "graphics/GrRenderState.h"
#include "graphics/KDTree.h"
#include "graphics/ManagedLight.h"
#include "World/SpatialDataMgr.h"
#include "World/WCollisionInfo.h"
#include "World/WLevel.h"
#include "World/WLight.h"
#include "World/WReflector.h"
#include "World/WStaticMesh.h"
#include "World/WorldNameTable.h"
#include "World/WorldRenderer.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/ShapeImageWriter.h"

#include <cstring>
#include <vector>

namespace worldtest {
namespace {

constexpr uint32_t kLevelId = 0x8700;
constexpr uint32_t kConfigId = 0x8701;
constexpr uint32_t kMaterialId = 0x8702;
constexpr uint32_t kMeshId = 0x8703;
constexpr uint32_t kShapeId = 0x8704;
constexpr uint32_t kGroundMeshId = 0x8705;

class SceneryLevel : public DeviceLevelWorld {
protected:
    void SetUp() override
    {
        DeviceLevelWorld::SetUp();
        useRenderGroups({{"rg_Reflection", 0x80}, {"rg_Ground", 0x400}});
    }
    // The ground's resources: a shape of one quad mesh part and a 20 x 20 square at z 0.
    void addGround(bool withShape)
    {
        bundle.addType("StdMaterial", 6);
        bundle.addType("Mesh", 4100);
        bundle.addType("Shape", 4100);
        bundle.addType("KDTree", KDTree::kVersion);
        if (withShape) {
            testsupport::StdMaterialSpec material;
            material.renderGroups = 0x2;
            // The quad faces down: drawn from both sides so the camera above sees it.
            material.renderState.flags = GrRenderState::CullNone;
            material.renderState.flagMask = GrRenderState::kCullFlags;
            bundle.addResource(kMaterialId, "StdMaterial", testsupport::stdMaterialImage(material));
            bundle.addResource(kMeshId, "Mesh", testsupport::meshImage(testsupport::quadMeshSpec(kMaterialId)));
            bundle.addDependency(kMeshId, kMaterialId);
            testsupport::ShapeImageSpec shape;
            shape.parts = {{-1, kMeshId}};
            shape.radius = 2.0f;
            bundle.addResource(kShapeId, "Shape", testsupport::shapeImage(shape));
            bundle.addDependency(kShapeId, kMeshId);
        }
        testsupport::CollisionMeshInput square;
        for (auto p : {std::array<float, 3>{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}})
            square.vertices.push_back({p, {0, 0, 1}});
        square.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
        bundle.addResource(kGroundMeshId, "KDTree", testsupport::writeKDTreeImage(testsupport::buildKDTree(square)));
    }
    WStaticMesh* groundOf()
    {
        WLevel* level = world.getLevelObject();
        return level ? dynamic_cast<WStaticMesh*>(level->groundObject().get()) : nullptr;
    }

    DownCameraMgr cameras;
};

TEST_F(SceneryLevel, TheGroundLightsAndReflectorsOfALevel)
{
    addGround(true);
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        i.addClassInfo("Crate", {"level"}, "WLight");
        i.addClassInfo("TestReflector", {"level"}, "WReflector");
        i.addClassInfo("OddReflector", {"level"}, "WReflector");
        i.addClassInfo("StringReflector", {"level"}, "WReflector");
        testsupport::tagProperties(t.addTemplate("TestLevel", "Level1")
                                       .addInt("setRenderConfig", int32_t(kConfigId))
                                       .addInt("setGroundShape", int32_t(kShapeId))
                                       .addInt("setCollisionMesh", int32_t(kGroundMeshId)));
        t.addTemplate("Crate", "Lamp");
        Writer::Set& mirror = t.addTemplate("TestReflector", "Mirror");
        mirror.addSet("sectors").addString("a", "Lamp").addString("b", "Nobody");
        testsupport::tagProperties(mirror);
        testsupport::tagProperties(t.addTemplate("OddReflector", "Odd").addInt("sectors", 5));
        Writer::Set& strings = t.addTemplate("StringReflector", "Strings");
        strings.addSet("sectors").addString("a", "Lamp");
        testsupport::tagProperties(strings);
    }));
    Writer passes;
    // The first pass only prepares; the second draws.
    auto& table = passes.addSet("WorldRenderPasses");
    table.keepOrder = true;
    table.addSet("Pre");
    table.addSet("Scene");
    addBook(kConfigId, passes.build());
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);

    WStaticMesh* ground = groundOf();
    ASSERT_NE(ground, nullptr);
    EXPECT_TRUE(ground->hasFlags(WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE | WOF_RENDERABLE | WOF_IN_WORLD));
    EXPECT_EQ(ground->getFlags() & (WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE),
              uint32_t(WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE));
    EXPECT_EQ(ground->renderObject().overloadGroups & 0x400u, 0x400u);
    ASSERT_NE(ground->getCollisionInfo(), nullptr);
    EXPECT_NE(ground->getCollisionInfo()->getCollisionMesh(), nullptr);

    package.update(1.0f / 60.0f);
    render();
    // Drawn: the renderer made its node, and the quad covers the middle of the screen.
    ASSERT_EQ(ground->getRenderNode(), &ground->renderObject());
    EXPECT_NE(device.backBufferPixel(DeviceRig::kWidth / 2, DeviceRig::kHeight / 2) & 0xFFFFFF, 0u);
    WorldObject* hit = nullptr;
    float height = -1.0f;
    ASSERT_TRUE(gSpatialDataMgr->castRayDown(Point3(3.0f, 3.0f, 10.0f), &hit, &height, nullptr, nullptr, 1));
    EXPECT_EQ(hit, ground);
    EXPECT_NEAR(height, 0.0f, 1e-4f);

    // The light sits at its object.
    const std::vector<WLight*> lights = objectsOf<WLight>();
    ASSERT_EQ(lights.size(), 1u);
    ASSERT_NE(lights[0]->getLight(), nullptr);
    EXPECT_FLOAT_EQ(lights[0]->getLight()->desc.position.x, lights[0]->getPosition().x);
    EXPECT_FLOAT_EQ(lights[0]->getLight()->desc.position.z, lights[0]->getPosition().z);

    // Sectors: a reference that resolves gives its object, one that does not an empty
    // entry; an int or strings give nothing to hold.
    const std::vector<WReflector*> reflectors = objectsOf<WReflector>();
    ASSERT_EQ(reflectors.size(), 3u);
    for (WReflector* r : reflectors) {
        SCOPED_TRACE(r->name().c_str());
        if (std::strcmp(r->name().c_str(), "Mirror") == 0) {
            ASSERT_EQ(r->sectors().size(), 2u);
            EXPECT_EQ(r->sectors()[0].get(), lights[0]);
            EXPECT_EQ(r->sectors()[1].get(), nullptr);
        } else if (std::strcmp(r->name().c_str(), "Strings") == 0) {
            ASSERT_EQ(r->sectors().size(), 1u);
            EXPECT_EQ(r->sectors()[0].get(), nullptr);
        } else {
            EXPECT_TRUE(r->sectors().empty());
        }
    }
    package.update(1.0f / 60.0f);
    render();
    package.stopPlay();
    EXPECT_EQ(gWorldRenderer->nodes().first, nullptr);
    package.leaveWorld();
}

TEST_F(SceneryLevel, ACollisionMeshAloneIsAnInvisibleGround)
{
    addGround(false);
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        testsupport::tagProperties(
            t.addTemplate("TestLevel", "Level1").addInt("setCollisionMesh", int32_t(kGroundMeshId)));
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    WStaticMesh* ground = groundOf();
    ASSERT_NE(ground, nullptr);
    EXPECT_FALSE(ground->hasFlags(WOF_RENDERABLE));
    EXPECT_TRUE(ground->hasFlags(WOF_SCENE_COLLIDABLE));
    WorldObject* hit = nullptr;
    EXPECT_TRUE(gSpatialDataMgr->castRayDown(Point3(-3.0f, 1.0f, 5.0f), &hit, nullptr, nullptr, nullptr, 1));
    EXPECT_EQ(hit, ground);
    package.update(1.0f / 60.0f);
    render();
    EXPECT_EQ(ground->getRenderNode(), nullptr);
    package.stopPlay();
}

} // namespace
} // namespace worldtest
