// Sequences played on a track of their own: a character from the animation fixture whose
// bundle also holds keyed animations over its three-bone tree, and a track started in a
// block of the test's over any of the data's actions. Events are state activations that
// record nothing, counted through the state's activation count.
#pragma once

#include "character/ChMath.h"
#include "tests/character/AnimFixture.h"
#include "tests/support/NodeTreeWriter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sequencetest {

using animtest::kDt;
using animtest::W;

constexpr uint32_t kRootAnim = 0x7721;   // node 0 at (0, 2 x phase, 0)
constexpr uint32_t kPoseX = 0x7722;      // bone 1 at (1, 0, 0)
constexpr uint32_t kPoseY = 0x7723;      // bone 1 at (0, 1, 0)
constexpr uint32_t kPoseQ = 0x7724;      // bone 1 at (0, 1, 0), rotated about z by 0.8 rad
constexpr uint32_t kPoseNegQ = 0x7725;   // the same rotation stored as -q

// A keyed animation of the three-bone tree; nodes without keys have no channel.
testsupport::Bytes keyedAnim(uint32_t id);
// The fixture tree and the animations above.
testsupport::Bytes sequenceBundle();

class SequenceFixture : public animtest::AnimFixture {
protected:
    void SetUp() override;

    // An event: a state activation at the animation time.
    W::CommandId event(const std::string& state, float time);
    int runs(const char* stateName) const { return state(stateName)->getActivationCount(); }
    // An action "name" over the sequence on layer 0; returns the sequence definition.
    W::Sequence& define(const std::string& name, W::Sequence::Kind kind = W::Sequence::kAnim);
    W::Sequence& def(const std::string& name) { return writer.sequence(ids_.at(name)); }
    W::SequenceId id(const std::string& name) const { return ids_.at(name); }
    // A sequence record only (a child).
    W::SequenceId child(const std::string& name, uint32_t animId, int playType = 1);
    // Builds with the bones of layer 0.
    void makeWith(std::vector<int16_t> bones = {0, 1, 2});

    // Starts the track over the action in the test's block.
    void play(const char* actionName, float phase = 0.0f);
    ChSequence& seq() const { return const_cast<ChSequence&>(*track.getAction()->sequence); }
    ChSeqInstance& inst() const { return *ChSequence::getInstance(track); }
    float phase() const { return ChSequence::getPhase(track); }
    // advance by the phase step d at the weight.
    float stepBy(float d, float weight = 1.0f)
    {
        seq().advance(track, kDt, weight, &d);
        return phase();
    }
    float stepTime(float timeStep, float weight = 1.0f)
    {
        seq().advance(track, timeStep, weight, nullptr);
        return phase();
    }
    // Samples the track: the root motion and the poses of the three bones.
    QuatXForm sampleRoot();

    alignas(16) uint8_t block[8192] = {};
    QuatXForm poses[3];
    ChTrackInst track;
    std::map<std::string, W::SequenceId> ids_;
    std::vector<std::string> eventStates_;
};

void expectNear(const Point3& p, float x, float y, float z, float eps = 1e-6f);
void expectNear(const Quat& q, float x, float y, float z, float w, float eps = 1e-6f);

} // namespace sequencetest
