/*
 * Checks a stored animation's channel table once, then samples positions and rotations straight
 * from the image bytes. decode has to succeed first: it bounds the offsets and counts that the
 * samplers later use without checks, and it enforces the node order that the binary search relies
 * on. A sampling call finds the node's channel, turns the phase into an index and a fraction, and
 * evaluates the stored record there, or falls back to the bind pose. Channels point into the
 * image, so its bytes must stay in place while they are in use.
 */
#include "graphics/RawAnim.h"

#include "graphics/NodeTree.h"
#include "graphics/PositionCurve.h"

#include <cstring>
#include <type_traits>

namespace {

constexpr uint32_t kChannelCountField = 0x3C;
constexpr uint32_t kChannelTableField = 0x40;
constexpr uint32_t kRecordBlockField = 0x44;

// Copying the bytes allows a read at any address: decode requires 4-alignment of the records but
// not of the sample offsets.
float loadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

Point3 loadPoint3(const uint8_t* p)
{
    return {loadFloat(p), loadFloat(p + 4), loadFloat(p + 8)};
}

// The sample or segment under u, clamped to the channel's: float rounding, or a stored
// 1 / duration that does not match the times, can reach the count; NaN counts as 0.
uint32_t clampedIndex(float u, uint32_t count)
{
    // Negated so that NaN, which fails every comparison, leaves here before the cast; converting
    // NaN to an integer is undefined.
    if (!(u >= 1.0f))
        return 0;
    // Tested before the cast, as a float beyond the 32-bit range cannot be converted. Above 2^24
    // float(count) may round up, so the integer is compared once more below.
    if (u >= float(count))
        return count - 1;
    const auto i = static_cast<uint32_t>(u);
    return i < count ? i : count - 1;
}

} // namespace

// rotationSegment copies stored bytes straight into a QuatSlerp, so its size must equal the stored
// stride.
static_assert(sizeof(QuatSlerp) == RawAnim::kSegmentSize && std::is_trivially_copyable_v<QuatSlerp>);

bool RawAnim::decode(const NodeTree& tree)
{
    // The three header fields end at 0x48, so this check has to come before they are read.
    if (!image_.contains(0, kPartSize))
        return false;
    const uint32_t count = image_.u32At(kChannelCountField);
    const uint32_t table = image_.u32At(kChannelTableField);
    const uint32_t block = image_.u32At(kRecordBlockField);
    // A count too large for the image is refused here, before it sizes the channel array.
    if (!image_.containsArray(table, count, 4) || !image_.containsArray(block, count, kRecordSize))
        return false;
    const uint8_t* data = image_.data();
    const int n = tree.getNodeCount();
    auto channels = std::make_unique<Channel[]>(count);
    for (uint32_t i = 0; i < count; ++i) {
        // An entry names the start of one of the block's records: one that points inside a
        // record would read a channel out of another's fields.
        const uint32_t record = image_.u32At(uint64_t(table) + 4 * uint64_t(i));
        // The first comparison keeps the unsigned subtraction from wrapping. With block 0x100 and
        // count 2, records 0x100 and 0x124 pass, 0x110 fails the remainder, and 0x148 fails as
        // index 2.
        if (record < block || (record - block) % kRecordSize != 0 || (record - block) / kRecordSize >= count
            || record % 4 != 0)
            return false;
        const uint8_t* r = data + record;
        Channel& c = channels[i];
        c.node = static_cast<int32_t>(loadU32(r));
        // Strictly ascending nodes rule out duplicates and keep findChannel's search valid; the
        // range test lets callers index per-node arrays by c.node.
        if (c.node < 0 || c.node >= n || (i > 0 && c.node <= channels[i - 1].node))
            return false;
        c.boneLength = loadFloat(r + 4);
        c.positionCount = loadU32(r + 8);
        c.rotationCount = loadU32(r + 12);
        c.startTime = loadFloat(r + 16);
        c.endTime = loadFloat(r + 20);
        c.inverseDuration = loadFloat(r + 24);
        // Added in 64 bits, so a large stored offset cannot wrap round to a place inside the
        // image.
        const uint64_t positions = uint64_t(record) + loadU32(r + 28);
        const uint64_t rotations = uint64_t(record) + loadU32(r + 32);
        if (c.positionCount && !image_.containsArray(positions, c.positionCount, kSampleSize))
            return false;
        if (c.rotationCount && !image_.containsArray(rotations, c.rotationCount, kSegmentSize))
            return false;
        c.positions = c.positionCount ? data + positions : nullptr;
        c.rotations = c.rotationCount ? data + rotations : nullptr;
    }
    // The members change only once every channel has passed, so a failed decode leaves them as
    // they were.
    channels_ = std::move(channels);
    channelCount_ = static_cast<int>(count);
    return true;
}

