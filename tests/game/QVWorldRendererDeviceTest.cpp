// The game's world renderer on the device: a camera 10 above a 20 x 20 mirror at z = 0
// looking down, a one-sided red square of side 1 at (3, 0, 5) facing the mirror (its back to
// the camera, so only its mirror image is seen), the passes "Opaque" and "Reflection", and a
// GUI popup drawing a green rectangle in the top left corner.
#include "game/QVWorldRenderer.h"

#include "Framework/GuiPopup.h"
#include "Framework/ResourceManager.h"
#include "World/CameraMgr.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WReflector.h"
#include "World/WorldBase.h"
#include "World/WorldStepInput.h"
#include "fuzz/FuzzBook.h"
#include "game/QVWorldPackage.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "tests/World/RenderGroupsConfig.h"
#include "tests/World/TestSquare.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Carries alpha because it is passed to clear. The two colours below are only compared with pixels
// whose alpha has been masked off.
constexpr uint32_t kClear = 0xff000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

class RedSquare : public worldtest::TestSquare {
public:
    // 0.5 is half the side. With one face only, the square cannot be seen directly from above, so
    // red on the screen has to come from the mirror.
    RedSquare() : TestSquare(0.5f, worldtest::SquareFace::OneSided) { material.setDiffuse(Color(1, 0, 0, 1)); }
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
// Registers the class under its name with its size and constructor, which is what lets the object
// pool allocate a RedSquare from sClass.
TypedObjectClass RedSquare::sClass(int32_t(sizeof(RedSquare)), &constructTypedObject<RedSquare>, "GameMirrorRedSquare",
                                   "WorldObject");

// A world past its first step: the renderer draws only a world that steps.
class SteppedWorld : public WorldBase {
public:
    SteppedWorld() { stepCounter_ = 1; }
};

// The game renderer over the test's pass book in place of a level's.
class BookRenderer : public QVWorldRenderer {
public:
    // The reflection pass is looked up among the loaded passes, so remembering it has to come
    // second. The game's renderer needs that pointer to switch reflections on and off.
    void loadPasses() override
    {
        loadPassesFrom(book);
        rememberReflectionPass();
    }
    const PropertyBook* book = nullptr;
};

// Draws a green rectangle of 8 x 8 in the top left corner.
class Banner : public GuiPopup {
public:
    // Gives the popup an interface and registers it with the global GUI manager, so gGuiMgr must
    // already be the fixture's.
    void give()
    {
        interface_ = new GuiInterface();
        gGuiMgr->registerPopup(this);
    }
    // Clearing a rectangle puts the colour down without materials or vertex data, so the corner
    // depends only on whether the GUI was drawn. The counter tells a skipped draw from a repeated
    // one.
    void draw() override
    {
        ++draws;
        const platform::gpu::Rect corner{0, 0, 8, 8};
        gDX9Device.clear(&corner, platform::gpu::clearFlags::Target, 0xFF00FF00u, 1.0f, 0);
    }
    int draws = 0;
};

class QVWorldRendererDeviceTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        // The pool has to be ready before build allocates the mirror and the square from it.
        ASSERT_TRUE(gTypedObjectPool.init(nullptr));
        gSpatialDataMgr->clear();
        provideGraphicsResourceTypes();
        resources_ = std::make_unique<testsupport::ResourceTestScope>();
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false, true, false, true));
        ASSERT_TRUE(*shaders_);
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        // The pass book refers to render groups by name, so the groups are installed before any
        // passes are loaded.
        renderGroups_.install({{"rg_Sky", 0x40}, {"rg_Reflection", 0x80}});
        // The renderer and the GUI manager are globals; the earlier pointers are kept so that
        // TearDown can restore them.
        previousRenderer_ = gWorldRenderer;
        gWorldRenderer = &renderer;
        savedGui_ = gGuiMgr;
        gGuiMgr = &gui;
        gui.init();
        testsupport::PropertyBookWriter w;
        auto& table = w.addSet("WorldRenderPasses");
        // Keeps the sets in the order they are added, which is the order of the passes: the opaque
        // pass comes before the reflection.
        table.keepOrder = true;
        table.addSet("Pre");
        table.addSet("Opaque").addString("RequiredGroups", "Opaque");
        table.addSet("Reflection").addString("RequiredGroups", "rg_Reflection").addString("VisList", "Mirrors");
        // The bytes are kept in a member declared before the book made from them, so they outlive
        // it.
        passBytes_ = w.build();
        passBook_ = fuzzBook(passBytes_);
        ASSERT_TRUE(passBook_);
        renderer.book = passBook_.get();
    }
    // Play stops and the world is left before the objects are unloaded, all while the renderer is
    // still the global one. The material and view are released before the shared resources, and
    // the resource manager is flushed before its scope ends.
    void TearDown() override
    {
        renderer.onStopPlay();
        renderer.onLeaveWorld();
        world.unload();
        gui.shutdown();
        gGuiMgr = savedGui_;
        gDX9Device.setView(nullptr);
        gDX9Device.unbindCurrentMaterial();
        gWorldRenderer = previousRenderer_;
        renderGroups_.restore();
        gDX9Device.releaseSharedResources();
        shaders_.reset();
        gTypedObjectPool.shutdown();
        gSpatialDataMgr->clear();
        DeviceTest::TearDown();
        gResourceManager.flush();
        resources_.reset();
    }

    void build()
    {
        // Loading must come first: the check below needs the reflection pass to have been found in
        // the book.
        renderer.loadPasses();
        ASSERT_NE(renderer.savedReflectionPass(), nullptr);
        auto* mirror = static_cast<WReflector*>(gTypedObjectPool.allocate(&WReflector::sClass));
        ASSERT_NE(mirror, nullptr);
        // The mirror is set up without a template, so its size is given by hand. It is not added
        // to the world here, unlike the square.
        mirror->init(nullptr);
        mirror->postInit();
        mirror->setPrimitive(Point3(20.0f, 20.0f, 0.0f));
        square = static_cast<RedSquare*>(gTypedObjectPool.allocate(&RedSquare::sClass));
        ASSERT_NE(square, nullptr);
        XForm3 t;
        // Half a turn about the x axis points the square's face down at the mirror; the
        // translation is set afterwards and is not rotated.
        t.setRotationX(3.14159265f);
        t.row[3] = Point3(3.0f, 0.0f, 5.0f);
        t.row[3].w = 1.0f;
        square->setTransform(t);
        // A radius of 0.75 encloses the square, whose half diagonal is about 0.707, so culling by
        // bounds does not cut its corners.
        square->setBounds(Point3(), 0.75f);
        square->setFlagsWord(square->getFlags() | WOF_RENDERABLE);
        world.addObject(square);
        renderer.onStartPlay();
        renderer.afterStartPlay();
        banner.give();
    }
    // A frame from 10 above the mirror looking down, fov 90 degrees.
    void frame()
    {
        const Point3 eye(0.0f, 0.0f, 10.0f);
        // The record is built afresh for each frame, so nothing left by an earlier one can reach
        // the renderer.
        view = WorldViewRecord{};
        GrView look;
        look.setPerspective(1.5707963f, 0.1f, 100.0f, float(kHeight) / float(kWidth));
        look.lookAt(eye, eye + Point3(0.0f, 0.0f, -1.0f), Point3(0.0f, 1.0f, 0.0f));
        view.camera = look.cameraMatrix();
        // The view record keeps the camera's y and z rows in the other order than GrView does,
        // hence the swap after copying.
        view.camera.swapRowsYZ();
        view.fieldOfView = 1.5707963f;
        view.aspect = float(kHeight) / float(kWidth);
        view.nearZ = 0.1f;
        view.farZ = 100.0f;
        // Built from the same view and depth range as the camera fields above; a mismatch would
        // cull objects that should be visible.
        view.frustum.build(look, 0.1f, 100.0f);
        ASSERT_TRUE(gDX9Device.beginFrame());
        // Clears before the renderer runs, so places it does not draw keep kClear. The tests rely
        // on this to see that something was left out.
        gDX9Device.clear(nullptr, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer, kClear, 1.0f, 0);
        renderer.update(&view, 1, 1.0f / 60.0f);
        renderer.renderFrame();
        ASSERT_TRUE(gDX9Device.endFrame());
    }
    // The pixel where the mirror image of the square is seen: where the render view of a
    // drawn frame projects it (the view is not updated while the world is off).
    uint32_t mirrorImage()
    {
        // Projected once and then reused, with -1 meaning not yet done. The image of (3, 0, 5) in
        // the plane z = 0 is (3, 0, -5), 15 below the eye, and the line of sight crosses the
        // mirror at x = 3 * 10 / 15 = 2, well inside its half width of 10.
        if (imageX_ < 0) {
            float x = 0.0f, y = 0.0f;
            EXPECT_TRUE(renderer.renderView().projectToScreen(Point3(3.0f, 0.0f, -5.0f), x, y));
            imageX_ = int(x);
            imageY_ = int(y);
        }
        // The mask drops alpha, so only the colour is compared.
        return backBufferPixel(uint32_t(imageX_), uint32_t(imageY_)) & 0xFFFFFF;
    }
    uint32_t guiCorner() { return backBufferPixel(2, 2) & 0xFFFFFF; }

    SteppedWorld world;
    BookRenderer renderer;
    GuiManager gui;
    Banner banner;
    WorldViewRecord view{};
    RedSquare* square = nullptr;

