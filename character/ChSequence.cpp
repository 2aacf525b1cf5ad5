#include "character/ChSequence.h"

#include "character/ChDataDecoder.h"
#include "character/ChTrackInst.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/NodeTreeAnim.h"

ChTypeRecord ChSequence::sType("ChSequence", "ChTypedObj", nullptr, sizeof(ChSequence));
ChTypeRecord ChAnimSequence::sType("ChAnimSequence", "ChSequence", constructChTyped<ChAnimSequence>,
                                   sizeof(ChAnimSequence));
ChTypeRecord ChTreeSeqBase::sType("ChTreeSeqBase", "ChSequence", nullptr, sizeof(ChTreeSeqBase));
ChTypeRecord ChTreeSeqMixBase::sType("ChTreeSeqMixBase", "ChTreeSeqBase", nullptr, sizeof(ChTreeSeqMixBase));
ChTypeRecord ChTreeSeqMixByVariable::sType("ChTreeSeqMixByVariable", "ChTreeSeqMixBase", nullptr,
                                           sizeof(ChTreeSeqMixByVariable));
ChTypeRecord ChTreeSeqMixByLevel::sType("ChTreeSeqMixByLevel", "ChTreeSeqMixByVariable",
                                        constructChTyped<ChTreeSeqMixByLevel>, sizeof(ChTreeSeqMixByLevel));
ChTypeRecord ChTreeSeqMixByDirection::sType("ChTreeSeqMixByDirection", "ChTreeSeqMixByVariable",
                                            constructChTyped<ChTreeSeqMixByDirection>,
                                            sizeof(ChTreeSeqMixByDirection));

namespace {

// A variable index field: -1 or one of the data's variables.
bool variableIndex(const ChDataDecoder& d, int32_t value)
{
    return ChDataDecoder::index(value, d.getVariableCount(), true);
}

} // namespace

bool ChSequence::fixUp(ChDataDecoder& d, uint32_t r)
{
    const int16_t eventCount = d.s16(r + 68);
    flags = d.u32(r + 28);
    speed = d.f32(r + 44);
    startTime = d.f32(r + 48);
    length = d.f32(r + 52);
    windowStart = d.f32(r + 56);
    windowEnd = d.f32(r + 60);
    windowMargin = d.f32(r + 64);
    phaseVariable = d.s16(r + 72);
    speedVariable = d.s16(r + 74);
    playType = d.s32(r + 76);
    if (!d.text(d.u32(r + 8), typeName) || !d.text(d.u32(r + 12), name) || eventCount < 0 ||
        playType < kOnce || playType > kDriven || !variableIndex(d, phaseVariable) ||
        !variableIndex(d, speedVariable) || !d.commands(d.u32(r + 16), uint32_t(eventCount), events) ||
        !d.commands(d.u32(r + 20), d.u8(r + 70), startCommands) ||
        !d.commands(d.u32(r + 24), d.u8(r + 71), endCommands))
        return false;
    // Events run in time order.
    for (size_t i = 1; i < events.size(); ++i)
        if (events[i]->time < events[i - 1]->time)
            return false;
    return true;
}

ChSeqInstance* ChSequence::getInstance(const ChTrackInst& track)
{
    uint8_t* block = track.getBlock();
    return block ? reinterpret_cast<ChSeqInstance*>(block + track.getInstanceOffset()) : nullptr;
}

float ChSequence::getPhase(const ChTrackInst& track)
{
    const ChSeqInstance* instance = getInstance(track);
    return instance ? instance->phase : 0.0f;
}

void ChSequence::initInstance(ChTrackInst& track, float phase)
{
    ChSeqInstance* instance = getInstance(track);
    if (!instance)
        return;
    CharacterBase* character = track.getCharacter();
    auto scalar = [character](int index) {
        return character ? dynamic_cast<ChValue*>(character->getVariable(index)) : nullptr;
    };
    phase = phase < 0.0f ? 0.0f : (phase > 1.0f ? 1.0f : phase);
    instance->flags = 0;
    instance->previousPhase = 0.0f;
    instance->phase = phase;
    const float time = startTime + phase * length;
    int32_t next = 0;
    while (size_t(next) < events.size() && events[size_t(next)]->time < time)
        ++next;
    instance->nextEvent = next;
    instance->phaseVariable = scalar(phaseVariable);
    instance->speedVariable = scalar(speedVariable);
}

int ChSequence::postLoad()
{
    ownSize = setInstanceHeaderSize() + getInstanceExtraSize();
    totalSize = roundUp16(ownSize);
    return 1;
}

// ---------------------------------------------------------------------------------------

