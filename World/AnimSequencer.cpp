/*
 * Plays an indexed list of named animations and hands over from one to the next.
 * AnimSequencer::update advances the current sequence; GuiSequence::update notices the position
 * passing the end, counts loops and reports the finish, whereupon the list follows the item's next
 * index. The next and current indices are positions in the list, so removing an item has to
 * correct them.
 */
#include "World/AnimSequencer.h"

#include "World/AnimInst.h"

#include <cstring>

GuiSequence::GuiSequence(AnimInst* anim, const char* name) : name(name ? name : "")
{
    setAnim(anim);
}

GuiSequence::GuiSequence(AnimInst* anim) : name(nameFromResource(anim ? anim->name.c_str() : nullptr))
{
    setAnim(anim);
}

// The dot is looked for behind the last backslash, so folder names may hold dots: "a.b\run.x.y"
// gives "run". Null gives an empty name.
String GuiSequence::nameFromResource(const char* resourceName)
{
    const char* bare = resourceName ? resourceName : "";
    if (const char* slash = std::strrchr(bare, '\\'))
        bare = slash + 1;
    const char* dot = std::strchr(bare, '.');
    String out;
    out.assignBuffer(bare, int(dot ? size_t(dot - bare) : std::strlen(bare)), 0);
    return out;
}

namespace {

void releaseHandle(uint32_t& slot)
{
    if (slot != 0 && gReleaseSequenceHandle)
        gReleaseSequenceHandle(slot);
}

} // namespace

GuiSequence::~GuiSequence()
{
    releaseHandle(handleSlot_);
    setAnim(nullptr);
}

// Counts the new animation before releasing the old one: if both are the same object on its last
// count, the other order would destroy it first.
void GuiSequence::setAnim(AnimInst* anim)
{
    if (anim)
        anim->addRef();
    if (anim_)
        anim_->release();
    anim_ = anim;
}

GuiSequence* GuiSequence::clone(GuiSequence* target, CharXFormTreeInst* instance) const
{
    AnimInst* copy = anim_ ? anim_->clone(instance) : nullptr;
    GuiSequence* out = target ? target : new GuiSequence(nullptr, nullptr);
    out->setAnim(copy);
    // The clone came with a count of its own and setAnim added the sequence's, so the first is
    // dropped.
    if (copy)
        copy->release();
    // Progress is not copied: a given target keeps its own loop counter, complete flag and last
    // position.
    out->name = name;
    out->next = next;
    out->loopLimit = loopLimit;
    out->transitionTime = transitionTime;
    return out;
}

bool GuiSequence::update(float dt)
{
    if (!anim_) {
        complete = true;
        return false;
    }
    if (dt != 0.0f)
        anim_->advance(dt);
    const float p = anim_->getPosition();
    const float length = anim_->getLength();
    // A length of 1 puts the end at about 0.967. A step from 0.95 to 0.98 crosses it and counts
    // one loop; the next step starts beyond it and counts nothing until the position has fallen
    // back.
    const float end = length > 0.0f ? (length - kEndSlack) / length : 0.0f;
    const float previous = lastPosition;
    lastPosition = p;
    if (previous < end && p >= end) {
        ++loopCounter;
        // A negative limit never completes. Limits 0 and 1 both end at the first pass, since the
        // counter is raised before the test.
        if (loopLimit >= 0 && loopCounter >= loopLimit) {
            complete = true;
            return false;
        }
    }
    // A finished sequence stays complete until it is reset: a held last frame is no
    // new start.
    return !complete;
}

void GuiSequence::reset()
{
    complete = false;
    loopCounter = 0;
}

float GuiSequence::getPosition() const
{
    return anim_ ? anim_->getPosition() : 1.0f;
}

void GuiSequence::setPosition(float position)
{
    if (anim_)
        anim_->setPosition(position);
    // Stored so that update does not take the jump for a pass over the end.
    lastPosition = position;
}

void GuiSequence::setReverse(bool reverse)
{
    if (!anim_)
        return;
    const float position = anim_->getPosition();
    // Turning round mirrors the position, 0.25 to 0.75, so a call that changes no direction must
    // stop here or the frame would jump.
    if (reverse == anim_->reverse)
        return;
    anim_->reverse = reverse;
    anim_->setPosition(1.0f - position);
}

