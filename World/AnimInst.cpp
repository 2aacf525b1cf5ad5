/*
 * Runs one animation's clock and passes the outcome to a channel of a transform-tree instance.
 * Playing takes the channel, advancing moves time and derives position and phase from it, and
 * stopping gives the channel back. Weight and phase reach the channel only while advancing.
 */
#include "World/AnimInst.h"

#include "graphics/NodeTreeAnim.h"
#include "graphics/XFormTreeInst.h"

#include <cmath>

AnimInst::AnimInst(ResourceBase* animation, CharXFormTreeInst* instance, int32_t layer)
    : layer_(layer), instance_(instance)
{
    animation_.set(animation);
    if (!asNodeTreeAnim(animation_))
        animation_.release();
}

AnimInst::~AnimInst()
{
    destroy();
}

// A caller must not touch the instance after giving up its count.
void AnimInst::release()
{
    if (--refCount_ > 0)
        return;
    delete this;
}

NodeTreeAnim* AnimInst::getAnimation() const
{
    return asNodeTreeAnim(animation_) ? animation_.as<NodeTreeAnim>() : nullptr;
}

float AnimInst::getLength() const
{
    const NodeTreeAnim* animation = getAnimation();
    return animation ? animation->getLength() : 0.0f;
}

void AnimInst::play()
{
    NodeTreeAnim* animation = getAnimation();
    if (!instance_ || !animation || channel_)
        return;
    // By priority also for the first channel: a later layer-0 channel must sort before a
    // layer-1 one.
    channel_ = instance_->addChannelByPriority(*animation, layer_, false);
}

void AnimInst::stop()
{
    if (!instance_ || !channel_)
        return;
    instance_->removeChannel(channel_);
    channel_ = nullptr;
}

void AnimInst::setTree(CharXFormTreeInst* instance)
{
    const bool held = channel_ != nullptr;
    // Stopping needs the old instance, so it comes before the switch.
    stop();
    instance_ = instance;
    if (held && instance_)
        play();
}

void AnimInst::destroy()
{
    stop();
    channel_ = nullptr;
    animation_.release();
    name.clear();
}

// Reaches the channel only at the next advance, which works the position out again from time.
void AnimInst::setPosition(float p)
{
    position = std::isnan(p) ? 0.0f : (p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p));
    phase = reverse ? 1.0f - position : position;
    if (getAnimation())
        time = getLength() * position;
}

void AnimInst::advance(float dt)
{
    time = time < 0.0f ? 0.0f : time + speed * dt;
    if (!getAnimation())
        return;
    const float length = getLength();
    if (length <= 0.0f) {
        position = 1.0f;
    } else if (time <= length - kFrameStep) {
        position = time / length;
    } else if (loop) {
        // A length of 2 s at time 2.5 s wraps to 0.5 s and position 0.25.
        time -= length * std::floor(time / length);
        position = time / length;
    } else {
        time = length;
        // For a length of 1 s played forward this is about 0.967.
        position = reverse ? 1.0f : (length - kFrameStep) / length;
    }
    // A reversed animation that does not loop runs its phase from one frame before the end (about
    // 0.967 for 1 s) down to 0.
    if (!reverse)
        phase = position;
    else if (loop || length <= 0.0f)
        phase = 1.0f - position;
    else
        phase = (length - kFrameStep) / length * (1.0f - position);
    if (instance_ && channel_) {
        instance_->setChannelWeight(channel_, weight);
        instance_->setChannelPhase(channel_, phase);
    }
}

float AnimInst::getPosition() const
{
    if (!getAnimation())
        return 1.0f;
    return time < 0.0f ? 0.0f : position;
}

AnimInst* AnimInst::clone(CharXFormTreeInst* instance) const
{
    // Time is not copied: the clone starts unplayed and has no channel until it is told to play.
    auto* copy = new AnimInst(animation_.get(), instance, -1);
    copy->name = name;
    copy->weight = weight;
    copy->speed = speed;
    copy->loop = loop;
    copy->reverse = reverse;
    return copy;
}
