// Times sequences side by side in one run (bench/BenchCompare.h). AnimSequence: a
// ChAnimSequence of a 60-bone keyed animation (every bone rotating and moving over eight
// keys) advanced and sampled on a track, 240 steps a run, against bare sampleSubsetPoses of
// the same animation on a cache of its own at the same times (goal 1.2). DirectionMix: a
// by-direction mix of four such children, its weights held at 0.4, 0.3, 0.2 and 0.1 (so all
// four sample), advanced and sampled, against four bare samples summed with the same
// weights, sign-aligned and normalised (goal 1.3). Before
// timing, the project side runs 20 times under an allocation counter: any heap allocation
// fails the program.
#include "World/WorldBase.h"
#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChMath.h"
#include "character/ChSequence.h"
#include "character/ChTrackInst.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTreeAnim.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBones = 60;
// At kDt a step this is four seconds, or four full loops of the one-second animations.
constexpr int kSteps = 240;
constexpr int kKeys = 8;
constexpr uint32_t kTreeId = 0x7901;
constexpr uint32_t kAnimBase = 0x7910;  // four animations
constexpr float kDt = 1.0f / 60.0f;

using W = testsupport::CharacterDataWriter;

// Gives the world the same time step that the runs pass to advance().
class BenchWorld : public WorldBase {
public:
    BenchWorld()
    {
        stepTime_ = kDt;
        stepsPerSecond_ = 60.0f;
    }
};

// Builds one animation image. The variant shifts every rotation by 0.1 radians and every position
// by 0.2 in y, so the four children of the mix hold different poses.
testsupport::Bytes keyedAnim(int variant)
{
    testsupport::KeyedAnimWriter w;
    w.treeId = kTreeId;
    w.length = 1.0f;
    w.flags.assign(kBones, 0);
    for (uint32_t node = 0; node < kBones; ++node) {
        testsupport::KeyedAnimWriter::RotationChannel r;
        testsupport::KeyedAnimWriter::PositionChannel p;
        r.node = p.node = node;
        for (int k = 0; k < kKeys; ++k) {
            // Spreads the keys evenly from 0 to exactly endTime(), which the last key reaches as 7
            // / 7. The product is taken in 64 bits so that it cannot overflow before the division.
            const uint32_t time = uint32_t(uint64_t(w.endTime()) * uint32_t(k) / (kKeys - 1));
            Quat q;
            // The axis has unit length, as 0.36 + 0.64 = 1. The angle grows with key, variant and
            // bone: the last key of bone 59 in variant 3 turns by 1.0 + 0.59 radians.
            q.setAxisAngle(Point3(0.0f, 0.6f, 0.8f), 0.1f * float(k + variant) + 0.01f * float(node));
            r.keys.push_back({time, q, std::nullopt});
            p.keys.push_back({time, Point3(0.1f * float(k), 0.2f * float(variant), 0.05f * float(node)), std::nullopt});
        }
        w.rotations.push_back(r);
        w.positions.push_back(p);
    }
    // Called once all channels are in the writer, after the loop has added both kinds for every
    // bone.
    w.setChannelFlags();
    return w.build();
}

// Holds everything both sides use. Members are destroyed in reverse order, so the character goes
// before the data it was built from, and the data before the resources; keep that order when
// adding members.
struct Fixture {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    BenchWorld world;
    std::unique_ptr<ChData> data;
    std::unique_ptr<CharacterBase> character;
    ChTrackInst animTrack, mixTrack;
    // Memory for the tracks' sequence instances. The tracks are given pointers into these blocks,
    // so they must not be resized after build().
    std::vector<uint8_t> animBlock, mixBlock;
    // Output of the project side, shared by runAnim() and runMix(), which overwrite it at every
    // step.
    std::vector<QuatXForm> poses = std::vector<QuatXForm>(kBones);
    // The bare side.
    const NodeTreeAnim* anims[4] = {};
    // One cache for each animation, apart from whatever the tracks use, so the bare side neither
    // helps nor disturbs the project side.
    std::vector<uint8_t> caches[4];
    std::vector<QuatXForm> bare[4];
    std::vector<QuatXForm> sum = std::vector<QuatXForm>(kBones);
    // One bit for each bone: 32 in the first word and the other 28 in the second, 0x0FFFFFFF. The
    // shift works for 33 to 63 bones only.
    uint32_t mask[2] = {0xFFFFFFFFu, (1u << (kBones - 32)) - 1};
};

