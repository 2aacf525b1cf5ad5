// The render node of one world object: the renderer keeps one for every object it has
// seen lately and draws it in the passes whose groups it matches.
#pragma once

#include "Framework/Color.h"
#include "Framework/Point3.h"
#include "Framework/String.h"

#include <cstdint>

class PortalFrustum;
class WorldObject;
struct WorldRenderPass;

class RenderObject : public IListNode<RenderObject> {
public:
    RenderObject() = default;
    RenderObject(const RenderObject&) = delete;
    RenderObject& operator=(const RenderObject&) = delete;

    // 0.
    virtual ~RenderObject() = default;
    // 1-3. The overload groups.
    virtual void setGroups(uint32_t groups) { overloadGroups = groups; }
    virtual void addGroups(uint32_t groups) { overloadGroups |= groups; }
    virtual void removeGroups(uint32_t groups) { overloadGroups &= ~groups; }
    // 4-8.
    virtual void updateLighting(float) {}
    virtual void getBoundingSphere(Point3*, float*) {}
    virtual void preDraw() {}
    virtual void auxRenderHook() {}
    virtual void drawShadowCaster() {}
    // 9. Every class draws itself.
    virtual void draw(const WorldRenderPass& pass) = 0;
    // 10. The sector pass's test of the node's parts against a frustum it is seen
    // through, with the class the node's bounds took.
    virtual void extraDraw(const PortalFrustum*, int) {}

    // Store the tint; its enable byte is cleared (true) when the colour is the neutral one,
    // (1, 1, 1, 1) for the multiply and (0, 0, 0, 1) for the add, compared exactly, and set
    // (false) otherwise.
    bool setColorMultiply(const Color& colour);
    bool setColorAdd(const Color& colour);

    Color colourMultiply{1.0f, 1.0f, 1.0f, 1.0f};
    Color colourAdd{0.0f, 0.0f, 0.0f, 1.0f};
    bool multiplyEnabled = false;
    bool addEnabled = false;
    WorldObject* owner = nullptr;
    uint32_t flags = 0;
    uint32_t contentGroups = 0;
    uint32_t contentExcludedGroups = ~0u;
    uint32_t overloadGroups = 0;
    int32_t lastFrame = -1;
};
