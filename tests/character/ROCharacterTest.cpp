// The character's render node on the device: the skin at the master scale in the opaque
// pass, only the effects in the alpha pass while it has effects, the shadow caster at scale
// 1, the fade's render state, and the light state that follows the bounds.
#include "World/WorldBase.h"
#include "World/WorldRenderer.h"
#include "character/ChData.h"
#include "character/ChFx.h"
#include "character/ROCharacter.h"
#include "character/CharacterBase.h"
#include "fuzz/FuzzBook.h"
#include "graphics/GrConfig.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/LightState.h"
#include "graphics/RenderContent.h"
#include "graphics/dx9/DX9Device.h"
#include "Framework/ResourceImage.h"
#include "Framework/ResourceType.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr uint32_t kTreeId = 0x7521;
constexpr uint32_t kSkinId = 0x7522;

// The skin and the effects write to this one list, so it shows their order as well as their
// number. It lives as long as the program, so the fixture clears it before and after each test.
std::vector<std::string>& drawLog()
{
    static std::vector<std::string> entries;
    return entries;
}

// A skin that records the scale and the light state it is drawn with.
class LogSkin : public CullableContent {
public:
    // The off-centre sphere lets the light test see both the scale and the translation act on its
    // centre.
    explicit LogSkin(ResourceType& type) : type_(type) { boundSphere.set(0.0f, 0.0f, 1.0f, 0.5f); }
    ResourceType* getType() const override { return &type_; }
    void prepare() override {}
    void draw(ContentDrawCursor*) override
    {
        // Reads the scale from the top of the device's transform stack at the moment of the draw.
        // std::to_string writes six decimals, so a scale of 2 appears as "2.000000" in the
        // expected lists.
        drawLog().push_back("skin " + std::to_string(gDX9Device.topTransform().scale));
        // The light state and flags are copied during the draw, because the caller may have
        // restored them by the time it returns. The next draw overwrites them, so a test has to
        // check them in between.
        lightState = gDX9Device.currentLightState();
        flags = gDX9Device.currentStateFlags();
    }
    void drawOverride(ContentDrawCursor*) override {}
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override
    {
        // Distinct single bits, so the light test can tell the member groups from the exclusion
        // groups in the masks it reads.
        out.memberGroups = 0x10;
        out.exclusionTestGroups = 0x20;
        return out;
    }
    std::vector<ResourceImage> parts;
    const LightState* lightState = nullptr;
    uint32_t flags = 0;

private:
    // A reference, so the type has to outlive its skins; gLogSkinKind is a global for that reason.
    ResourceType& type_;
};

class LogSkinKind : public ResourceType {
public:
    LogSkinKind() : ResourceType("TestLogSkin", 1) {}
    // Wraps each part with its directory record and keeps the images in the skin.
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency*, int) override
    {
        auto* skin = new LogSkin(*this);
        for (int i = 0; i < partCount; ++i)
            skin->parts.push_back(ResourceImage::take(parts[i], records[i]));
        last = skin;
        return skin;
    }
    LogSkin* last = nullptr;
};
LogSkinKind gLogSkinKind;

class LogFx : public ChEmbFx {
public:
    bool update() override { return true; }
    void draw() override { drawLog().push_back("effect"); }
};

class ROCharacterTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(gDX9Device.create(&window, kWindowedFlags, kWidth, kHeight, 32));
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.addType(gLogSkinKind);
        initCharacterSystem();
        NodeTreeWriter tree;
        tree.addNode("Root", -1, Quat(), Point3());
        BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", tree.build());
        bundle.addType("TestLogSkin", 1);
        // The skin's 64 bytes are mere payload: LogSkin stores its parts but never reads them when
        // it draws.
        bundle.addResource(kSkinId, "TestLogSkin", Bytes(64, 0));
        rom = std::make_unique<RomBundle>(bundle.build());
        // The globals are pointed at members of this fixture, so the old values are kept and put
        // back in TearDown; otherwise they would dangle once the fixture is destroyed.
        previousConfig = gGrConfig;
        gGrConfig = &config;
        previousRenderer = gWorldRenderer;
        gWorldRenderer = &renderer;
        PropertyBookWriter w;
        PropertyBookWriter::Set& table = w.addSet("WorldRenderPasses");
        table.keepOrder = true;
        // The two passes split on the group "Alpha": the first shuts out what the second asks for.
        table.addSet("Opaque").addString("ExcludedGroups", "Alpha");
        table.addSet("Alpha").addString("RequiredGroups", "Alpha");
        passBytes = w.build();
        passBook = fuzzBook(passBytes);
        ASSERT_TRUE(passBook);
        renderer.loadPassesFrom(passBook.get());
        ASSERT_NE(renderer.opaquePass(), nullptr);
        ASSERT_NE(renderer.alphaPass(), nullptr);
        drawLog().clear();

        CharacterDataWriter writer;
        writer.boneCount = 1;
        writer.nodeTreeId = kTreeId;
        writer.renderContentId = kSkinId;
        ChData* d = ChData::createFromImage(partImage(writer.build()));
        ASSERT_NE(d, nullptr);
        d->unlinkDynamic();
        // From here the fixture owns the data; the character is built from the raw pointer and has
        // to be released before it.
        data.reset(d);
        character = std::make_unique<CharacterBase>();
        // A scale other than 1 makes the normal draw distinguishable from the shadow caster's in
        // the log.
        character->setMasterScale(2.0f);
        XForm3 at;
        at.setIdentity();
        // The offset of 3 along x is the x that the light test expects for its centre.
        at.row[3].set(3, 0, 0);
        ASSERT_TRUE(character->buildFromData(d, nullptr, &at, false));
        ASSERT_NE(character->getSkin(), nullptr);
    }
    void TearDown() override
    {
        // The character goes before the data it was built from, and the renderer stops play while
        // it is still the global one. The device is torn down last.
        character.reset();
        data.reset();
        renderer.onStopPlay();
        gWorldRenderer = previousRenderer;
        gGrConfig = previousConfig;
        drawLog().clear();
        DeviceTest::TearDown();
    }

    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;
    GrConfig config;
    GrConfig* previousConfig = nullptr;
    WorldRenderer renderer;
    WorldRenderer* previousRenderer = nullptr;
    // Declared before passBook, so on destruction the book made from these bytes goes first.
    Bytes passBytes;
    std::unique_ptr<PropertyBook> passBook;
    std::unique_ptr<ChData> data;
    std::unique_ptr<CharacterBase> character;
};

} // namespace

