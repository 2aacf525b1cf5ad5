/*
 * Plays one action's sequence for a layer, with ramps for its weight and its mirroring. The calls
 * build on one another: start ties the action to a block, begin applies its commands and states,
 * advance and sample carry the playing on, and stop and release end it. Stop has to come before
 * release, since it reads the action that release clears. The sequence objects are shared, so the
 * track passes itself to them.
 */
#include "character/ChTrackInst.h"

#include "World/WorldBase.h"
#include "character/ChAnimController.h"
#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChMirrorTable.h"
#include "character/ChMoverTransformLerp.h"
#include "character/ChSequence.h"
#include "character/ChState.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"

#include <algorithm>

namespace {

float worldStepTime()
{
    return gWorld ? gWorld->getStepTime() : 0.0f;
}

ChSequence* sequenceOf(const ChAction* action)
{
    // The sequences are the data's shared objects; their per-character state is the block.
    return action ? const_cast<ChSequence*>(action->sequence) : nullptr;
}

// pose becomes the blend from itself to its mirror image at v, the image sign-aligned first.
void blendToMirror(QuatXForm& pose, QuatXForm& image, float v)
{
    // A rotation and its negation turn the same way, but blending between opposite signs takes the
    // long way round: identity against (0, 0, 0, -1) has dot -1, and after the negation both are
    // equal.
    if (image.rotation.dot(pose.rotation) < 0.0f)
        image.rotation.negate();
    ChMoverTransformLerp lerp;
    lerp.set(pose, image);
    lerp.evaluate(v, pose);
}

} // namespace

void ChTrackInst::init(CharacterBase* character, ChAnimLayer* layer)
{
    character_ = character;
    layer_ = layer;
    block_ = nullptr;
    slot_ = -1;
}

void ChTrackInst::reset()
{
    older_ = newer_ = nullptr;
    action_ = nullptr;
    phase_ = 0.0f;
    instanceOffset_ = 0;
    mirrored_ = 0;
    weight_.clear();
    weight_.set(0.0f);
    mirroring_.clear();
    mirroring_.set(0.0f);
    mirroring_.curve = 1;
}

void ChTrackInst::release()
{
    // Comes first, because the sequence is found through the action, and the track still holds its
    // block during the call.
    if (ChSequence* sequence = sequenceOf(action_))
        sequence->releaseInstance(*this);
    action_ = nullptr;
    block_ = nullptr;
    slot_ = -1;
    weight_.start(0.0f, 0.0f);
    mirroring_.start(0.0f, 0.0f);
}

void ChTrackInst::start(const ChAction* action, float phase, float blendTime, uint8_t* block, int slot)
{
    slot_ = slot;
    block_ = block;
    action_ = action;
    instanceOffset_ = 0;
    weight_.start(1.0f, blendTime);
    mirroring_.start(0.0f, 0.0f);
    const float dt = worldStepTime();
    // One step is taken at once: with a blend time of 0.2 and a step of 0.05, a quarter of the
    // fade time has passed when start returns.
    weight_.update(dt);
    mirroring_.update(dt);
    mirrored_ = 0;
    phase_ = 0.0f;
    if (ChSequence* sequence = sequenceOf(action)) {
        sequence->initInstance(*this, phase);
        phase_ = ChSequence::getPhase(*this);
    }
}

void ChTrackInst::setWeight(float target, float time)
{
    weight_.start(target, time);
}

void ChTrackInst::setMirror(float target, float time)
{
    mirroring_.start(target, time);
    // Follows the target at once while the ramp is still moving; sample goes by the ramp's value,
    // not by this flag.
    mirrored_ = target > 0.0f ? 1 : 0;
}

void ChTrackInst::resume(float time)
{
    setWeight(1.0f, time);
    if (ChSequence* sequence = sequenceOf(action_))
        sequence->resume(*this);
}

