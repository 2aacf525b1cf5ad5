/*
 * Draws white squares through 2D layers on a real Direct3D 9 device and checks the pixels they
 * cover and the number of views pushed while they are drawn. The fixture replaces the window and
 * creates the device at 640 x 480, loads the shared shaders and then starts the manager, because
 * drawing needs all of these. A test builds a tree of screen, interface, layer and square, lets
 * the manager draw one frame, and reads the back buffer through a copy. The squares note the
 * manager's view depth at each draw, which shows whether a layer has pushed a view.
 */
#include "gui/Gui2D.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "gui/GuiInterface.h"
#include "gui/GuiScreen.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/gui/GuiManagerTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace platform::gpu;

constexpr int kBackWidth = 640, kBackHeight = 480;

// A white square of 64 x 64 design units from its origin, drawn with a vertex-colour
// standard material, recording the GUI manager's view depth it is drawn at.
class WhiteSquare : public GuiObject {
public:
    WhiteSquare()
    {
        clearFlags(kNoDraw);
        setPositionXYZ(0.0f, 0.0f, -1.0f);   // in front of the 2D view's near plane
    }
    void draw(float) override
    {
        // One entry for each draw, so the length of the list also tells how often the square was
        // drawn.
        depths.push_back(gGuiMgr->viewDepth());
        DX9StdMaterial m;
        m.setFeatureFlags(StdMaterialFeatures::VertexColor);
        // flagMask names the state bits this material overrides and stateFlags gives their values.
        // With culling off the square shows whichever way the transforms above it turn its
        // winding.
        m.renderState.flagMask |= GrRenderState::kCullFlags;
        m.renderState.stateFlags |= GrRenderState::CullNone;
        m.begin();
        m.beginPass(0);
        // Two triangles of three corners each. The vertex format code has to agree with Corner,
        // and the stride is its 16 bytes.
        gDX9Device.drawUP(kPrimTriangleList, 2, 0x42, corners_, sizeof(Corner));
        m.endPass();
        m.end();
    }
    std::vector<int> depths;

private:
    // Position first and then the colour, the order in which the vertex format reads them.
    struct Corner {
        float x, y, z;
        uint32_t argb;
    };
    // The triangles share the diagonal from (0, 0) to (64, 64). Every corner is opaque white,
    // which is what lit() looks for.
    Corner corners_[6] = {{0, 0, 0, ~0u},   {64, 0, 0, ~0u},  {64, 64, 0, ~0u},
                          {0, 0, 0, ~0u},   {64, 64, 0, ~0u}, {0, 64, 0, ~0u}};
};

