// A character's pose tree: the node matrices of the character's skeleton, built each step
// from the layers' tracks and composed down the hierarchy. Constructed in the character's
// part block; its matrices live in an array of its own, sized at init.
#pragma once

#include "Framework/Point3.h"
#include "Framework/Quat.h"
#include "graphics/XFormTreeInst.h"

#include <memory>

class CharacterBase;

class ChXFormTreeInst : public XFormTreeInstBase {
public:
    ChXFormTreeInst() = default;
    ~ChXFormTreeInst() override;

    // 1. Releases the tree and the matrices.
    void releaseTree() override;
    // 2. Binds the character data's node tree: n identity matrices, then the bind pose.
    //    False without a tree.
    virtual bool init(CharacterBase& character);
    // The local pose from the layers and the step's root motion (here the bind pose and an
    // identity root motion).
    virtual void buildPose(Quat& rootRotation, Point3& rootTranslation);
    // 3. The node matrices composed down the hierarchy.
    virtual void composeWorld() { XFormTreeInstBase::composeWorld(); }
    // One pose and composition without root-motion output.
    virtual void update();

private:
    std::unique_ptr<XForm3[]> matrixStore_;
};
