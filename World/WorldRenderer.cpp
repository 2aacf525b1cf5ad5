#include "World/WorldRenderer.h"

#include "World/WorldBase.h"
#include "World/WorldObject.h"

namespace {

WorldRenderer gBaseWorldRenderer;

} // namespace

WorldRenderer* gWorldRenderer = &gBaseWorldRenderer;

RenderObject* WorldRenderer::getRenderNode(WorldObject* object)
{
    if (!object->hasFlags(WOF_HAS_RENDER_NODE)) {
        if (!object->createRenderObject())
            return nullptr;
        RenderObject* node = object->getRenderNode();
        if (!node)
            return nullptr;
        object->setFlags(WOF_HAS_RENDER_NODE);
        touchNode(node);
        if (node->flags & 1)
            node->updateLighting(0.0f);
        return node;
    }
    RenderObject* node = object->getRenderNode();
    if (!node || uint32_t(node->lastFrame) == frameCounter_)
        return node;
    const uint32_t frames = frameCounter_ - uint32_t(node->lastFrame);
    touchNode(node);
    if (node->flags & 1)
        node->updateLighting(float(frames) * (gWorld ? gWorld->getStepTime() : 0.0f));
    return node;
}

void WorldRenderer::touchNode(RenderObject* node)
{
    node->lastFrame = int32_t(frameCounter_);
    if (isLinked(node))
        nodes_.remove(node);
    nodes_.insertBefore(node, nullptr);
}

void WorldRenderer::releaseRenderNode(RenderObject* node)
{
    if (!node)
        return;
    if (isLinked(node))
        nodes_.remove(node);
    WorldObject* owner = node->owner;
    if (!owner)
        return;
    owner->clearFlags(WOF_HAS_RENDER_NODE);
    owner->releaseRenderObject();
}
