// A world object that flies from a start point along a direction with speed, gravity and
// optional homing, shows a flight effect, tests its path against the level and against
// objects, sends a damage message to what it hits, tells its owner the outcome, plays an
// impact effect and leaves the world once its effects are over.
//
// Main thread only.
#pragma once

#include "Framework/ResourceBase.h"
#include "World/RenderObject.h"
#include "World/WorldObject.h"

#include <cstdint>
#include <memory>

class EffectInst;
class Projectile;

// What a launch takes; copied into the projectile.
struct ProjectileParams {
    // Launch flags.
    static constexpr uint32_t kLob = 0x2, kSpread = 0x4, kCorkscrew = 0x8, kOutliveFlight = 0x10;

    uint32_t launchFlags = 0;
    float damageAmount = 0.0f;
    float acceleration = 1e8f;  // speed gained per second
    float gravityFactor = 0.0f; // times 9.81 downward
    float lifetime = 10000.0f;  // seconds
    float turnRate = 0.0f;      // radians per second; the launch argument replaces it
    float speedFactor = 1.0f;   // initial speed = maximum speed × factor
    float maximumSpeed = 200.0f;
    float armingTime = 0.0f;    // age before objects, not only level geometry, can be hit
    int32_t damageType = 0;
    uint32_t anyOfMask = 1;     // 0x40000 is added in the query
    uint32_t excludedMask = 0;
    float sweepRadius = 0.0f;   // 0 casts a ray
};

class ROProjectile final : public RenderObject {
public:
    explicit ROProjectile(Projectile& projectile);
    // 5. As the world effect's.
    void getBoundingSphere(Point3* centre, float* radius) override;
    // 9. The projectile's opaque, then alpha drawing, in the passes that want them.
    void draw(const WorldRenderPass& pass) override;

    Projectile* projectile;
};

class Projectile : public WorldObject {
public:
    // State bit besides the launch flags.
    static constexpr uint32_t kHasHit = 0x1;
    static constexpr float kGravity = 9.81f;
    // Message ids.
    static constexpr int32_t kDamageMessage = 10, kOwnerNotified = 11;

    // Masks 0 and all bits; the shadowless groups looked up.
    Projectile();
    ~Projectile() override;

    // 3. Projectiles are made by launches, not levels: a template reaching here is only
    // kept; the object joins no list and is never processed or drawn.
    void init(const PropertySet* templateSet) override;
    // 4.
    void postInit() override {}
    // 11. The flight step: effects, lifetime, homing, the move, the path tests and the
    // impact; 0x18 once it is over.
    int process() override;
    // 20, 21. The embedded node; releasing only drops the pointer.
    bool createRenderObject() override;
    void releaseRenderObject() override;
    // 37. The speed and direction after one step under acceleration and gravity; the new
    // position.
    virtual Point3 advance();
    // 38. The effects' cull spheres in local space.
    virtual void updateBounds();
    // 39.
    virtual void launch(const Point3& start, const Point3& direction, const ProjectileParams& params,
                        const ResourceRef& flight, const ResourceRef& impact, WorldObject* owner,
                        WorldObject* target, float turnRate);
    // 40. The target's reply to a damage message (-1 when it left it alone).
    virtual int hit(WorldObject* target, float amount, int32_t damageType, WorldObject* owner, int32_t detail,
                    const Point3& point, const Point3& direction, const Point3& normal);
    // 41, 42. Both effects.
    virtual void drawOpaque();
    virtual void drawAlpha();
    // 43.
    virtual void auxProjectileHook() {}

    // Replies 0, 1, 2 tell a valid owner 11, 12 or 13 about the object hit.
    void notifyOwner(int reply, WorldObject* owner, WorldObject* target);

    // The frame whose Y axis is the direction: X = normalise(Y × up), Z = X × Y, with up
    // (1, 0, 0) where `steep` says so, else (0, 0, 1).
    static void frameAlong(const Point3& direction, bool steep, const Point3& position, XForm3& out);

    float getAge() const { return age_; }
    float getSpeed() const { return speed_; }
    float getPhase() const { return phase_; }
    const Point3& getDirection() const { return direction_; }
    Point3 getVelocity() const { return direction_ * speed_; }
    const ProjectileParams& getParams() const { return params_; }
    uint32_t getState() const { return state_; }
    EffectInst* getFlightEffect() const { return flight_.get(); }
    EffectInst* getImpactEffect() const { return impact_.get(); }
    uint32_t getCollisionMask(int i) const { return collisionMasks_[i & 1]; }
    void setCollisionMasks(uint32_t first, uint32_t second)
    {
        collisionMasks_[0] = first;
        collisionMasks_[1] = second;
    }
    uint32_t getShadowlessGroups() const { return shadowless_; }
    ROProjectile& renderObject() { return renderObject_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    struct PathHit;

    void refreshRenderGroups();
    void steer(float dt);
    // The scene query, then the object query; true when the step is an impact.
    bool testPath(const Point3& p0, const Point3& p1, Point3& impactPoint, Point3& impactNormal);
    bool query(const Point3& origin, const Point3& dir, float length, class SPFilter& filter, PathHit& out) const;
    void startImpact(const Point3& point, const Point3& normal);

    ROProjectile renderObject_;
    float age_ = 0.0f;
    float speed_ = 0.0f;
    float phase_ = 0.0f;
    Point3 direction_{1.0f, 0.0f, 0.0f};
    WorldObjectRef owner_;
    WorldObjectRef target_;
    std::unique_ptr<EffectInst> flight_;
    std::unique_ptr<EffectInst> impact_;
    ResourceRef impactDefinition_;
    bool flightDone_ = true;
    bool impactDone_ = true;
    ProjectileParams params_;
    uint32_t state_ = 0;
    uint32_t collisionMasks_[2] = {0u, ~0u};
    uint32_t shadowless_ = 0;
};
