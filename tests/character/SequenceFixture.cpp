/*
 * Builds small keyed animations and a bundle around them, then lets a test write sequences over
 * them and run one on a separate track. A test first puts its sequences, children and events into
 * the writer, then calls makeWith to build the character, and after that play, the steps and
 * sampleRoot. The ids are kept by name in ids_, so a definition can be found again while it is
 * being written. The track, its block and the poses belong to the fixture, and each play uses them
 * anew.
 */
#include "tests/character/SequenceFixture.h"

#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/BundleWriter.h"

#include <cmath>

namespace sequencetest {

using testsupport::KeyedAnimWriter;

testsupport::Bytes keyedAnim(uint32_t id)
{
    KeyedAnimWriter w;
    w.treeId = controllertest::kTreeId;
    w.wide = true;  // 31-bit key times: the phase steps are not quantised visibly
    w.length = 1.0f;
    w.flags.assign(3, 0);
    auto position = [&](uint32_t node, const Point3& from, const Point3& to) {
        KeyedAnimWriter::PositionChannel p;
        p.node = node;
        p.keys = {{0, from, std::nullopt}, {w.endTime(), to, std::nullopt}};
        w.positions.push_back(p);
    };
    // Both keys hold the same rotation, so the phase has no influence on it.
    auto rotation = [&](uint32_t node, const Quat& q) {
        KeyedAnimWriter::RotationChannel r;
        r.node = node;
        r.keys = {{0, q, std::nullopt}, {w.endTime(), q, std::nullopt}};
        w.rotations.push_back(r);
    };
    Quat q;
    q.setAxisAngle(Point3(0.0f, 0.0f, 1.0f), 0.8f);
    switch (id) {
    case kRootAnim: position(0, Point3(0, 0, 0), Point3(0, 2, 0)); break;
    case kPoseX: position(1, Point3(1, 0, 0), Point3(1, 0, 0)); break;
    case kPoseY: position(1, Point3(0, 1, 0), Point3(0, 1, 0)); break;
    case kPoseQ:
    case kPoseNegQ:
        position(1, Point3(0, 1, 0), Point3(0, 1, 0));
        // q and -q are the same rotation with opposite signs, so mixing this pose with kPoseQ
        // shows whether signs are aligned first.
        if (id == kPoseNegQ)
            q.negate();
        rotation(1, q);
        break;
    // An unlisted id gives an animation without keys.
    default: break;
    }
    w.setChannelFlags();
    return w.build();
}

testsupport::Bytes sequenceBundle()
{
    testsupport::NodeTreeWriter tree;
    tree.addNode("Root", -1, Quat(), Point3());
    tree.addNode("Spine", 0, Quat(), Point3(0.0f, 0.0f, 1.0f));
    tree.addNode("Head", 1, Quat(), Point3(0.0f, 0.0f, 1.0f));
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addType("NodeTreeAnim", 4100);
    bundle.addResource(controllertest::kTreeId, "NodeTree", tree.build());
    for (uint32_t id : {kRootAnim, kPoseX, kPoseY, kPoseQ, kPoseNegQ}) {
        bundle.addResource(id, "NodeTreeAnim", keyedAnim(id));
        bundle.addDependency(id, controllertest::kTreeId);
    }
    return bundle.build();
}

void SequenceFixture::SetUp()
{
    AnimFixture::SetUp();
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    // Releases the base fixture's bundle before the new one is constructed; assignment alone would
    // have both alive for a moment.
    rom.reset();
    rom = std::make_unique<testsupport::RomBundle>(sequenceBundle());
    world.setStepsPerSecond(60.0f);
}

W::CommandId SequenceFixture::event(const std::string& stateName, float time)
{
    // A state is created once per name. Events that share a name therefore add to the same
    // activation count.
    bool known = false;
    for (const std::string& s : eventStates_)
        known = known || s == stateName;
    if (!known) {
        newState(stateName);
        eventStates_.push_back(stateName);
    }
    const W::CommandId c = writer.stateCommand(stateName, 0, 1);
    writer.command(c).time = time;
    return c;
}

// Stores the sequence together with an action of the same name, which is the name play() takes.
// The reference returned lets the test fill in the rest before building.
W::Sequence& SequenceFixture::define(const std::string& name, W::Sequence::Kind kind)
{
    W::Sequence s;
    s.kind = kind;
    s.name = name;
    s.playType = 0;
    const W::SequenceId sid = writer.addSequence(s);
    ids_[name] = sid;
    W::Action a;
    a.name = name;
    a.sequence = sid;
    actions_.push_back(a);
    return writer.sequence(sid);
}

// No action is made, so play() cannot start it by name; it serves as a child of another sequence.
W::SequenceId SequenceFixture::child(const std::string& name, uint32_t animId, int playType)
{
    W::Sequence s;
    s.kind = W::Sequence::kAnim;
    s.name = name;
    s.animId = animId;
    s.playType = playType;
    const W::SequenceId sid = writer.addSequence(s);
    ids_[name] = sid;
    return sid;
}

void SequenceFixture::makeWith(std::vector<int16_t> bones)
{
    addLayer("Base", std::move(bones), 2);
    make();
}

void SequenceFixture::play(const char* actionName, float startPhase)
{
    track.init(character.get(), &layer(0));
    // Clears what an earlier play left, since the same track and block are used again.
    track.reset();
    track.start(act(actionName), startPhase, 0.0f, block, 0);
}

QuatXForm SequenceFixture::sampleRoot()
{
    QuatXForm root;
    root.position.set(0.0f, 0.0f, 0.0f);
    track.sample(root, poses);
    return root;
}

void expectNear(const Point3& p, float x, float y, float z, float eps)
{
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

// Compares component by component, so -q does not pass for q although both are the same rotation.
void expectNear(const Quat& q, float x, float y, float z, float w, float eps)
{
    EXPECT_NEAR(q.x, x, eps);
    EXPECT_NEAR(q.y, y, eps);
    EXPECT_NEAR(q.z, z, eps);
    EXPECT_NEAR(q.w, w, eps);
}

} // namespace sequencetest
