// Writes node-tree images ("NodeTree") and node-tree animation images ("NodeTreeAnim", all
// three kinds) for tests, as the exporter would. Written from the format description alone,
// independently of the readers, so each checks the other.
//
// Node-tree layout written: the 0x44-byte header; the pointer table (the extra record's
// entry, then nodes 0 .. n - 1); the name-sorted table; the records (the extra record, then
// the nodes in order); the mirror table (padded to 4); the inverse binds; the string table
// (names in record order, each text once per record).
//
// Animation layouts: the common header, the kind's header, then its tables in the order of
// the header fields (Raw: pointer table, record block, then each channel's samples and
// segments; keyed: flag words, position channels, rotation channels).
#pragma once

#include "Framework/Quat.h"
#include "tests/support/BundleWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Header fields of a node-tree image.
namespace nodetree {
constexpr size_t kRecordBlock = 0x20;
constexpr size_t kNodeCount = 0x24;
constexpr size_t kStringTable = 0x2C;
constexpr size_t kPointerTable = 0x30;
constexpr size_t kSortedTable = 0x34;
constexpr size_t kMirrorPairs = 0x38;
constexpr size_t kMirrorTable = 0x3C;
constexpr size_t kInverseBinds = 0x40;
constexpr size_t kHeaderSize = 0x44;
constexpr size_t kRecordSize = 48;
} // namespace nodetree

class NodeTreeWriter {
public:
    struct Node {
        std::string name;
        int32_t parent = -1;
        Quat bindRotation;
        Point3 bindPosition;
        // Node indices of the children (-1: the extra record); addNode fills them in.
        std::vector<int32_t> children;
        // Raw overrides for bad images.
        std::optional<int32_t> storedIndex;
        std::optional<uint32_t> nameIndex;
    };

    // Where build put things (image offsets).
    struct Layout {
        uint32_t pointerTable = 0;  // the entry of node 0 (the value of the 0x30 field)
        uint32_t sortedTable = 0;
        std::vector<uint32_t> records;  // the extra record first, then nodes 0 .. n - 1
        uint32_t mirrorTable = 0;
        uint32_t inverseBinds = 0;
        uint32_t stringTable = 0;
    };

    // The record at index -1; by default a parentless record named "Scene" over the roots.
    Node extra;
    std::vector<Node> nodes;
    bool writeMirrorTable = false;
    uint32_t mirrorPairs = 0;
    std::vector<uint16_t> mirror;  // the table's entries as written
    std::vector<XForm3> inverseBinds;  // empty: none (0xFFFFFFFF)
    // Write the sorted table in record order instead of by name.
    bool unsorted = false;

    NodeTreeWriter();

    // Appends a node; a parent of 0 or more gets it as a child, a root becomes a child of
    // the extra record. Returns its index.
    int addNode(const std::string& name, int32_t parent, const Quat& rotation = Quat(),
                const Point3& position = Point3());

    Bytes build(Layout* layout = nullptr) const;
};

// Common header fields of a node-tree animation image.
namespace nodeanim {
constexpr size_t kKind = 0x24;
constexpr size_t kLength = 0x28;
constexpr size_t kTreeId = 0x2C;
constexpr size_t kPart = 0x3C;
// Raw part.
constexpr size_t kRawChannelCount = 0x3C;
constexpr size_t kRawChannelTable = 0x40;
constexpr size_t kRawRecordBlock = 0x44;
constexpr size_t kRawPartEnd = 0x48;
// Keyed part.
constexpr size_t kPositionCount = 0x3C;
constexpr size_t kRotationCount = 0x40;
constexpr size_t kFlags = 0x44;
constexpr size_t kPositionChannels = 0x48;
constexpr size_t kRotationChannels = 0x4C;
constexpr size_t kCacheSize = 0x50;
constexpr size_t kKeyedPartEnd = 0x54;
} // namespace nodeanim

class RawAnimWriter {
public:
    struct Sample {
        Point3 value;
        Point3 delta;
    };
    struct Channel {
        int32_t node = 0;
        float boneLength = 0.0f;
        float startTime = 0.0f;
        float endTime = 1.0f;
        std::optional<float> inverseDuration;  // default 1 / (end - start)
        std::vector<Sample> positions;
        std::vector<QuatSlerp> rotations;
        // Raw overrides for bad images: the sample counts as written.
        std::optional<uint32_t> positionCount;
        std::optional<uint32_t> rotationCount;
    };
    struct Layout {
        uint32_t channelTable = 0;
        std::vector<uint32_t> records;
        std::vector<uint32_t> positions;  // absolute offsets
        std::vector<uint32_t> rotations;
    };

    uint32_t treeId = 0;
    float length = 0.0f;  // seconds; 0: none
    std::vector<Channel> channels;  // written in this order

    Bytes build(Layout* layout = nullptr) const;
};

// A rotation key as stored: three words and the sign of w, which goes into the time word.
struct EncodedRotation {
    std::array<int16_t, 3> words{};
    bool negativeW = false;
};

// The stored form nearest to a unit quaternion: the 13-bit components and the signed
// 8-bit correction chosen so that the decoded key lies closest to q.
EncodedRotation encodeRotationKey(const Quat& q);
// The key's value by the format's decoding rule (the writer's own reading of it).
Quat decodeRotationWords(const EncodedRotation& key);

class KeyedAnimWriter {
public:
    struct PositionKey {
        uint32_t time = 0;
        Point3 value;
        std::optional<std::array<int16_t, 3>> raw;  // stored components instead of value
    };
    struct PositionChannel {
        uint32_t node = 0;
        std::vector<PositionKey> keys;
        uint32_t boneLengthKey = 0;
        // Default: per axis the largest magnitude among the keys (1 when all are 0).
        std::optional<Point3> scale;
        std::optional<uint32_t> keyCount;  // as written, for bad images
    };
    struct RotationKey {
        uint32_t time = 0;
        Quat value;
        std::optional<EncodedRotation> raw;  // stored words instead of value
    };
    struct RotationChannel {
        uint32_t node = 0;
        std::vector<RotationKey> keys;
        std::optional<uint32_t> keyCount;
    };
    struct Layout {
        uint32_t flags = 0;
        std::vector<uint32_t> positionChannels;  // header offsets
        std::vector<uint32_t> rotationChannels;
    };

    bool wide = false;  // 31-bit key times (kind 3) instead of 15-bit (kind 2)
    uint32_t treeId = 0;
    float length = 0.0f;  // seconds; 0: none
    // One 4-bit flag group per node; the node count is its size. setChannelFlags ors in
    // bits 0 and 1 for the channels' nodes.
    std::vector<uint8_t> flags;
    std::vector<PositionChannel> positions;  // written in this order
    std::vector<RotationChannel> rotations;
    uint32_t cacheSize = 0;
    // The channel counts as written (default: the channels given).
    std::optional<uint32_t> positionCount;
    std::optional<uint32_t> rotationCount;

    uint32_t endTime() const { return wide ? 0x7FFFFFFFu : 0x7FFFu; }
    void setChannelFlags();
    // The stored components and scale of a position key value.
    static std::array<int16_t, 3> encodePosition(const Point3& value, const Point3& scale);

    Bytes build(Layout* layout = nullptr) const;
};

} // namespace testsupport