TEST_F(ROCharacterTest, PassesDrawTheSkinOrTheEffectsNeverBoth)
{
    ASSERT_TRUE(character->createRenderObject());
    ROCharacter* node = character->getRenderObject();
    ASSERT_NE(node, nullptr);
    // The node is drawn directly, not through the renderer's choice of nodes for a pass, so the
    // log shows what the node itself does in each. Without effects that is the skin in both.
    node->draw(*renderer.opaquePass());
    node->draw(*renderer.alphaPass());
    EXPECT_EQ(drawLog(), (std::vector<std::string>{"skin 2.000000", "skin 2.000000"}));
    // A depth of 1 after the draws means every transform pushed was popped again.
    EXPECT_EQ(gDX9Device.transformDepth(), 1u);

    // With an effect the node joins the default alpha group: the opaque pass draws the
    // skin, the alpha pass only the effect.
    LogFx fx;
    // The effect is a local, while the character lives until TearDown, so it has to be removed
    // again before the test ends.
    character->addAttachedFx(&fx);
    EXPECT_TRUE(node->overloadGroups & config.defaultAlpha());
    drawLog().clear();
    node->draw(*renderer.opaquePass());
    node->draw(*renderer.alphaPass());
    EXPECT_EQ(drawLog(), (std::vector<std::string>{"skin 2.000000", "effect"}));
    character->removeAttachedFx(&fx);

    // The shadow caster at scale 1.
    drawLog().clear();
    node->drawShadowCaster();
    EXPECT_EQ(drawLog(), (std::vector<std::string>{"skin 1.000000"}));
    EXPECT_EQ(gDX9Device.transformDepth(), 1u);
}

TEST_F(ROCharacterTest, FadeAndLightState)
{
    ASSERT_TRUE(character->createRenderObject());
    ROCharacter* node = character->getRenderObject();
    LightState* light = node->getLightState();
    ASSERT_NE(light, nullptr);
    // Masks: the skin's members with the overload groups, its exclusion groups.
    EXPECT_EQ(light->includeMask, 0x10u);
    EXPECT_EQ(light->excludeMask, 0x20u);
    // The new mask reaches the light state at once, with no draw or lighting update between: 0x10
    // | 0x100 = 0x110.
    character->setGroupOverloadMask(0x100);
    EXPECT_EQ(light->includeMask, 0x110u);
    // The bounds: the skin's sphere (0, 0, 1) r 0.5 times 2, through the transform.
    character->updateCollisionBounds();
    // The bounds are refreshed first because the light takes its sphere from them. The centre (0,
    // 0, 1) times 2 is (0, 0, 2), moved by (3, 0, 0) to (3, 0, 2); the radius 0.5 becomes 1.
    node->updateLighting(0.0f);
    EXPECT_FLOAT_EQ(light->getPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(light->getPosition().z, 2.0f);
    EXPECT_FLOAT_EQ(light->getRadius(), 1.0f);

    // The cast holds because kSkinId is stored under the type "TestLogSkin", whose instances are
    // LogSkin objects.
    auto* skin = static_cast<LogSkin*>(character->getSkin());
    // Taken before the three draws and compared after them, so a state left on the stack by any of
    // them would show.
    const size_t depth = gDX9Device.renderStateDepth();
    node->draw(*renderer.opaquePass());
    EXPECT_EQ(skin->lightState, light);
    EXPECT_FALSE(skin->flags & GrRenderState::AlphaBlend);
    // Half transparent: the skin must blend and must not write depth.
    node->setColorMultiply(Color(1, 1, 1, 0.5f));
    node->draw(*renderer.opaquePass());
    EXPECT_TRUE(skin->flags & GrRenderState::AlphaBlend);
    EXPECT_TRUE(skin->flags & GrRenderState::ZWriteDisable);
    // Still below 1, so it blends, but so close to opaque that depth writes stay on. The threshold
    // lies somewhere between 0.5 and this value.
    node->setColorMultiply(Color(1, 1, 1, 0.9995f));
    node->draw(*renderer.opaquePass());
    EXPECT_TRUE(skin->flags & GrRenderState::AlphaBlend);
    EXPECT_FALSE(skin->flags & GrRenderState::ZWriteDisable);
    EXPECT_EQ(gDX9Device.renderStateDepth(), depth);

    // The light state goes with the node.
    const size_t states = [&] {
        size_t n = 0;
        for (const LightState* s = renderer.lightMgr().lightStates().first; s; s = s->next)
            ++n;
        return n;
    }();
    character->releaseRenderObject();
    size_t after = 0;
    for (const LightState* s = renderer.lightMgr().lightStates().first; s; s = s->next)
        ++after;
    // Counts are compared because the list may hold other light states. The light pointer is not
    // used after the release. Adding 1 on the left avoids an unsigned wrap if the list had been
    // empty.
    EXPECT_EQ(after + 1, states);
}
