// The node hierarchy of a skinned or composite model ("NodeTree", version 4097): named
// nodes (bones), each with a parent, a bind rotation and a bind position, and optionally
// the inverse bind matrices used for skinning and the mirror table used to mirror poses.
//
// The image (little-endian; offsets are measured from the image's first byte):
//   0x00 32 bytes reserved for the resource header
//   0x20 offset of the node record block (not read)
//   0x24 node count n
//   0x28 reserved
//   0x2C offset of the string table holding the node names
//   0x30 offset of the pointer-table entry of node 0: n + 1 u32 record offsets, the entry
//        of one further record (index -1) sitting just before it
//   0x34 offset of the name-sorted pointer table (n + 1 u32 record offsets: the pointer
//        table's entries, each once)
//   0x38 number of mirror pairs
//   0x3C offset of the mirror table (n u16 node indices: the pairs, then every other node
//        once; each node once in all), 0 = none
//   0x40 offset of the inverse bind matrices (n XForm3s of 64 bytes), 0xFFFFFFFF = none
// Node record (4-aligned, 48 + 4 x child count bytes): s32 node index (its place in the
// pointer table); s32 parent (-1 none, else below the node's own index); u32 child count;
// u32 name (string-table index); Quat bind rotation; Point3 bind position (16 bytes);
// then one u32 record offset per child.
//
// The tree checks the whole image once, when it is made, and decodes it into native
// records; it keeps the image only for the name texts.
#pragma once

#include "Framework/Quat.h"
#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"

#include <cstdint>
#include <memory>

// One node, decoded from its record.
struct NodeTreeNode {
    int32_t index;        // -1 for the extra record
    int32_t parent;       // -1 none
    const char* name;     // inside the tree's image
    Quat bindRotation;
    Point3 bindPosition;
    uint32_t childCount;
    const int32_t* children;  // node indices (-1: the extra record)
};

class NodeTree : public ResourceBase {
public:
    static constexpr uint32_t kVersion = 4097;

    // The tree over an image it keeps, or null when the image is bad.
    static NodeTree* constructInPlace(ResourceImage image);

    ResourceType* getType() const override;

    int getNodeCount() const { return nodeCount_; }
    // Node -1 (the extra record) to n - 1; null for any other index.
    const NodeTreeNode* getNode(int index) const
    {
        return index >= -1 && index < nodeCount_ ? &nodes_[index + 1] : nullptr;
    }
    // The parent of a node inside the tree (-1 none); -1 for an index outside it.
    int getParent(int index) const { return isNode(index) ? nodes_[index + 1].parent : -1; }
    bool isNode(int index) const { return index >= 0 && index < nodeCount_; }

    // The record named `name` (case ignored), the extra record included, or null.
    const NodeTreeNode* findNode(const char* name) const;
    // The n + 1 records in ascending name order (case ignored).
    const NodeTreeNode* const* getSortedNodes() const { return sorted_.get(); }

    // n matrices, or null when the tree carries none.
    const XForm3* getInverseBinds() const { return inverseBinds_.get(); }

    bool hasMirrorTable() const { return mirror_ != nullptr; }
    int getMirrorPairCount() const { return mirrorPairs_; }
    // The n entries of the mirror table (null when there is none): pair i is entries 2i and
    // 2i + 1; the entries after the pairs are the single nodes, the first two of them the
    // root-side nodes.
    const uint16_t* getMirrorTable() const { return mirror_.get(); }
    const uint16_t* getMirrorSingles() const { return mirror_ ? mirror_.get() + 2 * mirrorPairs_ : nullptr; }
    int getMirrorSingleCount() const { return mirror_ ? nodeCount_ - 2 * mirrorPairs_ : 0; }

private:
    class Decoder;

    NodeTree() = default;

    ResourceImage image_;
    int nodeCount_ = 0;
    std::unique_ptr<NodeTreeNode[]> nodes_;  // n + 1, the extra record first
    std::unique_ptr<int32_t[]> children_;
    std::unique_ptr<const NodeTreeNode*[]> sorted_;
    std::unique_ptr<XForm3[]> inverseBinds_;
    std::unique_ptr<uint16_t[]> mirror_;
    int mirrorPairs_ = 0;
};

// Binary search of `count` records sorted by name (compareNoCase): true and the record's
// position in `sorted` when one is named `name`.
bool findSortedNodeByName(const char* name, const NodeTreeNode* const* sorted, int count, int& index);

// The tree a reference holds, or null when it holds none or something else.
NodeTree* asNodeTree(const ResourceRef& ref);
