// Movers: scripted objects that drive another world object's transform each step. The
// moved object's process runs its mover (its link data). WMover is the abstract base;
// WScriptedMover hands the step to its script class's "onUpdateObject"; LinkedMover places
// its object relative to a parent (node), the link data that WorldObject::attach makes.
#pragma once

#include "Framework/XForm3.h"
#include "World/TScriptedObject.h"

class PMethodIndexMap;
class WorldObject;

class WMover : public TScriptedObject {
public:
    // 3. Moves its owner while that reference is valid, then takes the template.
    void init(const PropertySet* templateSet) override;
    // 10. Stores the object with its current id; anything but a world object counts as
    // none ({null, 0}).
    virtual void setObject(TypedObject* object);
    // 11. The mover's step; the moved object's process bits.
    virtual int process() = 0;

    // Makes this mover the object's current mover (on) or none (off), when that differs
    // from what it is. Either may free this mover (a mover that is no data object of the
    // object goes with the link), so nothing of it is touched afterwards.
    void setActive(bool on);
    // Whether the moved object is valid and has this mover as its current one.
    bool isActive() const;

    const WorldObjectRef& getObject() const { return object_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

protected:
    WorldObjectRef object_;
};

// The mover whose step is its script class's "onUpdateObject" (bound once, by the member
// table of "ScriptedMover"), called with no arguments whether or not its object still
// lives; its int is the moved object's process bits. Without the member, a script instance
// or the world script, 0.
class WScriptedMover : public WMover {
public:
    // 11.
    int process() override;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    const PMethodIndexMap* members_ = nullptr;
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
