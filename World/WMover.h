// Movers: scripted objects that drive another world object's transform each step. The
// moved object's process runs its mover (its link data). WMover is the abstract base;
// WScriptedMover hands the step to its script class's "onUpdateObject"; LinkedMover places
// its object relative to a parent (node), the link data that WorldObject::attach makes.
#pragma once

#include "Framework/Quat.h"
#include "Framework/XForm3.h"
#include "World/TScriptedObject.h"

#include <cstdint>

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

// The axes a child takes when it is linked, from its first data object of the class:
// its primary axis (0 X, 1 Y, 2 Z) goes along the parent's primary axis, its secondary
// along the parent's secondary (-1: the child axis nearest that one), each keeping the
// direction sense it had when asked. No template key fills these: natives set them.
class WChildLinkData : public TDataObject {
public:
    void setSenses(bool keepSecondary, bool keepPrimary)
    {
        keepSecondarySense = keepSecondary;
        keepPrimarySense = keepPrimary;
    }
    void setAxes(int32_t primary, int32_t secondary)
    {
        primaryAxis = primary;
        secondaryAxis = secondary;
    }

    bool keepSecondarySense = true;
    bool keepPrimarySense = false;
    int32_t primaryAxis = 2;
    int32_t secondaryAxis = -1;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// The parent's axes a linked child's axes go along.
class WParentLinkData : public TDataObject {
public:
    void setAxes(int32_t primary, int32_t secondary)
    {
        primaryAxis = primary;
        secondaryAxis = secondary;
    }

    int32_t primaryAxis = 2;
    int32_t secondaryAxis = 1;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

// The mover of an attached child: each step it places the child relative to its parent's
// node (or the parent), optionally by one of the child's own nodes, through the link
// transform fixed at link time, blending from where the child was over the blend time.
class LinkedMover : public WMover {
public:
    static constexpr int kLinkIdentity = 0x1;
    // Below this an absolute dot product never chooses the child's secondary axis.
    static constexpr float kSmallestNormal = 1.1754944e-38f;

    // 11. Places the child: O x link x N (see link). 1, also when the parent is gone (the
    // child then keeps its transform).
    int process() override;
    // 12. Fixes the link: the child's aligned frame from the two nodes' world transforms
    // and the link data, the extra transform before it, and the blend start.
    virtual void link(WorldObject* child, WorldObject* parent, int parentNode, int childNode, float blendTime,
                      const XForm3* extra);

    int getParentNode() const { return parentNode_; }
    int getChildNode() const { return childNode_; }
    int getLinkFlags() const { return linkFlags_; }
    const XForm3& getLinkTransform() const { return linkTransform_; }
    float getBlendRemaining() const { return blendRemaining_; }
    const QuatXForm& getBlendStart() const { return blendStart_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    // The offset O of this step: false when there is none.
    bool offset(const WorldObject& child, XForm3& out);

    int parentNode_ = -1;
    int childNode_ = -1;
    int linkFlags_ = 0;
    XForm3 linkTransform_{};
    QuatXForm blendStart_;
    float blendRemaining_ = 0.0f;
    float inverseBlendTime_ = 0.0f;
};
