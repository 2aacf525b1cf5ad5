/*
 * Prepares a four-bone character and a small effect bundle, then builds characters from them in
 * the typed object pool. SetUp fills the writer with the skeleton and mirror tables; a test then
 * adds parts, with fxSet supplying sets of effect names, and calls build, which turns the writer's
 * current state into data, places the character and steps it once. release gives one character
 * back, while the data stays with the rig until TearDown, after the pool's own teardown.
 */
#include "tests/character/FxCharacterRig.h"

#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "character/ChMover.h"
#include "character/ChGroundMode.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "graphics/Particle.h"
#include "tests/graphics/EffectTestSupport.h"
#include "tests/support/EffectImageWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"

using namespace testsupport;

namespace chartest {

namespace {

// The three pieces make up the resource's path: "fx", "a" and "emf" are looked up as
// "\fx\a.emf.prd".
void named(BundleResource& r, const char* stem, const char* extension)
{
    r.folder = "fx";
    r.name = stem;
    r.extension = extension;
}

// Lasting effects without particles: nothing to draw, no device needed, and once stopped
// they are over at the next step.
Bytes effectImage()
{
    EffectImageSpec spec = effecttest::plainSpec();
    storeU16(spec.params, emitterParams::kMaxParticles, 0);
    return testsupport::effectImage(spec);
}

} // namespace

void FxCharacterRig::SetUp()
{
    PoolTest::SetUp();
    gSpatialDataMgr->clear();
    // A fixed seed gives every test the same sequence of particle random numbers.
    gParticleRandom.x = 12345;
    provideGraphicsResourceTypes();
    initCharacterSystem();
    NodeTreeWriter tree;
    tree.addNode("Root", -1, Quat(), Point3());
    tree.addNode("Hand", 0, Quat(), Point3(0, 0.5f, 1));
    tree.addNode("LHand", 0, Quat(), Point3(0, -0.5f, 1));
    tree.addNode("Head", 0, Quat(), Point3(0, 0, 1.7f));
    BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("WispenFile", 17);
    bundle.addType("Binary", 4096);
    bundle.addResource(kFxTree, "NodeTree", tree.build());
    named(bundle.addResource(kFxA, "WispenFile", effectImage()), "a", "emf");
    named(bundle.addResource(kFxB, "WispenFile", effectImage()), "b", "emf");
    named(bundle.addResource(kFxBlob, "Binary", Bytes{1, 2, 3, 4}), "blob", "bin");
    rom = std::make_unique<RomBundle>(bundle.build());
    ASSERT_TRUE(*rom);

    world.setStepTime(1.0f / 60.0f);
    // `config` is a member and dies with the rig, so the global pointer must be put back in
    // TearDown.
    previousConfig = gGrConfig;
    gGrConfig = &config;

    writer.book = &book;
    writer.boneCount = 4;
    writer.nodeTreeId = kFxTree;
    writer.height = 1.8f;
    writer.radius = 0.4f;
    // Indexed by bone: 1 and 2 name each other as partners and share record 0, while -1 leaves
    // bones 0 and 3 without a partner.
    writer.mirror.partners = {-1, 2, 1, -1};
    writer.mirror.recordIndices = {-1, 0, 0, -1};
    writer.mirror.selfIndices = {-1, -1, -1, -1};
    writer.mirror.records = {{0, {0, 0, 0, 1}, 0}};
}

void FxCharacterRig::TearDown()
{
    // The pool's teardown comes before data.clear(), because pooled characters refer to the data
    // they were built from.
    PoolTest::TearDown();
    gSpatialDataMgr->clear();
    data.clear();
    gGrConfig = previousConfig;
    rom.reset();
}

PropertyBookWriter::Set& FxCharacterRig::fxSet(const std::string& name, const std::vector<std::string>& effects)
{
    PropertyBookWriter::Set& set = book.addSet(name);
    if (!effects.empty()) {
        PropertyBookWriter::Set& group = set.addSet("FxDefGroup");
        // Every entry has the same empty key, so position is all that tells the effects apart and
        // has to survive writing.
        group.keepOrder = true;
        for (const std::string& effect : effects)
            group.addString("", effect);
    }
    return set;
}

CharacterBase* FxCharacterRig::build(const Point3& at, float scale, const TypedObjectClass* cls)
{
    ChData* d = ChData::createFromImage(partImage(writer.build()));
    if (!d)
        return nullptr;
    d->unlinkDynamic();
    // Stored before the allocation, so the data is owned by the rig even when a later step fails
    // and build returns null.
    data.emplace_back(d);
    // The cast is unchecked: `cls` has to be CharacterBase or a class derived from it.
    auto* c = static_cast<CharacterBase*>(gTypedObjectPool.allocate(cls));
    if (!c)
        return nullptr;
    // Set ahead of buildFromData, so the build runs with the final scale.
    c->setMasterScale(scale);
    XForm3 t;
    t.setIdentity();
    t.row[3] = at;
    if (!c->buildFromData(d, nullptr, &t, false)) {
        gTypedObjectPool.free(c);
        return nullptr;
    }
    // Nothing to stand on: the character stays where it is put.
    c->getMover()->getGroundMode()->setGravityEnabled(false);
    c->createRenderObject();
    // One step poses the bones.
    c->process();
    return c;
}

void FxCharacterRig::release(CharacterBase* character)
{
    // build does not add the character to the world, so only a test that did so needs the removal,
    // and it has to happen before the object returns to the pool.
    if (character->hasFlags(WOF_IN_WORLD))
        world.removeObject(character);
    gTypedObjectPool.free(character);
}

} // namespace chartest
