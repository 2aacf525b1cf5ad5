// The pose tree: layers, snapshots and tracks blended into the pose with their weights and
// the actions' bone weights, the root motion, tracks sampled mirrored, the mover's alignment
// with a starting sequence, procedural animation slots, and no allocation while posing.
#include "character/ChMover.h"
#include "character/ChProcAnim.h"
#include "tests/character/AnimFixture.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>

namespace animtest {
namespace {

// Absolute, not relative. Floats between 4 and 8 lie about 4.8e-7 apart, so expected values such
// as 5 or 7 leave room for two steps of rounding at most.
constexpr float kEps = 1e-6f;
// Components run x, y, z, w. A turn of 90 degrees stores the sine and cosine of its half angle, 45
// degrees, so z and w are both 0.7071.
const Quat kQuarterZ(0.0f, 0.0f, 0.70710677f, 0.70710677f);  // 90 degrees about Z

// Without a quaternion the rotation is the identity. The w of the position is set by hand because
// set() gets x, y and z; expectAt does not compare it.
QuatXForm at(float x, float y, float z, Quat q = Quat())
{
    QuatXForm p;
    p.rotation = q;
    p.position.set(x, y, z);
    p.position.w = 0.0f;
    return p;
}

void expectAt(const QuatXForm& p, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(p.position.x, x, kEps) << what;
    EXPECT_NEAR(p.position.y, y, kEps) << what;
    EXPECT_NEAR(p.position.z, z, kEps) << what;
}

// Compares component by component, so a quaternion and its negative, though the same rotation,
// count as different. Where the sign may come out either way, the caller flips it first, as the
// record exchange test does.
void expectRotation(const Quat& q, float x, float y, float z, float w, const char* what)
{
    EXPECT_NEAR(q.x, x, kEps) << what;
    EXPECT_NEAR(q.y, y, kEps) << what;
    EXPECT_NEAR(q.z, z, kEps) << what;
    EXPECT_NEAR(q.w, w, kEps) << what;
}

// A mover that keeps the root motion it is handed.
class SpyMover : public ChMover {
public:
    static ChTypeRecord sType;
    SpyMover() : ChMover(&sType) {}
    // Does not call ChMover::update, so the matrix is stored as it was handed over and nothing
    // moves the character on its behalf.
    void update(const XForm3& rootMotion) override { seen = rootMotion; }
    XForm3 seen;
};
// The size and the construct function must name the same class, because the character builds its
// mover from this record.
ChTypeRecord SpyMover::sType("PoseSpyMover", "ChMover", &constructChTyped<SpyMover>, sizeof(SpyMover));

class SpyCharacter : public CharacterBase {
public:
    // Makes the build create a SpyMover, which is what allows the root motion test to cast
    // getMover() with static_cast.
    const ChTypeRecord* getMoverType() const override { return &SpyMover::sType; }
};

// A procedural animation listing bone 1 twice.
class TwiceProcAnim : public ChProcAnim {
public:
    static ChTypeRecord sType;
    TwiceProcAnim() : ChProcAnim(&sType) {}
    std::span<const int16_t> getBones() const override { return kBones; }
    // Static storage keeps the span that getBones() returns valid after the call. The repeated 1
    // is the input the slot test is about.
    static constexpr int16_t kBones[2] = {1, 1};
};
ChTypeRecord TwiceProcAnim::sType("PoseTwiceProcAnim", "ChProcAnim", &constructChTyped<TwiceProcAnim>,
                                  sizeof(TwiceProcAnim));

// Four bones below a root: bone i at (0, i, 0), identity bind rotations.
class ChXFormTreeInstTest : public AnimFixture {
protected:
    // The base runs first because its bundle is then replaced by one holding the four-bone tree;
    // in the other order the base's tree would win.
    void SetUp() override
    {
        AnimFixture::SetUp();
        testsupport::NodeTreeWriter tree;
        tree.addNode("Root", -1, Quat(), Point3());
        // Each bone hangs from the root, not from the one before it, so its local place is also
        // its place in the character's frame. In a chain, bone 2 would compose to y = 1 + 2 = 3
        // instead of 2.
        for (int i = 1; i < 4; ++i)
            tree.addNode("Bone" + std::to_string(i), 0, Quat(), Point3(0.0f, float(i), 0.0f));
        testsupport::BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(controllertest::kTreeId, "NodeTree", tree.build());
        // Destroys the old bundle before the new one is constructed. The assignment below would by
        // itself build the new one first, with both alive for a while.
        rom.reset();
        rom = std::make_unique<testsupport::RomBundle>(bundle.build());
        // Has to agree with the four nodes written above. Tests that call restart() set it again
        // right afterwards, before they make the next character.
        writer.boneCount = 4;
    }

