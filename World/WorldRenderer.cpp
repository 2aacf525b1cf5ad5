#include "World/WorldRenderer.h"

#include "World/WorldObject.h"

namespace {

WorldRenderer gBaseWorldRenderer;

} // namespace

WorldRenderer* gWorldRenderer = &gBaseWorldRenderer;

void WorldRenderer::releaseRenderNode(RenderObject* node)
{
    if (!node)
        return;
    if (node->previous || node->next || nodes_.first == node)
        nodes_.remove(node);
    WorldObject* owner = node->owner;
    if (!owner)
        return;
    owner->clearFlags(WOF_HAS_RENDER_NODE);
    owner->releaseRenderObject();
}
