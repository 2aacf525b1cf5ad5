#include "graphics/KeyInterpAnimTempl.h"

#include "graphics/NodeTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kPositionCountField = 0x3C;
constexpr uint32_t kRotationCountField = 0x40;
constexpr uint32_t kFlagsField = 0x44;
constexpr uint32_t kPositionChannelsField = 0x48;
constexpr uint32_t kRotationChannelsField = 0x4C;

constexpr float kPositionUnit = 3.0518509e-05f;   // the float nearest 1/32767
constexpr float kRotationUnit = 0.00024420026f;   // the float nearest 1/4095
constexpr float kCorrectionUnit = 1.6567312e-06f;

float loadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

int16_t loadS16(const uint8_t* p)
{
    return static_cast<int16_t>(loadU16(p));
}

// The key lo among keys 1 .. count - 1 such that keys lo - 1 and lo bracket q.
template <class Channel, class TimeOf>
uint32_t bracketingKey(const Channel& channel, uint32_t q, TimeOf timeOf)
{
    uint32_t lo = 1;
    uint32_t hi = channel.keyCount - 1;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (timeOf(channel, mid) < q)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Where q lies between two key times; keys at the same time give the earlier key.
float fractionBetween(uint32_t q, uint32_t t0, uint32_t t1)
{
    if (t1 == t0)
        return 0.0f;
    return float(int64_t(q) - int64_t(t0)) / float(int64_t(t1) - int64_t(t0));
}

} // namespace

