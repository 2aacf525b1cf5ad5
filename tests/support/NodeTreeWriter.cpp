/*
 * Writes three kinds of binary image: a node tree, a raw animation and a keyed animation. Each
 * build reserves zeroed blocks with grow, remembers their offsets in a Layout, and fills in the
 * fields that refer to them. The Layout is handed back on request, so a caller can find a field in
 * the finished bytes. Optional members such as keyCount or storedIndex replace the value that
 * would be derived, while the data itself is still written in full. The rotation codec works as a
 * pair: the encoder picks its key by running the decoder on each candidate.
 */
#include "tests/support/NodeTreeWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace testsupport {

namespace {

// The put functions overwrite bytes that must already exist; they neither extend the buffer nor
// check the offset, so grow comes first.
void putU16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void putU32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

void putF32(Bytes& out, size_t at, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, at, bits);
}

void putPoint(Bytes& out, size_t at, const Point3& p)
{
    putF32(out, at, p.x);
    putF32(out, at + 4, p.y);
    putF32(out, at + 8, p.z);
    putF32(out, at + 12, 0.0f);
}

void putQuat(Bytes& out, size_t at, const Quat& q)
{
    putF32(out, at, q.x);
    putF32(out, at + 4, q.y);
    putF32(out, at + 8, q.z);
    putF32(out, at + 12, q.w);
}

// Appends zeroed bytes and returns where they start. Callers keep offsets rather than pointers,
// because a later grow may move the buffer.
size_t grow(Bytes& out, size_t bytes)
{
    const size_t at = out.size();
    out.resize(at + bytes, 0);
    return at;
}

void alignTo4(Bytes& out)
{
    // Rounds the size up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    out.resize((out.size() + 3) & ~size_t(3), 0);
}

// Names ordered as the reader's search expects: bytes compared with A-Z taken as a-z.
bool nameLess(const std::string& a, const std::string& b)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return fold(x) < fold(y); });
}

} // namespace

// The extra record stands before node 0 as number -1 and takes the nodes without a parent as its
// children.
NodeTreeWriter::NodeTreeWriter()
{
    extra.name = "Scene";
}

// Returns the new node's index, counted from 0. A parent must be added before its children to get
// them in its child list: a parent number not yet in use is stored in the node, but no child entry
// is made for it.
int NodeTreeWriter::addNode(const std::string& name, int32_t parent, const Quat& rotation, const Point3& position)
{
    const int index = int(nodes.size());
    Node node;
    node.name = name;
    node.parent = parent;
    node.bindRotation = rotation;
    node.bindPosition = position;
    nodes.push_back(node);
    if (parent >= 0 && parent < index)
        nodes[parent].children.push_back(index);
    else if (parent < 0)
        extra.children.push_back(index);
    return index;
}

