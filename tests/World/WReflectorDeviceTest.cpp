// A mirror on the device: a camera 10 above a 20 x 20 mirror at z = 0 looking down, a
// one-sided red square of side 1 at (3, 0, 5) facing the mirror, the passes "Opaque" and
// "Reflection". The square itself turns its back to the camera (culled); its mirror image
// is seen, red, a third as far from the centre; from below the mirror shows nothing.
#include "World/WReflector.h"

#include "RenderGroupsConfig.h"
#include "TestSquare.h"
#include "fuzz/FuzzBook.h"
#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldRenderer.h"
#include "World/WorldStepInput.h"
#include "World/TypedObjectPool.h"
#include "World/WorldBase.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace worldtest {
namespace {

constexpr uint32_t kClear = 0xff000000;

// A red square of side 1 in its XY plane, drawn one-sided (the material's own culling).
class RedSquare : public TestSquare {
public:
    RedSquare() : TestSquare(0.5f, SquareFace::OneSided) { material.setDiffuse(Color(1.0f, 0.0f, 0.0f, 1.0f)); }
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass RedSquare::sClass(int32_t(sizeof(RedSquare)), &constructTypedObject<RedSquare>, "TestMirrorRedSquare",
                                   "WorldObject");

// A world past its first step: the renderer draws only a world that steps.
class MirrorWorld : public WorldBase {
public:
    MirrorWorld() { stepCounter_ = 1; }
};

class WReflectorDeviceTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        ASSERT_TRUE(gTypedObjectPool.init(nullptr));
        gSpatialDataMgr->clear();
        provideGraphicsResourceTypes();
        resources_ = std::make_unique<testsupport::ResourceTestScope>();
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false, true, false, true));
        ASSERT_TRUE(*shaders_);
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        renderGroups_.install({{"rg_Sky", 0x40}, {"rg_Reflection", 0x80}});
        previousRenderer_ = gWorldRenderer;
        gWorldRenderer = &renderer;
        testsupport::PropertyBookWriter w;
        auto& table = w.addSet("WorldRenderPasses");
        table.keepOrder = true;
        table.addSet("Pre");
        table.addSet("Opaque").addString("RequiredGroups", "Opaque");
        table.addSet("Reflection").addString("RequiredGroups", "rg_Reflection").addString("VisList", "Mirrors");
        passBytes_ = w.build();
        passBook_ = fuzzBook(passBytes_);
        ASSERT_TRUE(passBook_);
        renderer.loadPassesFrom(passBook_.get());
        renderer.renderView().setViewport(GrViewport{0, 0, uint32_t(kWidth), uint32_t(kHeight), 0.0f, 1.0f});
        ASSERT_EQ(renderer.passCount(), 3);
        ASSERT_NE(renderer.reflectionPass(), nullptr);
    }
    void TearDown() override
    {
        renderer.onStopPlay();
        renderer.onLeaveWorld();
        world.unload();
        gDX9Device.setView(nullptr);
        gDX9Device.unbindCurrentMaterial();
        gWorldRenderer = previousRenderer_;
        // The device's own configuration, which goes with its shared resources.
        renderGroups_.restore();
        gDX9Device.releaseSharedResources();
        shaders_.reset();
        gTypedObjectPool.shutdown();
        gSpatialDataMgr->clear();
        DeviceTest::TearDown();
        gResourceManager.flush();
        resources_.reset();
    }

    // The scene: the mirror at the origin facing +Z, the square at (3, 0, 5) facing -Z.
    void build()
    {
        mirror = static_cast<WReflector*>(gTypedObjectPool.allocate(&WReflector::sClass));
        ASSERT_NE(mirror, nullptr);
        mirror->init(nullptr);
        mirror->postInit();
        mirror->setPrimitive(Point3(20.0f, 20.0f, 0.0f));
        square = static_cast<RedSquare*>(gTypedObjectPool.allocate(&RedSquare::sClass));
        ASSERT_NE(square, nullptr);
        XForm3 t;
        t.setRotationX(3.14159265f);
        t.row[3] = Point3(3.0f, 0.0f, 5.0f);
        t.row[3].w = 1.0f;
        square->setTransform(t);
        square->setBounds(Point3(), 0.75f);
        square->setFlagsWord(square->getFlags() | WOF_RENDERABLE);
        world.addObject(square);
        renderer.onStartPlay();
        renderer.afterStartPlay();
    }
    // A frame seen from the eye along the direction, fov 90 degrees.
    void frame(const Point3& eye, float forwardZ)
    {
        view = WorldViewRecord{};
        GrView look;
        look.setPerspective(1.5707963f, 0.1f, 100.0f, float(kHeight) / float(kWidth));
        look.lookAt(eye, eye + Point3(0.0f, 0.0f, forwardZ), Point3(0.0f, 1.0f, 0.0f));
        // The step block's camera frame: X right, Y forward, Z up.
        view.camera = look.cameraMatrix();
        view.camera.swapRowsYZ();
        view.fieldOfView = 1.5707963f;
        view.aspect = float(kHeight) / float(kWidth);
        view.nearZ = 0.1f;
        view.farZ = 100.0f;
        view.frustum.build(look, 0.1f, 100.0f);
        ASSERT_TRUE(gDX9Device.beginFrame());
        gDX9Device.clear(nullptr, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer, kClear, 1.0f, 0);
        renderer.update(&view, 1, 1.0f / 60.0f);
        renderer.renderFrame();
        ASSERT_TRUE(gDX9Device.endFrame());
    }
    uint32_t pixelAt(const Point3& world)
    {
        float x = 0.0f, y = 0.0f;
        EXPECT_TRUE(renderer.renderView().projectToScreen(world, x, y));
        if (!(x >= 0.0f && y >= 0.0f && x < float(kWidth) && y < float(kHeight))) {
            ADD_FAILURE() << "off the target: " << x << ", " << y;
            return 0xFFFFFFFFu;
        }
        return backBufferPixel(uint32_t(x), uint32_t(y)) & 0xFFFFFF;
    }

    MirrorWorld world;
    WorldRenderer renderer;
    WorldViewRecord view{};
    WReflector* mirror = nullptr;
    RedSquare* square = nullptr;

private:
    std::unique_ptr<testsupport::ResourceTestScope> resources_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
    RenderGroupsConfig renderGroups_;
    std::vector<uint8_t> passBytes_;
    std::unique_ptr<PropertyBook> passBook_;
    WorldRenderer* previousRenderer_ = nullptr;
};

TEST_F(WReflectorDeviceTest, TheSquareIsCulledAndItsMirrorImageRed)
{
    build();
    frame(Point3(0.0f, 0.0f, 10.0f), -1.0f);
    // The square at 0.6 of the half-width from the centre: its back, culled.
    EXPECT_EQ(pixelAt(Point3(3.0f, 0.0f, 5.0f)), kClear & 0xFFFFFF);
    // Its image at (3, 0, -5), 15 away: 0.2 of the half-width, red.
    EXPECT_EQ(pixelAt(Point3(3.0f, 0.0f, -5.0f)), 0xFF0000u);
    EXPECT_EQ(square->draws, 2);  // the opaque pass and the reflection
}

TEST_F(WReflectorDeviceTest, FromBelowTheMirrorShowsNothing)
{
    build();
    frame(Point3(0.0f, 0.0f, -10.0f), 1.0f);
    // Only the opaque pass drew the square (its front now faces the camera).
    EXPECT_EQ(square->draws, 1);
}

} // namespace
} // namespace worldtest
