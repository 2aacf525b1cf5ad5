/*
 * Decodes key-framed node animations from a resource image and samples them, one node at a time or
 * many at once through a cache block in memory the caller supplies. decode sorts nodes by their
 * flag bits into keyed, bind-valued or undefined, and checks the keys, which later sampling reads
 * in place from the image. A phase becomes an integer key time, the two keys around it are found,
 * and positions are blended linearly, rotations by slerp. Cached sampling gives each keyed channel
 * a sampler holding its last interval; an init method must fill the block before it is sampled.
 */
#include "graphics/KeyInterpAnimTempl.h"

#include "graphics/NodeTree.h"
#include "graphics/PositionCurve.h"

#include <cassert>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Byte offsets from the start of the image. The last field ends at 0x54, which is kPartSize, so
// the single contains check at the top of decode covers every read through these six.
constexpr uint32_t kPositionCountField = 0x3C;
constexpr uint32_t kRotationCountField = 0x40;
constexpr uint32_t kFlagsField = 0x44;
constexpr uint32_t kPositionChannelsField = 0x48;
constexpr uint32_t kRotationChannelsField = 0x4C;
constexpr uint32_t kCacheSizeField = 0x50;

constexpr float kPositionUnit = 3.0518509e-05f;   // the float nearest 1/32767
constexpr float kRotationUnit = 0.00024420026f;   // the float nearest 1/4095
constexpr float kCorrectionUnit = 1.6567312e-06f;

float loadFloat(const uint8_t* p)
{
    // Copied bytewise because p points into raw image bytes, where a cast to float* would break
    // the aliasing rules.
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
    // Needs at least two keys: with fewer, keyCount - 1 leaves no key to return. With key times 0,
    // 10, 20, 32767 and q = 15, mid = 2 sets hi = 2, then mid = 1 sets lo = 2, so keys 1 and 2
    // bracket q.
    uint32_t lo = 1;
    uint32_t hi = channel.keyCount - 1;
    // Finds the first key whose time is not below q. The last key's time is never tested; it is
    // the answer when all keys before it are too early, which holds because decode insists that it
    // sits at the end time.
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
    // For a q up to the end time this happens only with keys 0 and 1 at the same time, since the
    // search otherwise leaves key lo - 1 strictly before q.
    if (t1 == t0)
        return 0.0f;
    // Signed 64-bit differences let q lie before the first key: t0 = 100, t1 = 200 and q = 50 give
    // -0.5, an extrapolation, where unsigned subtraction would wrap to a huge value.
    return float(int64_t(q) - int64_t(t0)) / float(int64_t(t1) - int64_t(t0));
}

} // namespace