void ChTrackInst::begin()
{
    if (!action_ || !character_)
        return;
    // The scope lasts to the end of the method, so commands run by states that enter or leave
    // below also count as this track's.
    ChCommandOwnerScope owner(character_->getAnimController(), this);
    for (const ChActionCommand* command : action_->startCommands)
        character_->executeCommand(*command);
    for (const int16_t state : action_->activates) {
        if (ChState* s = character_->getState(state))
            s->adjust(1, 0);
        // Recorded even if the character lacks the state; 0 stands for an activation, 2 for a
        // block. Nothing in this class takes the activations back.
        if (layer_)
            layer_->recordStateOp(state, 0);
    }
    for (const int16_t state : action_->blocks) {
        if (ChState* s = character_->getState(state))
            s->adjust(0, 1);
        if (layer_)
            layer_->recordStateOp(state, 2);
    }
}

// The action stays set afterwards, so the track can still be advanced and sampled, during a fade
// for example, until release.
void ChTrackInst::stop()
{
    if (!action_ || !character_)
        return;
    ChCommandOwnerScope owner(character_->getAnimController(), this);
    if (ChSequence* sequence = sequenceOf(action_))
        sequence->stop(*this);
    for (const ChActionCommand* command : action_->endCommands)
        character_->executeCommand(*command);
}

void ChTrackInst::advance(float timeStep, float weightFactor)
{
    weight_.update(timeStep);
    mirroring_.update(timeStep);
    if (ChSequence* sequence = sequenceOf(action_)) {
        // The ramps moved first, so the sequence gets this step's weight: 0.5 with a factor of 0.4
        // gives 0.2.
        sequence->advance(*this, timeStep, weight_.value * weightFactor, nullptr);
        phase_ = ChSequence::getPhase(*this);
    }
}

void ChTrackInst::bindNodes()
{
    if (ChSequence* sequence = sequenceOf(action_))
        sequence->bindNodes(*this);
}

void ChTrackInst::bindInstanceData(uint8_t* block, int slot)
{
    // Until this call returns the track still holds the old block, so the sequence can reach both;
    // storing the new one first would lose the source.
    if (ChSequence* sequence = sequenceOf(action_))
        sequence->bindInstanceData(*this, block);
    block_ = block;
    slot_ = slot;
}

void ChTrackInst::getNodeXForm(int bone, QuatXForm& out) const
{
    out.rotation = Quat();
    out.position.set(0.0f, 0.0f, 0.0f);
    out.position.w = 0.0f;
    if (ChSequence* sequence = sequenceOf(action_))
        sequence->getNodeXForm(const_cast<ChTrackInst&>(*this), bone, out);
}

void ChTrackInst::sample(QuatXForm& root, QuatXForm* poses)
{
    ChSequence* sequence = sequenceOf(action_);
    if (!sequence)
        return;
    sequence->sample(*this, root, poses);
    const float v = mirroring_.value;
    if (v <= 0.0f || !layer_ || !character_)
        return;
    const ChData* data = character_->getData();
    ChXFormTreeInst* tree = character_->getPoseTree();
    if (!data || !tree || !tree->getMirrorPoses())
        return;
    const ChMirrorTable& table = data->getMirrorTable();
    const int count = layer_->getActiveBoneCount();
    const int16_t* bones = layer_->getActiveBones();
    const bool withRoot = layer_->hasBone(0);
    // A full mirror is done in place and needs no scratch copy or blend.
    if (v == 1.0f) {
        table.mirrorPose(count, bones, poses, tree->getMirrorBitmap());
        if (withRoot)
            ChMirrorTable::mirrorRoot(root);
        return;
    }
    // Partway: each listed bone between its pose and its mirror image; the partners that
    // are not listed keep theirs.
    // poses may hold only the skeleton's bones (the tree's scratch holds at least as many).
    QuatXForm* mirrored = tree->getMirrorPoses();
    const int skeleton = std::min(int(data->getBoneCount()), tree->getScratchPoseCount());
    // The whole skeleton is copied, not just the listed bones, because a bone's image comes from
    // its partner, which may be unlisted.
    std::copy(poses, poses + std::max(skeleton, 0), mirrored);
    table.mirrorPose(count, bones, mirrored, tree->getMirrorBitmap());
    for (int i = 0; i < count; ++i)
        blendToMirror(poses[bones[i]], mirrored[bones[i]], v);
    if (withRoot) {
        QuatXForm image = root;
        ChMirrorTable::mirrorRoot(image);
        blendToMirror(root, image, v);
    }
}

uint32_t ChTrackInst::getNeededSize() const
{
    return action_ && action_->sequence ? action_->sequence->totalSize : 0;
}