bool GuiSequence::isReverse() const
{
    return anim_ && anim_->reverse;
}

void GuiSequence::setSpeed(float speed)
{
    if (anim_)
        anim_->speed = speed;
}

AnimSequencer::~AnimSequencer()
{
    releaseHandle(handleSlot_);
    destroy();
}

GuiSequence* AnimSequencer::getSequence(int index) const
{
    if (index < 0)
        index = current_;
    return index >= 0 && index < count_ ? items_[size_t(index)] : nullptr;
}

int AnimSequencer::findSequenceIndex(const char* name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < count_; ++i)
        if (std::strcmp(items_[size_t(i)]->name.c_str(), name) == 0)
            return i;
    return -1;
}

int AnimSequencer::getSequenceIndex(const GuiSequence* sequence) const
{
    for (int i = 0; sequence && i < count_; ++i)
        if (items_[size_t(i)] == sequence)
            return i;
    return -1;
}

void AnimSequencer::setSequence(int index, bool restart)
{
    current_ = index;
    if (index < 0 || index >= count_)
        return;
    GuiSequence* item = items_[size_t(index)];
    // Without restart, an unfinished item goes on from where it stood.
    if (!restart && !item->complete)
        return;
    item->reset();
    if (AnimInst* anim = item->getAnim())
        anim->setPosition(0.0f);
    item->lastPosition = 0.0f;
}

bool AnimSequencer::update(float dt)
{
    GuiSequence* item = current_ >= 0 && current_ < count_ ? items_[size_t(current_)] : nullptr;
    if (!item)
        return false;
    const bool running = item->update(dt);
    // A successor outside the list is not followed: the item stays current, complete.
    if (!running && item->next >= 0 && item->next < count_) {
        // The successor is only reset here; the next update is the first to advance it.
        current_ = item->next;
        items_[size_t(current_)]->reset();
    }
    return true;
}

GuiSequence* AnimSequencer::add(AnimInst* anim)
{
    return append(new GuiSequence(anim));
}

GuiSequence* AnimSequencer::append(GuiSequence* sequence)
{
    if (count_ == capacity_) {
        const int capacity = capacity_ ? capacity_ * 2 : 4;
        std::unique_ptr<GuiSequence*[]> grown(new GuiSequence*[size_t(capacity)]);
        for (int i = 0; i < count_; ++i)
            grown[size_t(i)] = items_[size_t(i)];
        items_ = std::move(grown);
        capacity_ = capacity;
    }
    items_[size_t(count_++)] = sequence;
    return sequence;
}

void AnimSequencer::remove(int index)
{
    if (index < 0 || index >= count_)
        return;
    GuiSequence* gone = items_[size_t(index)];
    for (int i = index; i + 1 < count_; ++i)
        items_[size_t(i)] = items_[size_t(i + 1)];
    --count_;
    // Removing item 1 turns a next of 1 into -1 and a next of 3 into 2, and leaves a next of 0.
    for (int i = 0; i < count_; ++i) {
        int32_t& next = items_[size_t(i)]->next;
        if (next == index)
            next = -1;
        else if (next > index)
            --next;
    }
    if (current_ == index)
        current_ = -1;
    else if (current_ > index)
        --current_;
    delete gone;
}

void AnimSequencer::clear()
{
    while (count_ > 0)
        remove(0);
}

void AnimSequencer::destroy()
{
    clear();
    items_.reset();
    // Goes to 0 with the array, so that the next append allocates again instead of writing through
    // a null pointer.
    capacity_ = 0;
}

void AnimSequencer::setTree(CharXFormTreeInst* instance)
{
    for (int i = 0; i < count_; ++i)
        if (AnimInst* anim = items_[size_t(i)]->getAnim())
            anim->setTree(instance);
}

void AnimSequencer::copyInto(AnimSequencer& list, CharXFormTreeInst* instance) const
{
    // Counted first: copying into itself must not clone the clones.
    const int count = count_;
    // Indexes items_ afresh each round, because append may replace the array when the list is this
    // one.
    for (int i = 0; i < count; ++i)
        list.append(items_[size_t(i)]->clone(nullptr, instance));
}