// The runs are passed as functions without arguments, so they reach their state through here. The
// first call comes from main(), which keeps construction out of the counted and timed runs.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Goes from resources to data to character to running tracks, each stage needing the one before
// it, and ends with the bare side's caches. Returns false if the data, the character or an
// animation cannot be had.
bool build(Fixture& f)
{
    gResourceTypeRegistry.provideType(gRTNodeTree);
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    initCharacterSystem();
    testsupport::NodeTreeWriter tree;
    // A single chain: bone 0 has parent -1 and each later bone hangs from the one before it.
    for (int i = 0; i < kBones; ++i)
        tree.addNode("Bone" + std::to_string(i), i - 1, Quat(), Point3(0.0f, 0.0f, 0.1f));
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", 4100);
    bundle.addResource(kTreeId, "NodeTree", tree.build());
    for (int i = 0; i < 4; ++i) {
        bundle.addResource(kAnimBase + uint32_t(i), "NodeTreeAnim", keyedAnim(i));
        // The animations are keyed to this tree's nodes, so each names it as a dependency.
        bundle.addDependency(kAnimBase + uint32_t(i), kTreeId);
    }
    f.rom = std::make_unique<testsupport::RomBundle>(bundle.build());

    W w;
    w.boneCount = kBones;
    w.nodeTreeId = kTreeId;
    w.addVariable({"MoveDir", "ChVector", ""});
    W::Sequence leaf;
    leaf.animId = kAnimBase;
    leaf.name = "Walk";
    W::Action action;
    action.name = "Walk";
    // The order of the addSequence() calls fixes the indices used further down: this one is 0, the
    // mix is 1 and its children are 2 to 5.
    action.sequence = w.addSequence(leaf);
    w.addAction(action);
    W::Sequence mix;
    mix.kind = W::Sequence::kMixByDirection;
    mix.name = "Move";
    mix.mixVariable = "MoveDir";
    mix.flags = 0x40;
    // Four directions a quarter turn apart, in radians, one for each child in order.
    mix.angles = {0.0f, 1.57079633f, 3.14159265f, 4.71238898f};
    mix.deadZones = {0.0f, 0.0f, 0.0f, 0.0f};
    const W::SequenceId m = w.addSequence(mix);
    std::vector<W::SequenceId> children;
    for (int i = 0; i < 4; ++i) {
        leaf.animId = kAnimBase + uint32_t(i);
        leaf.name = "Dir" + std::to_string(i);
        children.push_back(w.addSequence(leaf));
    }
    // The children are added after the mix, so their ids can only be filled in now, through the id
    // the mix was given.
    w.sequence(m).children = children;
    action.name = "Move";
    action.sequence = m;
    w.addAction(action);
    W::Layer layer;
    layer.name = "Base";
    // The layer takes in all bones in tree order, so the tracks do the same 60 bones of work as
    // the bare samples.
    for (int i = 0; i < kBones; ++i)
        layer.bones.push_back(int16_t(i));
    layer.trackSlots = 2;
    w.addLayer(layer);
    f.data.reset(ChData::createFromImage(testsupport::partImage(w.build())));
    if (!f.data)
        return false;
    f.data->unlinkDynamic();
    f.character = std::make_unique<CharacterBase>();
    if (!f.character->buildFromData(f.data.get(), nullptr, nullptr, false))
        return false;
    dynamic_cast<ChVector*>(f.character->findVariable("MoveDir"))->set(1.0f, 0.6f, 0.0f);
    // Starts a named action on a track, with its instance placed in the given block. The block has
    // to outlive the track's use of it.
    auto start = [&](ChTrackInst& t, std::vector<uint8_t>& block, const char* name) {
        const ChAction* a = f.character->findAction(name);
        // The 16 spare bytes leave room to move the start up to a 16-byte boundary.
        block.assign(a->sequence->totalSize + 16, 0);
        t.init(f.character.get(), &f.character->getLayers()[0]);
        t.reset();
        // An address that ends in 8 moves up by 8. One already aligned gives 16 % 16 = 0 and
        // stays, so the shift never exceeds 15.
        uint8_t* aligned = block.data() + ((16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16);
        t.start(a, 0.0f, 0.0f, aligned, 0);
    };
    start(f.animTrack, f.animBlock, "Walk");
    start(f.mixTrack, f.mixBlock, "Move");
    // The instance exists only once the track has started. Its weights are then written over by
    // hand.
    auto* mixInstance = static_cast<ChMixSeqInstance*>(ChSequence::getInstance(f.mixTrack));
    const float held[4] = {0.4f, 0.3f, 0.2f, 0.1f};
    for (int i = 0; i < 4; ++i)
        mixInstance->weights[i] = held[i];
    // Without this flag the weights would follow the direction variable again, and the mix might
    // sample fewer than the four children the bare side does.
    mixInstance->flags |= ChSequence::kWeightsFrozen;
    for (int i = 0; i < 4; ++i) {
        // The children begin at index 2, behind the plain animation and the mix. Child 0 uses the
        // same animation as the plain sequence, so anims[0] serves both bare runs.
        f.anims[i] = asNodeTreeAnim(dynamic_cast<const ChAnimSequence&>(*f.data->getSequences()[size_t(2 + i)]).anim);
        if (!f.anims[i])
            return false;
        f.caches[i].assign(f.anims[i]->getCacheSize(), 0);
        // Each cache is sized by its own animation and set up for the full bone mask before the
        // first sample.
        f.anims[i]->initSubsetCache(f.caches[i].data(), kBones, f.mask);
        f.bare[i].assign(kBones, QuatXForm());
    }
    return true;
}

// Reads two bones only, enough to keep the poses in use without adding real work to either side.
float checksum(const std::vector<QuatXForm>& poses)
{
    return poses[kBones - 1].rotation.w + poses[kBones / 2].position.z;
}

bool runAnim()
{
    Fixture& f = fixture();
    // The action gives its sequence as const, while the run needs a mutable one to advance it.
    ChSequence& s = const_cast<ChSequence&>(*f.animTrack.getAction()->sequence);
    QuatXForm root;
    float check = 0.0f;
    for (int i = 0; i < kSteps; ++i) {
        // The phase is kept with the track, so each run carries on from where the last one
        // stopped.
        s.advance(f.animTrack, kDt, 1.0f, nullptr);
        s.sample(f.animTrack, root, f.poses.data());
        check += checksum(f.poses);
    }
    benchcompare::doNotOptimize(check);
    return std::isfinite(check);
}

bool runAnimBare()
{
    Fixture& f = fixture();
    // Starts from the track's present phase and only reads it, so both sides sample the same times
    // and the track is left alone.
    float phase = ChSequence::getPhase(f.animTrack), check = 0.0f;
    for (int i = 0; i < kSteps; ++i) {
        phase += kDt;
        // A phase of 0.99 steps to about 1.007 and wraps to 0.007. One subtraction is enough
        // because a step is far shorter than the loop.
        if (phase >= 1.0f)
            phase -= 1.0f;
        f.anims[0]->sampleSubsetPoses(f.bare[0].data(), phase, f.caches[0].data());
        check += checksum(f.bare[0]);
    }
    benchcompare::doNotOptimize(check);
    return std::isfinite(check);
}

bool runMix()
{
    Fixture& f = fixture();
    ChSequence& s = const_cast<ChSequence&>(*f.mixTrack.getAction()->sequence);
    QuatXForm root;
    float check = 0.0f;
    for (int i = 0; i < kSteps; ++i) {
        s.advance(f.mixTrack, kDt, 1.0f, nullptr);
        s.sample(f.mixTrack, root, f.poses.data());
        check += checksum(f.poses);
    }
    benchcompare::doNotOptimize(check);
    return std::isfinite(check);
}

// Four samples summed with the weights, sign-aligned and normalised, as a plain loop.
bool runMixBare()
{
    Fixture& f = fixture();
    // These must match the weights held in build(), or the two sides no longer do the same mix.
    const float weights[4] = {0.4f, 0.3f, 0.2f, 0.1f};
    float phase = 0.0f, check = 0.0f;
    for (int i = 0; i < kSteps; ++i) {
        phase += kDt;
        if (phase >= 1.0f)
            phase -= 1.0f;
        for (int c = 0; c < 4; ++c)
            f.anims[c]->sampleSubsetPoses(f.bare[c].data(), phase, f.caches[c].data());
        for (int b = 0; b < kBones; ++b) {
            QuatXForm& out = f.sum[size_t(b)];
            // The first child starts the sum and sets the sign that the others are aligned to.
            quatScale(out.rotation, f.bare[0][size_t(b)].rotation, weights[0]);
            out.position = f.bare[0][size_t(b)].position * weights[0];
            for (int c = 1; c < 4; ++c) {
                Quat q = f.bare[c][size_t(b)].rotation;
                // q and -q are the same rotation, but summed with opposite signs they cancel: 0.4q
                // - 0.3q leaves 0.1q where 0.7q is meant.
                if (q.dot(out.rotation) < 0.0f)
                    q.negate();
                quatAddScaled(out.rotation, q, weights[c]);
                out.position = out.position + f.bare[c][size_t(b)].position * weights[c];
            }
            // A weighted sum of differing unit quaternions is shorter than 1. The positions need
            // no such step, because the weights add up to 1.
            out.rotation.normalize();
        }
        check += checksum(f.sum);
    }
    benchcompare::doNotOptimize(check);
    return std::isfinite(check);
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    // The fixture is made and filled here, before any run is counted or timed.
    if (!build(fixture())) {
        std::fprintf(stderr, "the sequences could not be built\n");
        return 1;
    }
    // The first check to fail ends the program, so no timings are printed for a side that
    // allocates.
    if (!benchcompare::allocatesNothing("ChAnimSequence advance and sample", runAnim) ||
        !benchcompare::allocatesNothing("ChTreeSeqMixByDirection advance and sample", runMix))
        return 1;
    return benchcompare::run("Sequences of a 60-bone keyed animation: an animation sequence against bare subset "
                             "samples (goal 1.2), a four-child direction mix against four bare samples summed "
                             "(goal 1.3), 240 steps a run",
                             "bare", {{"AnimSequence", runAnim, runAnimBare}, {"DirectionMix", runMix, runMixBare}},
                             options);
}
