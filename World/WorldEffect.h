// A running particle effect placed in the world. Start, stop and kill are requests that
// the next process carries out; the effect follows its transform (scaled by the object's
// scale), culls its emitters against the camera views, keeps its bounds in local space,
// draws its opaque and alpha emitters in the passes that want them, shakes the camera when
// its definition says so (spaceFlags 0x200) and, spawned, frees itself once it has run out.
//
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "World/CamController.h"
#include "World/RenderObject.h"
#include "World/WorldObject.h"

#include <cstdint>
#include <memory>

class EffectInst;
class EmitterInst;
class WorldEffect;

// The camera munger of a shaking effect: the offsets of the current step along the
// camera's side (X) and vertical (Z) axes.
class CameraShakeEffect final : public CamMunger {
public:
    CameraShakeEffect() = default;
    ~CameraShakeEffect() = default;
    // Position += side × X axis + vertical × Z axis.
    void apply(CamFrame& frame) override;

    float sideOffset = 0.0f;
    float verticalOffset = 0.0f;
};

// The render node of a world effect, embedded in it.
class ROWorldEffect final : public RenderObject {
public:
    explicit ROWorldEffect(WorldEffect& effect);
    // 5. The owner's bounds centre through its transform, the owner's bounds radius.
    void getBoundingSphere(Point3* centre, float* radius) override;
    // 9. The opaque emitters in a pass that requires the default opaque group and does not
    // exclude it, then the alpha emitters likewise.
    void draw(const WorldRenderPass& pass) override;

    WorldEffect* effect;
};

// The bounding sphere of the owner, through its transform, for both render nodes.
void worldBoundingSphere(const WorldObject& owner, Point3* centre, float* radius);
// True when the pass requires the group and does not exclude it.
bool passWantsGroup(const WorldRenderPass& pass, uint32_t group);

class WorldEffect : public WorldObject {
public:
    // Effect flags. 0x10 and 0x20 belong to the script type.
    static constexpr uint32_t kStartRequested = 0x1, kStopRequested = 0x2, kKillRequested = 0x4,
                              kPlaying = 0x8, kScriptOff = 0x10, kScriptKeep = 0x20, kFreeWhenDone = 0x200;
    // The definition's space flag of a camera-shaking effect.
    static constexpr uint32_t kShakesCamera = 0x200;
    // Emitter bits the culling reads and writes.
    static constexpr uint32_t kEmitterCulled = 0x80, kEmitterSkipsCulling = 0x10,
                              kEmitterNeverCulledSpace = 0x20000;
    static constexpr uint8_t kStripDrawKind = 2;

    WorldEffect();
    // Unlists the shake, releases the definition and the instance, and lets the renderer
    // forget the embedded node before the base goes.
    ~WorldEffect() override;

    // 3. initFromTemplate, then WorldBase::addObject.
    void init(const PropertySet* templateSet) override;
    // 11. The request, the transform, the step, the shake, culling and bounds; 1 while
    // running, 4 or 0x1C (free when done) once over, 0x10 without a definition.
    int process() override;
    // 18. The base; the instance follows unless the effect itself is the source.
    void onTransformChanged(void* source) override;
    // 19. A non-zero mask stands for both content words; 0 restores the instance's.
    void setGroupOverloadMask(uint32_t mask) override;
    // 20, 21. The embedded node; releasing only drops the pointer.
    bool createRenderObject() override;
    void releaseRenderObject() override;
    // 37, 38.
    virtual void drawOpaque();
    virtual void drawAlpha();

    // Holds the definition and builds a fresh instance under the transform; a shaking
    // definition lists the munger with the camera controller (once).
    void create(const ResourceRef& definition, const XForm3& transform);
    // False when the id loads no effect definition. Flags without 0x1, 0x2 and 0x8 become
    // the effect flags; 0x1 requests a start.
    bool createFromResourceId(uint32_t id, uint32_t flags);
    // A free-when-done effect from the pool, in the world; null when the pool has no slot.
    static WorldEffect* spawn(const ResourceRef& definition, const XForm3& transform);

    void start();
    void stop();
    // The kill request; named apart from WorldObject::kill, which frees the object.
    void killEffect();
    bool isDone() const;
    // Radius > 0: a sphere of that radius about the origin, solid; else no collision info.
    void setupCollisionInfo(float radius);

    void cullEmitters();
    // The emitter's sphere: its matrix applied to its box centre, radius the length of the
    // half size scaled by its axis lengths.
    static void emitterCullSphere(const EmitterInst& emitter, Point3& centre, float& radius);
    void updateBounds();

    uint32_t getEffectFlags() const { return effectFlags_; }
    void setEffectFlags(uint32_t flags) { effectFlags_ = flags; }
    EffectInst* getInstance() const { return instance_.get(); }
    const ResourceRef& getDefinition() const { return definition_; }
    const CameraShakeEffect& getShake() const { return shake_; }
    ROWorldEffect& renderObject() { return renderObject_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    bool shakesCamera() const;
    // The transform with its first three rows scaled by the object's scale.
    void scaledTransform(XForm3& out) const;
    void restoreRenderGroups();
    void listShake();
    void unlistShake();

    ResourceRef definition_;
    std::unique_ptr<EffectInst> instance_;
    CameraShakeEffect shake_;
    ROWorldEffect renderObject_;
    uint32_t effectFlags_ = 0;
};
