// Child effects of particles: spawning by rate and window, the host's limit, children that
// follow their particle and what becomes of them when it dies, names that do not load.
#include "EmitterTestSupport.h"

#include "graphics/GrResourceTypes.h"
#include "tests/support/EffectImageWriter.h"

#include <memory>

namespace emittertest {
namespace {

// Checks the child effects that particles start. SetUp mounts a small bundle in which the child's
// name can be found and fills in the definition that the tests vary before build. spawnParticle
// gives a particle its hosted block; updateParticles gathers time there and turns it into child
// emitters, which join the host's list at the head. A child is tied to the host or, if it follows,
// to its particle, and hostedCount covers both kinds.
constexpr ResourceId kChild = 0x500;
constexpr ResourceId kBlob = 0x501;
constexpr const char* kChildName = "\\fx\\child.emf.prd";
constexpr const char* kBlobName = "\\fx\\blob.bin.prd";

class EmitterChildrenTest : public EmitterTest {
protected:
    void SetUp() override
    {
        EmitterTest::SetUp();
        provideGraphicsResourceTypes();
        testsupport::BundleWriter writer;
        writer.addType("WispenFile", 17);
        writer.addType("Binary", 4096);
        // Meshes without a mesh name: a definition that needs no device.
        testsupport::EffectImageSpec child;
        testsupport::storeU8(child.params, testsupport::emitterParams::kDrawKind, 4);
        name(writer.addResource(kChild, "WispenFile", testsupport::effectImage(child)), "child", "emf");
        name(writer.addResource(kBlob, "Binary", {1, 2, 3, 4}), "blob", "bin");
        bundle = std::make_unique<testsupport::RomBundle>(writer.build());
        // A fatal failure here keeps the test body from running without its child effect.
        ASSERT_TRUE(*bundle);

        // Every particle may spawn two children, one per time unit from its birth.
        data().emitterFlags = 0x8000000;
        data().childEffectName = kChildName;
        data().motion.childRate = 1.0f;
        data().motion.childCount = 2;
        data().motion.childMaxPerHost = 10;
        data().motion.childWindowEnd = 100;
    }
    void TearDown() override
    {
        // The base goes first, while the bundle that the child effects came from is still mounted.
        EmitterTest::TearDown();
        bundle.reset();
    }
    // Folder, stem and extension must add up to the full names above: fx, child and emf belong to
    // kChildName.
    static void name(testsupport::BundleResource& r, const char* stem, const char* extension)
    {
        r.folder = "fx";
        r.name = stem;
        r.extension = extension;
    }

    // Includes the host: an emitter with two children gives 3.
    int emitterCount() const
    {
        int n = 0;
        for (const EmitterInst* e = inst.emitters; e; e = e->next)
            ++n;
        return n;
    }

