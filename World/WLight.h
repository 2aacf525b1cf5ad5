// A light of the world renderer's light manager placed at its object: it sits at the
// object's position and shines along the object's Y axis. The script edits its
// description through the light (ManagedLight::edit, commit). Main thread only.
#pragma once

#include "World/WorldObject.h"

class ManagedLight;

class WLight : public WorldObject {
public:
    WLight() = default;
    // The light goes back to its manager, which deletes it at its next update.
    ~WLight() override;

    // 3. A light without a description (it reaches nothing until edited), then the
    // template, then into the world.
    void init(const PropertySet* templateSet) override;
    // 11. The mover's result (0 without one) after the children; 4 when there is no mover
    // and no active child.
    int process() override;
    // 12, 18. The light follows the object.
    void onAddedToWorld() override { updateLight(); }
    void onTransformChanged(void* source) override;

    ManagedLight* getLight() const { return light_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    // Edits the light when it is off the object's position (squared distance above 1e-6)
    // or its direction off the object's unit Y axis (dot product below 0.999).
    void updateLight();

    ManagedLight* light_ = nullptr;
};
