// The character's bones as procedural animations see them: skeleton nodes and the data's
// extra bones in one numbering, their parents, their local matrices in the pose being built
// (an extra bone's from its record) and their bind-pose positions in model space.
#pragma once

#include "Framework/Point3.h"

class CharacterBase;
class NodeTree;
class PropertySet;
struct ChExtraBone;
struct Quat;
struct QuatXForm;
struct XForm3;

class ChProcAnimNodes {
public:
    explicit ChProcAnimNodes(const CharacterBase* character);

    // The skeleton node named by the set's string under the key; -1 when the key is
    // missing, not a string or names no node.
    int findSkeletonNode(const PropertySet* set, const char* key) const;
    int findSkeletonNode(const char* name) const;
    // The same, among the skeleton's nodes and the extra bones.
    int findBone(const PropertySet* set, const char* key) const;
    int findBone(const char* name) const;
    int parentOf(int node) const;
    // node lies below ancestor (not itself); false for nodes outside the bones.
    bool isBelow(int node, int ancestor) const;
    // The node's local matrix: the built pose's, the bind pose's before one is built, an
    // extra bone's record; identity outside the bones.
    void localMatrix(int node, XForm3& out) const;
    // The rotation of a skeleton node relative to an ancestor in the same pose (its local
    // rotation for its parent); identity outside the skeleton.
    Quat rotationBelow(int node, int ancestor) const;
    // The node's model-space bind position (the origin outside the skeleton).
    Point3 bindPosition(int node) const;
    int count() const { return skeleton_ + extraCount_; }
    int skeletonCount() const { return skeleton_; }

private:
    const CharacterBase* character_;
    const NodeTree* tree_ = nullptr;
    const ChExtraBone* extras_ = nullptr;
    const QuatXForm* pose_ = nullptr;
    int skeleton_ = 0;
    int extraCount_ = 0;
};