// The manager on a device of 640 x 480 at row 1 of family 5 ("NTSC 640x480 16:9").
class Gui2DDrawTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The device's back buffer takes the window's size.
        window.destroy();
        platform::WindowDesc desc;
        desc.title = "2D layer test";
        desc.width = kBackWidth;
        desc.height = kBackHeight;
        desc.visible = false;
        ASSERT_TRUE(window.create(desc)) << window.lastError();
        ASSERT_TRUE(gDX9Device.create(&window, kWindowedFlags, kBackWidth, kBackHeight, 32));
        provideGraphicsResourceTypes();
        resources_ = std::make_unique<testsupport::ResourceTestScope>();
        // The shader bundle must be open before loadSharedResources().
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false));
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        // The test manager is told the size of the back buffer here, before init() and the choice
        // of a display mode.
        manager.backWidth = manager.clientWidth = kBackWidth;
        manager.backHeight = manager.clientHeight = kBackHeight;
        gGuiMgr = &manager;
        manager.init();
        manager.setDisplayFamily(5);
        manager.applyDisplayMode(1);
    }
    void TearDown() override
    {
        // Taken down in reverse: the manager first, then the device's view and shared resources,
        // then the shader bundle and the resource scope, and the base class last.
        manager.shutdown();
        gGuiMgr = saved_;
        gDX9Device.setView(nullptr);
        gDX9Device.releaseSharedResources();
        shaders_.reset();
        resources_.reset();
        DeviceTest::TearDown();
    }

    // The frame drawn by the manager over black.
    void drawFrame()
    {
        ASSERT_TRUE(gDX9Device.beginFrame());
        gDX9Device.clear(nullptr, clearFlags::Target | clearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
        manager.draw();
        ASSERT_TRUE(gDX9Device.endFrame());
    }
    // The back buffer's pixel as 0xAARRGGBB.
    uint32_t pixel(int x, int y)
    {
        Device& d = *gDX9Device.d3dDevice();
        Ref<Surface> copy;
        // The copy is made lockable so that its pixels can be read here. It has the size of the
        // back buffer and point filtering, so each pixel arrives unchanged.
        EXPECT_EQ(d.createRenderTarget(kBackWidth, kBackHeight, Format::A8R8G8B8, MultisampleType::None, 0, true, copy),
                  Result::Ok);
        EXPECT_EQ(d.stretchRect(gDX9Device.backBufferSurface()->surface.get(), nullptr, copy.get(), nullptr,
                                TextureFilter::Point),
                  Result::Ok);
        LockedRect locked;
        uint32_t value = 0;
        if (copy->lockRect(locked, nullptr, lockFlags::ReadOnly) != Result::Ok)
            return 0;
        // Rows are pitch bytes apart, which may be more than 640 * 4, so the row offset must use
        // the pitch.
        std::memcpy(&value, static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        copy->unlockRect();
        return value;
    }
    // Alpha is ignored. A grey pixel is neither lit nor clear, so a blurred edge fails both
    // checks.
    bool lit(int x, int y) { return (pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu; }
    bool clear(int x, int y) { return (pixel(x, y) & 0xFFFFFFu) == 0u; }

    guitest::TestManager manager;

private:
    GuiManager* saved_ = gGuiMgr;
    std::unique_ptr<testsupport::ResourceTestScope> resources_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
};

TEST_F(Gui2DDrawTest, AMappedLayerDrawsItsDesignWhereThePresetPutsIt)
{
    ASSERT_EQ(gDX9Device.backBufferDesc().width, static_cast<uint32_t>(kBackWidth));
    GuiScreen* screen = manager.createScreen(true);
    // The interface's placement turns the GUI's z axis into the 2D view's y.
    auto* ui = new GuiInterface();
    auto* layer = new Gui2D();
    layer->setOptions(Gui2D::kMapped);
    ui->insertChild(layer, nullptr, false);
    auto* square = new WhiteSquare();
    layer->insertChild(square, nullptr, false);
    screen->addInterface(ui, true);
    layer->layout();

    drawFrame();
    ASSERT_EQ(square->depths.size(), 1u);
    EXPECT_EQ(square->depths[0], manager.viewDepth() + 2) << "the camera's view and the layer's";
    // The row's layout is 853.33 units wide on 640 pixels, or 0.75 pixel a unit. The centred
    // design starts at unit 106.67, which is pixel 80, and the square's 64 units cover 48 pixels,
    // so columns 80 to 127 are lit. Vertically a unit is one pixel, giving rows 0 to 63. The
    // second list samples just outside the left, right and bottom edges.
    for (const auto& [x, y] : {std::pair{80, 0}, std::pair{127, 0}, std::pair{80, 63}, std::pair{127, 63}, std::pair{100, 30}})
        EXPECT_TRUE(lit(x, y)) << x << ", " << y << ": 0x" << std::hex << pixel(x, y);
    for (const auto& [x, y] : {std::pair{79, 30}, std::pair{128, 30}, std::pair{100, 64}})
        EXPECT_TRUE(clear(x, y)) << x << ", " << y << ": 0x" << std::hex << pixel(x, y);

    // The window family at 640 x 480 (4:3) shows the design unscaled from the left edge.
    manager.setDisplayFamily(2);
    // No layout() call comes before this: changing the family has to lay out the loaded layer
    // itself.
    EXPECT_FLOAT_EQ(layer->getOffsetX(), 0.0f);
    drawFrame();
    EXPECT_TRUE(lit(0, 0));
    EXPECT_TRUE(lit(63, 63));
    EXPECT_TRUE(clear(64, 30));
}

TEST_F(Gui2DDrawTest, ANestedLayerPushesNoSecondView)
{
    GuiScreen* screen = manager.createScreen(true);
    auto* ui = new GuiInterface();
    auto* outer = new Gui2D();
    outer->setOptions(Gui2D::kMapped);
    ui->insertChild(outer, nullptr, false);
    auto* inner = new Gui2D();
    inner->setOptions(Gui2D::kMapped);
    outer->insertChild(inner, nullptr, false);
    auto* square = new WhiteSquare();
    inner->insertChild(square, nullptr, false);
    auto* beside = new WhiteSquare();
    outer->insertChild(beside, nullptr, false);
    screen->addInterface(ui, true);
    // Laid out before it had its parent: its first draw finds the nesting changed.
    EXPECT_FALSE(inner->getOptions() & Gui2D::kNested);

    // Nesting is settled when a layer is laid out, and the inner layer has not been since it was
    // inserted. This draw has to notice that and lay it out again.
    drawFrame();
    EXPECT_TRUE(inner->getOptions() & Gui2D::kNested);
    EXPECT_TRUE(inner->localXForm().isIdentityTransform());
    ASSERT_EQ(square->depths.size(), 1u);
    ASSERT_EQ(beside->depths.size(), 1u);
    // One square hangs in the inner layer and one directly in the outer. Equal depths mean the
    // inner layer drew through the view that the outer one had pushed.
    EXPECT_EQ(square->depths[0], beside->depths[0]) << "one view pushed";
    // After the frame each pushed view has been popped and the render context bits are back to
    // none.
    EXPECT_EQ(manager.viewDepth(), 0);
    EXPECT_EQ(manager.getRenderContextBits(), 0u);
}

} // namespace