// Each word holds a signed 13-bit component in its upper bits and three spare bits below. The
// spare bits of all three together form a small signed correction e to the squared length of x, y,
// z, from which w is then rebuilt.
Quat decodeRotationKey(int16_t a, int16_t b, int16_t c, bool negativeW)
{
    const float x = float(a >> 3) * kRotationUnit;
    const float y = float(b >> 3) * kRotationUnit;
    const float z = float(c >> 3) * kRotationUnit;
    // Eight bits of magnitude, with bit 2 of a as the sign: low bits 5, 2 and 3 in a, b and c give
    // (1 << 6) | (2 << 3) | 3 = 83, then -83.
    int h = ((a & 3) << 6) | ((b & 7) << 3) | (c & 7);
    if (a & 4)
        h = -h;
    const float e = float(h) * kCorrectionUnit;
    // The sum is held to 1 before the correction is added, because rounded components can exceed
    // unit length slightly. A g still above 1 leaves no room for w, so w becomes 0 and the vector
    // part is normalized instead; this also keeps the square root below from a negative argument.
    const float g = std::min(x * x + y * y + z * z, 1.0f) + e;
    Quat q;
    if (g > 1.0f) {
        q = Quat(x, y, z, 0.0f);
        q.normalize();
    } else {
        // Adding e to the squared length shortens the result to a squared length of 1 - e, and
        // scaling by 1 + e / 2 makes up for it: (1 + e / 2)^2 (1 - e) differs from 1 only by terms
        // of order e^2.
        const float s = 1.0f + e / 2.0f;
        q = Quat(x * s, y * s, z * s, s * std::sqrt(1.0f - g));
    }
    // The root above is never negative, so the sign of w has to come from outside the three words.
    if (negativeW)
        q.w = -q.w;
    return q;
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::quantizePhase(float t)
{
    // Adding 0.5 before truncation rounds to the nearest step: in the 15-bit kind t = 0.5 gives
    // 16384. A tiny negative phase still lands on 0, as t = -0.00003 scales to about -0.48 and
    // truncates to 0, while t = -0.0001 scales to about -2.8 and gives the end time.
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
    // Position times carry no flag bit and are not masked. In a channel of several keys a set top
    // bit would put the time past the end time, which the order and end checks of
    // decodePositionChannels refuse.
    return Wide ? loadU32(k) : loadU16(k);
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::keyTime(const KeyRotationChannel& channel, uint32_t key)
{
    const uint8_t* k = channel.keys + uint64_t(key) * kRotationKeySize;
    // The mask removes the sign of w kept in the top bit; left in, it would make times of keys
    // with negative w look later than the end and upset both the order checks and the searches.
    return (Wide ? loadU32(k) : loadU16(k)) & kEndTime;
}

template <int Wide>
Point3 KeyInterpAnimTempl<Wide>::keyValue(const KeyPositionChannel& channel, uint32_t key)
{
    // The components follow the time word, two bytes in for the 15-bit kind and four for the
    // 31-bit kind. Each is a fraction of the channel's scale: a stored 16384 with scale 2 gives
    // about 1.0.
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
    // Phase 0 gives the first key as it stands, even if that key's time is later than 0. The
    // keyCount test must also come before the search, which needs two keys.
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
    // The index tables hold -1 for nodes whose position is undefined or equal to the bind value,
    // so callers take null as the sign to use the bind position.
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
    // For an index that is no node, out keeps whatever the caller had in it.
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
    // Converted first and the translation row stored after it, so the position stands whatever the
    // conversion writes there.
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
    // The length comes from the one key the channel header names, not from a sampled phase, so it
    // stays the same throughout the animation. decode has checked that this key exists.
    return channel ? keyValue(*channel, channel->boneLengthKey).length() : bindPosition(node).length();
}

// Runs once on a fresh object, since the constant counts are added onto their initial zeros. The
// order matters: the flags give the channel counts, these size the channel tables, and the channel
// decoders then walk the flags again to match each header to its node.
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
        // Eight nodes share a word: node 10 has its bits in word 1, at bit 8.
        const uint32_t word = image_.u32At(flagsOffset + 4 * uint64_t(i / 8));
        const auto f = uint8_t((word >> (4 * (i % 8))) & 15);
        // The cache steps count constant nodes under bits 1 and 0 but list them by bits 3
        // and 2 alone: a stray bit would overrun their block. The 15-bit kind's lists hold
        // one byte per node.
        if (((f & 4) && !(f & 1)) || ((f & 8) && !(f & 2)) || (!Wide && i >= 256 && f))
            return false;
        flags_[i] = f;
        // Masking with 10 looks at the position bits and with 5 at the rotation bits. A flag value
        // of 7 thus means a keyed position (7 & 10 = 2) and a bind-valued rotation (7 & 5 = 5).
        constantPositionCount_ += (f & 10) == 10;
        constantRotationCount_ += (f & 5) == 5;
        // The running count becomes the channel's index, which is right only because the channels
        // are stored in ascending node order; the channel decoders check that.
        positionOf_[i] = (f & 10) == 2 ? int32_t(positionNodes++) : -1;
        rotationOf_[i] = (f & 5) == 1 ? int32_t(rotationNodes++) : -1;
    }
    // The stored counts have to equal what the flags say. The channel decoders depend on it, as
    // their search for the next keyed node has no bound of its own.
    if (image_.u32At(kPositionCountField) != positionNodes || image_.u32At(kRotationCountField) != rotationNodes)
        return false;
    // The stored whole-tree size holds when it is the larger (a cache laid out with room to
    // spare), but no animation over this tree could need more than a keyed position and a
    // keyed rotation a node: a larger word is no size.
    storedCacheSize_ = image_.u32At(kCacheSizeField);
    // For ten nodes in the 15-bit kind the limit is 16 + 10 * (64 + 96) = 1616 bytes. A constant
    // node's list entry is smaller than a sampler, so the bound covers those too.
    if (storedCacheSize_ > 16 + uint64_t(n) * (sizeof(PositionSampler) + sizeof(RotationSampler)))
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
    // Kept in 64 bits so that adding header and key sizes to a 32-bit offset cannot wrap round to
    // a place inside the image.
    uint64_t at = offset;
    uint32_t node = 0;
    for (int i = 0; i < positionCount_; ++i, ++node) {
        // Skips to the next node with a keyed position. It stops within the flags because
        // positionCount_ is exactly the number of such nodes.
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
        // The header must name the node that the flags call for next, or positionOf_ would lead to
        // another node's channel. At least one key is required because key 0 is read without a
        // further test, and the key array must fit in the image before keys points at it.
        if (channel.node != node || channel.keyCount == 0 || channel.boneLengthKey >= channel.keyCount ||
            !image_.containsArray(at, channel.keyCount, kPositionKeySize))
            return false;
        channel.keys = data + at;
        at += uint64_t(channel.keyCount) * kPositionKeySize;
        // Equal neighbouring times are accepted and make a jump in the motion; a falling time is
        // refused because both the binary search and the cached forward search rely on the order.
        for (uint32_t k = 1; k < channel.keyCount; ++k) {
            if (keyTime(channel, k) < keyTime(channel, k - 1))
                return false;
        }
        // Quantized phases go no higher than the end time, so with this check no q lies beyond the
        // last key and the searches may take that key untested. A single key is used at every
        // phase, so its time does not matter.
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
        // Stops within the flags for the same reason as in the position decoder: rotationCount_
        // was matched against them.
        while ((flags_[node] & 5) != 1)
            ++node;
        if (!image_.contains(at, kRotationHeaderSize))
            return false;
        const uint8_t* h = data + at;
        KeyRotationChannel& channel = rotations_[i];
        channel.node = Wide ? loadU16(h) : h[0];
        channel.keyCount = Wide ? loadU16(h + 2) : h[1];
        at += kRotationHeaderSize;
        // Rotation channels have no bone-length key; otherwise the same conditions hold as for
        // positions, and keyTime drops the sign of w before the order and end checks below.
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

template <int Wide>
bool KeyInterpAnimTempl<Wide>::isPositionAnimated(int node) const
{
    const KeyPositionChannel* channel = findPositionChannel(node);
    // A channel with one key counts as not animated, though it is sampled from its key and not
    // from the bind position.
    return channel && channel->keyCount > 1;
}

template <int Wide>
bool KeyInterpAnimTempl<Wide>::isRotationAnimated(int node) const
{
    const KeyRotationChannel* channel = findRotationChannel(node);
    return channel && channel->keyCount > 1;
}

template <int Wide>
std::unique_ptr<PositionCurve> KeyInterpAnimTempl<Wide>::buildPositionCurve(int node) const
{
    const KeyPositionChannel* channel = findPositionChannel(node);
    if (!channel || channel->keyCount < 2) {
        auto curve = std::make_unique<PositionCurve>(1);
        curve->addPoint(1.0f, Point3(), Point3());
        return curve;
    }
    auto curve = std::make_unique<PositionCurve>(int(channel->keyCount - 1));
    // Segment k runs from key k - 1 to key k and is given its end phase only, so three keys make
    // two segments. The last one ends at about phase 1, and the time of key 0 is not passed on.
    for (uint32_t k = 1; k < channel->keyCount; ++k)
        curve->addPoint(float(keyTime(*channel, k)) * kTimeToPhase, keyValue(*channel, k - 1), keyValue(*channel, k));
    return curve;
}

// ---- Sampling caches ----

namespace {

// (q - t0) / (t1 - t0) through the stored reciprocal; a q before t0 (a first key after time
// 0) extrapolates as the uncached sampling does.
float spanFraction(uint32_t q, uint32_t t0, float inverseSpan)
{
    return float(int64_t(q) - int64_t(t0)) * inverseSpan;
}

float inverseOf(uint32_t t0, uint32_t t1)
{
    // For two keys at one time the zero makes the fraction 0 and so gives the earlier key, without
    // a division by zero.
    return t1 > t0 ? 1.0f / float(t1 - t0) : 0.0f;
}

// The interval's end key for q: from key 1 when q is 0 or before the cached interval,
// else past the cached end key; never beyond the last key.
template <class Sampler, class Channel, class TimeOf>
uint32_t findEndKey(const Sampler& s, const Channel& channel, uint32_t q, TimeOf timeOf)
{
    uint32_t i = 1;
    // evaluate calls this only with q outside the cached interval, so q >= t0 means q is past t1
    // and every key up to endKey can be skipped. With key times 0, 100, 200, 32767 and endKey = 1,
    // q = 150 starts at key 2 and stops there at once.
    if (q != 0 && q >= s.t0 && s.endKey != Sampler::kNoKey && uint32_t(s.endKey) + 1 < channel.keyCount)
        i = uint32_t(s.endKey) + 1;
    while (i + 1 < channel.keyCount && timeOf(channel, i) < q)
        ++i;
    return i;
}

} // namespace

template <int Wide>
Point3 KeyInterpAnimTempl<Wide>::evaluate(PositionSampler& s, const KeyPositionChannel& channel, uint32_t q)
{
    using Time = typename PositionSampler::Time;
    using Node = typename PositionSampler::Node;
    // setupSampler has already decoded the only key into start, and a sampler like this never
    // loads an interval.
    if (channel.keyCount == 1)
        return s.start;
    // Both ends count as inside, so a q exactly on the end key stays with the loaded interval. A
    // fresh sampler always enters here, its t0 being above any quantized phase.
    if (q < s.t0 || q > s.t1) {
        const uint32_t i = findEndKey(s, channel, q, [](const KeyPositionChannel& c, uint32_t k) { return keyTime(c, k); });
        // Playback moving into the next interval reuses the old end as the new start and decodes
        // one key instead of two. This has to happen before end and t1 are overwritten below.
        if (s.endKey != PositionSampler::kNoKey && i - 1 == s.endKey) {
            s.start = s.end;
            s.t0 = s.t1;
        } else {
            s.start = keyValue(channel, i - 1);
            s.t0 = Time(keyTime(channel, i - 1));
        }
        s.end = keyValue(channel, i);
        s.t1 = Time(keyTime(channel, i));
        s.endKey = Node(i);
        // Taken from t0 and t1 after both are updated; until q leaves the interval, sampling needs
        // only a multiplication.
        s.inverseSpan = inverseOf(s.t0, s.t1);
        s.delta = s.end - s.start;
    }
    return s.start + s.delta * spanFraction(q, s.t0, s.inverseSpan);
}

template <int Wide>
Quat KeyInterpAnimTempl<Wide>::evaluate(RotationSampler& s, const KeyRotationChannel& channel, uint32_t q)
{
    using Time = typename RotationSampler::Time;
    using Node = typename RotationSampler::Node;
    if (channel.keyCount == 1)
        return s.start;
    if (q < s.t0 || q > s.t1) {
        const uint32_t i = findEndKey(s, channel, q, [](const KeyRotationChannel& c, uint32_t k) { return keyTime(c, k); });
        if (s.endKey != RotationSampler::kNoKey && i - 1 == s.endKey) {
            s.start = s.end;
            s.t0 = s.t1;
        } else {
            s.start = keyValue(channel, i - 1);
            s.t0 = Time(keyTime(channel, i - 1));
        }
        s.end = keyValue(channel, i);
        s.t1 = Time(keyTime(channel, i));
        s.endKey = Node(i);
        s.inverseSpan = inverseOf(s.t0, s.t1);
        // The slerp is set up only when the interval changes, so it must be set again whenever
        // start or end does.
        s.slerp.set(s.start, s.end);
    }
    return s.slerp.evaluate(spanFraction(q, s.t0, s.inverseSpan));
}

template <int Wide>
template <class ForNodes>
typename KeyInterpAnimTempl<Wide>::CacheCounts KeyInterpAnimTempl<Wide>::countCovered(ForNodes forNodes) const
{
    CacheCounts counts;
    forNodes([&](int node) {
        // A bind-valued component is counted as constant, an undefined one not at all. initCovered
        // sorts nodes by the same masks, and the two have to agree or its sections would overlap.
        const uint8_t f = flags_[node];
        counts.positions += (f & 10) == 2;
        counts.constantPositions += (f & 10) == 10;
        counts.rotations += (f & 5) == 1;
        counts.constantRotations += (f & 5) == 5;
    });
    return counts;
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::cacheSize(const CacheCounts& c)
{
    // In the 15-bit kind two position samplers, one rotation sampler and five constant entries
    // take 16 + 2 * 64 + 96 + 8 = 248 bytes, the five list bytes being rounded up to 8.
    const uint32_t listBytes = (c.constantPositions + c.constantRotations) * (Wide ? 2 : 1);
    return 16 + c.positions * uint32_t(sizeof(PositionSampler)) + c.rotations * uint32_t(sizeof(RotationSampler)) +
           (listBytes + 3) / 4 * 4;
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::getCacheSize() const
{
    const uint32_t computed =
        cacheSize({uint32_t(positionCount_), uint32_t(rotationCount_), constantPositionCount_, constantRotationCount_});
    // A larger stored size only adds room behind the lists, which initCache does not write and
    // sampling does not read.
    return std::max(storedCacheSize_, computed);
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::getSubsetCacheSize(int count, const uint32_t* mask) const
{
    return cacheSize(countCovered([&](auto visit) { forSubsetNodes(count, mask, visit); }));
}

template <int Wide>
uint32_t KeyInterpAnimTempl<Wide>::getListCacheSize(int count, const uint32_t* nodes) const
{
    return cacheSize(countCovered([&](auto visit) { forListNodes(count, nodes, visit); }));
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::setupSampler(PositionSampler& s, int node) const
{
    // Clears the whole sampler first, pad fields included. The node must have a keyed position, as
    // its table entry is used below without a test for -1.
    s = PositionSampler();
    s.node = typename PositionSampler::Node(node);
    s.endKey = PositionSampler::kNoKey;
    // One step above the end time, so every q falls before t0 and the first evaluate loads an
    // interval. kNoKey is free for the same reason in both kinds: the key count fits the same
    // width, so the highest key index is at least one lower.
    s.t0 = s.t1 = Wide ? typename PositionSampler::Time(0x80000000u) : typename PositionSampler::Time(0x8000u);
    s.channel = uint32_t(positionOf_[node]);
    const KeyPositionChannel& channel = positions_[s.channel];
    if (channel.keyCount == 1)
        s.start = keyValue(channel, 0);
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::setupSampler(RotationSampler& s, int node) const
{
    s = RotationSampler();
    s.node = typename RotationSampler::Node(node);
    s.endKey = RotationSampler::kNoKey;
    s.t0 = s.t1 = Wide ? typename RotationSampler::Time(0x80000000u) : typename RotationSampler::Time(0x8000u);
    s.channel = uint32_t(rotationOf_[node]);
    const KeyRotationChannel& channel = rotations_[s.channel];
    if (channel.keyCount == 1)
        s.start = keyValue(channel, 0);
}

// The channel lists are in node order and the nodes come in ascending order, so each
// node's channel is the next one of its list: the per-node index gives it in one step.
template <int Wide>
template <class ForNodes>
void KeyInterpAnimTempl<Wide>::initCovered(void* cache, ForNodes forNodes, bool wholeTree) const
{
    using ListNode = std::conditional_t<Wide != 0, uint16_t, uint8_t>;
    // The place of each section depends on the counts before it, so the nodes are walked twice,
    // first to count and then to fill. forNodes must visit the same nodes both times.
    const CacheCounts c = countCovered(forNodes);
    auto* header = static_cast<uint32_t*>(cache);
    // The two header layouts differ, so a block from initCache belongs to samplePoses and
    // sampleMatrices, and one from initSubsetCache or initListCache to the subset methods.
    if (wholeTree) {
        header[0] = c.constantPositions;
        header[1] = c.constantRotations;
        header[2] = header[3] = 0;
    } else {
        header[0] = c.positions;
        header[1] = c.rotations;
        header[2] = c.constantPositions;
        header[3] = c.constantRotations;
    }
    // The header and both sampler types are multiples of 16 bytes long, so each sampler sits at a
    // multiple of 16 bytes from the start of the block.
    auto* positions = reinterpret_cast<PositionSampler*>(header + 4);
    auto* rotations = reinterpret_cast<RotationSampler*>(positions + c.positions);
    auto* constantPositions = reinterpret_cast<ListNode*>(rotations + c.rotations);
    ListNode* constantRotations = constantPositions + c.constantPositions;
    uint32_t p = 0, r = 0, cp = 0, cr = 0;
    forNodes([&](int node) {
        const uint8_t f = flags_[node];
        if ((f & 10) == 2)
            setupSampler(positions[p++], node);
        else if ((f & 10) == 10)
            constantPositions[cp++] = ListNode(node);
        if ((f & 5) == 1)
            setupSampler(rotations[r++], node);
        else if ((f & 5) == 5)
            constantRotations[cr++] = ListNode(node);
    });
    // The padding to 4 bytes, so that blocks compare whole.
    auto* listEnd = reinterpret_cast<uint8_t*>(constantRotations + c.constantRotations);
    std::memset(listEnd, 0, size_t(static_cast<uint8_t*>(cache) + cacheSize(c) - listEnd));
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::initCache(void* cache) const
{
    initCovered(cache, [&](auto visit) {
        for (int node = 0; node < getNodeCount(); ++node)
            visit(node);
    }, true);
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::initSubsetCache(void* cache, int count, const uint32_t* mask) const
{
    initCovered(cache, [&](auto visit) { forSubsetNodes(count, mask, visit); }, false);
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::initListCache(void* cache, int count, const uint32_t* nodes) const
{
    initCovered(cache, [&](auto visit) { forListNodes(count, nodes, visit); }, false);
}

// The counts a block claims, held to what this animation has: a block made for another
// animation then samples wrongly at worst, inside the image and the output arrays.
template <int Wide>
typename KeyInterpAnimTempl<Wide>::CacheCounts KeyInterpAnimTempl<Wide>::wholeTreeCounts(const void* cache) const
{
    const auto* header = static_cast<const uint32_t*>(cache);
    assert(header[0] <= constantPositionCount_ && header[1] <= constantRotationCount_);
    // The whole-tree header has no sampler counts; they are the channel counts, since every keyed
    // node is covered. The constant counts are limited as well as asserted because asserts vanish
    // in builds with NDEBUG.
    return {uint32_t(positionCount_), uint32_t(rotationCount_), std::min(header[0], constantPositionCount_),
            std::min(header[1], constantRotationCount_)};
}

template <int Wide>
typename KeyInterpAnimTempl<Wide>::CacheCounts KeyInterpAnimTempl<Wide>::subsetCounts(const void* cache) const
{
    const auto* header = static_cast<const uint32_t*>(cache);
    assert(header[0] <= uint32_t(positionCount_) && header[1] <= uint32_t(rotationCount_));
    assert(header[2] <= constantPositionCount_ && header[3] <= constantRotationCount_);
    return {std::min(header[0], uint32_t(positionCount_)), std::min(header[1], uint32_t(rotationCount_)),
            std::min(header[2], constantPositionCount_), std::min(header[3], constantRotationCount_)};
}

// write(node, position) and write(node, rotation) for every node the block covers.
template <int Wide>
template <class Write>
void KeyInterpAnimTempl<Wide>::sampleCache(float t, void* cache, const CacheCounts& c, Write write) const
{
    using ListNode = std::conditional_t<Wide != 0, uint16_t, uint8_t>;
    // Quantized once, so all nodes of the block are sampled at the same key time. Although this
    // method is const, evaluate writes to the samplers, so two threads must not sample one block
    // at the same time.
    const uint32_t q = quantizePhase(t);
    const auto n = uint32_t(getNodeCount());
    // Finds the sections by the same arithmetic as initCovered; a change to the layout has to be
    // made in both and in cacheSize.
    auto* positions = reinterpret_cast<PositionSampler*>(static_cast<uint32_t*>(cache) + 4);
    auto* rotations = reinterpret_cast<RotationSampler*>(positions + c.positions);
    const auto* constantPositions = reinterpret_cast<const ListNode*>(rotations + c.rotations);
    const ListNode* constantRotations = constantPositions + c.constantPositions;
    for (uint32_t i = 0; i < c.positions; ++i) {
        PositionSampler& s = positions[i];
        assert(s.channel < uint32_t(positionCount_) && s.node < n);
        // Repeats the assert's test so that a build without asserts skips a sampler with a bad
        // index instead of reading or writing outside the arrays.
        if (s.channel < uint32_t(positionCount_) && s.node < n)
            write(int(s.node), evaluate(s, positions_[s.channel], q));
    }
    for (uint32_t i = 0; i < c.rotations; ++i) {
        RotationSampler& s = rotations[i];
        assert(s.channel < uint32_t(rotationCount_) && s.node < n);
        if (s.channel < uint32_t(rotationCount_) && s.node < n)
            write(int(s.node), evaluate(s, rotations_[s.channel], q));
    }
    // Constant nodes are written on every call, straight from the bind pose. Nodes the block does
    // not cover, and components the animation leaves undefined, are in no section, so their output
    // keeps what the caller put there.
    for (uint32_t i = 0; i < c.constantPositions; ++i) {
        if (constantPositions[i] < n)
            write(int(constantPositions[i]), bindPosition(constantPositions[i]));
    }
    for (uint32_t i = 0; i < c.constantRotations; ++i) {
        if (constantRotations[i] < n)
            write(int(constantRotations[i]), bindRotation(constantRotations[i]));
    }
}

namespace {

// The overloads pick the component from the type of the value, so the one sampleCache loop serves
// positions and rotations alike. The fourth float of the position is set to 0 whatever the sampled
// point carries there.
struct PoseWriter {
    QuatXForm* out;
    void operator()(int node, const Point3& p) const
    {
        out[node].position = p;
        out[node].position.w = 0.0f;
    }
    void operator()(int node, const Quat& q) const { out[node].rotation = q; }
};

struct MatrixWriter {
    XForm3* out;
    void operator()(int node, const Point3& p) const
    {
        out[node].row[3] = p;
        out[node].row[3].w = 0.0f;
    }
    // Keyed rotations are written after keyed positions, so this relies on toXForm3 leaving row[3]
    // of the matrix alone.
    void operator()(int node, const Quat& q) const { q.toXForm3(out[node]); }
};

} // namespace

template <int Wide>
void KeyInterpAnimTempl<Wide>::samplePoses(QuatXForm* out, float t, void* cache) const
{
    sampleCache(t, cache, wholeTreeCounts(cache), PoseWriter{out});
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::sampleMatrices(XForm3* out, float t, void* cache) const
{
    sampleCache(t, cache, wholeTreeCounts(cache), MatrixWriter{out});
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::sampleSubsetPoses(QuatXForm* out, float t, void* cache) const
{
    sampleCache(t, cache, subsetCounts(cache), PoseWriter{out});
}

template <int Wide>
void KeyInterpAnimTempl<Wide>::sampleSubsetMatrices(XForm3* out, float t, void* cache) const
{
    sampleCache(t, cache, subsetCounts(cache), MatrixWriter{out});
}

// The member definitions are in this source file and the header declares both instances extern, so
// they must be instantiated here or their users would fail to link.
template class KeyInterpAnimTempl<0>;
template class KeyInterpAnimTempl<1>;
