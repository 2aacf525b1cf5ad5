// A character's pose tree: the node matrices of the character's skeleton, built each step
// from the layers (bind pose, each layer's snapshot and tracks with their weights) and
// composed down the hierarchy. Constructed in the character's part block; its matrices and
// scratch poses live in arrays of its own, sized at init, so building allocates nothing.
#pragma once

#include "Framework/Quat.h"
#include "graphics/XFormTreeInst.h"

#include <cstdint>
#include <memory>

class CharacterBase;
class ChAnimLayer;
class ChProcAnim;

class ChXFormTreeInst : public XFormTreeInstBase {
public:
    ChXFormTreeInst() = default;
    ~ChXFormTreeInst() override;

    // 1. Releases the tree, the attachments, the matrices and the scratch.
    void releaseTree() override;
    // Binds the character data's node tree: 2n empty attachment slots, n identity
    // matrices, the scratch poses (the bind pose). False without a tree.
    virtual bool init(CharacterBase& character);
    // The local node matrices from the layers, and the step's root motion into rootMotion
    // when given.
    virtual void buildPose(XForm3* rootMotion);
    // 3. The node matrices composed down the hierarchy (each re-orthonormalised), each
    //    adjusted by its attached procedural animations, slot 0 then 1.
    virtual void composeWorld();
    // buildPose, then composeWorld.
    virtual void update(XForm3* rootMotion);

    // Puts the animation into the first empty one of each of its bones' two slots (a bone
    // with both taken, or already holding it, does not get it).
    void attachProcAnim(ChProcAnim* anim);
    // Takes it out of its bones' slots, the second moving up into the first.
    void detachProcAnim(ChProcAnim* anim);
    // The animation in slot 0 or 1 of a node, or null.
    ChProcAnim* getAttachment(int node, int slot) const;

    // The temporary poses T, one a node (and one a data bone beyond the tree's nodes): a
    // partial-weight track samples into them, and so does a layer's snapshot capture
    // (never inside buildPose).
    QuatXForm* getScratchPoses() const { return temp_.get(); }
    int getScratchPoseCount() const { return scratchCount_; }
    // The built pose P, as many as the scratch poses.
    const QuatXForm* getPose() const { return pose_.get(); }
    // Mirroring's scratch: a copy of the poses and the done bitmap.
    QuatXForm* getMirrorPoses() const { return mirrored_.get(); }
    uint32_t* getMirrorBitmap() const { return bitmap_.get(); }
    // The bind pose of every node (identity beyond the tree's nodes) into poses.
    void writeBindPose(QuatXForm* poses) const;

private:
    void blendLayer(ChAnimLayer& layer, QuatXForm& root);

    CharacterBase* character_ = nullptr;
    ChAnimLayer* layers_ = nullptr;
    int layerCount_ = 0;
    std::unique_ptr<XForm3[]> matrixStore_;
    std::unique_ptr<ChProcAnim*[]> attachments_;
    std::unique_ptr<QuatXForm[]> pose_;
    std::unique_ptr<QuatXForm[]> temp_;
    std::unique_ptr<QuatXForm[]> mirrored_;
    std::unique_ptr<uint32_t[]> bitmap_;
    int scratchCount_ = 0;
};
