// The world's renderer: the render nodes of the objects it has seen lately and the passes
// that draw them. Here: the slots, the fetch and release of a node; the frame and its
// passes come with the renderer. gWorldRenderer points at a base instance; the game points it at
// its own renderer.
#pragma once

#include "Framework/String.h"
#include "World/RenderObject.h"
#include "graphics/GrView.h"

class WorldRenderer {
public:
    WorldRenderer() = default;
    WorldRenderer(const WorldRenderer&) = delete;
    WorldRenderer& operator=(const WorldRenderer&) = delete;
    // Not deleted through the interface (no destructor slot).
    ~WorldRenderer() = default;

    // 0-15.
    virtual void buildVisibilityLists() {}
    virtual void beginFrame() {}
    virtual void beginAlphaPass() {}
    virtual void beginPass() {}
    virtual void endPass() {}
    virtual void onEnterWorld() {}
    virtual void onLeaveWorld() {}
    virtual void loadPasses() {}
    virtual void onStartPlay() {}
    virtual void afterStartPlay() {}
    virtual void onStopPlay() {}
    virtual void endFrame() {}
    virtual void update() {}
    virtual void getDebugText(char* text, int size)
    {
        if (text && size > 0)
            text[0] = 0;
    }
    virtual void renderFrame() {}
    virtual void debugPick() {}

    // The object's render node, made on first use (null when the object makes none), at
    // the newest end of the node list and marked seen in this frame. A node with flags bit
    // 0 has its lighting brought forward by the step time of every frame since it was last
    // seen (0 when new). The spatial manager calls it while collecting the visible nodes.
    RenderObject* getRenderNode(WorldObject* object);
    // Clears the owner's 0x20, takes the node off the node list and has the owner
    // release it.
    void releaseRenderNode(RenderObject* node);

    // Counts the frames the nodes' last-seen marks refer to; the frame update advances it.
    uint32_t getFrameCounter() const { return frameCounter_; }
    void advanceFrameCounter() { ++frameCounter_; }

    // Links a node the renderer made for its owner.
    void addRenderNode(RenderObject* node) { nodes_.insertBefore(node, nullptr); }
    const IList<RenderObject>& nodes() const { return nodes_; }

    // The view the world is drawn through; the camera manager's view takes its viewport.
    GrView& getRenderView() { return view_; }
    const GrViewport& getViewport() const { return view_.viewport(); }

private:
    bool isLinked(RenderObject* node) const { return node->previous || node->next || nodes_.first == node; }
    // Marks the node seen in this frame and moves it to the newest end.
    void touchNode(RenderObject* node);

    GrView view_;
    IList<RenderObject> nodes_;
    uint32_t frameCounter_ = 0;
};

extern WorldRenderer* gWorldRenderer;
