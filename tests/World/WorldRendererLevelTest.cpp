// The world renderer through real files on the device: a bundle whose level script sets a
// render configuration of the same bundle, two coloured squares placed by the level, a
// camera manager that writes one view record a step, the world package entered, played,
// updated and rendered on llvmpipe; then a square killed and one no longer seen.
#include "DeviceLevelWorld.h"
#include "TestSquare.h"

#include "Framework/ResourceManager.h"
#include "graphics/Material.h"
#include "World/WLevel.h"
#include "World/WorldRenderer.h"
#include "tests/support/LevelWriter.h"

#include <cstring>
#include <vector>

namespace worldtest {
namespace {

// The level's book and the book of its render configuration sit in one bundle under different ids.
// The second test adds a third at 0x7402.
constexpr uint32_t kLevelId = 0x7400;
constexpr uint32_t kConfigId = 0x7401;
// Unlike both square colours in its low 24 bits, which are the bits the pixel checks compare, so
// an uncovered pixel cannot pass for a drawn one.
constexpr uint32_t kClearColour = 0xff203040;

// A square of one colour facing -Y, placed by its instance name: "Red" at (0, 10, 0),
// "Green" at (3, 10, 0).
class Painted : public TestSquare {
public:
    Painted() : TestSquare(0.5f, SquareFace::TwoSided) {}
    void init(const PropertySet* templateSet) override
    {
        initFromTemplate(templateSet);
        // A name other than Red gives the green square, so a new template in these levels would
        // land on top of Green.
        const bool red = std::strcmp(name().c_str(), "Red") == 0;
        material.setDiffuse(red ? Color(1.0f, 0.0f, 0.0f, 1.0f) : Color(0.0f, 1.0f, 0.0f, 1.0f));
        // The mask says which state bits the material decides and the flags give their value. Both
        // are needed for the square to be drawn from either side.
        material.renderState.flagMask |= GrRenderState::kCullFlags;
        material.renderState.stateFlags |= GrRenderState::CullNone;
        XForm3 t;
        t.setIdentity();
        // Lays the square's XY plane upright: its local Y becomes world Z and its normal points
        // along -Y, towards the camera at the origin.
        t.row[1] = Point3(0.0f, 0.0f, 1.0f);
        t.row[2] = Point3(0.0f, -1.0f, 0.0f);
        t.row[3] = red ? Point3(0.0f, 10.0f, 0.0f) : Point3(3.0f, 10.0f, 0.0f);
        setTransform(t);
        // The corners of a square of half size 0.5 lie about 0.71 from its centre, so a radius of
        // 1 encloses it and it is not culled early.
        setBounds(Point3(0.0f, 0.0f, 0.0f), 1.0f);
        // Without this flag the renderer does not collect the object; the test clears it later to
        // make the red square unseen.
        setFlagsWord(getFlags() | WOF_RENDERABLE);
        if (gWorld)
            gWorld->addObject(this);
    }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// The levels' class info gives this name for Mover, which is how a template called Red becomes a
// Painted object.
TypedObjectClass Painted::sClass(int32_t(sizeof(Painted)), &constructTypedObject<Painted>, "TestPainted",
                                 "WorldObject");

// Writes one view record after every step: at the origin looking along +Y, Z up.
class FixedCameraMgr : public CameraMgr {
public:
    // Does not call the base, so this record is the one view the world has after a step.
    void step(WorldStepInput& block, bool, float) override
    {
        WorldViewRecord& record = block.views[0];
        record = WorldViewRecord{};
        record.camera.setIdentity();
        record.fieldOfView = 1.0f;
        record.aspect = 0.75f;
        record.nearZ = 0.1f;
        record.farZ = 100.0f;
        GrView view;
        // The same field of view, aspect and depths as in the record. If they differed, objects
        // would be culled by one camera and drawn by another.
        view.setPerspective(1.0f, 0.1f, 100.0f, 0.75f);
        view.lookAt(Point3(0, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1));
        record.frustum.build(view, 0.1f, 100.0f);
        block.viewCount = 1;
        ++steps;
    }
    int steps = 0;
};

class WorldRendererLevel : public DeviceLevelWorld {
protected:
    void render() { DeviceLevelWorld::render(kClearColour); }

    FixedCameraMgr cameras;
};

TEST_F(WorldRendererLevel, ALevelDrawsItsObjectsThroughItsRenderConfiguration)
{
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        i.addClassInfo("TestLevel", {"level"}, "WLevel");
        i.addClassInfo("Mover", {"level"}, "TestPainted");
        // The id of the configuration is a property of the level's template. Once the level is up,
        // the renderer has the two passes of that book without a further call from the test.
        testsupport::tagProperties(t.addTemplate("TestLevel", "Level1").addInt("setRenderConfig", int32_t(kConfigId)));
        t.addTemplate("Mover", "Red");
        t.addTemplate("Mover", "Green");
    }));
    Writer config;
    auto& passes = config.addSet("WorldRenderPasses");
    passes.addSet("Pre");
    passes.addSet("Scene").addString("RequiredGroups", "Opaque").addString("Sorting", "FrontToBack");
    addBook(kConfigId, config.build());
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    WorldRenderer& renderer = *gWorldRenderer;
    ASSERT_EQ(renderer.passCount(), 2);
    const std::vector<Painted*> painted = objectsOf<Painted>();
    ASSERT_EQ(painted.size(), 2u);
    // The order in which the level makes its objects is not relied on; the two are told apart by
    // name.
    Painted* green = std::strcmp(painted[0]->name().c_str(), "Green") == 0 ? painted[0] : painted[1];
    Painted* red = painted[0] == green ? painted[1] : painted[0];