Bytes NodeTreeWriter::build(Layout* layoutOut) const
{
    const size_t n = nodes.size();
    Layout layout;
    Bytes out(nodetree::kHeaderSize, 0);
    // Record k (-1 .. n - 1) is all[k + 1].
    std::vector<const Node*> all{&extra};
    for (const Node& node : nodes)
        all.push_back(&node);

    // The table has n + 1 entries, the first for the extra record. The offset published is one
    // entry further on, so entry i is node i and entry -1 is the extra record.
    const size_t pointers = grow(out, 4 * (n + 1));
    layout.pointerTable = uint32_t(pointers + 4);
    layout.sortedTable = uint32_t(grow(out, 4 * (n + 1)));
    // Records differ in size, as each is followed by one offset per child. All are reserved before
    // any is filled, since a record may refer to a later one.
    for (const Node* node : all)
        layout.records.push_back(uint32_t(grow(out, nodetree::kRecordSize + 4 * node->children.size())));
    if (writeMirrorTable) {
        layout.mirrorTable = uint32_t(grow(out, 2 * mirror.size()));
        // Mirror entries take two bytes each, so an odd number of them would leave the following
        // blocks off a 4-byte boundary.
        alignTo4(out);
    }
    // Without inverse binds the header field holds 0xFFFFFFFF instead of an offset.
    layout.inverseBinds = inverseBinds.empty() ? 0xFFFFFFFFu : uint32_t(grow(out, 64 * inverseBinds.size()));
    // One count word and one offset per record. This has to be the last block reserved, because
    // the texts are appended right behind it.
    layout.stringTable = uint32_t(grow(out, 4 + 4 * all.size()));

    putU32(out, nodetree::kRecordBlock, layout.records[0]);
    putU32(out, nodetree::kNodeCount, uint32_t(n));
    putU32(out, nodetree::kStringTable, layout.stringTable);
    putU32(out, nodetree::kPointerTable, layout.pointerTable);
    putU32(out, nodetree::kSortedTable, layout.sortedTable);
    putU32(out, nodetree::kMirrorPairs, writeMirrorTable ? mirrorPairs : 0);
    putU32(out, nodetree::kMirrorTable, layout.mirrorTable);
    putU32(out, nodetree::kInverseBinds, layout.inverseBinds);

    for (size_t k = 0; k < all.size(); ++k) {
        const Node& node = *all[k];
        const size_t r = layout.records[k];
        putU32(out, pointers + 4 * k, uint32_t(r));
        // The stored index is one less than the position in `all`, so the extra record stores -1
        // (0xFFFFFFFF) and node 0 stores 0.
        putU32(out, r, uint32_t(node.storedIndex.value_or(int32_t(k) - 1)));
        putU32(out, r + 4, uint32_t(node.parent));
        putU32(out, r + 8, uint32_t(node.children.size()));
        // Strings are written in the order of `all`, so record k has string k by default.
        putU32(out, r + 12, node.nameIndex.value_or(uint32_t(k)));
        putQuat(out, r + 16, node.bindRotation);
        putPoint(out, r + 32, node.bindPosition);
        for (size_t c = 0; c < node.children.size(); ++c) {
            const int32_t child = node.children[c];
            // Child -1 maps to slot 0, the extra record. Anything below -1 becomes a huge unsigned
            // value, so this one comparison rejects it along with children past the end.
            const size_t slot = size_t(child + 1);
            if (slot >= layout.records.size())
                throw std::invalid_argument("child outside the tree");
            putU32(out, r + nodetree::kRecordSize + 4 * c, layout.records[slot]);
        }
    }

    // Positions are sorted instead of nodes, so the records stay in place and only this table is
    // in name order. The sort is stable: names equal but for case keep their record order. With
    // `unsorted` the table follows the records, the extra one first.
    std::vector<size_t> order(all.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (!unsorted)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return nameLess(all[a]->name, all[b]->name); });
    for (size_t i = 0; i < order.size(); ++i)
        putU32(out, layout.sortedTable + 4 * i, layout.records[order[i]]);

    for (size_t i = 0; i < mirror.size() && writeMirrorTable; ++i)
        putU16(out, layout.mirrorTable + 2 * i, mirror[i]);
    for (size_t i = 0; i < inverseBinds.size(); ++i) {
        // Each matrix takes 64 bytes, four rows of 16. The rows' w is written as it stands, so
        // putPoint, which writes 0 there, cannot be used.
        for (int row = 0; row < 4; ++row) {
            const Point3& p = inverseBinds[i].row[row];
            const size_t at = layout.inverseBinds + 64 * i + 16 * row;
            putF32(out, at, p.x);
            putF32(out, at + 4, p.y);
            putF32(out, at + 8, p.z);
            putF32(out, at + 12, p.w);
        }
    }

    // String table: count, offsets from the table's start, the texts.
    putU32(out, layout.stringTable, uint32_t(all.size()));
    for (size_t k = 0; k < all.size(); ++k) {
        // With two nodes and the extra record the first text is at 4 + 4 * 3 = 16 from the table's
        // start.
        const size_t at = out.size();
        putU32(out, layout.stringTable + 4 + 4 * k, uint32_t(at - layout.stringTable));
        out.insert(out.end(), all[k]->name.begin(), all[k]->name.end());
        out.push_back(0);
    }
    alignTo4(out);

    if (layoutOut)
        *layoutOut = layout;
    return out;
}

