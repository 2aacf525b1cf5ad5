// The script type "ColliderInterfaceBase": a value bound to a WCollider
// (World/WCollider.h), below "WorldObject", its one method at 0x14b: the collision
// primitive (kind 0 removes it, 1 a box, 3 a sphere, others keep the shape).
#pragma once

#include "World/WorldObjectInterface.h"

class WCollider;

class WColliderInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetPrimitive = WorldObjectInterface::kMethodEnd,  // 0x14b
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a collider.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a collider while the value is valid, else null.
    WCollider* getCollider() const;
};

class TypeWColliderInterface : public TypeTObjectBinding<WColliderInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWColliderInterface gTypeWColliderInterface;
