// 3D content shown inside a GUI tree: the instance of a shape fetched through the asset
// provider, with the transform-tree instance and pose its node tree animates and the
// sequencer of the shape's keyed animations.
#pragma once

#include "Framework/ResourceBase.h"
#include "Framework/String.h"
#include "gui/GuiObject.h"
#include "gui/GuiSequence.h"

#include <memory>

class CharXFormTreeInst;
class NodePose;
class RenderContent;

class GuiShape : public GuiObject {
public:
    GuiShape();
    ~GuiShape() override;
    bool isType(int code) const override { return code == kShape || GuiObject::isType(code); }
    uint32_t getClassFlags() const override { return 0; }
    // The same shape and a copy of the sequencer.
    GuiObject* clone(GuiObject* target) override;

    // The old content goes; a null or empty name ends there. The shape of that name is
    // instantiated, with a transform-tree instance and pose when it has a node tree. The
    // name is the content's, or the one asked for when none was found.
    void setShape(const char* name);
    const char* getShapeName() const { return name_.c_str(); }
    RenderContent* getContent() const;
    CharXFormTreeInst* getTreeInst() const { return tree_.get(); }

    // A new animation (one count, the caller's) of that name for the transform-tree
    // instance, on the layer (-1 none); null without an instance or when the animation
    // is not found.
    AnimSequence* makeAnimation(const char* name, int32_t layer, float weight, bool loop);
    // Makes the animation (weight 1, no layer) and appends a sequence for it; null when
    // there is none.
    GuiSequence* addAnimation(const char* name, bool loop);
    GuiSequencer& getSequencer() { return sequencer_; }

private:
    void unload();

    String name_;
    ResourceRef content_;
    std::unique_ptr<CharXFormTreeInst> tree_;
    std::unique_ptr<NodePose> pose_;
    GuiSequencer sequencer_;
};
