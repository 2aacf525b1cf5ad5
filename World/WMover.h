// Movers: scripted objects that drive another world object's transform each step. The
// moved object's process runs its mover. WMover is the abstract base; LinkedMover places
// its object relative to a parent (node), the link data that WorldObject::attach makes.
#pragma once

#include "Framework/XForm3.h"
#include "World/TScriptedObject.h"

class WorldObject;

class WMover : public TScriptedObject {
public:
    // 3. Moves its owner while that reference is valid, then takes the template.
    void init(const PropertySet* templateSet) override;
    // 10. Stores the object with its current id ({null, 0} without one).
    virtual void setObject(TypedObject* object) { object_.set(object); }
    // 11. The mover's step; the moved object's process bits.
    virtual int process() = 0;

    const WorldObjectRef& getObject() const { return object_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

protected:
    WorldObjectRef object_;
};

class LinkedMover : public WMover {
public:
    // 11. Placing the child comes with the linked movers; it stays where it is.
    int process() override { return 1; }
    // 12. Keeps the link's arguments: the child becomes the moved object.
    virtual void link(WorldObject* child, WorldObject* parent, int parentNode, int childNode, float blendTime,
                      const XForm3* extra);

    int getParentNode() const { return parentNode_; }
    int getChildNode() const { return childNode_; }
    const WorldObjectRef& getLinkParent() const { return linkParent_; }
    float getBlendTime() const { return blendTime_; }
    bool hasExtra() const { return hasExtra_; }
    const XForm3& getExtra() const { return extra_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    int parentNode_ = -1;
    int childNode_ = -1;
    int linkFlags_ = 0;
    XForm3 linkTransform_{};
    float blendRotation_[4] = {};
    Point3 blendPosition_;
    float blendRemaining_ = 0.0f;
    float inverseBlendTime_ = 0.0f;
    // Kept until the placement is built from them.
    WorldObjectRef linkParent_;
    float blendTime_ = 0.0f;
    bool hasExtra_ = false;
    XForm3 extra_{};
};