    std::unique_ptr<testsupport::RomBundle> bundle;
};

TEST_F(EmitterChildrenTest, ParticlesSpawnTheirCountOfChildrenHostedByTheEmitter)
{
    params().velocity[0] = 1.0f;
    EmitterInst& e = build();
    ASSERT_TRUE(e.stateC & 0x400);
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    ASSERT_NE(p->hosted, nullptr);
    EXPECT_EQ(p->hosted->childAccumulator, 1.0f);
    e.updateParticles(1.0f);  // the accumulator holds 2: two children
    EXPECT_EQ(emitterCount(), 3);
    EXPECT_EQ(e.hostedCount, 2);
    // childCount runs down from 2. At 0 the particle starts no more children, however long the
    // next step is.
    EXPECT_EQ(p->hosted->childCount, 0);
    EXPECT_EQ(data().cachedChildId, kChild);
    const EmitterInst* child = inst.emitters;
    EXPECT_EQ(child->attachMode, kAttachHosted);
    EXPECT_EQ(child->parent, &e);
    // New emitters go to the head, so child->next is the older one and holds the first slot.
    EXPECT_EQ(e.hosted->slots[0], child->next);
    e.updateParticles(5.0f);
    EXPECT_EQ(emitterCount(), 3);  // the count is spent

    // Removing an attached child gives its place back to the host's count.
    inst.removeEmitter(inst.emitters, nullptr, true, false);
    EXPECT_EQ(e.hostedCount, 1);
}

TEST_F(EmitterChildrenTest, TheHostLimitAndRatesThatSpawnNothing)
{
    // The lower of the count and the host's limit wins: a limit of 1 lets one of two children
    // through, and at a rate of 1e30 the count of 2 ends the spawning. A name that gives no effect
    // leaves the host alone in the list.
    const struct {
        const char* what;
        float rate;
        int16_t maxPerHost;
        const char* name;
        int children;
    } cases[] = {
        {"the host's limit", 1.0f, 1, kChildName, 1},
        {"a negative rate", -1.0f, 10, kChildName, 0},
        {"a zero rate", 0.0f, 10, kChildName, 0},
        {"a huge rate", 1e30f, 10, kChildName, 2},
        {"an empty name", 1.0f, 10, "", 0},
        {"a name not found", 1.0f, 10, "\\fx\\none.emf.prd", 0},
        {"a name of another kind", 1.0f, 10, kBlobName, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data().motion.childRate = c.rate;
        data().motion.childMaxPerHost = c.maxPerHost;
        data().childEffectName = c.name;
        // Forgets the id kept from the last lookup; otherwise a later case could reuse the child
        // found by an earlier name.
        data().cachedChildId = kInvalidResourceId;
        EmitterInst& e = build();
        e.spawnParticle(1.0f, 0.0f, Point3());
        e.updateParticles(1.0f);
        e.updateParticles(1.0f);
        EXPECT_EQ(emitterCount(), 1 + c.children);
        inst.clear();
    }
}

// A follower sits in a slot of its particle and points back at it. When the particle dies, its
// followers pass to the host and that pointer is cleared, since it would point at a freed
// particle. hostedCount stays 2 throughout.
TEST_F(EmitterChildrenTest, FollowersTakeFreeSlotsAndAreHandedOverWhenTheParticleDies)
{
    data().spaceFlags = 0x1000000;
    params().lifetime = 3;
    EmitterInst& e = build();
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    p->coords.set(5.0f, 0.0f, 0.0f);
    e.updateParticles(1.0f);
    ASSERT_EQ(emitterCount(), 3);
    EmitterInst* second = inst.emitters;
    EmitterInst* first = second->next;
    EXPECT_EQ(p->hosted->slots[0], first);
    EXPECT_EQ(p->hosted->slots[1], second);
    for (EmitterInst* f : {first, second}) {
        EXPECT_EQ(f->attachMode, kAttachParticle);
        EXPECT_EQ(f->parentParticle, p);
        EXPECT_TRUE(f->stateD & 0x1000000);
        // Placed at the particle's position through the emitter's matrix.
        EXPECT_EQ(f->matrix.row[3].x, 5.0f);
    }

    // A particle dies on the update that finds its age already at the lifetime, so the next call
    // frees it.
    p->age = p->lifetime;
    e.updateParticles(1.0f);
    EXPECT_EQ(e.particleCount, 0);
    for (EmitterInst* f : {first, second}) {
        EXPECT_EQ(f->attachMode, kAttachHosted);
        EXPECT_EQ(f->parent, &e);
        EXPECT_EQ(f->parentParticle, nullptr);
    }
    EXPECT_EQ(e.hostedCount, 2);
    // The former followers run on without the freed particle.
    inst.active = true;
    inst.update(1.0f / 10.0f);
}

// Under 0x400000 followers are stopped and set free instead of passing to the host, so they leave
// its count as well.
TEST_F(EmitterChildrenTest, FollowersStopWithTheirParticleUnderTheStopFlag)
{
    data().emitterFlags |= 0x400000;
    data().spaceFlags = 0x1000000;
    EmitterInst& e = build();
    e.spawnParticle(1.0f, 0.0f, Point3());
    e.updateParticles(1.0f);
    ASSERT_EQ(emitterCount(), 3);
    e.freeParticles(true);
    // Children are linked ahead of the host, so the walk ends there.
    for (const EmitterInst* f = inst.emitters; f != &e; f = f->next) {
        EXPECT_TRUE(f->stateA & 0x4);
        EXPECT_EQ(f->attachMode, kAttachFree);
        EXPECT_EQ(f->parentParticle, nullptr);
    }
    EXPECT_EQ(e.hostedCount, 0);
}

// Removal must empty the follower's slot, or the particle would hand over a deleted emitter at its
// death. The other follower keeps slot 0.
TEST_F(EmitterChildrenTest, AFollowerRemovedWhileItsParticleLivesLeavesItsSlot)
{
    data().spaceFlags = 0x1000000;
    EmitterInst& e = build();
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    e.updateParticles(1.0f);
    ASSERT_EQ(emitterCount(), 3);
    EmitterInst* second = inst.emitters;
    inst.removeEmitter(second, nullptr, true, false);
    EXPECT_EQ(p->hosted->slots[1], nullptr);
    EXPECT_NE(p->hosted->slots[0], nullptr);
    EXPECT_EQ(e.hostedCount, 1);
    // The particle's death now hands over only the one that is left.
    e.freeParticles(true);
    EXPECT_EQ(e.hosted->slots[0], inst.emitters);
    EXPECT_EQ(e.hosted->slots[1], nullptr);
}

// The first 30 of 31 children fill slots 0 to 29. The last is still created, so the list holds 32
// with the host, but it is stopped, left free and not counted.
TEST_F(EmitterChildrenTest, AFollowerFindingEverySlotTakenIsStopped)
{
    data().spaceFlags = 0x1000000;
    data().motion.childCount = 31;
    data().motion.childRate = 31.0f;
    // Above 30, so that the slots run out before the host's limit does.
    data().motion.childMaxPerHost = 40;
    EmitterInst& e = build();
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    // Takes away the interval given at birth: the step of 1 must supply the children by itself.
    p->hosted->childAccumulator = 0.0f;
    e.updateParticles(1.0f);
    ASSERT_EQ(emitterCount(), 32);
    EXPECT_EQ(e.hostedCount, 30);
    const EmitterInst* last = inst.emitters;
    EXPECT_TRUE(last->stateA & 0x4);
    EXPECT_EQ(last->attachMode, kAttachFree);
    EXPECT_EQ(p->hosted->slots[29], last->next);
}

// Without a flag the particle's position goes through the host's matrix: 100 + 5 = 105. With
// either flag the 5 is kept as it is and the child is marked as being in world space.
TEST_F(EmitterChildrenTest, ChildrenArePlacedInWorldSpaceUnlessAFlagKeepsThePosition)
{
    const struct {
        uint32_t spaceFlags;
        float x;
        bool worldSpace;
    } cases[] = {{0, 105.0f, false}, {0x40, 5.0f, true}, {0x10000, 5.0f, true}};
    for (const auto& c : cases) {
        data().emitterFlags = 0x8000000 | 0x40000000;  // the offset is the particle's position
        data().spaceFlags = c.spaceFlags;
        XForm3 m;
        m.setIdentity();
        m.row[3].set(100.0f, 0.0f, 0.0f);
        EmitterInst& e = build(0, m);
        Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
        p->coords.set(5.0f, 0.0f, 0.0f);
        e.updateParticles(1.0f);
        ASSERT_GE(emitterCount(), 2) << c.spaceFlags;
        const EmitterInst* child = inst.emitters;
        EXPECT_EQ(child->matrix.row[3].x, c.x) << c.spaceFlags;
        EXPECT_EQ(bool(child->stateD & 0x10000), c.worldSpace) << c.spaceFlags;
        inst.clear();
    }
}

// A lifetime of 1 takes two updates here: the first brings the age to 1, the second finds the life
// spent, frees the particle and starts its children.
TEST_F(EmitterChildrenTest, DeathChildrenSpawnAsTheParticleDies)
{
    data().emissionFlags = 0x80000;
    params().lifetime = 1;
    EmitterInst& e = build();
    ASSERT_FALSE(e.stateC & 0x400);
    Particle* p = e.spawnParticle(1.0f, 0.0f, Point3());
    e.updateParticles(1.0f);
    EXPECT_EQ(emitterCount(), 1);  // no children during life
    EXPECT_EQ(p->age, 1.0f);
    e.updateParticles(1.0f);
    EXPECT_EQ(e.particleCount, 0);
    EXPECT_EQ(emitterCount(), 3);  // the birth's 1 and the last unit: two intervals
}

}  // namespace
}  // namespace emittertest