Quat decodeRotationKey(int16_t a, int16_t b, int16_t c, bool negativeW)
{
    const float x = float(a >> 3) * kRotationUnit;
    const float y = float(b >> 3) * kRotationUnit;
    const float z = float(c >> 3) * kRotationUnit;
    int h = ((a & 3) << 6) | ((b & 7) << 3) | (c & 7);
    if (a & 4)
        h = -h;
    const float e = float(h) * kCorrectionUnit;
    const float g = std::min(x * x + y * y + z * z, 1.0f) + e;
    Quat q;
    if (g > 1.0f) {
        q = Quat(x, y, z, 0.0f);
        q.normalize();
    } else {
        const float s = 1.0f + e / 2.0f;
        q = Quat(x * s, y * s, z * s, s * std::sqrt(1.0f - g));
    }
    if (negativeW)
        q.w = -q.w;
    return q;
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::quantizePhase(float t)
{
    const float scaled = t * (Wide ? 2147483648.0f : 32767.0f) + 0.5f;
    // Through a 64-bit integer: t = 1 gives 2^31 in the 31-bit kind. NaN and values beyond
    // any integer go with the negatives.
    if (!(scaled > -1.0f && scaled < 9.0e18f))
        return kEndTime;
    const auto q = static_cast<int64_t>(scaled);
    return q < 0 || q >= int64_t(kEndTime) ? kEndTime : uint32_t(q);
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::keyTime(const KeyPositionChannel& channel, uint32_t key)
{
    const uint8_t* k = channel.keys + uint64_t(key) * kPositionKeySize;
    return Wide ? loadU32(k) : loadU16(k);
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::keyTime(const KeyRotationChannel& channel, uint32_t key)
{
    const uint8_t* k = channel.keys + uint64_t(key) * kRotationKeySize;
    return (Wide ? loadU32(k) : loadU16(k)) & kEndTime;
}

template <int Wide>
Point3 KeyInterpAnimTempl<Wide>::keyValue(const KeyPositionChannel& channel, uint32_t key)
{
    const uint8_t* v = channel.keys + uint64_t(key) * kPositionKeySize + (Wide ? 4 : 2);
    return {float(loadS16(v)) * channel.scale.x * kPositionUnit, float(loadS16(v + 2)) * channel.scale.y * kPositionUnit,
            float(loadS16(v + 4)) * channel.scale.z * kPositionUnit};
}

template <int Wide>
Quat KeyInterpAnimTempl<Wide>::keyValue(const KeyRotationChannel& channel, uint32_t key)
{
    const uint8_t* k = channel.keys + uint64_t(key) * kRotationKeySize;
    const bool negativeW = Wide ? (loadU32(k) & 0x80000000u) != 0 : (loadU16(k) & 0x8000u) != 0;
    const uint8_t* v = k + (Wide ? 4 : 2);
    return decodeRotationKey(loadS16(v), loadS16(v + 2), loadS16(v + 4), negativeW);
}

template <int Wide>
Point3 KeyInterpAnimTempl<Wide>::channelPosition(const KeyPositionChannel& channel, uint32_t q)
{
    if (channel.keyCount == 1 || q == 0)
        return keyValue(channel, 0);
    const uint32_t lo = bracketingKey(channel, q, [](const KeyPositionChannel& c, uint32_t k) { return keyTime(c, k); });
    const float f = fractionBetween(q, keyTime(channel, lo - 1), keyTime(channel, lo));
    const Point3 a = keyValue(channel, lo - 1);
    const Point3 b = keyValue(channel, lo);
    return a + (b - a) * f;
}

// The keys are stored sign-consistent: no sign alignment between them.
template <int Wide>
Quat KeyInterpAnimTempl<Wide>::channelRotation(const KeyRotationChannel& channel, uint32_t q)
{
    if (channel.keyCount == 1 || q == 0)
        return keyValue(channel, 0);
    const uint32_t lo = bracketingKey(channel, q, [](const KeyRotationChannel& c, uint32_t k) { return keyTime(c, k); });
    const float f = fractionBetween(q, keyTime(channel, lo - 1), keyTime(channel, lo));
    QuatSlerp slerp;
    slerp.set(keyValue(channel, lo - 1), keyValue(channel, lo));
    return slerp.evaluate(f);
}

template <int Wide>
const KeyPositionChannel* KeyInterpAnimTempl<Wide>::findPositionChannel(int node) const
{
    return isNode(node) && positionOf_[node] >= 0 ? &positions_[positionOf_[node]] : nullptr;
}

template <int Wide>
const KeyRotationChannel* KeyInterpAnimTempl<Wide>::findRotationChannel(int node) const
{
    return isNode(node) && rotationOf_[node] >= 0 ? &rotations_[rotationOf_[node]] : nullptr;
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::sampleRotation(int node, Quat& out, float t) const
{
    if (!isNode(node))
        return;
    const KeyRotationChannel* channel = findRotationChannel(node);  // none for bind or undefined
    out = channel ? channelRotation(*channel, quantizePhase(t)) : bindRotation(node);
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::samplePosition(int node, Point3& out, float t) const
{
    if (!isNode(node))
        return;
    const KeyPositionChannel* channel = findPositionChannel(node);
    out = channel ? channelPosition(*channel, quantizePhase(t)) : bindPosition(node);
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::sampleNodePose(int node, QuatXForm& out, float t) const
{
    if (!isNode(node))
        return;
    sampleRotation(node, out.rotation, t);
    samplePosition(node, out.position, t);
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::sampleNodeMatrix(int node, XForm3& out, float t) const
{
    if (!isNode(node))
        return;
    QuatXForm pose;
    sampleNodePose(node, pose, t);
    pose.rotation.toXForm3(out);
    out.row[3] = pose.position;
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::getChannelMask(int node) const
{
    return isNode(node) ? flags_[node] : 0;
}

template <int Wide>
float KeyInterpAnimTempl<Wide>::getBoneLength(int node) const
{
    if (!isNode(node))
        return 0.0f;
    const KeyPositionChannel* channel = findPositionChannel(node);
    return channel ? keyValue(*channel, channel->boneLengthKey).length() : bindPosition(node).length();
}

template <int Wide>
bool KeyInterpAnimTempl<Wide>::decode(const NodeTree& tree)
{
    if (!image_.contains(0, kPartSize))
        return false;
    const auto n = uint32_t(tree.getNodeCount());
    const uint32_t flagsOffset = image_.u32At(kFlagsField);
    if (!image_.containsArray(flagsOffset, (uint64_t(n) + 7) / 8, 4))
        return false;
    flags_ = std::make_unique<uint8_t[]>(n);
    positionOf_ = std::make_unique<int32_t[]>(n);
    rotationOf_ = std::make_unique<int32_t[]>(n);
    uint32_t positionNodes = 0;
    uint32_t rotationNodes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t word = image_.u32At(flagsOffset + 4 * uint64_t(i / 8));
        const auto f = uint8_t((word >> (4 * (i % 8))) & 15);
        // The cache steps count constant nodes under bits 1 and 0 but list them by bits 3
        // and 2 alone: a stray bit would overrun their block. The 15-bit kind's lists hold
        // one byte per node.
        if (((f & 4) && !(f & 1)) || ((f & 8) && !(f & 2)) || (!Wide && i >= 256 && f))
            return false;
        flags_[i] = f;
        positionOf_[i] = (f & 10) == 2 ? int32_t(positionNodes++) : -1;
        rotationOf_[i] = (f & 5) == 1 ? int32_t(rotationNodes++) : -1;
    }
    if (image_.u32At(kPositionCountField) != positionNodes || image_.u32At(kRotationCountField) != rotationNodes)
        return false;
    positions_ = std::make_unique<KeyPositionChannel[]>(positionNodes);
    rotations_ = std::make_unique<KeyRotationChannel[]>(rotationNodes);
    positionCount_ = int(positionNodes);
    rotationCount_ = int(rotationNodes);
    return decodePositionChannels(image_.u32At(kPositionChannelsField)) &&
           decodeRotationChannels(image_.u32At(kRotationChannelsField));
}

template <int Wide>
bool KeyInterpAnimTempl<Wide>::decodePositionChannels(uint32_t offset)
{
    const uint8_t* data = image_.data();
    uint64_t at = offset;
    uint32_t node = 0;
    for (int i = 0; i < positionCount_; ++i, ++node) {
        while ((flags_[node] & 10) != 2)
            ++node;
        if (!image_.contains(at, kPositionHeaderSize))
            return false;
        const uint8_t* h = data + at;
        KeyPositionChannel& channel = positions_[i];
        channel.scale = Point3(loadFloat(h), loadFloat(h + 4), loadFloat(h + 8));
        channel.node = Wide ? loadU16(h + 12) : h[12];
        channel.keyCount = Wide ? loadU16(h + 14) : h[13];
        channel.boneLengthKey = Wide ? loadU16(h + 16) : h[14];
        at += kPositionHeaderSize;
        if (channel.node != node || channel.keyCount == 0 || channel.boneLengthKey >= channel.keyCount ||
            !image_.containsArray(at, channel.keyCount, kPositionKeySize))
            return false;
        channel.keys = data + at;
        at += uint64_t(channel.keyCount) * kPositionKeySize;
        for (uint32_t k = 1; k < channel.keyCount; ++k) {
            if (keyTime(channel, k) < keyTime(channel, k - 1))
                return false;
        }
        if (channel.keyCount > 1 && keyTime(channel, channel.keyCount - 1) != kEndTime)
            return false;
    }
    return true;
}

template <int Wide>
bool KeyInterpAnimTempl<Wide>::decodeRotationChannels(uint32_t offset)
{
    const uint8_t* data = image_.data();
    uint64_t at = offset;
    uint32_t node = 0;
    for (int i = 0; i < rotationCount_; ++i, ++node) {
        while ((flags_[node] & 5) != 1)
            ++node;
        if (!image_.contains(at, kRotationHeaderSize))
            return false;
        const uint8_t* h = data + at;
        KeyRotationChannel& channel = rotations_[i];
        channel.node = Wide ? loadU16(h) : h[0];
        channel.keyCount = Wide ? loadU16(h + 2) : h[1];
        at += kRotationHeaderSize;
        if (channel.node != node || channel.keyCount == 0 ||
            !image_.containsArray(at, channel.keyCount, kRotationKeySize))
            return false;
        channel.keys = data + at;
        at += uint64_t(channel.keyCount) * kRotationKeySize;
        for (uint32_t k = 1; k < channel.keyCount; ++k) {
            if (keyTime(channel, k) < keyTime(channel, k - 1))
                return false;
        }
        if (channel.keyCount > 1 && keyTime(channel, channel.keyCount - 1) != kEndTime)
            return false;
    }
    return true;
}

template class KeyInterpAnimTempl<0>;
template class KeyInterpAnimTempl<1>;
