/*
 * Shows a named shape as its own content instance and plays keyed animations on it. setShape drops
 * the old instance, builds content, tree instance and pose, then points the sequencer at the new
 * tree. Animations can be added only while that tree exists, so the shape must be set first.
 */
#include "gui/GuiShape.h"

#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/RenderContent.h"
#include "graphics/XFormTreeInst.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"

namespace {

// The request of a shape's own instance.
constexpr uint32_t kShapeInstance = 0x54000;

} // namespace

GuiShape::GuiShape() : GuiObject(kShape, 0) {}

GuiShape::~GuiShape()
{
    unload();
}

GuiObject* GuiShape::clone(GuiObject* target)
{
    // A target that is given must already be a GuiShape, as the cast is unchecked.
    GuiShape* const copy = target ? static_cast<GuiShape*>(target) : new GuiShape();
    copyBaseInto(*copy);
    // This has to come before the sequencer is copied: it creates the tree instance that the
    // copied sequences are to play on, and its unload would clear them.
    copy->setShape(name_.c_str());
    sequencer_.copyInto(copy->sequencer_, copy->tree_.get());
    return copy;
}

RenderContent* GuiShape::getContent() const
{
    return asRenderContent(content_);
}

void GuiShape::unload()
{
    // The sequences play on the instance: they go first.
    sequencer_.clear();
    content_.release();
    pose_.reset();
    tree_.reset();
}

void GuiShape::setShape(const char* name)
{
    unload();
    if (!name || !*name) {
        name_.assignText("");
        return;
    }
    GuiAssetProvider* const assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    ResourceRef found;
    RenderContent* const content = assets && assets->fetchShape(name, found) ? asRenderContent(found) : nullptr;
    if (content) {
        // The sequencer has no tree while the new one is being built; it stays without one when
        // the content has no node tree.
        sequencer_.setTree(nullptr);
        content->instantiate(kShapeInstance, content_);
        if (NodeTree* nodes = content->getNodeTree()) {
            tree_ = std::make_unique<CharXFormTreeInst>();
            tree_->bindTree(*nodes);
            pose_ = std::make_unique<NodePose>();
            pose_->bind(*nodes, *tree_);
            NodePose* const poses[] = {pose_.get()};
            if (RenderContent* own = getContent())
                own->bindPose(poses, 1);
            if (nodes->getNodeCount() > 0)
                pose_->update(1.0f);
        }
        sequencer_.setTree(tree_.get());
    }
    // An instance reports its own debug name, which may differ from the request; without one the
    // requested name is kept, so a clone asks for it again.
    name_.assignText(content_ ? content_->getDebugName() : name);
}

AnimSequence* GuiShape::makeAnimation(const char* name, int32_t layer, float weight, bool loop)
{
    if (!tree_)
        return nullptr;
    AnimSequence* const animation = createAnimSequence(name, tree_.get(), layer);
    // An instance comes back even when nothing was loaded, so the missing animation is the sign of
    // failure and the caller's count must be dropped here.
    if (!animation->getAnimation()) {
        animation->release();
        return nullptr;
    }
    animation->weight = weight;
    animation->loop = loop;
    return animation;
}

GuiSequence* GuiShape::addAnimation(const char* name, bool loop)
{
    AnimSequence* const animation = makeAnimation(name, -1, 1.0f, loop);
    if (!animation)
        return nullptr;
    GuiSequence* const sequence = sequencer_.add(animation);
    // Gives up the count that makeAnimation returned, now that the sequence has been added for the
    // animation.
    animation->release();
    return sequence;
}