bool ChAnimSequence::fixUp(ChDataDecoder& d, uint32_t r)
{
    if (!d.record(r, kRecordSize) || !ChSequence::fixUp(d, r))
        return false;
    animId = d.u32(r + 80);
    turnVariable = d.s16(r + 96);
    turnDirectionVariable = d.s16(r + 98);
    slowTurnRate = d.f32(r + 100);
    fastTurnRate = d.f32(r + 104);
    referenceX = d.f32(r + 108);
    referenceY = d.f32(r + 112);
    if (!variableIndex(d, turnVariable) || !variableIndex(d, turnDirectionVariable))
        return false;
    d.fetch(animId, anim);
    const NodeTreeAnim* animation = asNodeTreeAnim(anim);
    if (!animation) {
        anim.release();  // another kind stays empty
        return true;
    }
    // The instance's node list is sized by the animation and filled from the layer.
    return animation->getNodeCount() == d.getBoneCount();
}

const NodeTreeAnim* ChAnimSequence::getAnim() const
{
    return asNodeTreeAnim(anim);
}

uint32_t ChAnimSequence::extraSizeFor(uint32_t cacheSize, int nodeCount)
{
    return (cacheSize + 2 * uint32_t(nodeCount) + 15) & ~15u;
}

uint32_t ChAnimSequence::getInstanceExtraSize() const
{
    const NodeTreeAnim* animation = getAnim();
    return animation ? extraSizeFor(animation->getCacheSize(), animation->getNodeCount()) : 0;
}

uint32_t ChAnimSequence::setInstanceHeaderSize()
{
    return headerSize = roundUp16(sizeof(ChAnimSeqInstance));
}

// ---------------------------------------------------------------------------------------

bool ChTreeSeqMixBase::fixUp(ChDataDecoder& d, uint32_t r)
{
    if (!ChSequence::fixUp(d, r))
        return false;
    mixVariable = d.s32(r + 88);
    if (!variableIndex(d, mixVariable))
        return false;
    const uint32_t count = d.u32(r + 84);
    const uint32_t array = d.u32(r + 80);
    if (count > 0 && !d.record(array, 4 * uint64_t(count)))
        return false;
    children.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        if (!d.sequenceAt(d.u32(array + 4 * i), children[i]))
            return false;
    return true;
}

uint32_t ChTreeSeqMixBase::extraSizeFor(int childCount)
{
    return (4 * uint32_t(childCount) + 15) & ~15u;
}

uint32_t ChTreeSeqMixBase::getInstanceExtraSize() const
{
    return extraSizeFor(int(children.size()));
}

int ChTreeSeqMixBase::postLoad()
{
    ownSize = setInstanceHeaderSize() + getInstanceExtraSize();
    uint32_t childTotals = 0;
    int records = 1;
    for (ChSequence* child : children) {
        records += child->postLoad();
        childTotals += child->totalSize;
    }
    totalSize = roundUp16(ownSize + childTotals);
    return records;
}

// ---------------------------------------------------------------------------------------

bool ChTreeSeqMixByLevel::fixUp(ChDataDecoder& d, uint32_t r)
{
    if (!d.record(r, kRecordSize) || !ChTreeSeqMixBase::fixUp(d, r))
        return false;
    const uint32_t bounds = children.empty() ? 0 : uint32_t(children.size()) - 1;
    defaultLevel = d.f32(r + 100);
    smoothing = d.f32(r + 104);
    levelScale = d.f32(r + 108);
    levelOffset = d.f32(r + 112);
    return d.floats(d.u32(r + 92), bounds, blendStarts) && d.floats(d.u32(r + 96), bounds, thresholds);
}

uint32_t ChTreeSeqMixByLevel::setInstanceHeaderSize()
{
    return headerSize = roundUp16(sizeof(ChMixByLevelInstance));
}

bool ChTreeSeqMixByDirection::fixUp(ChDataDecoder& d, uint32_t r)
{
    if (!d.record(r, kRecordSize) || !ChTreeSeqMixBase::fixUp(d, r))
        return false;
    directionSpeedVariable = d.s32(r + 92);
    smoothing = d.f32(r + 96);
    speedThreshold = d.f32(r + 100);
    if (!variableIndex(d, directionSpeedVariable))
        return false;
    const int directional = getDirectionalCount();
    if (directional < 0 || !d.floats(d.u32(r + 104), uint32_t(directional), angles) ||
        !d.floats(d.u32(r + 108), uint32_t(directional), deadZones))
        return false;
    // The angles ascend.
    for (size_t i = 1; i < angles.size(); ++i)
        if (!(angles[i - 1] <= angles[i]))
            return false;
    return true;
}

uint32_t ChTreeSeqMixByDirection::setInstanceHeaderSize()
{
    return headerSize = roundUp16(sizeof(ChMixByDirectionInstance));
}
