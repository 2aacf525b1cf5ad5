/*
 * Checks how a 2D layer fits its design, 640 x 480 by default here, to a display: the scale, the
 * offset, the visible part of the design and the mapping between pixels and design units. A test
 * starts the manager at a back buffer size with a display family and row, and lays a layer out
 * against that preset or against a row it passes itself. Each axis gets a factor of layout size
 * over design size, the fit mode takes the smaller or the larger of the two, and what is left over
 * is split evenly between the two sides. Other cases cover nested layers, unusable sizes, clones
 * and layers the manager lays out itself.
 */
#include "gui/Gui2D.h"

#include "gui/GuiCamController.h"
#include "gui/GuiDisplayPreset.h"
#include "gui/GuiScreen.h"
#include "tests/gui/GuiLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using guitest::LayoutTest;

// The default tolerance suits pixels and design units. Callers that compare the small camera-space
// positions pass a tighter one.
void expectPoint(const Point3& p, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

void expectRect(const Gui2D& layer, float left, float top, float right, float bottom)
{
    // The rectangle is in design units, in the order left, top, right, bottom.
    const float* r = layer.getVisibleRect();
    EXPECT_NEAR(r[0], left, 1e-4f);
    EXPECT_NEAR(r[1], top, 1e-4f);
    EXPECT_NEAR(r[2], right, 1e-4f);
    EXPECT_NEAR(r[3], bottom, 1e-4f);
}

// Lays out against the manager's current preset, so start() has to come first.
std::unique_ptr<Gui2D> mappedLayer()
{
    auto layer = std::make_unique<Gui2D>();
    layer->setOptions(Gui2D::kMapped);
    layer->layout();
    return layer;
}

TEST_F(LayoutTest, AWidescreenRowCentresTheDesignAndMapsPixelsBothWays)
{
    start(640, 480, 5, 1);
    ASSERT_STREQ(manager.getCurrentPreset()->name, "NTSC 640x480 16:9");
    EXPECT_FLOAT_EQ(manager.getCurrentPreset()->layoutWidth, 853.333313f);
    auto layer = mappedLayer();
    EXPECT_EQ(layer->getFitMode(), 1);
    EXPECT_FLOAT_EQ(layer->getLayoutScale().x, 1.0f);
    EXPECT_FLOAT_EQ(layer->getLayoutScale().y, 1.0f);
    // Both factors are at least 1 (853.33 / 640 and 480 / 480), and fit 1 takes the smaller, 1.
    // The spare width is split in two: (853.33 - 640) / 2 = 106.67. The visible part of the design
    // therefore reaches that far past either side, from -106.67 to 746.67.
    EXPECT_NEAR(layer->getOffsetX(), 106.666656f, 1e-4f);
    expectRect(*layer, -106.666656f, 0.0f, 746.666626f, 480.0f);
    // Design y runs along the GUI's z axis.
    EXPECT_FLOAT_EQ(layer->localXForm().row[1].z, 1.0f);
    EXPECT_FLOAT_EQ(layer->localXForm().row[2].y, -1.0f);
    expectPoint(layer->get2DXForm().row[3], 106.666656f, 0.0f, 0.0f);

    expectPoint(layer->fromDevice(Point3(0.0f, 0.0f, 0.0f)), -106.666656f, 0.0f, 0.0f);
    // Pixel 400 is 400 * 853.33 / 640 = 533.33 layout units, less the offset of 106.67 gives
    // 426.67. The y axis has factor 1 and no offset.
    expectPoint(layer->fromDevice(Point3(400.0f, 100.0f, 0.0f)), 426.666656f, 100.0f, 0.0f);
    // Points outside the display and with a depth are included, since the mapping must neither
    // clamp them nor lose z.
    const Point3 samples[] = {{400.0f, 100.0f, 0.0f}, {0.0f, 0.0f, 5.0f}, {-37.5f, 1e3f, -2.0f}, {639.0f, 479.0f, 1.0f}};
    for (const Point3& p : samples)
        expectPoint(layer->toDevice(layer->fromDevice(p)), p.x, p.y, p.z);
}

TEST_F(LayoutTest, MappingOffPlacesTheDesignInFrontOfTheGuiCamera)
{
    start(640, 480, 5, 1);
    const GrView& view = manager.getCamController()->getView();
    // The two scales differ by the 16:9 shape of the display: 1.49877584 * 16 / 9 = 2.66449046.
    EXPECT_NEAR(view.xScale(), 1.49877584f, 1e-5f);
    EXPECT_NEAR(view.yScale(), 2.66449046f, 1e-5f);
    Gui2D layer;
    EXPECT_FALSE(layer.isMapped());
    EXPECT_NEAR(layer.localXForm().row[0].x, 0.00156377628f, 1e-9f);
    // The design's 480 units times this scale times the view's y scale come to 2, the full height
    // of clip space at a distance of one unit.
    EXPECT_NEAR(layer.localXForm().row[1].y, 0.00156377617f, 1e-9f);
    EXPECT_NEAR(layer.localXForm().row[2].z, 0.00156377617f, 1e-9f);
    // Half the design size times the scale, negated: -320 * 0.001563776 = -0.5004 and -240 *
    // 0.001563776 = -0.3753. This puts the centre of the design on the origin.
    expectPoint(layer.get2DXForm().row[3], -0.500408411f, -0.375306278f, 0.0f, 1e-6f);
    // Outside a 2D layer's drawing the local transform carries the 2D position.
    XForm3 local;
    layer.getLocalXForm(local);
    expectPoint(local.row[3], -0.500408411f, -0.375306278f, 0.0f, 1e-6f);
    // Sets the bit by hand, as if a 2D layer were being drawn. The local transform then has unit
    // scale in place of the small camera scale.
    manager.setRenderContextBits(GuiManager::kIn2D);
    layer.getLocalXForm(local);
    EXPECT_FLOAT_EQ(local.row[0].x, 1.0f) << "the 2D transform";
    expectPoint(local.row[3], -0.500408411f, -0.375306278f, 0.0f, 1e-6f);
    manager.setRenderContextBits(0);
}

TEST_F(LayoutTest, AFiveByFourDisplayFillsAndCropsTheSides)
{
    start(1280, 1024, 2, 0);
    EXPECT_FLOAT_EQ(manager.getCurrentPreset()->aspect, 0.800000012f);
    auto layer = mappedLayer();
    // The factors are 1280 / 640 = 2 and 1024 / 480 = 2.1333. Fit 2 takes the larger, so the
    // design is 1365.33 pixels wide and hangs over by 42.67 on each side. Divided by the factor
    // that is 20 design units, which leaves 20 to 620 visible.
    EXPECT_EQ(layer->getFitMode(), 2);
    EXPECT_NEAR(layer->getLayoutScale().x, 2.13333344f, 1e-6f);
    EXPECT_NEAR(layer->getLayoutScale().y, 2.13333344f, 1e-6f);
    EXPECT_NEAR(layer->getOffsetX(), -42.666687f, 1e-3f);
    expectRect(*layer, 20.0000076f, 0.0f, 620.0f, 480.0f);
}

TEST_F(LayoutTest, ASmallDisplayShrinksBothAxesWhateverShrinkXSays)
{
    start(640, 480, 5, 1);
    // A copy, because the two layout sizes have to be filled in by hand for a row that the manager
    // has not applied.
    GuiDisplayPreset row = kGuiDisplayPresets[9];
    ASSERT_STREQ(row.name, "480x272");
    row.layoutWidth = 480.0f;
    row.layoutHeight = 272.000183f;   // derived from the row's aspect
    for (const bool shrinkX : {true, false}) {
        SCOPED_TRACE(shrinkX);
        auto layer = mappedLayer();
        layer->setStretch(true, true, shrinkX, true);
        layer->layoutFor(&row);
        EXPECT_EQ(layer->getFitMode(), 1);
        // The factors are 480 / 640 = 0.75 and 272 / 480 = 0.5667, and fit 1 takes the smaller.
        // With shrinkX off the x factor stays at 1, and 0.5667 is still the smaller, so both
        // passes agree. The offset is (480 - 640 * 0.5667) / 2 = 58.67.
        EXPECT_NEAR(layer->getLayoutScale().x, 0.56666702f, 1e-6f);
        EXPECT_NEAR(layer->getLayoutScale().y, 0.56666702f, 1e-6f);
        EXPECT_NEAR(layer->getOffsetX(), 58.6665497f, 1e-3f);
        expectRect(*layer, -103.529144f, 0.0f, 743.529175f, 480.0f);
    }
    // Stretch option 0x2 enables every stretch again.
    auto layer = mappedLayer();
    layer->setStretch(false, false, false, false);
    // With all four switches off the factors would stay at 1. The option overrides them and brings
    // back the result of the loop above.
    layer->setOptions(Gui2D::kMapped | Gui2D::kAllowEveryStretch);
    layer->layoutFor(&row);
    EXPECT_NEAR(layer->getLayoutScale().x, 0.56666702f, 1e-6f);
}

TEST_F(LayoutTest, ShrinkOffKeepsTheFactorAtOneUntilTheFitTakesTheOther)
{
    start(640, 480, 5, 1);
    // A narrow layout: 320 x 480 (sx 0.5), fit 2 takes the larger factor.
    GuiDisplayPreset row{"narrow", 320, 480, 1.5f, 0, 0, 320, 480, 0, 320.0f, 480.0f};
    auto layer = mappedLayer();
    layer->setStretch(true, true, false, false);
    layer->layoutFor(&row);
    EXPECT_EQ(layer->getFitMode(), 2);
    // The x factor of 0.5 may not shrink and is held at 1, and y is 480 / 480 = 1. The design
    // keeps its 640 units on a layout of 320, so the offset is (320 - 640) / 2 = -160.
    EXPECT_FLOAT_EQ(layer->getLayoutScale().x, 1.0f);
    EXPECT_FLOAT_EQ(layer->getOffsetX(), -160.0f);
}

TEST_F(LayoutTest, ANestedLayerKeepsAnIdentityTransform)
{
    start(640, 480, 5, 1);
    Gui2D* outer = new Gui2D();
    outer->setOptions(Gui2D::kMapped);
    outer->layout();
    Gui2D* inner = new Gui2D();
    inner->setOptions(Gui2D::kMapped);
    // A position that the nested layout has to discard, since the outer layer already places the
    // design.
    inner->setPositionXYZ(5.0f, 6.0f, 7.0f);
    outer->insertChild(inner, nullptr, false);
    inner->layout();
    EXPECT_TRUE(inner->localXForm().isIdentityTransform());
    EXPECT_TRUE(inner->get2DXForm().isIdentityTransform());
    EXPECT_TRUE(inner->getOptions() & Gui2D::kNested);
    // A nested layer reports its plain design rectangle, without the 106.67 units that the outer
    // layer gains on each side.
    expectRect(*inner, 0.0f, 0.0f, 640.0f, 480.0f);
    // Out of the outer layer it lays out as a layer of its own again.
    outer->removeChild(inner);
    inner->layout();
    EXPECT_FALSE(inner->getOptions() & Gui2D::kNested);
    // Once removed, the inner layer no longer belongs to the outer one and has to be deleted
    // separately.
    delete inner;
    delete outer;
}

TEST_F(LayoutTest, BadSizesLeaveThePointAndTheScaleAlone)
{
    start(640, 480, 5, 1);
    auto layer = mappedLayer();
    // A zero width cannot be divided by, so the layout has to keep a scale of 1 and an offset of
    // 0, and the visible rectangle must stay finite.
    layer->setDesignSize(0.0f, 480.0f);
    layer->layout();
    EXPECT_FLOAT_EQ(layer->getLayoutScale().x, 1.0f);
    EXPECT_FLOAT_EQ(layer->getOffsetX(), 0.0f);
    EXPECT_TRUE(std::isfinite(layer->getVisibleRect()[2]));

    layer->setDesignSize(640.0f, 480.0f);
    layer->layout();
    // Without a back buffer width there is no ratio between pixels and units, so both directions
    // return the point as it came.
    manager.backWidth = 0;   // minimised
    const Point3 p(12.0f, 34.0f, 5.0f);
    expectPoint(layer->fromDevice(p), 12.0f, 34.0f, 5.0f);
    expectPoint(layer->toDevice(p), 12.0f, 34.0f, 5.0f);

    // No preset yet: the transforms reset only.
    Gui2D fresh;
    fresh.setOptions(Gui2D::kMapped);
    fresh.layoutFor(nullptr);
    EXPECT_TRUE(fresh.get2DXForm().isIdentityTransform());
    EXPECT_FLOAT_EQ(fresh.getLayoutScale().x, 1.0f);
}

TEST_F(LayoutTest, ACloneKeepsTheLayersSettingsAndIsLaidOut)
{
    start(640, 480, 5, 1);
    auto layer = mappedLayer();
    layer->setDesignSize(320.0f, 240.0f);
    layer->setStretch(false, true, true, true);
    layer->layout();
    std::unique_ptr<GuiObject> copy(layer->clone(nullptr));
    // Nothing lays the clone out here, so the matching scale and offset show that clone() has done
    // it.
    auto& twin = static_cast<Gui2D&>(*copy);
    EXPECT_TRUE(twin.isMapped());
    EXPECT_FLOAT_EQ(twin.getDesignWidth(), 320.0f);
    EXPECT_FLOAT_EQ(twin.getLayoutScale().x, layer->getLayoutScale().x);
    EXPECT_FLOAT_EQ(twin.getOffsetX(), layer->getOffsetX());
}

TEST_F(LayoutTest, ApplyDisplayModeLaysOutTheLayersOfLoadedInterfaces)
{
    start(640, 480, 5, 1);
    GuiScreen* screen = manager.createScreen(true);
    auto* ui = new GuiInterface();
    Gui2D* layer = new Gui2D();
    layer->setOptions(Gui2D::kMapped);
    ui->insertChild(layer, nullptr, false);
    screen->addInterface(ui, true);
    manager.applyDisplayMode(0);   // HD 1280x720: 1280 x 720, factor 1.5
    // No layout() call here either: applyDisplayMode() has to reach the layer through the screen
    // and its interface. Fit takes the smaller of 1280 / 640 = 2 and 720 / 480 = 1.5, which leaves
    // (1280 - 640 * 1.5) / 2 = 160 on each side.
    EXPECT_NEAR(layer->getLayoutScale().x, 1.5f, 1e-6f);
    EXPECT_NEAR(layer->getOffsetX(), 160.0f, 1e-3f);
}

} // namespace