// After the header come the channel table, all 36-byte records, then the position and rotation
// segments channel by channel. A position segment takes 32 bytes (value and delta), a rotation
// segment 36 (two quaternions and an angle).
Bytes RawAnimWriter::build(Layout* layoutOut) const
{
    Layout layout;
    Bytes out(nodeanim::kRawPartEnd, 0);
    const size_t count = channels.size();
    layout.channelTable = uint32_t(grow(out, 4 * count));
    const size_t block = grow(out, 36 * count);
    for (size_t i = 0; i < count; ++i) {
        layout.records.push_back(uint32_t(block + 36 * i));
        layout.positions.push_back(uint32_t(grow(out, 32 * channels[i].positions.size())));
        layout.rotations.push_back(uint32_t(grow(out, 36 * channels[i].rotations.size())));
    }
    putU32(out, nodeanim::kKind, 1);
    putU32(out, nodeanim::kTreeId, treeId);
    putF32(out, nodeanim::kLength, length);
    putU32(out, nodeanim::kRawChannelCount, uint32_t(count));
    putU32(out, nodeanim::kRawChannelTable, layout.channelTable);
    putU32(out, nodeanim::kRawRecordBlock, uint32_t(block));

    for (size_t i = 0; i < count; ++i) {
        const Channel& c = channels[i];
        const size_t r = layout.records[i];
        putU32(out, layout.channelTable + 4 * i, uint32_t(r));
        putU32(out, r, uint32_t(c.node));
        putF32(out, r + 4, c.boneLength);
        putU32(out, r + 8, c.positionCount.value_or(uint32_t(c.positions.size())));
        putU32(out, r + 12, c.rotationCount.value_or(uint32_t(c.rotations.size())));
        putF32(out, r + 16, c.startTime);
        putF32(out, r + 20, c.endTime);
        // Times 0.5 to 2.5 give 0.5. Equal times make the divisor zero, so such a channel needs
        // inverseDuration set to get a finite number.
        putF32(out, r + 24, c.inverseDuration.value_or(1.0f / (c.endTime - c.startTime)));
        // Segment offsets count from the channel's own record, unlike the channel table, which
        // counts from the image's start. With two channels the first record's positions are at 72,
        // just past both records.
        putU32(out, r + 28, uint32_t(layout.positions[i] - r));
        putU32(out, r + 32, uint32_t(layout.rotations[i] - r));
        for (size_t s = 0; s < c.positions.size(); ++s) {
            putPoint(out, layout.positions[i] + 32 * s, c.positions[s].value);
            putPoint(out, layout.positions[i] + 32 * s + 16, c.positions[s].delta);
        }
        for (size_t s = 0; s < c.rotations.size(); ++s) {
            const size_t at = layout.rotations[i] + 36 * s;
            putQuat(out, at, c.rotations[s].start);
            putQuat(out, at + 16, c.rotations[s].other);
            putF32(out, at + 32, c.rotations[s].angle);
        }
    }
    if (layoutOut)
        *layoutOut = layout;
    return out;
}

// Rebuilds a quaternion from three words. Their top bits give x, y and z; their low three bits
// together give a signed correction e to the squared length, from which w follows. The sign of w
// cannot come out of a square root, so the key carries it separately.
Quat decodeRotationWords(const EncodedRotation& key)
{
    const int a = key.words[0], b = key.words[1], c = key.words[2];
    // The component is the word's top 13 bits; floor division keeps the arithmetic shift.
    auto component = [](int word) { return float(int(std::floor(word / 8.0))) * 0.00024420026f; };
    const float x = component(a), y = component(b), z = component(c);
    // The low bits form a magnitude of 0 to 255, and bit 2 of the first word is its sign. Low bits
    // 3, 1 and 0 give 3 * 64 + 1 * 8 + 0 = 200.
    const int magnitude = (a & 3) * 64 + (b & 7) * 8 + (c & 7);
    const float e = float((a & 4) ? -magnitude : magnitude) * 1.6567312e-06f;
    const float g = std::min(x * x + y * y + z * z, 1.0f) + e;
    Quat q;
    // Above 1 there is nothing left for w and the square root below would be of a negative number,
    // so the vector is normalised and w is 0.
    if (g > 1.0f) {
        const float k = 1.0f / std::sqrt(x * x + y * y + z * z);
        q = Quat(x * k, y * k, z * k, 0.0f);
    } else {
        // Scaling by 1 + e / 2 makes up for the e taken from w: the squared length is about (1 +
        // e) * (1 - e), so it stays close to 1.
        const float s = 1.0f + e / 2.0f;
        q = Quat(x * s, y * s, z * s, s * std::sqrt(1.0f - g));
    }
    if (key.negativeW)
        q.w = -q.w;
    return q;
}

