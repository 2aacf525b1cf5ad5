// A character of a level through real files on the device: a bundle with its node tree, its
// ".xcf" (an attached effect "Muzzle" at "Hand", the action "Fire" whose start activates
// it) and the ".emf" of white camera-facing particles; its script class below
// "CharacterInterface" reads its own master scale in "onInit" and plays "Fire". Stepped,
// then drawn by the world renderer: the particles in the alpha pass at the hand, the
// background at the character's feet.
#include "tests/World/DeviceLevelWorld.h"
#include "tests/World/LookAtCameraMgr.h"

#include "World/WorldRenderer.h"
#include "character/ChFx.h"
#include "character/ChWorldPackage.h"
#include "character/ChData.h"
#include "character/CharacterBase.h"
#include "fuzz/FuzzBook.h"
#include "graphics/EffectInst.h"
#include "graphics/GrConfig.h"
#include "graphics/ParticleRandom.h"
#include "parser/POperator.h"
#include "parser/PSymbol.h"
#include "World/WorldScript.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PVMAssembler.h"

#include <gtest/gtest.h>

namespace chartest {
namespace {

using testsupport::PVMAssembler;
namespace params = testsupport::emitterParams;

// The ids tie the files together: the level's template names kConfigId as its render config, the
// hero's template names kCharacterId as "xcfRes", and the character names kTreeId both in its
// image and as a bundle dependency.
constexpr uint32_t kLevelId = 0x7b00;
constexpr uint32_t kConfigId = 0x7b01;
constexpr uint32_t kTreeId = 0x7b02;
constexpr uint32_t kCharacterId = 0x7b03;
constexpr uint32_t kMuzzleId = 0x7b04;

// "gunner.pvm": class Gunner : CharacterInterface {
//   onInit () { gScale = getMasterScale (); setAction ("Fire", 0.0, 0.0); } } with float gScale.
PVMAssembler::Module heroModule()
{
    using P = PVMAssembler;
    P a;
    const auto characterNative = a.nativeType("CharacterInterface", 12);
    const auto floatType = a.nativeType("float");
    const auto none = P::kNoType;
    P::ClassDecl hero;
    hero.name = "Gunner";
    hero.baseType = hero.nativeBase = characterNative;
    hero.methods = {{"onInit", none, {}}};
    const auto heroType = a.classType(hero);
    const auto gScale = a.global("gScale", floatType);
    const auto init = a.label();
    // The method declares no arguments of its own, but its signature still carries one: the Gunner
    // instance, which the code reads as argument 0.
    a.function(P::methodName("Gunner", "onInit"), init, P::signature(none, {heroType}));
    a.enter(a.frame({})).ret();  // the initialiser

    // Pushes a native call in the order used for both calls here: result slot, return label,
    // arguments, argument count, then the instance. The label is placed right behind the call, so
    // execution goes on there, and count must equal what pushArguments pushes.
    const auto call = [&](auto pushResult, P::MemberRef method, auto pushArguments, uint32_t count) {
        pushResult();
        const auto after = a.label();
        a.code(after);
        pushArguments();
        a.word(count);
        a.argument(0);
        a.call(method).place(after);
    };
    // One float local, the slot that receives getMasterScale's result before it is copied to
    // gScale.
    const auto f = a.frame({floatType});
    a.place(init).enter(f);
    // The global goes on the stack before the call, so that the assignment finds its target
    // beneath the returned value.
    a.global(gScale);
    call([&] { a.local(f, 0); }, a.memberRef(characterNative, "getMasterScale"), [] {}, 0);
    a.op(POperator::kAssign, 3).drop(1);
    const auto zero = a.floatConstant(0.0f);
    // setAction's result is not used, so a null stands in its slot and is dropped afterwards. The
    // three constants are the action's name and two zeros, matching the count of 3.
    call([&] { a.null(); }, a.memberRef(characterNative, "setAction"),
         [&] { a.constant(a.stringConstant("Fire")).constant(zero).constant(zero); }, 3);
    a.drop(1).ret();
    return a.finish();
}

float floatGlobal(const char* name)
{
    // A missing script, symbol or float value gives -12345, which no expectation here uses, so the
    // test reports a failed comparison instead of reading through a null pointer.
    PSymbol* symbol = gWorldScript ? gWorldScript->table().find(name) : nullptr;
    const float* value = symbol && symbol->getValue() ? symbol->getValue()->floatValue() : nullptr;
    return value ? *value : -12345.0f;
}

// White camera-facing particles a fifth of a unit wide that stay where they are born.
testsupport::Bytes muzzleImage()
{
    testsupport::EffectImageSpec spec;
    testsupport::storeU8(spec.params, params::kDrawKind, 0);
    testsupport::storeF32(spec.params, params::kRate, 2.0f);
    testsupport::storeU16(spec.params, params::kLifetime, 30);
    testsupport::storeU16(spec.params, params::kMaxParticles, 100);
    testsupport::storeF32(spec.params, params::kWidth, 0.4f);
    testsupport::storeF32(spec.params, params::kHeight, 0.4f);
    return testsupport::effectImage(spec);
}

class CharacterFxLevel : public worldtest::DeviceLevelWorld {
protected:
    void SetUp() override
    {
        DeviceLevelWorld::SetUp();
        initCharacterSystem();
        // A fixed state of the shared random generator makes the particles the same on each run.
        gParticleRandom.x = 12345;
        // The groups: "Opaque" 2 and "Alpha" 4, the defaults of their kinds.
        testsupport::PropertyBookWriter groups;
        auto& list = groups.addSet("EnumList").addSet("RenderGroups");
        list.addSet("Opaque").addInt("Value", 2).addSet("properties").addInt("DefaultOpaque", 1);
        list.addSet("Alpha").addInt("Value", 4).addSet("properties").addInt("DefaultAlpha", 1);
        groupBytes = groups.build();
        groupBook = fuzzBook(groupBytes);
        ASSERT_TRUE(groupBook);
        ASSERT_TRUE(config.readBook(*groupBook));
        // The global is swapped only after the groups were read, and TearDown puts the old pointer
        // back.
        previousConfig = gGrConfig;
        gGrConfig = &config;
    }
    void TearDown() override
    {
        // The level is torn down while gGrConfig still points at this fixture's config; the old
        // pointer returns before the config member is destroyed.
        DeviceLevelWorld::TearDown();
        gGrConfig = previousConfig;
    }

