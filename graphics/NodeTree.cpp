#include "graphics/NodeTree.h"

#include "Framework/String.h"
#include "graphics/GrResourceTypes.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kNodeCountField = 0x24;
constexpr uint32_t kStringTableField = 0x2C;
constexpr uint32_t kPointerTableField = 0x30;
constexpr uint32_t kSortedTableField = 0x34;
constexpr uint32_t kMirrorPairsField = 0x38;
constexpr uint32_t kMirrorTableField = 0x3C;
constexpr uint32_t kInverseBindsField = 0x40;
constexpr uint32_t kHeaderEnd = 0x44;

constexpr uint32_t kRecordSize = 48;
constexpr uint32_t kNoInverseBinds = 0xFFFFFFFF;

int32_t loadS32(const uint8_t* p)
{
    return static_cast<int32_t>(loadU32(p));
}

float loadFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

} // namespace

// One checking pass over the image that fills the tree's native tables; any failure leaves
// the tree unusable and the caller deletes it.
class NodeTree::Decoder {
public:
    explicit Decoder(NodeTree& tree) : tree_(tree), image_(tree.image_), data_(tree.image_.data()) {}

    bool run()
    {
        if (!image_.contains(0, kHeaderEnd))
            return false;
        const uint32_t n = image_.u32At(kNodeCountField);
        // The instances read node 0 unguarded; the pointer table bounds n by the image size.
        const uint32_t table = image_.u32At(kPointerTableField);
        if (n == 0 || table < 4 || !image_.containsArray(uint64_t(table) - 4, uint64_t(n) + 1, 4))
            return false;
        if (!strings_.init(image_, image_.u32At(kStringTableField)))
            return false;
        tree_.nodeCount_ = static_cast<int>(n);
        return decodeRecords(table) && resolveChildren() && decodeSorted() && decodeMirror() &&
               decodeInverseBinds();
    }

private:
    // Record k (-1 .. n - 1) goes to native slot k + 1.
    bool decodeRecords(uint32_t table)
    {
        const int n = tree_.nodeCount_;
        tree_.nodes_ = std::make_unique<NodeTreeNode[]>(size_t(n) + 1);
        offsets_.reserve(size_t(n) + 1);
        uint64_t totalChildren = 0;
        for (int k = -1; k < n; ++k) {
            const uint32_t offset = image_.u32At(uint64_t(table) + 4 * int64_t(k));
            NodeTreeNode& node = tree_.nodes_[k + 1];
            if (!decodeRecord(offset, k, node))
                return false;
            // A tree has at most one child word per 4 bytes of its image; records overlapping
            // to share child words must not multiply the work beyond that.
            totalChildren += node.childCount;
            if (totalChildren > image_.size() / 4)
                return false;
            offsets_.emplace_back(offset, k + 1);
        }
        std::sort(offsets_.begin(), offsets_.end());
        tree_.children_ = std::make_unique<int32_t[]>(size_t(totalChildren) + 1);
        return true;
    }

    bool decodeRecord(uint32_t offset, int k, NodeTreeNode& node)
    {
        if (offset % 4 != 0 || !image_.contains(offset, kRecordSize))
            return false;
        const uint8_t* r = data_ + offset;
        node.index = loadS32(r);
        node.parent = loadS32(r + 4);
        node.childCount = loadU32(r + 8);
        node.name = strings_.getString(loadU32(r + 12));
        node.bindRotation = Quat(loadFloat(r + 16), loadFloat(r + 20), loadFloat(r + 24), loadFloat(r + 28));
        // The position's fourth float is not read: bind positions are sampled as positions.
        node.bindPosition = Point3(loadFloat(r + 32), loadFloat(r + 36), loadFloat(r + 40));
        node.children = nullptr;
        const bool placed = k >= 0 ? node.index == k : node.index >= -1 && node.index < tree_.nodeCount_;
        const bool parentOk = node.parent == -1 || (node.parent >= 0 && node.parent < node.index);
        return placed && parentOk && node.name &&
               image_.containsArray(uint64_t(offset) + kRecordSize, node.childCount, 4);
    }