    // As make, with a character whose mover keeps its root motion.
    void makeSpied()
    {
        for (const W::Action& a : actions_)
            writer.addAction(a);
        actionsAdded_ = true;
        ChData* d = ChData::createFromImage(testsupport::partImage(writer.build()));
        ASSERT_NE(d, nullptr);
        d->unlinkDynamic();
        // Hands the object to data, which also drops any earlier one; d stays a plain pointer for
        // the build call below.
        data.reset(d);
        character = std::make_unique<SpyCharacter>();
        ASSERT_TRUE(character->buildFromData(d, nullptr, nullptr, false));
    }

    ChXFormTreeInst& tree() { return *character->getPoseTree(); }
    // A reference into the tree's own pose, so it shows what the latest build() left there. These
    // are poses relative to the parent, before composeWorld(), and the index is not checked.
    const QuatXForm& pose(int bone) { return tree().getPose()[bone]; }
    // The translation starts at 9, 9, 9, so a test that expects 0 proves that buildPose() wrote
    // the row and did not merely leave it alone.
    XForm3 build()
    {
        XForm3 root;
        root.row[3].set(9.0f, 9.0f, 9.0f);
        tree().buildPose(&root);
        return root;
    }
    // A fade time of 0 makes the new weight hold at once, so a test can build the pose next
    // without advancing the layer.
    void fadeLayer(int l, bool out)
    {
        ChActionCommand c;
        c.type = 9;
        c.layerFade = {int16_t(l), int16_t(out ? 1 : 0), 0.0f};
        layer(l).fade(c);
    }
};

TEST_F(ChXFormTreeInstTest, LayerAtWeightZeroIsNotSampled)
{
    action("A");
    addLayer("Base", {0, 1, 2}, 2, "A");
    make();
    // Pose and root motion both differ clearly from the bind pose. If the faded layer still
    // contributed, bones, root row or rotation would show it.
    seq("A")->pose = at(1.0f, 0.0f, 0.0f, kQuarterZ);
    seq("A")->root = at(0.0f, 0.1f, 0.0f);
    fadeLayer(0, true);
    // Read after the set-up, which may have sampled the sequence already; what counts is that
    // build() adds nothing.
    const int before = seq("A")->samples;
    const XForm3 root = build();
    EXPECT_EQ(seq("A")->samples, before);
    for (int b = 0; b < 4; ++b) {
        expectAt(pose(b), 0.0f, float(b), 0.0f, "bind");
        expectRotation(pose(b).rotation, 0.0f, 0.0f, 0.0f, 1.0f, "bind");
    }
    EXPECT_EQ(root.row[3].y, 0.0f);
    EXPECT_EQ(root.row[0].x, 1.0f);
    // Composed, bone 2 sits at its bind place in the character's frame.
    tree().composeWorld();
    // The node matrices are filled by composeWorld(), so reading them right after build() would
    // show older values.
    EXPECT_NEAR(tree().getNodeMatrices()[2].row[3].y, 2.0f, kEps);
}

TEST_F(ChXFormTreeInstTest, TrackAndBoneWeightsBlendOverThePoseBelow)
{
    struct Case {
        float weight;
        bool weighted;  // the action weights bone 1 at 0.25
        Point3 bone1;
        Point3 bone2;
    };
    // The track's weight times the bone's weight gives the share over the bind pose. In the last
    // row bone 1 has 0.5 * 0.25 = 0.125: x is 0.125 * 1 and y is 0.875 * 1. Bone 2 has weight 1,
    // so half of (0, 0, 4) over (0, 2, 0) gives (0, 1, 2).
    const Case cases[] = {
        {1.0f, false, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 4.0f}},
        {0.5f, false, {0.5f, 0.5f, 0.0f}, {0.0f, 1.0f, 2.0f}},
        {1.0f, true, {0.25f, 0.75f, 0.0f}, {0.0f, 0.0f, 4.0f}},
        {0.5f, true, {0.125f, 0.875f, 0.0f}, {0.0f, 1.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        restart();
        writer.boneCount = 4;
        action("A");
        if (c.weighted) {
            lastAction().weightedBones = {1};
            // Indexed by bone number, so the second entry belongs to bone 1. The others stay at 1
            // and show that the weight does not spill over.
            lastAction().boneWeights = {1.0f, 0.25f, 1.0f, 1.0f};
        }
        addLayer("Base", {1, 2}, 2, "A");
        make();
        TestSequence* s = seq("A");
        // Also indexed by bone. Different places for bones 1 and 2 would reveal a mix-up between
        // list position and bone number, since the layer's list starts at bone 1.
        s->bonePoses = {at(0, 0, 0), at(1.0f, 0.0f, 0.0f, kQuarterZ), at(0.0f, 0.0f, 4.0f)};
        layer(0).getCurrentTrack()->setWeight(c.weight, 0.0f);
        build();
        const std::string what = "weight " + std::to_string(c.weight) + (c.weighted ? " weighted" : "");
        expectAt(pose(1), c.bone1.x, c.bone1.y, c.bone1.z, what.c_str());
        expectAt(pose(2), c.bone2.x, c.bone2.y, c.bone2.z, what.c_str());
        expectAt(pose(3), 0.0f, 3.0f, 0.0f, "not on the layer");
        if (c.weight == 1.0f && !c.weighted)
            expectRotation(pose(1).rotation, 0.0f, 0.0f, 0.70710677f, 0.70710677f, what.c_str());
        // Exact halfway between 0 and 90 degrees would be 0.38268 and 0.92388. The values here
        // differ by up to 7e-4, far more than kEps, so swapping in an exact blend fails this line.
        if (c.weight == 0.5f && !c.weighted)  // the fast blend, not the exact half
            expectRotation(pose(1).rotation, 0.0f, 0.0f, 0.38199544f, 0.924164236f, what.c_str());
    }
}

TEST_F(ChXFormTreeInstTest, NewerTrackBlendsOnTopOfTheOlder)
{
    action("A");
    action("B");
    addLayer("Base", {1, 2}, 3, "A");
    make();
    seq("A")->pose = at(1.0f, 0.0f, 0.0f);
    seq("B")->pose = at(0.0f, 0.0f, 2.0f);
    ASSERT_TRUE(layer(0).start(act("B"), 0.0f, 0.0f));
    ChTrackInst* older = layer(0).getOldestTrack();
    ChTrackInst* newer = layer(0).getNewestTrack();
    ASSERT_EQ(older->getAction(), act("A"));
    ASSERT_EQ(newer->getAction(), act("B"));
    // Weights are set by hand so that only the order decides. A at 1 gives (1, 0, 0) and B at half
    // over it gives (0.5, 0, 1). In reverse order A would cover B and leave (1, 0, 0).
    older->setWeight(1.0f, 0.0f);
    newer->setWeight(0.5f, 0.0f);
    build();
    expectAt(pose(1), 0.5f, 0.0f, 1.0f, "newer last");
}

TEST_F(ChXFormTreeInstTest, SnapshotBlendsByItsWeight)
{
    struct Case {
        float g;
        float x, y;
    };
    // At 0.5 the snapshot's (1, 0, 0) meets the bind place (0, 1, 0) halfway. At 0.0005 a plain
    // blend would give x = 0.0005, well outside kEps, so the expected 0 means that so small a
    // weight is skipped.
    for (const Case& c : {Case{1.0f, 1.0f, 0.0f}, Case{0.5f, 0.5f, 0.5f}, Case{0.0005f, 0.0f, 1.0f}}) {
        restart();
        writer.boneCount = 4;
        action("A");
        addLayer("Base", {1, 2}, 2, "A");
        make();
        seq("A")->pose = at(1.0f, 0.0f, 0.0f);
        ChTrackInst* t = layer(0).getCurrentTrack();
        t->setWeight(c.g, 0.0f);
        // The snapshot takes over the weight the track has now, so the weight has to be set before
        // this call and may be cleared only after it.
        layer(0).captureSnapshot(t);
        ASSERT_NEAR(layer(0).getSnapshotWeight().value, c.g, kEps);
        t->setWeight(0.0f, 0.0f);  // only the snapshot shows
        build();
        const std::string what = "g " + std::to_string(c.g);
        expectAt(pose(1), c.x, c.y, 0.0f, what.c_str());
    }
}

TEST_F(ChXFormTreeInstTest, RootMotionFromLayersWithBoneZero)
{
    struct Case {
        std::vector<int16_t> bones;
        float weight;
        float y;
    };
    // The root motion scales with the track's weight, 0.1 * 0.5 = 0.05. The last row leaves bone 0
    // off the layer, and then no root motion arrives even at full weight.
    const Case cases[] = {{{0, 1, 2}, 1.0f, 0.1f}, {{0, 1, 2}, 0.5f, 0.05f}, {{1, 2}, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        restart();
        writer.boneCount = 4;
        action("A");
        addLayer("Base", c.bones, 2, "A");
        make();
        seq("A")->root = at(0.0f, 0.1f, 0.0f);
        layer(0).getCurrentTrack()->setWeight(c.weight, 0.0f);
        const XForm3 root = build();
        EXPECT_NEAR(root.row[3].y, c.y, kEps) << c.weight << " " << c.bones.size();
        EXPECT_EQ(root.row[3].x, 0.0f);
    }
    // The character's step hands the mover the root motion scaled by the master scale.
    restart();
    writer.boneCount = 4;
    action("A");
    addLayer("Base", {0, 1, 2}, 2, "A");
    makeSpied();
    seq("A")->root = at(0.0f, 0.1f, 0.0f);
    character->setMasterScale(2.0f);
    character->process();
    const XForm3& seen = static_cast<SpyMover*>(character->getMover())->seen;
    EXPECT_NEAR(seen.row[3].y, 0.2f, kEps);
    EXPECT_EQ(seen.row[3].x, 0.0f);
    // The master scale of 2 reaches the translation, 0.1 * 2 = 0.2, but the axes keep length 1.
    EXPECT_EQ(seen.row[1].y, 1.0f);
}

TEST_F(ChXFormTreeInstTest, MoverAlignsWithAStartingSequenceAfterItsFlags)
{
    struct Case {
        uint8_t currentFlags, newFlags;
        bool current;
        bool blends;
    };
    // Either bit 0x02 on the running action or bit 0x04 on the starting one asks for the
    // alignment. The last row has the second bit but no running action, and then nothing blends.
    const Case cases[] = {{0x02, 0, true, true}, {0, 0x04, true, true}, {0, 0, true, false}, {0, 0x04, false, false}};
    for (const Case& c : cases) {
        restart();
        writer.boneCount = 4;
        action("A", 0, {}, c.currentFlags);
        action("B", 0, {}, c.newFlags);
        addLayer("Base", {0, 1, 2}, 3, c.current ? "A" : "");
        make();
        seq("B")->pose = at(0.0f, 1.0f, 0.0f);
        character->setMasterScale(2.0f);
        XForm3 place;
        place.setIdentity();
        place.row[3].set(5.0f, 0.0f, 0.0f);
        character->setTransform(place);
        ChMover* mover = character->getMover();
        ASSERT_NE(mover, nullptr);
        // Makes sure the flag checked below is set by start() and was not on already.
        ASSERT_EQ(mover->getFlags() & kMvfPositionBlend, 0u);
        ASSERT_TRUE(layer(0).start(act("B"), 0.0f, 0.25f));
        const std::string what = std::to_string(c.currentFlags) + " " + std::to_string(c.newFlags);
        EXPECT_EQ((mover->getFlags() & kMvfPositionBlend) != 0, c.blends) << what;
        if (c.blends) {
            const QuatXForm& end = mover->getBlendEnd();
            // The sequence begins at (0, 1, 0), which the master scale makes (0, 2, 0). Taking
            // that off the character's place (5, 0, 0) gives the mover's goal (5, -2, 0).
            expectAt(end, 5.0f, -2.0f, 0.0f, what.c_str());
        }
    }
}

TEST_F(ChXFormTreeInstTest, ProcAnimListingABoneTwiceTakesOneSlot)
{
    action("A");
    addLayer("Base", {0, 1, 2}, 2, "A");
    make();
    TwiceProcAnim twice;
    tree().attachProcAnim(&twice);
    EXPECT_EQ(tree().getAttachment(1, 0), &twice);
    EXPECT_EQ(tree().getAttachment(1, 1), nullptr);
    // The animation is a local object and goes before the character does, so it must be off the
    // tree by then. One detach has to clear all that attaching took.
    tree().detachProcAnim(&twice);
    EXPECT_EQ(tree().getAttachment(1, 0), nullptr);
}

// Mirroring through the tracks: partners 1 and 2 exchanging by mode 2 (x negated).
class ChMirrorPoseTest : public ChXFormTreeInstTest {
protected:
    // Fills the writer's mirror tables, so it must come before make(). The arrays are indexed by
    // bone, with -1 for none: bones 1 and 2 name each other and share record 0, and no bone has an
    // in-place record.
    void mirrorPartners(uint8_t flags = 0, std::array<float, 4> reference = {0, 0, 0, 1}, int mode = 2)
    {
        writer.mirror.partners = {-1, 2, 1, -1};
        writer.mirror.recordIndices = {-1, 0, 0, -1};
        writer.mirror.selfIndices = {-1, -1, -1, -1};
        writer.mirror.records = {{mode, reference, flags}};
    }
    const ChMirrorTable& table() { return data->getMirrorTable(); }
    // Sized like the tree's own scratch array, not by the layer's bones, because sampling and
    // mirroring index it by bone number.
    std::vector<QuatXForm> poses() { return std::vector<QuatXForm>(size_t(tree().getScratchPoseCount())); }
};

TEST_F(ChMirrorPoseTest, ExchangeWritesAnUnlistedPartnerOnlyAtFullMirroring)
{
    struct Case {
        float v;
        Point3 bone1, bone2;
    };
    // Bone 1 posed (1, 0, 0) by the track, bone 2 left at (0, 2, 0).
    const Case cases[] = {{1.0f, {0.0f, 2.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}}, {0.5f, {0.5f, 1.0f, 0.0f}, {0.0f, 2.0f, 0.0f}}};
    for (const Case& c : cases) {
        restart();
        writer.boneCount = 4;
        mirrorPartners();
        action("A");
        addLayer("Base", {1}, 2, "A");
        make();
        seq("A")->pose = at(1.0f, 0.0f, 0.0f);
        ChTrackInst* t = layer(0).getCurrentTrack();
        t->setMirror(1.0f, 0.2f);
        // Mirroring goes from 0 to 1 in 0.2 seconds, so ten steps of 0.01 reach 0.5. The margin of
        // 1e-4 ends the loop when rounding leaves the value just short; one more step would give
        // 0.55.
        while (t->getMirroring().value < c.v - 1e-4f)
            t->advance(0.01f, 1.0f);
        ASSERT_NEAR(t->getMirroring().value, c.v, 1e-4f);
        std::vector<QuatXForm> p = poses();
        p[2] = at(0.0f, 2.0f, 0.0f);
        QuatXForm root;
        t->sample(root, p.data());
        const std::string what = "v " + std::to_string(c.v);
        expectAt(p[1], c.bone1.x, c.bone1.y, c.bone1.z, what.c_str());
        expectAt(p[2], c.bone2.x, c.bone2.y, c.bone2.z, what.c_str());
    }
}

TEST_F(ChMirrorPoseTest, RecordsExchangePlainInTheReferenceFrameOrNotAtAll)
{
    struct Case {
        uint8_t flags;
        int mode;
        Point3 bone1, bone2;
        Quat rotation;
    };
    const Quat none;
    // In the first row the frame's x axis is world y, so y changes sign: bone 1 takes (0, 1, 0) as
    // (0, -1, 0), while bone 2 takes (1, 0, 0) unchanged. The expected rotation is 180 degrees
    // about Z.
    const Case cases[] = {
        // In r's frame (90 degrees about Z), mode 2.
        {0x01, 2, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, Quat(0.0f, 0.0f, 1.0f, 0.0f)},
        // Another mode: with the flag the poses exchange unmirrored, without it nothing.
        {0x01, 7, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, none},
        {0x00, 7, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, none},
    };
    for (const Case& c : cases) {
        restart();
        writer.boneCount = 4;
        mirrorPartners(c.flags, {0.0f, 0.0f, 0.70710677f, 0.70710677f}, c.mode);
        action("A");
        addLayer("Base", {1, 2}, 2, "A");
        make();
        std::vector<QuatXForm> p = poses();
        p[1] = at(1.0f, 0.0f, 0.0f);
        p[2] = at(0.0f, 1.0f, 0.0f);
        const int16_t bones[] = {1, 2};
        // Both partners are on the list, yet the pair may be exchanged just once. In the second
        // row a second exchange would put both poses back where they were.
        table().mirrorPose(2, bones, p.data(), tree().getMirrorBitmap());
        const std::string what = "flags " + std::to_string(c.flags) + " mode " + std::to_string(c.mode);
        expectAt(p[1], c.bone1.x, c.bone1.y, c.bone1.z, what.c_str());
        expectAt(p[2], c.bone2.x, c.bone2.y, c.bone2.z, what.c_str());
        for (int b : {1, 2}) {
            Quat q = p[size_t(b)].rotation;
            // Opposite signs describe the same rotation, so the result is brought to the side of
            // the expected one before its components are compared.
            if (q.dot(c.rotation) < 0.0f)
                q.negate();
            expectRotation(q, c.rotation.x, c.rotation.y, c.rotation.z, c.rotation.w, what.c_str());
        }
    }
}

TEST_F(ChMirrorPoseTest, InPlaceRecordWinsOverAPartnerAndTheRootMirrors)
{
    writer.mirror.partners = {-1, 2, 1, -1};
    writer.mirror.recordIndices = {-1, 0, 0, -1};
    // Bone 1 has a partner and an in-place record at the same time, which is the conflict to
    // settle. The in-place record negates y, so (1, 2, 3) becomes (1, -2, 3) and bone 2 must keep
    // its 7.
    writer.mirror.selfIndices = {-1, 0, -1, -1};
    writer.mirror.records = {{2, {0, 0, 0, 1}, 0}};
    writer.mirror.selfRecords = {{1, {0, 0, 0, 1}, 0}};  // y negated
    action("A");
    addLayer("Base", {0, 1}, 2, "A");
    make();
    const Quat q(0.1f, 0.2f, 0.3f, 0.927361846f);
    seq("A")->pose = at(1.0f, 2.0f, 3.0f);
    seq("A")->root = at(0.5f, 0.2f, 0.0f, q);
    ChTrackInst* t = layer(0).getCurrentTrack();
    t->setMirror(1.0f, 0.0f);
    std::vector<QuatXForm> p = poses();
    p[2] = at(0.0f, 7.0f, 0.0f);
    QuatXForm root;
    t->sample(root, p.data());
    expectAt(p[1], 1.0f, -2.0f, 3.0f, "in place");
    expectAt(p[2], 0.0f, 7.0f, 0.0f, "partner untouched");
    expectAt(root, -0.5f, 0.2f, 0.0f, "root");
    expectRotation(root.rotation, 0.1f, 0.2f, -0.3f, 0.927361846f, "root");
}

TEST_F(ChMirrorPoseTest, PartialTrackExchangesWithThePoseBelowNotStaleScratch)
{
    mirrorPartners();
    action("A");
    addLayer("Base", {1}, 2, "A");
    make();
    seq("A")->pose = at(1.0f, 0.0f, 0.0f);
    ChTrackInst* t = layer(0).getCurrentTrack();
    t->setWeight(0.5f, 0.0f);
    t->setMirror(1.0f, 0.0f);
    // Poisons the tree's scratch array. If the exchange read bone 2 from it, bone 1 would get (-9,
    // 9, 9) at half weight and end at (-4.5, 5, 4.5).
    QuatXForm* scratch = tree().getScratchPoses();
    for (int i = 0; i < tree().getScratchPoseCount(); ++i)
        scratch[i] = at(9.0f, 9.0f, 9.0f);
    build();
    // Bone 1 takes bone 2's bind pose (0, 2, 0) mirrored, half over its own (0, 1, 0).
    expectAt(pose(1), 0.0f, 1.5f, 0.0f, "mirrored pose below");
    expectAt(pose(2), 0.0f, 2.0f, 0.0f, "partner off the list");
}

TEST_F(ChMirrorPoseTest, PosingAllocatesNothing)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "no allocation counting in this build";
    mirrorPartners();
    action("A");
    action("B");
    addLayer("Base", {0, 1, 2}, 3, "A");
    make();
    ASSERT_TRUE(layer(0).start(act("B"), 0.0f, 0.0f));
    layer(0).getNewestTrack()->setWeight(0.5f, 0.0f);
    layer(0).getNewestTrack()->setMirror(1.0f, 0.2f);
    // Half of the 0.2 seconds brings mirroring to 0.5. Together with the weight of 0.5 this sends
    // the counted loop through partial blending and partial mirroring, not just the plain
    // full-weight path.
    layer(0).getNewestTrack()->advance(0.1f, 1.0f);
    ASSERT_NEAR(layer(0).getNewestTrack()->getMirroring().value, 0.5f, 1e-4f);
    XForm3 root;
    // Created last, after the tracks and the root matrix exist, so that the set-up's allocations
    // stay out of the count.
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
        tree().buildPose(&root);
        tree().composeWorld();
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(ChMirrorSelfRecordTest, AxisModesNegateTheirComponents)
{
    struct Case {
        int mode;
        Quat q;
        Point3 p;
    };
    // Modes 0, 1 and 2 negate z, y and x of the position. A reflection keeps the rotation
    // component along the negated axis and flips the other two, so mode 0 flips x and y of the
    // quaternion. Mode 7 is none of these and changes nothing.
    const Case cases[] = {
        {0, Quat(-0.1f, -0.2f, 0.3f, 0.927361846f), {1.0f, 2.0f, -3.0f}},
        {1, Quat(-0.1f, 0.2f, -0.3f, 0.927361846f), {1.0f, -2.0f, 3.0f}},
        {2, Quat(0.1f, -0.2f, -0.3f, 0.927361846f), {-1.0f, 2.0f, 3.0f}},
        {7, Quat(0.1f, 0.2f, 0.3f, 0.927361846f), {1.0f, 2.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        ChMirrorSelfRecord r;
        r.axisMode = c.mode;
        QuatXForm pose = at(1.0f, 2.0f, 3.0f, Quat(0.1f, 0.2f, 0.3f, 0.927361846f));
        r.mirror(pose);
        const std::string what = "mode " + std::to_string(c.mode);
        expectRotation(pose.rotation, c.q.x, c.q.y, c.q.z, c.q.w, what.c_str());
        expectAt(pose, c.p.x, c.p.y, c.p.z, what.c_str());
    }
    // In the frame of 90 degrees about Z, mode 2 negates the frame's x: world y.
    ChMirrorSelfRecord framed{kQuarterZ, 2, 0x01};
    QuatXForm pose = at(1.0f, 2.0f, 0.0f);
    framed.mirror(pose);
    expectAt(pose, 1.0f, -2.0f, 0.0f, "framed");
}

} // namespace
} // namespace animtest
