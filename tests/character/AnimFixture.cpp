/*
 * Implements a small looping sequence kind and the fixture that drives it through the real
 * animation controller. Tests describe layers and actions first; the actions wait in actions_
 * until make() passes them to the writer, builds the character and binds the pad. After that each
 * step() moves the world clock, feeds the pad and updates the controller, which calls back into
 * TestSequence. restart() returns to the describing stage.
 */
#include "tests/character/AnimFixture.h"

#include "character/CharacterBase.h"
#include "tests/support/NodeTreeWriter.h"

namespace animtest {

// The name here is the one sequence() writes as typeName, which is how a loaded record becomes a
// TestSequence.
ChTypeRecord TestSequence::sType("TestSequence", "ChSequence", constructChTyped<TestSequence>, sizeof(TestSequence));

bool TestSequence::fixUp(ChDataDecoder& d, uint32_t r)
{
    if (!d.record(r, 116) || !ChSequence::fixUp(d, r))
        return false;
    // getInstanceExtraSize subtracts the header from this: a stored 64 over a 48-byte header gives
    // 16 extra bytes, a stored 32 gives none.
    stored = d.u32(r + 32);
    return true;
}

void TestSequence::advance(ChTrackInst& track, float timeStep, float, const float* phaseStep)
{
    ChSeqInstance* inst = getInstance(track);
    if (!inst || (inst->flags & 0x2))
        return;
    inst->previousPhase = inst->phase;
    // A given phaseStep replaces the sequence's own speed. Otherwise speed 1 adds about 0.0167 per
    // 1/60 s step, whatever the length.
    inst->phase += phaseStep ? *phaseStep : speed * timeStep;
    CharacterBase* character = track.getCharacter();
    ChCommandOwnerScope owner(character->getAnimController(), &track);
    auto runUpTo = [&](float phase) {
        // Events must be sorted by time, as the loop ends at the first later one. With startTime 0
        // and length 2, phase 0.25 runs events up to time 0.5.
        const float time = startTime + phase * length;
        while (size_t(inst->nextEvent) < events.size() && events[size_t(inst->nextEvent)]->time <= time) {
            // After stop() events are passed over but still counted, so resume() does not fire
            // them late.
            if (!(inst->flags & 0x20))
                character->executeCommand(*events[size_t(inst->nextEvent)]);
            ++inst->nextEvent;
        }
    };
    // On a wrap the rest of the old loop runs first. From 0.95 a step of 0.1 gives 1.05: events up
    // to 1.0 run, the phase becomes 0.05, and events up to 0.05 run from the start.
    if (inst->phase >= 1.0f) {
        runUpTo(1.0f);
        inst->phase -= 1.0f;
        inst->nextEvent = 0;
    }
    runUpTo(inst->phase);
}

void TestSequence::stop(ChTrackInst& track)
{
    ++stops;
    if (ChSeqInstance* inst = getInstance(track))
        inst->flags |= 0x20;
}

void TestSequence::resume(ChTrackInst& track)
{
    ++resumes;
    // Clears 0x20, set by stop(), and 0x2, which makes advance() return early.
    if (ChSeqInstance* inst = getInstance(track))
        inst->flags &= ~0x22u;
}

void TestSequence::sample(ChTrackInst& track, QuatXForm& rootOut, QuatXForm* poses)
{
    ++samples;
    const ChAnimLayer* layer = track.getLayer();
    for (int i = 0; i < layer->getActiveBoneCount(); ++i) {
        // Poses are indexed by bone, not by place in the active list: a layer with only bone 2
        // writes poses[2] alone.
        const size_t b = size_t(layer->getActiveBones()[i]);
        poses[b] = b < bonePoses.size() ? bonePoses[b] : pose;
    }
    if (layer->hasBone(0))
        rootOut = root;
}

void AnimFixture::SetUp()
{
    ControllerFixture::SetUp();
    testsupport::NodeTreeWriter tree;
    tree.addNode("Root", -1, Quat(), Point3());
    tree.addNode("Spine", 0, Quat(), Point3(0.0f, 0.0f, 1.0f));
    tree.addNode("Head", 1, Quat(), Point3(0.0f, 0.0f, 1.0f));
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(controllertest::kTreeId, "NodeTree", tree.build());
    // Releases the base fixture's bundle first; assignment alone would build the new one while the
    // old still lived.
    rom.reset();
    rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    writer.boneCount = 3;
    world.setStepTime(kDt);
    world.setWorldTime(0.0f);
}

W::SequenceId AnimFixture::sequence(const std::string& name, float speed, uint32_t size, int playType)
{
    W::Sequence s;
    s.typeName = "TestSequence";
    s.name = name;
    s.speed = speed;
    s.instanceSize = size;
    s.playType = playType;
    return writer.addSequence(s);
}

void AnimFixture::action(const std::string& name, int layerIndex, std::vector<W::TransitionId> transitions,
                         uint8_t flags, float speed, uint32_t size)
{
    W::Action a;
    a.name = name;
    a.layer = uint8_t(layerIndex);
    a.flags = flags;
    a.sequence = sequence(name + "Seq", speed, size);
    a.transitions = std::move(transitions);
    actions_.push_back(a);
}

W::Action& AnimFixture::lastAction()
{
    // Needs an earlier action() call. The reference may dangle once another action is added,
    // because the vector can reallocate.
    return actions_.back();
}

int AnimFixture::addLayer(const std::string& name, std::vector<int16_t> bones, uint8_t slots, const std::string& initial)
{
    W::Layer l;
    l.name = name;
    l.bones = std::move(bones);
    l.trackSlots = slots;
    l.initialAction = initial;
    return writer.addLayer(l);
}

void AnimFixture::restart()
{
    // The character goes before the data it was built from.
    character.reset();
    data.reset();
    writer = W();
    writer.boneCount = 3;
    writer.nodeTreeId = controllertest::kTreeId;
    writer.book = &book;
    actions_.clear();
    actionsAdded_ = false;
    world.setWorldTime(0.0f);
}

void AnimFixture::make()
{
    // A second make() does not add the actions again, so actions described after the first one
    // wait for a restart().
    if (!actionsAdded_)
        for (const W::Action& a : actions_)
            writer.addAction(a);
    actionsAdded_ = true;
    ASSERT_NE(build(), nullptr);
    pad_.bind(character.get());
}

int AnimFixture::step(uint32_t buttons)
{
    // Time moves first, so the pad feed and the update both see the new step's time.
    world.setWorldTime(world.getWorldTime() + kDt);
    pad_.feed(anim(), padRecord(buttons));
    return anim().update(kDt);
}

TestSequence* AnimFixture::seq(const char* actionName) const
{
    const ChAction* a = act(actionName);
    // Gives null for an unknown action or another sequence kind. The const is cast away so tests
    // can set poses on the loaded sequence.
    return a ? dynamic_cast<TestSequence*>(const_cast<ChSequence*>(a->sequence)) : nullptr;
}

int AnimFixture::activeTracks(int l)
{
    int n = 0;
    for (ChTrackInst* t = layer(l).getNewestTrack(); t; t = t->getOlder())
        ++n;
    return n;
}

} // namespace animtest
