/*
 * Gives an invisible world object a collision shape and links that shape to another object.
 * Initialisation reads the template and joins the world; postInit then looks up the script member
 * and stores the object it names in the collision info. setPrimitive can replace or drop the shape
 * later and reports the change through onTransformChanged.
 */
#include "World/WCollider.h"

#include "World/NamedObjectRef.h"
#include "World/TObjectInterface.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldMessageData.h"
#include "World/WorldScript.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"

TypedObjectClass WCollider::sClass(static_cast<int32_t>(sizeof(WCollider)), &constructTypedObject<WCollider>,
                                   "WCollider", "WorldObject");

namespace {

// Compared by pointer in the binding cache: one table for every collider.
const char* const kMemberNames[] = {"collisionObject"};

// The object a script value stands for: a live object value or a reference that resolves.
TypedObject* objectOfValue(PVariable* value)
{
    // A reference is resolved first, and its object is used only when that succeeds.
    if (auto* reference = dynamic_cast<NamedObjectRef*>(value))
        return reference->resolve() ? reference->object() : nullptr;
    if (auto* object = dynamic_cast<TObjectInterface*>(value))
        return object->getObject();
    return nullptr;
}

} // namespace

void initAndAddToWorld(WorldObject& object, const PropertySet* templateSet)
{
    object.initFromTemplate(templateSet);
    if (gWorld)
        gWorld->addObject(&object);
}

void WCollider::init(const PropertySet* templateSet)
{
    initAndAddToWorld(*this, templateSet);
}

void WCollider::postInit()
{
    WorldObject::postInit();
    // The binding is kept in members_, so a repeated postInit does not bind again. Without one the
    // index stays -1 and no object is associated.
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kMemberNames, 1, nullptr, "ColliderInterface");
    auto* instance = dynamic_cast<PUserStructVariable*>(getScriptInstance());
    const int index = members_ ? members_->index(0) : -1;
    if (WCollisionInfo* info = getCollisionInfo(); info && instance && index >= 0)
        if (TypedObject* object = objectOfValue(instance->getMember(index)))
            info->setAssociatedObject(object);
    // Sent after the association, so a handler of message 1 already finds it in the collision
    // info.
    WorldMessageData message;
    message.sender = this;
    message.id = 1;
    sendMessage(&message, true);
}

void WCollider::setPrimitive(int32_t kind, const Point3& dimensions)
{
    if (kind == kNone) {
        WCollisionInfo* info = getCollisionInfo();
        if (!info)
            return;
        // Detached before the delete, so the collider does not keep a pointer to freed memory.
        setCollisionInfo(nullptr);
        delete info;
        onTransformChanged(nullptr);
        return;
    }
    setFlags(WOF_SOLID);
    WCollisionInfo* info = getCollisionInfo();
    if (!info) {
        info = new WCollisionInfo(&transform_);
        setCollisionInfo(info);
    }
    // Dimensions (2, 4, 3) give a box from (-1, -2, 0) to (1, 2, 3), centred in x and y with its
    // base at z 0. A sphere uses x alone and stores the radius squared: 3 becomes 9.
    const float dx = dimensions.x, dy = dimensions.y, dz = dimensions.z;
    if (kind == kBox) {
        // Corners ordered per axis, so negative sizes still give a box the tests can use.
        Bounds3 box{Point3(-dx * 0.5f, -dy * 0.5f, 0.0f), Point3(-dx * 0.5f, -dy * 0.5f, 0.0f)};
        box.addPoint(Point3(dx * 0.5f, dy * 0.5f, dz));
        info->setBox(box, true);
    }
    else if (kind == kSphere)
        info->setSphere(Sphere{0.0f, 0.0f, 0.0f, dx * dx}, true);
    onTransformChanged(nullptr);
}