private:
    std::unique_ptr<testsupport::ResourceTestScope> resources_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
    worldtest::RenderGroupsConfig renderGroups_;
    std::vector<uint8_t> passBytes_;
    std::unique_ptr<PropertyBook> passBook_;
    WorldRenderer* previousRenderer_ = nullptr;
    GuiManager* savedGui_ = nullptr;
    // Both start at -1; a negative imageX_ makes mirrorImage project the point.
    int imageX_ = -1, imageY_ = -1;
};

TEST_F(QVWorldRendererDeviceTest, TheWorldAndThenTheGuiAreDrawn)
{
    build();
    frame();
    EXPECT_EQ(mirrorImage(), kRed);
    EXPECT_EQ(guiCorner(), kGreen);
    EXPECT_EQ(banner.draws, 1);
}

TEST_F(QVWorldRendererDeviceTest, SkippedFramesDrawNothing)
{
    build();
    // Each frame uses up one skip: 2 becomes 1, then 0, and the third frame is drawn. A skipped
    // frame leaves out the GUI as well as the world.
    renderer.frameSkipCount = 2;
    for (int i = 0; i < 2; ++i) {
        frame();
        EXPECT_EQ(mirrorImage(), kClear & 0xFFFFFF) << "frame " << i;
        EXPECT_EQ(guiCorner(), kClear & 0xFFFFFF) << "frame " << i;
    }
    EXPECT_EQ(renderer.frameSkipCount, 0);
    EXPECT_EQ(banner.draws, 0);
    frame();
    EXPECT_EQ(mirrorImage(), kRed);
    EXPECT_EQ(banner.draws, 1);
}