    // The native slot of the record at `offset`, or -1 when no pointer-table entry names it.
    int slotOf(uint32_t offset) const
    {
        const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), std::make_pair(offset, 0));
        return it != offsets_.end() && it->first == offset ? it->second : -1;
    }

    // The first slot of the record at `offset` that is not taken yet, now taken; -1 when
    // none is left (the extra entry may share a node's record, giving it two slots).
    int takeSlot(uint32_t offset, std::vector<bool>& taken) const
    {
        auto it = std::lower_bound(offsets_.begin(), offsets_.end(), std::make_pair(offset, 0));
        for (; it != offsets_.end() && it->first == offset; ++it) {
            if (!taken[size_t(it->second)]) {
                taken[size_t(it->second)] = true;
                return it->second;
            }
        }
        return -1;
    }

    bool resolveChildren()
    {
        int32_t* next = tree_.children_.get();
        const uint32_t table = image_.u32At(kPointerTableField);
        for (int slot = 0; slot <= tree_.nodeCount_; ++slot) {
            NodeTreeNode& node = tree_.nodes_[slot];
            const uint32_t offset = image_.u32At(uint64_t(table) + 4 * (int64_t(slot) - 1));
            node.children = next;
            for (uint32_t c = 0; c < node.childCount; ++c) {
                const int child = slotOf(image_.u32At(uint64_t(offset) + kRecordSize + 4 * uint64_t(c)));
                if (child < 0)
                    return false;
                *next++ = tree_.nodes_[child].index;
            }
        }
        return true;
    }

    bool decodeSorted()
    {
        const int count = tree_.nodeCount_ + 1;
        const uint32_t table = image_.u32At(kSortedTableField);
        if (!image_.containsArray(table, uint64_t(count), 4))
            return false;
        tree_.sorted_ = std::make_unique<const NodeTreeNode*[]>(size_t(count));
        // The sorted table lists the pointer table's entries once each: a record named more
        // often than there are entries for it leaves another that no search finds.
        std::vector<bool> taken(size_t(count), false);
        for (int i = 0; i < count; ++i) {
            const int slot = takeSlot(image_.u32At(uint64_t(table) + 4 * uint64_t(i)), taken);
            if (slot < 0)
                return false;
            const NodeTreeNode* node = &tree_.nodes_[slot];
            if (i > 0 && compareNoCase(tree_.sorted_[i - 1]->name, node->name) > 0)
                return false;
            tree_.sorted_[i] = node;
        }
        return true;
    }

    bool decodeMirror()
    {
        const uint32_t table = image_.u32At(kMirrorTableField);
        if (table == 0)
            return true;
        const uint32_t n = uint32_t(tree_.nodeCount_);
        const uint32_t pairs = image_.u32At(kMirrorPairsField);
        // Pairs, then at least the two root-side singles.
        if (!image_.containsArray(table, n, 2) || 2 * uint64_t(pairs) + 2 > n)
            return false;
        tree_.mirror_ = std::make_unique<uint16_t[]>(n);
        // Every node once: a node listed twice would be mirrored twice and another never.
        std::vector<bool> listed(n, false);
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t node = loadU16(data_ + table + 2 * uint64_t(i));
            if (node >= n || listed[node])
                return false;
            listed[node] = true;
            tree_.mirror_[i] = node;
        }
        tree_.mirrorPairs_ = static_cast<int>(pairs);
        return true;
    }

    bool decodeInverseBinds()
    {
        const uint32_t table = image_.u32At(kInverseBindsField);
        if (table == kNoInverseBinds)
            return true;
        const uint32_t n = uint32_t(tree_.nodeCount_);
        if (!image_.containsArray(table, n, sizeof(XForm3)))
            return false;
        tree_.inverseBinds_ = std::make_unique<XForm3[]>(n);
        std::memcpy(tree_.inverseBinds_.get(), data_ + table, size_t(n) * sizeof(XForm3));
        return true;
    }

    NodeTree& tree_;
    const ResourceImage& image_;
    const uint8_t* data_;
    VrxStringTableWrapper strings_;
    std::vector<std::pair<uint32_t, int>> offsets_;  // record offset, native slot; sorted
};

NodeTree* NodeTree::constructInPlace(ResourceImage image)
{
    std::unique_ptr<NodeTree> tree(new NodeTree);
    tree->image_ = std::move(image);
    Decoder decoder(*tree);
    if (!decoder.run())
        return nullptr;
    return tree.release();
}

ResourceType* NodeTree::getType() const
{
    return &gRTNodeTree;
}

const NodeTreeNode* NodeTree::findNode(const char* name) const
{
    int index = 0;
    if (!name || !findSortedNodeByName(name, sorted_.get(), nodeCount_ + 1, index))
        return nullptr;
    return sorted_[index];
}

bool findSortedNodeByName(const char* name, const NodeTreeNode* const* sorted, int count, int& index)
{
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int order = compareNoCase(sorted[middle]->name, name);
        if (order == 0) {
            index = middle;
            return true;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

NodeTree* asNodeTree(const ResourceRef& ref)
{
    ResourceBase* resource = ref.get();
    return resource && resource->getType() == &gRTNodeTree ? static_cast<NodeTree*>(resource) : nullptr;
}