    package.update(1.0f / 60.0f);
    package.update(1.0f / 60.0f);
    EXPECT_GE(cameras.steps, 2);
    render();
    // The camera looks along +Y from the origin, so the red square at (0, 10, 0) covers the middle
    // of the screen. The mask leaves alpha out.
    EXPECT_EQ(device.backBufferPixel(DeviceRig::kWidth / 2, DeviceRig::kHeight / 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixelAt(Point3(3.0f, 10.0f, 0.0f)), 0x00FF00u);
    EXPECT_EQ(device.backBufferPixel(0, 0) & 0xFFFFFF, kClearColour & 0xFFFFFF);
    EXPECT_NE(green->getRenderNode(), nullptr);

    // A killed square goes with its node; one no longer seen keeps its node for 5 frames.
    green->kill();
    package.update(1.0f / 60.0f);
    render();
    EXPECT_EQ(objectsOf<Painted>().size(), 1u);
    EXPECT_EQ(pixelAt(Point3(3.0f, 10.0f, 0.0f)), kClearColour & 0xFFFFFF);
    red->setFlagsWord(red->getFlags() & ~WOF_RENDERABLE);
    // The flag is cleared before frame 1, so the node is kept for frames 1 to 4 and freed in the
    // fifth.
    for (int frame = 1; frame <= 5; ++frame) {
        package.update(1.0f / 60.0f);
        render();
        EXPECT_EQ(red->getRenderNode() != nullptr, frame < 5) << frame;
    }
    EXPECT_EQ(device.backBufferPixel(DeviceRig::kWidth / 2, DeviceRig::kHeight / 2) & 0xFFFFFF,
              kClearColour & 0xFFFFFF);
    package.stopPlay();
    EXPECT_EQ(renderer.nodes().first, nullptr);
    package.leaveWorld();
    // -1 means that no table is loaded, as opposed to 0 for a loaded table without passes.
    EXPECT_EQ(renderer.passCount(), -1);
}

// A level script that sets its render configuration again: the second table replaces the
// first, whose book may go.
TEST_F(WorldRendererLevel, ASecondRenderConfigurationReplacesTheFirst)
{
    constexpr uint32_t kSecondId = kConfigId + 1;
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        i.addClassInfo("TestLevel", {"level"}, "WLevel");
        i.addClassInfo("Mover", {"level"}, "TestPainted");
        testsupport::tagProperties(t.addTemplate("TestLevel", "Level1").addInt("setRenderConfig", int32_t(kConfigId)));
        t.addTemplate("Mover", "Red");
    }));
    Writer first;
    auto& a = first.addSet("WorldRenderPasses");
    a.keepOrder = true;
    a.addSet("Pre");
    // The red square is not in the Alpha group, so this pass draws nothing and the screen keeps
    // the clear colour. Red after the switch therefore comes from the new table.
    a.addSet("Nothing").addString("RequiredGroups", "Alpha");
    addBook(kConfigId, first.build());
    Writer second;
    auto& b = second.addSet("WorldRenderPasses");
    b.keepOrder = true;
    b.addSet("Pre");
    b.addSet("Scene").addString("VisLIst", "Main");
    // Differs from the list above in case alone and shares it. With the unnamed list of Pre that
    // makes the two lists expected for three passes.
    b.addSet("Again").addString("VisLIst", "main");
    addBook(kSecondId, second.build());
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    WorldRenderer& renderer = *gWorldRenderer;
    ASSERT_EQ(renderer.passCount(), 2);
    package.update(1.0f / 60.0f);
    render();
    EXPECT_EQ(device.backBufferPixel(DeviceRig::kWidth / 2, DeviceRig::kHeight / 2) & 0xFFFFFF,
              kClearColour & 0xFFFFFF);

    world.getLevelObject()->setRenderConfig(kSecondId);
    // Throws out the first book if nothing refers to it any more. The frame drawn afterwards shows
    // that the new table needs nothing from it.
    gResourceManager.evictUnreferenced(kConfigId);
    ASSERT_EQ(renderer.passCount(), 3);
    EXPECT_EQ(renderer.visListCount(), 2);
    EXPECT_NE(renderer.findPass("again"), nullptr);
    EXPECT_EQ(renderer.findPass("Nothing"), nullptr);
    package.update(1.0f / 60.0f);
    render();
    EXPECT_EQ(device.backBufferPixel(DeviceRig::kWidth / 2, DeviceRig::kHeight / 2) & 0xFFFFFF, 0xFF0000u);
    package.stopPlay();
    package.leaveWorld();
}

} // namespace
} // namespace worldtest