TEST_F(QVWorldRendererDeviceTest, WithTheWorldOffTheGuiIsDrawnOnTheClearColour)
{
    build();
    frame();
    ASSERT_EQ(mirrorImage(), kRed);
    // The count is taken after a normal frame, so the comparison below shows that the square was
    // not drawn at all while the world was off, not merely hidden.
    const int draws = square->draws;
    renderer.worldRenderingEnabled = false;
    frame();
    EXPECT_EQ(mirrorImage(), kClear & 0xFFFFFF);
    EXPECT_EQ(guiCorner(), kGreen);
    EXPECT_EQ(square->draws, draws);
    renderer.worldRenderingEnabled = true;
    frame();
    EXPECT_EQ(mirrorImage(), kRed);
}

TEST_F(QVWorldRendererDeviceTest, ReflectionsOffTakeTheReflectionPassOutOfUse)
{
    // Set before build loads the passes, so the load itself has to apply the option to the newly
    // found pass.
    renderer.setReflectionsEnabled(false);
    build();
    EXPECT_FALSE(renderer.savedReflectionPass()->inUse) << "the option holds over the load";
    frame();
    EXPECT_EQ(mirrorImage(), kClear & 0xFFFFFF);
    // The opaque pass draws the square although its back is to the camera, so the count rises to 1
    // without any red on the screen.
    EXPECT_EQ(square->draws, 1) << "the opaque pass alone";
    renderer.setReflectionsEnabled(true);
    EXPECT_TRUE(renderer.savedReflectionPass()->inUse);
    frame();
    EXPECT_EQ(mirrorImage(), kRed);
    // The 1 from the frame before plus 2 in this one. The saved pass was only marked out of use,
    // so it can be switched on again without a reload.
    EXPECT_EQ(square->draws, 3) << "the opaque pass and the mirror's";
}

TEST_F(QVWorldRendererDeviceTest, ADeviceResetGivesTheWholeBackBufferAndTheGamesFieldOfView)
{
    CameraMgr camera;
    QVWorldPackage package;
    camera.init();
    ASSERT_NE(camera.getView(), nullptr);
    // All six values differ from those expected after the reset, so each check below shows a value
    // that was really replaced.
    renderer.getRenderView().setViewport(GrViewport{5, 6, 7, 8, 0.25f, 0.5f});
    // Starts from 1.2 radians so that the reset is seen to bring back the game's angle,
    // 0.785398185, which is a quarter of pi or 45 degrees.
    camera.getView()->setPerspective(1.2f, 1.0f, 100.0f, 0.0f);
    package.onDeviceReset();
    const GrViewport& viewport = renderer.getViewport();
    EXPECT_EQ(viewport.x, 0u);
    EXPECT_EQ(viewport.y, 0u);
    EXPECT_EQ(viewport.width, uint32_t(kWidth));
    EXPECT_EQ(viewport.height, uint32_t(kHeight));
    EXPECT_EQ(viewport.minZ, 0.0f);
    EXPECT_EQ(viewport.maxZ, 1.0f);
    // The camera's own view must follow the back buffer too, not only the renderer's viewport.
    EXPECT_EQ(camera.getView()->viewport().width, uint32_t(kWidth));
    EXPECT_EQ(camera.getView()->fieldOfView(), 0.785398185f);
}

} // namespace
