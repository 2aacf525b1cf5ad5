/*
 * Lays out a group's transitions for one character in a single heap block and offers them to the
 * animation controller. Init measures the block in one pass and fills it in a second; enable and
 * disable then put the nodes on the controller's candidate list and take them off. The list points
 * into the block, so freeBlock goes through disable first.
 */
#include "character/ChTransitionGroupInst.h"

#include "World/WorldBase.h"
#include "character/ChAnimController.h"
#include "character/ChDataRecords.h"
#include "character/CharacterBase.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The alignment has to be a power of two: 20 at 8 gives 27 & ~7 = 24, and 24 stays 24.
size_t alignUp(size_t offset, size_t alignment)
{
    return (offset + alignment - 1) & ~(alignment - 1);
}

} // namespace

size_t ChTransitionInst::getConditionCount() const
{
    return transition ? transition->conditions.size() : 0;
}

void ChTransitionInst::reset()
{
    flags = 0;
    const size_t n = getConditionCount();
    for (size_t i = 0; i < n; ++i)
        progress[i] = ChTransitionProgress{};
}

void ChTransitionGroupInst::init(CharacterBase* character, const ChTransitionGroup* group)
{
    // Has to run before character_ changes, as the old nodes must leave the old character's
    // controller.
    freeBlock();
    character_ = character;
    group_ = group;
    enableTime_ = 0.0f;
    const size_t n = group ? group->transitions.size() : 0;
    if (n == 0)
        return;
    // The layout first: every record at its own alignment, so the instance after a run of
    // 12-byte progress records is still aligned for its pointers.
    size_t size = n * sizeof(ChTransitionInst*);
    // With 8-byte pointers, one transition with one condition takes 8 for the array, the instance
    // reaches 40 and its progress 52, the nodes start at 56 and the block ends at 80.
    for (const ChTransition* t : group->transitions) {
        size = alignUp(size, alignof(ChTransitionInst)) + sizeof(ChTransitionInst);
        size = alignUp(size, alignof(ChTransitionProgress)) + t->conditions.size() * sizeof(ChTransitionProgress);
    }
    const size_t nodesAt = alignUp(size, alignof(ChTransitionNode));
    size = nodesAt + n * sizeof(ChTransitionNode);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size));
    if (!block)
        return;
    std::memset(block, 0, size);
    block_ = block;
    blockSize_ = size;
    instances_ = reinterpret_cast<ChTransitionInst**>(block);
    nodes_ = reinterpret_cast<ChTransitionNode*>(block + nodesAt);
    size_t at = n * sizeof(ChTransitionInst*);
    // Repeats the steps of the sizing pass; a change to only one of them could let records run
    // into the nodes.
    for (size_t i = 0; i < n; ++i) {
        const ChTransition* t = group->transitions[i];
        at = alignUp(at, alignof(ChTransitionInst));
        ChTransitionInst* inst = ::new (block + at) ChTransitionInst{t, nullptr, this, 0};
        at = alignUp(at + sizeof(ChTransitionInst), alignof(ChTransitionProgress));
        inst->progress = reinterpret_cast<ChTransitionProgress*>(block + at);
        for (size_t c = 0; c < t->conditions.size(); ++c)
            ::new (block + at + c * sizeof(ChTransitionProgress)) ChTransitionProgress{};
        at += t->conditions.size() * sizeof(ChTransitionProgress);
        instances_[i] = inst;
        ::new (&nodes_[i]) ChTransitionNode{nullptr, nullptr, inst};
    }
    count_ = int(n);
}

void ChTransitionGroupInst::enable()
{
    enableTime_ = gWorld ? gWorld->getWorldTime() : 0.0f;
    if (!character_)
        return;
    ChAnimController& controller = character_->getAnimController();
    for (int i = 0; i < count_; ++i)
        controller.addCandidate(&nodes_[i]);
}

void ChTransitionGroupInst::disable()
{
    if (!character_)
        return;
    ChAnimController& controller = character_->getAnimController();
    for (int i = 0; i < count_; ++i)
        controller.removeCandidate(&nodes_[i]);
}

// May run again on an empty group, but a character once set must still exist, since disable asks
// it for its controller even with no nodes.
void ChTransitionGroupInst::freeBlock()
{
    // The controller must not keep nodes of a freed block.
    disable();
    std::free(block_);
    block_ = nullptr;
    blockSize_ = 0;
    instances_ = nullptr;
    nodes_ = nullptr;
    count_ = 0;
}