// Rounds x, y and z to 13-bit steps, then tries each correction from -255 to 255 and keeps the key
// that decodes closest to q. Expects a unit quaternion, since the decoder derives w from the other
// three.
EncodedRotation encodeRotationKey(const Quat& q)
{
    auto toComponent = [](float v) {
        return std::clamp(int(std::lround(double(v) * 4095.0)), -4096, 4095);
    };
    const int ca = toComponent(q.x), cb = toComponent(q.y), cc = toComponent(q.z);
    EncodedRotation best;
    best.negativeW = q.w < 0.0f;
    double bestError = 1e30;
    // Smaller corrections first, so that of keys decoding alike the plainest is written.
    for (int step = 0; step <= 2 * 255; ++step) {
        // Steps 0, 1, 2, 3, 4 give 0, -1, 1, -2, 2, and step 510 gives 255.
        const int h = step % 2 ? -(step + 1) / 2 : step / 2;
        const int m = std::abs(h);
        EncodedRotation key;
        key.negativeW = best.negativeW;
        // Multiplying by 8 leaves the low three bits clear, also for negative components, so the
        // additions only fill them. For h = -200 they become 4 + 3, 1 and 0, which the decoder
        // reads back as -200.
        key.words[0] = int16_t(ca * 8 + (h < 0 ? 4 : 0) + (m >> 6));
        key.words[1] = int16_t(cb * 8 + ((m >> 3) & 7));
        key.words[2] = int16_t(cc * 8 + (m & 7));
        const Quat d = decodeRotationWords(key);
        const double error = std::pow(d.x - q.x, 2) + std::pow(d.y - q.y, 2) + std::pow(d.z - q.z, 2) +
                             std::pow(d.w - q.w, 2);
        // The strict comparison keeps the earlier key on a tie, which is the one with the smaller
        // correction.
        if (error < bestError) {
            bestError = error;
            best = key;
        }
    }
    return best;
}

// Marks nodes that have channels: bit 2 for positions, bit 1 for rotations, 3 for both. Bits
// already set stay. flags needs an entry for each node named by a channel, or `at` throws; build
// writes flags as they stand and does not call this.
void KeyedAnimWriter::setChannelFlags()
{
    for (const PositionChannel& c : positions)
        flags.at(c.node) |= 2;
    for (const RotationChannel& c : rotations)
        flags.at(c.node) |= 1;
}

std::array<int16_t, 3> KeyedAnimWriter::encodePosition(const Point3& value, const Point3& scale)
{
    auto one = [](float v, float s) {
        // A value equal to the scale becomes 32767, and 3 at scale 4 becomes 24575. The scale must
        // not be 0. Larger values are clamped, as the cast to 16 bits would otherwise wrap.
        const double units = double(v) / (double(s) * 3.0518509e-05);
        return int16_t(std::clamp(std::lround(units), -32767L, 32767L));
    };
    return {one(value.x, scale.x), one(value.y, scale.y), one(value.z, scale.z)};
}

