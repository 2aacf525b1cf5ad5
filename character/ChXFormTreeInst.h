// A character's pose tree: the node matrices of the character's skeleton, built each step
// from the layers' tracks and composed down the hierarchy. Constructed in the character's
// part block; its matrices live in an array of its own, sized at init.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "graphics/XFormTreeInst.h"

#include <memory>

class CharacterBase;
class ChProcAnim;

class ChXFormTreeInst : public XFormTreeInstBase {
public:
    ChXFormTreeInst() = default;
    ~ChXFormTreeInst() override;

    // 1. Releases the tree and the matrices.
    void releaseTree() override;
    // 2. Binds the character data's node tree: 2n empty attachment slots, n identity
    //    matrices, then the bind pose. False without a tree.
    virtual bool init(CharacterBase& character);
    // The local pose from the layers and the step's root motion (here the bind pose and an
    // identity root motion).
    virtual void buildPose(Quat& rootRotation, Point3& rootTranslation);
    // 3. The node matrices composed down the hierarchy (each re-orthonormalised), each
    //    adjusted by its attached procedural animations, slot 0 then 1.
    virtual void composeWorld();
    // One pose and composition without root-motion output.
    virtual void update();

    // Puts the animation into the first empty one of each of its bones' two slots (a bone
    // with both taken does not get it).
    void attachProcAnim(ChProcAnim* anim);
    // Takes it out of its bones' slots, the second moving up into the first.
    void detachProcAnim(ChProcAnim* anim);
    // The animation in slot 0 or 1 of a node, or null.
    ChProcAnim* getAttachment(int node, int slot) const;

    // Working poses, one a node (and one a data bone beyond the tree's nodes), sized at
    // init and holding the bind pose from then: the layers sample tracks into them.
    QuatXForm* getScratchPoses() const { return scratch_.get(); }
    int getScratchPoseCount() const { return scratchCount_; }
    // The bind pose of every node (identity beyond the tree's nodes) into poses.
    void writeBindPose(QuatXForm* poses) const;

private:
    std::unique_ptr<XForm3[]> matrixStore_;
    std::unique_ptr<ChProcAnim*[]> attachments_;
    std::unique_ptr<QuatXForm[]> scratch_;
    int scratchCount_ = 0;
};
