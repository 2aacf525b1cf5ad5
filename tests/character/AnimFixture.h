// A character for the animation controller, layer and track tests: data from the
// CharacterDataWriter over a three-bone skeleton, actions on a test sequence kind, and a pad
// controller fed hand-built records, stepped at the world's step of 1/60 s.
//
// The test sequence kind ("TestSequence") takes its instance size from its record's stored
// size word, advances its phase by speed x step looping, runs its events forward unless
// stopped, and poses every active bone of its layer with the pose the test sets (or the
// bone's own from bonePoses when it has one), and the root when its layer has bone 0.
#pragma once

#include "character/ChAnimController.h"
#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChDataDecoder.h"
#include "character/ChSequence.h"
#include "character/ChState.h"
#include "character/ChTrackInst.h"
#include "character/ChTransitionGroupInst.h"
#include "character/ChXFormTreeInst.h"
#include "tests/character/ControllerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace animtest {

using W = testsupport::CharacterDataWriter;

constexpr float kDt = 1.0f / 60.0f;  // 0.0166666675

class TestSequence final : public ChSequence {
public:
    static ChTypeRecord sType;
    TestSequence() : ChSequence(&sType) {}

    bool fixUp(ChDataDecoder& d, uint32_t r) override;
    uint32_t setInstanceHeaderSize() override { return headerSize = roundUp16(sizeof(ChSeqInstance)); }
    uint32_t getInstanceExtraSize() const override { return stored > headerSize ? stored - headerSize : 0; }
    void advance(ChTrackInst& track, float timeStep, float weight, const float* phaseStep) override;
    void stop(ChTrackInst& track) override;
    void resume(ChTrackInst& track) override;
    void releaseInstance(ChTrackInst&) override { ++releases; }
    void sample(ChTrackInst& track, QuatXForm& root, QuatXForm* poses) override;
    void bindNodes(ChTrackInst&) override { ++binds; }
    void getNodeXForm(ChTrackInst&, int, QuatXForm& out) override { out = pose; }

    uint32_t stored = 0;
    QuatXForm pose;
    std::vector<QuatXForm> bonePoses;
    QuatXForm root;
    int samples = 0;
    int stops = 0, resumes = 0, releases = 0, binds = 0;
};

// A controller whose input history is the record it was last fed.
class TestPad : public ChControllerBase {
public:
    void feed(ChAnimController& anim, const ChPadInput& record)
    {
        anim.updateInputs(*this, record);
        previous_ = record;
    }
    void bind(CharacterBase* character) { character_ = character; }
};

inline ChPadInput padRecord(uint32_t buttons = 0)
{
    ChPadInput r{};
    r.buttons = buttons;
    return r;
}

constexpr uint32_t kButtonX = 1u << 12;  // code 21
constexpr uint32_t kButtonY = 1u << 13;  // code 22

inline W::InputTest button(uint16_t code)
{
    return W::InputTest{code, 4, 0, 1.0f};  // held: equals true
}

class AnimFixture : public controllertest::ControllerFixture {
protected:
    void SetUp() override;

    // A test sequence; the stored size rounds up to 16 at load.
    W::SequenceId sequence(const std::string& name, float speed = 1.0f, uint32_t size = 64, int playType = 1);
    // An action on the layer over its own test sequence.
    void action(const std::string& name, int layer = 0, std::vector<W::TransitionId> transitions = {},
                uint8_t flags = 0, float speed = 1.0f, uint32_t size = 64);
    W::Action& lastAction();
    void newState(const std::string& name)
    {
        W::State s;
        s.name = name;
        writer.addState(s);
    }
    int addLayer(const std::string& name, std::vector<int16_t> bones = {0, 1, 2}, uint8_t slots = 3,
                 const std::string& initial = "");

    // Back to an empty writer, for a table of builds in one test.
    void restart();
    // Builds and binds the pad; asserts success.
    void make();
    // One world step: time advances, the pad feeds the record, the controller updates.
    int step(uint32_t buttons = 0);
    void steps(int n, uint32_t buttons = 0)
    {
        for (int i = 0; i < n; ++i)
            step(buttons);
    }

    ChAnimController& anim() { return character->getAnimController(); }
    ChAnimLayer& layer(int i) { return character->getLayers()[i]; }
    const ChAction* act(const char* name) const { return character->findAction(name); }
    TestSequence* seq(const char* actionName) const;
    ChState* state(const char* name) const { return character->findState(name); }
    const ChAction* currentAction(int l) { return layer(l).getCurrentTrack() ? layer(l).getCurrentTrack()->getAction() : nullptr; }
    int activeTracks(int l);

    TestPad pad_;
    std::vector<W::Action> actions_;
    bool actionsAdded_ = false;
};

} // namespace animtest