// Channels are stored one after another, each header directly followed by its keys. The header
// holds only the start of the position and rotation blocks, so a channel is reached by stepping
// over the ones before it, using their key counts.
Bytes KeyedAnimWriter::build(Layout* layoutOut) const
{
    Layout layout;
    Bytes out(nodeanim::kKeyedPartEnd, 0);
    // Eight nodes share a word, four bits each, rounded up: nine nodes need two words, and node 8
    // has the lowest bits of the second.
    const size_t words = (flags.size() + 7) / 8;
    layout.flags = uint32_t(grow(out, 4 * words));
    for (size_t i = 0; i < flags.size(); ++i) {
        const size_t at = layout.flags + 4 * (i / 8);
        // putU32 replaces the whole word, so the bits of the nodes already packed into it are read
        // back first.
        uint32_t word = uint32_t(out[at]) | uint32_t(out[at + 1]) << 8 | uint32_t(out[at + 2]) << 16 |
                        uint32_t(out[at + 3]) << 24;
        word |= uint32_t(flags[i] & 15) << (4 * (i % 8));
        putU32(out, at, word);
    }

    const size_t positionHeader = wide ? 20 : 16;
    const size_t rotationHeader = wide ? 4 : 2;
    // A key is a time and three 16-bit values: 2 + 6 = 8 bytes, or 4 + 6 = 10 in the wide form,
    // where two zero bytes fill it to 12.
    const size_t keySize = wide ? 12 : 8;
    const uint32_t positionStart = uint32_t(out.size());
    for (const PositionChannel& c : positions) {
        Point3 scale(1.0f, 1.0f, 1.0f);
        if (c.scale) {
            scale = *c.scale;
        } else {
            Point3 largest;
            for (const PositionKey& k : c.keys) {
                largest.x = std::max(largest.x, std::fabs(k.value.x));
                largest.y = std::max(largest.y, std::fabs(k.value.y));
                largest.z = std::max(largest.z, std::fabs(k.value.z));
            }
            // The largest magnitude on an axis becomes its scale, which uses the full 16-bit
            // range. An axis that is 0 in all keys gets 1, so that encodePosition does not divide
            // by zero.
            scale.set(largest.x > 0 ? largest.x : 1.0f, largest.y > 0 ? largest.y : 1.0f,
                      largest.z > 0 ? largest.z : 1.0f);
        }
        const size_t h = grow(out, positionHeader);
        layout.positionChannels.push_back(uint32_t(h));
        putF32(out, h, scale.x);
        putF32(out, h + 4, scale.y);
        putF32(out, h + 8, scale.z);
        const uint32_t count = c.keyCount.value_or(uint32_t(c.keys.size()));
        if (wide) {
            putU16(out, h + 12, uint16_t(c.node));
            putU16(out, h + 14, uint16_t(count));
            putU16(out, h + 16, uint16_t(c.boneLengthKey));
        } else {
            // One byte each in the narrow form, so a node or count above 255 loses its high bits:
            // 300 would be written as 44.
            out[h + 12] = uint8_t(c.node);
            out[h + 13] = uint8_t(count);
            out[h + 14] = uint8_t(c.boneLengthKey);
        }
        for (const PositionKey& k : c.keys) {
            const size_t at = grow(out, keySize);
            // Raw values go in as they are, bypassing scaling and clamping.
            const std::array<int16_t, 3> v = k.raw ? *k.raw : encodePosition(k.value, scale);
            const size_t values = at + (wide ? 4 : 2);
            if (wide)
                putU32(out, at, k.time);
            else
                putU16(out, at, uint16_t(k.time));
            for (int i = 0; i < 3; ++i)
                putU16(out, values + 2 * i, uint16_t(v[i]));
        }
    }
    const uint32_t rotationStart = uint32_t(out.size());
    for (const RotationChannel& c : rotations) {
        const size_t h = grow(out, rotationHeader);
        layout.rotationChannels.push_back(uint32_t(h));
        const uint32_t count = c.keyCount.value_or(uint32_t(c.keys.size()));
        if (wide) {
            putU16(out, h, uint16_t(c.node));
            putU16(out, h + 2, uint16_t(count));
        } else {
            out[h] = uint8_t(c.node);
            out[h + 1] = uint8_t(count);
        }
        for (const RotationKey& k : c.keys) {
            const size_t at = grow(out, keySize);
            const EncodedRotation e = k.raw ? *k.raw : encodeRotationKey(k.value);
            const size_t values = at + (wide ? 4 : 2);
            // The time's top bit holds the sign of w, which leaves 31 bits for the time, or 15 in
            // the narrow form: time 5 with a negative w is written as 0x8005.
            if (wide)
                putU32(out, at, (k.time & 0x7FFFFFFFu) | (e.negativeW ? 0x80000000u : 0));
            else
                putU16(out, at, uint16_t((k.time & 0x7FFFu) | (e.negativeW ? 0x8000u : 0)));
            for (int i = 0; i < 3; ++i)
                putU16(out, values + 2 * i, uint16_t(e.words[i]));
        }
    }
    // A narrow rotation channel with one key takes 2 + 8 = 10 bytes, so the image may end off a
    // 4-byte boundary.
    alignTo4(out);

    putU32(out, nodeanim::kKind, wide ? 3 : 2);
    putU32(out, nodeanim::kTreeId, treeId);
    putF32(out, nodeanim::kLength, length);
    // These counts are of channels; each channel's key count is in its own header.
    putU32(out, nodeanim::kPositionCount, positionCount.value_or(uint32_t(positions.size())));
    putU32(out, nodeanim::kRotationCount, rotationCount.value_or(uint32_t(rotations.size())));
    putU32(out, nodeanim::kFlags, layout.flags);
    putU32(out, nodeanim::kPositionChannels, positionStart);
    putU32(out, nodeanim::kRotationChannels, rotationStart);
    putU32(out, nodeanim::kCacheSize, cacheSize);
    if (layoutOut)
        *layoutOut = layout;
    return out;
}

} // namespace testsupport
