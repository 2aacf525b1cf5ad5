// The script type "ProjectileInterface": a value bound to a Projectile
// (World/Projectile.h), below "WorldObject", its methods from 0x14b: making and launching a
// projectile, its two collision masks, its velocity, radius and template.
//
// "createAndLaunch" binds the value to a projectile from the pool (unbound when the pool
// has none) and launches it into the world; a position, direction or radius that is not
// finite changes nothing, as it would poison the world's queries. Resources that are no
// effect definition count as none.
#pragma once

#include "World/WorldObjectInterface.h"

class Projectile;

class ProjectileInterface : public WorldObjectInterface {
public:
    enum Method {
        kCreateAndLaunch = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetCollisionFlags,
        kGetVelocity,
        kGetRadius,
        kGetPropset,  // 0x14f
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a projectile.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a projectile while the value is valid, else null.
    Projectile* getProjectile() const;
};

class TypeProjectileInterface : public TypeTObjectBinding<ProjectileInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeProjectileInterface gTypeProjectileInterface;