    GrConfig config;
    GrConfig* previousConfig = nullptr;
    // Declared before groupBook, so the bytes are destroyed after the book that was made from
    // them.
    testsupport::Bytes groupBytes;
    std::unique_ptr<PropertyBook> groupBook;
    worldtest::DownCameraMgr cameras;
};

TEST_F(CharacterFxLevel, TheScriptStartsTheMuzzleWhoseParticlesDrawAtTheHand)
{
    using W = testsupport::CharacterDataWriter;
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1, Quat(), Point3());
    // A child of node 0, half a unit along y and one unit up. The pixel test at the end looks at
    // this same point.
    nodes.addNode("Hand", 0, Quat(), Point3(0, 0.5f, 1));
    testsupport::PropertyBookWriter book;
    auto& muzzle = book.addSet("MuzzleSet");
    // The path must agree with the folder "fx", name "muzzle" and extension "emf" given to the
    // effect resource below.
    muzzle.addSet("FxDefGroup").addString("", "\\fx\\muzzle.emf.prd");
    muzzle.addString("AttachmentNode", "Hand");
    muzzle.addInt("FxFollowFlag", 1);
    W character;
    character.book = &book;
    // One bone for each of the two nodes written above.
    character.boneCount = 2;
    character.nodeTreeId = kTreeId;
    character.name = "Gunner";
    character.height = 1.8f;
    character.radius = 0.4f;
    character.addComponent({"Muzzle", "ChAttachedFx", "MuzzleSet"});
    const W::SequenceId still = character.addAnimSequence("Still", 0);
    W::Action fire;
    fire.name = "Fire";
    fire.sequence = still;
    // The command addresses the component by the name it was added under, so "Muzzle" has to be
    // added before the action is built.
    fire.start = {character.componentCommand("Muzzle", 1)};
    character.addAction(fire);
    W::Layer layer;
    layer.name = "Base";
    layer.bones = {0};
    character.addLayer(layer);

    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", nodes.build());
    bundle.addType("WispenFile", 17);
    testsupport::BundleResource& effect = bundle.addResource(kMuzzleId, "WispenFile", muzzleImage());
    effect.folder = "fx";
    effect.name = "muzzle";
    effect.extension = "emf";
    bundle.addType("Character", 7);
    bundle.addResource(kCharacterId, "Character", character.build());
    bundle.addDependency(kCharacterId, kTreeId);
    const PVMAssembler::Module module = heroModule();
    tree.write("Gunner.pvm", std::string(module.bytes.begin(), module.bytes.end()));

    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        // Joins the three parts of the hero: the class name used by the "Spawn" template, its
        // script, and the native class that is created, which objectsOf looks for later.
        i.addClassInfo("Gunner", {"gunner"}, "CharacterBase");
        testsupport::tagProperties(t.addTemplate("TestLevel", "Level1").addInt("setRenderConfig", int32_t(kConfigId)));
        testsupport::tagProperties(t.addTemplate("Gunner", "Spawn").addInt("xcfRes", int32_t(kCharacterId)));
    }));
    Writer passes;
    auto& table = passes.addSet("WorldRenderPasses");
    // The passes stay in the order they are added, so Opaque comes before Alpha.
    table.keepOrder = true;
    // The two filters complement each other: a group named Alpha is left out of the first pass and
    // required by the second.
    table.addSet("Opaque").addString("ExcludedGroups", "Alpha");
    table.addSet("Alpha").addString("RequiredGroups", "Alpha");
    addBook(kConfigId, passes.build());
    mount();

    // The world's script knows the character types before the level's classes link.
    script.table().linkBuiltIns();
    ChWorldPackage().registerScriptTypes(script.table());
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    world.setStepTime(1.0f / 60.0f);
    auto characters = objectsOf<CharacterBase>();
    ASSERT_EQ(characters.size(), 1u);
    CharacterBase* gunner = characters[0];
    EXPECT_EQ(gunner->getMasterScale(), 1.0f);
    ASSERT_NE(gunner->getScriptInstance(), nullptr);
    EXPECT_EQ(floatGlobal("gScale"), 1.0f) << "read on itself in onInit";

    // Checked before the first step, so the activation can only come from onInit playing "Fire"
    // while play started.
    auto* fx = dynamic_cast<ChAttachedFx*>(gunner->findComponent("Muzzle"));
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->isActive()) << "\"Fire\" started it";
    // Ten steps of 1/60 are a sixth of a second, time for the emitter to bring out particles
    // before the frame is drawn.
    for (int i = 0; i < 10; ++i)
        package.step(world.getStepTime());
    ASSERT_NE(fx->getInstance(), nullptr);
    ASSERT_FALSE(fx->getInstance()->isFinished());
    package.update(0.0f);
    render();
    const uint32_t hand = pixelAt(Point3(0, 0.5f, 1));
    // One channel above half of its range (0x80 of 0xff) is enough, so the exact blended colour
    // does not matter.
    EXPECT_GT(hand & 0xff, 0x80u) << std::hex << hand;
    EXPECT_EQ(pixelAt(Point3(0, 0, 0)), 0u) << "the background";
    package.stopPlay();
    package.leaveWorld();
}

} // namespace
} // namespace chartest