const RawAnim::Channel* RawAnim::findChannel(int node) const
{
    // Signed bounds make an empty table work: high starts at -1, the loop is skipped and the
    // result is null.
    int low = 0;
    int high = channelCount_ - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int at = channels_[middle].node;
        if (at == node)
            return &channels_[middle];
        if (at < node)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

Point3 RawAnim::positionValue(const Channel& channel, uint32_t i)
{
    return loadPoint3(channel.positions + uint64_t(i) * kSampleSize);
}

Point3 RawAnim::positionDelta(const Channel& channel, uint32_t i)
{
    // The delta starts 16 bytes in: each stored point takes four floats, of which loadPoint3 reads
    // the first three.
    return loadPoint3(channel.positions + uint64_t(i) * kSampleSize + 16);
}

QuatSlerp RawAnim::rotationSegment(const Channel& channel, uint32_t i)
{
    QuatSlerp segment;
    std::memcpy(&segment, channel.rotations + uint64_t(i) * kSegmentSize, sizeof segment);
    return segment;
}

// NaN phases go with the end, as in the keyed kinds.
Point3 RawAnim::channelPosition(const Channel& channel, float t)
{
    const uint32_t count = channel.positionCount;
    if (t <= channel.startTime)
        return positionValue(channel, 0);
    // Past the end, the last value plus its whole delta is the final position, as no further
    // sample holds it.
    if (!(t < channel.endTime))
        return positionValue(channel, count - 1) + positionDelta(channel, count - 1);
    // With 4 samples over 0 to 1, t = 0.625 gives u = 2.5: sample 2 plus half its delta.
    const float u = (t - channel.startTime) * float(count) * channel.inverseDuration;
    const uint32_t i = clampedIndex(u, count);
    return positionValue(channel, i) + (u - float(i)) * positionDelta(channel, i);
}

Quat RawAnim::channelRotation(const Channel& channel, float t)
{
    const uint32_t count = channel.rotationCount;
    if (t <= channel.startTime)
        return rotationSegment(channel, 0).evaluate(0.0f);
    if (!(t < channel.endTime))
        return rotationSegment(channel, count - 1).evaluate(1.0f);
    // Rotations have their own count, so the same phase can fall on a different index than it does
    // for positions.
    const float v = (t - channel.startTime) * float(count) * channel.inverseDuration;
    const uint32_t i = clampedIndex(v, count);
    return rotationSegment(channel, i).evaluate(v - float(i));
}

void RawAnim::sampleRotation(int node, Quat& out, float t) const
{
    // For a node outside the tree, out keeps what the caller had in it.
    if (!isNode(node))
        return;
    const Channel* channel = findChannel(node);
    out = channel && channel->rotationCount ? channelRotation(*channel, t) : bindRotation(node);
}

void RawAnim::samplePosition(int node, Point3& out, float t) const
{
    if (!isNode(node))
        return;
    const Channel* channel = findChannel(node);
    const Point3& bind = bindPosition(node);
    out = channel && channel->positionCount ? channelPosition(*channel, t) : Point3(bind.x, bind.y, bind.z);
}

void RawAnim::sampleNodePose(int node, QuatXForm& out, float t) const
{
    if (!isNode(node))
        return;
    sampleRotation(node, out.rotation, t);
    samplePosition(node, out.position, t);
}

void RawAnim::sampleNodeMatrix(int node, XForm3& out, float t) const
{
    if (!isNode(node))
        return;
    QuatXForm pose;
    sampleNodePose(node, pose, t);
    pose.rotation.toXForm3(out);
    // The translation goes in after the rotation, so it stands whatever toXForm3 writes to this
    // row.
    out.row[3] = pose.position;
}

uint32_t RawAnim::getChannelMask(int node) const
{
    return isNode(node) && findChannel(node) ? 3 : 0;
}

// Writes one entry for each tree node, so masks needs room for getNodeCount() values.
void RawAnim::getChannelMasks(uint32_t* masks) const
{
    for (int node = 0; node < getNodeCount(); ++node)
        masks[node] = findChannel(node) ? 15 : 0;
}

float RawAnim::getBoneLength(int node) const
{
    if (!isNode(node))
        return 0.0f;
    const Channel* channel = findChannel(node);
    return channel ? channel->boneLength : bindPosition(node).length();
}

void RawAnim::getBoneLengths(float* lengths) const
{
    for (int i = 0; i < channelCount_; ++i)
        lengths[channels_[i].node] = channels_[i].boneLength;
}

// out is indexed by node, not by channel, so it must reach the highest channel node. The last
// parameter is not used.
void RawAnim::sampleMatrices(XForm3* out, float t, void*) const
{
    for (int i = 0; i < channelCount_; ++i)
        sampleNodeMatrix(channels_[i].node, out[channels_[i].node], t);
}

std::unique_ptr<PositionCurve> RawAnim::buildPositionCurve(int node) const
{
    const Channel* channel = findChannel(node);
    if (!channel || channel->positionCount == 0) {
        // Start and end coincide, so addPoint stores a length and speeds of 0 over the whole phase
        // range.
        auto curve = std::make_unique<PositionCurve>(1);
        curve->addPoint(1.0f, Point3(), Point3());
        return curve;
    }
    const uint32_t n = channel->positionCount;
    auto curve = std::make_unique<PositionCurve>(int(n));
    // Four samples end at 0.25, 0.5, 0.75 and 1; the channel's own start and end times play no
    // part. Each end is the sample's value plus its delta, so the last needs no successor.
    for (uint32_t i = 1; i <= n; ++i) {
        const Point3 from = positionValue(*channel, i - 1);
        curve->addPoint(float(i) / float(n), from, from + positionDelta(*channel, i - 1));
    }
    return curve;
}

bool RawAnim::isPositionAnimated(int node) const
{
    const Channel* channel = findChannel(node);
    if (!channel || channel->positionCount == 0)
        return false;
    // Several samples count as animated without a look at their values, even when all are equal.
    if (channel->positionCount > 1)
        return true;
    const Point3 delta = positionDelta(*channel, 0);
    return delta.x != 0.0f || delta.y != 0.0f || delta.z != 0.0f;
}

// A single segment is enough, even one that does not turn.
bool RawAnim::isRotationAnimated(int node) const
{
    const Channel* channel = findChannel(node);
    return channel && channel->rotationCount > 0;
}
