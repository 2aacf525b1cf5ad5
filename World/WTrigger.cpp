/*
 * Runs a trigger volume: each process step gathers the objects inside, compares them with the
 * remembered occupants and raises leave, poll and enter events through handleEvent. Events go out
 * first as a world message and then as a call of the matching script member. The trigger flags
 * decide which events are raised and, through updateActivation, whether the trigger is on an
 * active list at all. Bounds and activation are maintained only while the trigger is in the world,
 * so init joins the world before computing either.
 */
#include "World/WTrigger.h"

#include "World/NamedObjectRef.h"
#include "World/SpatialDataMgr.h"
#include "World/TObjectInterface.h"
#include "World/WMover.h"
#include "World/WorldBase.h"
#include "World/WorldMessageData.h"
#include "World/WorldScript.h"
#include "parser/PInvoke.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PUserArray.h"
#include "parser/PUserStructType.h"

#include <algorithm>
#include <array>
#include <cmath>

TypedObjectClass WTrigger::sClass(static_cast<int32_t>(sizeof(WTrigger)), &constructTypedObject<WTrigger>,
                                  "WTrigger", "WorldObject");

namespace {

// Compared by pointer in the binding cache: one table for every trigger.
const char* const kMemberNames[WTrigger::kMemberCount] = {"activatorObject", "activatorClass", "onInit",
                                                          "onEnter",         "onExit",         "onPoll",
                                                          "onDeactivate",    "onActivate"};

// Message ids of the event types 2 to 7.
constexpr int32_t kMessageIds[] = {1, 3, 4, 5, 7, 6};

// Every flag but WOF_MOVED and WOF_VISIBLE; static geometry is never an occupant.
constexpr uint32_t kQueryAnyOf = 0xBFFFFF7Fu;
// Applies to the spatial query only; objects named in the activator list are tested without it
// when no classes are given.
constexpr uint32_t kQueryExcluded = WOF_STATIC_GEOMETRY;

// Below the base plane by this much still counts as standing on it.
constexpr float kBaseSlack = 0.001f;

// Room for a "WorldObject-ref" value built for one call.
constexpr size_t kRefStorage = 128;

// 5 gives 8, and 4 stays 4.
size_t roundUpTo4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// Called before a push_back: a full array of 4 reserves 8, so the push itself need not reallocate.
template <class T>
void growBy4(std::vector<T>& array)
{
    if (array.size() == array.capacity())
        array.reserve(roundUpTo4(array.size() + 1));
}

// The id is compared as well as the address, so another object at a reused address with a
// different id is not taken for the old one.
bool sameObject(const WorldObjectRef& a, const WorldObjectRef& b)
{
    return a.object == b.object && a.id == b.id;
}

} // namespace

void WTrigger::init(const PropertySet* templateSet)
{
    initFromTemplate(templateSet);
    auto* instance = dynamic_cast<PUserStructVariable*>(getScriptInstance());
    const int objects = memberIndex(kActivatorObject);
    // The pointer to the script's array is kept, and its count and elements are read afresh at
    // each use. The classes, by contrast, are resolved once, by the call below.
    if (instance && objects >= 0)
        activatorObjects_ = dynamic_cast<PUserArrayVariable*>(instance->getMember(objects));
    readActivatorClasses();
    if (gWorld)
        gWorld->addObject(this);
    // The template's setters ran before the trigger was in the world, where the bounds
    // are not kept.
    updateBounds();
    updateActivation();
}

// Turns the class names in the script's array into script types. Elements that are not strings,
// and names that do not lead to a script class, are skipped; if none is left, the trigger behaves
// as if no class had been given.
void WTrigger::readActivatorClasses()
{
    auto* instance = dynamic_cast<PUserStructVariable*>(getScriptInstance());
    const int index = memberIndex(kActivatorClass);
    auto* names = instance && index >= 0 ? dynamic_cast<PUserArrayVariable*>(instance->getMember(index)) : nullptr;
    if (!names || !gWorldScript || !gWorldScript->table().isLinked())
        return;
    for (int i = 0; i < names->count(); ++i) {
        PVariable* element = names->element(i);
        // The exact type is checked here because the cast to PString below is unchecked.
        if (!element || element->getScriptType() != &gTypePString)
            continue;
        auto* symbol = dynamic_cast<PTypeSymbol*>(gWorldScript->table().find(static_cast<PString*>(element)->text()));
        auto* scriptClass = symbol ? dynamic_cast<PUserStructType*>(symbol->type()) : nullptr;
        if (!scriptClass)
            continue;
        growBy4(activatorClasses_);
        activatorClasses_.push_back(scriptClass);
    }
}

void WTrigger::postInit()
{
    WorldObject::postInit();
    handleEvent(kEventInit, nullptr);
}

// Binds the member names on first use and tries again on later calls while there is no binding.
// The result is -1 without one, which callers must check.
int WTrigger::memberIndex(Member member)
{
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kMemberNames, kMemberCount, nullptr, "Trigger");
    return members_ ? members_->index(member) : -1;
}

void WTrigger::handleEvent(int type, WorldObject* object)
{
    // Below 2 the members are the activator arrays, which are not called.
    if (type < kEventInit || type > kEventActivate)
        return;
    WorldMessageData message;
    message.sender = this;
    message.object = object;
    // Ids and members both follow the event type: type 3 sends id 3 and calls onEnter. The last
    // two ids are swapped, so type 6 (deactivate) sends 7 and type 7 sends 6.
    message.id = kMessageIds[type - kEventInit];
    sendMessage(&message, true);
    PVariable* instance = getScriptInstance();
    const int index = memberIndex(static_cast<Member>(type));
    if (!instance || index < 0 || !gWorldScript)
        return;
    if (!object) {
        pvInvoke(instance, index, gWorldScript->context(), 0);
        return;
    }
    const NamedObjectRefType* refType = gWorldScript->worldObjectRefType();
    alignas(kPVariableAlign) unsigned char storage[kRefStorage];
    // The reference is built in the stack buffer, so its size is checked first. If it does not
    // fit, the message has been sent but the script member is not called.
    if (!refType || static_cast<size_t>(refType->getInstanceSize()) > sizeof(storage))
        return;
    PVariable* reference = gWorldScript->makeWorldObjectRef(storage, object);
    if (!reference)
        return;
    pvInvoke(instance, index, gWorldScript->context(), 1, reference);
    // The value was built in the local buffer, so its destructor has to be run by hand.
    reference->~PVariable();
}

// Brings the active list into line with the flags. Nothing happens when WOF_ACTIVE already agrees
// with them, so calling this after every flag change raises no repeated events.
void WTrigger::updateActivation()
{
    if (!hasFlags(WOF_IN_WORLD))
        return;
    WorldObject* parent = getParentObject();
    const bool active = hasFlags(WOF_ACTIVE);
    if (active && !meantToBeActive()) {
        // Raised before the trigger leaves the list, whereas the activate event below follows the
        // joining.
        handleEvent(kEventDeactivate, nullptr);
        if (parent)
            parent->removeActiveChild(this);
        else if (gWorld)
            gWorld->removeFromActiveList(this);
    } else if (!active && meantToBeActive()) {
        // A trigger with a parent is kept active through that parent, otherwise through the world.
        if (parent)
            activateInParent(parent, this);
        else if (gWorld)
            gWorld->addToActiveList(this);
        handleEvent(kEventActivate, nullptr);
    }
}

void WTrigger::setPrimitive(int32_t kind, const Point3& dimensions)
{
    primitiveKind_ = kind;
    dimensions_ = dimensions;
    updateBounds();
}

void WTrigger::setTriggerFlags(uint32_t mask)
{
    // Adding a flag can also switch the trigger off: kOnce added to an enabled, occupied trigger
    // (0x21 to 0x31) marks it as spent.
    triggerFlags_ |= mask;
    updateActivation();
}

void WTrigger::clearTriggerFlags(uint32_t mask)
{
    // Clearing kOccupied rearms a spent trigger: 0x31 becomes 0x11, which is meant to be active
    // again.
    triggerFlags_ &= ~mask;
    updateActivation();
}

void WTrigger::updateBounds()
{
    if (!hasFlags(WOF_IN_WORLD))
        return;
    const float dx = dimensions_.x, dy = dimensions_.y, dz = dimensions_.z;
    Point3 centre;
    float radius = 0.0f;
    switch (primitiveKind_) {
    case kBox:
        centre.set(0.0f, 0.0f, dz * 0.5f);
        // Half the diagonal, so the sphere reaches every corner: a 6 x 8 x 24 box gets radius 13
        // about (0, 0, 12).
        radius = Point3(dx * 0.5f, dy * 0.5f, dz * 0.5f).length();
        break;
    case kCylinder:
        centre.set(0.0f, 0.0f, dz * 0.5f);
        // From the middle of the axis to a rim: radius 3 and height 8 give 5.
        radius = Point3(dx, dz * 0.5f, 0.0f).length();
        break;
    case kSphere:
        radius = dx;
        break;
    default:
        break;
    }
    setBounds(centre, radius);
    // Passing the trigger itself as source keeps onTransformChanged from calling back here without
    // end.
    onTransformChanged(this);
}

void WTrigger::onTransformChanged(void* source)
{
    WorldObject::onTransformChanged(source);
    if (source != this)
        updateBounds();
}

Point3 WTrigger::getWorldBoundsCentre() const
{
    Point3 centre;
    transform_.transformPoint(boundsCentre_, centre);
    return centre;
}

bool WTrigger::isInside(const Point3& point) const
{
    const float dx = dimensions_.x, dy = dimensions_.y, dz = dimensions_.z;
    Point3 local;
    switch (primitiveKind_) {
    case kBox:
        transform_.mulInversePoint(point, local);
        return std::fabs(local.x) <= dx * 0.5f && std::fabs(local.y) <= dy * 0.5f && -kBaseSlack <= local.z &&
               local.z <= dz;
    case kCylinder:
        transform_.mulInversePoint(point, local);
        return local.x * local.x + local.y * local.y <= dx * dx && -kBaseSlack <= local.z && local.z <= dz;
    case kSphere:
        // A negative radius is an empty volume, as negative sizes are for the others.
        return boundsRadius_ >= 0.0f && point.distFrom2(getWorldBoundsCentre()) <= boundsRadius_ * boundsRadius_;
    default:
        return false;
    }
}

int WTrigger::activatorObjectCount() const
{
    return activatorObjects_ ? activatorObjects_->count() : 0;
}

// An element may be a reference, which must resolve before its object is read, or a value bound to
// an object. Anything else gives null.
WorldObject* WTrigger::activatorObjectAt(int index) const
{
    PVariable* element = activatorObjects_ ? activatorObjects_->element(index) : nullptr;
    if (auto* reference = dynamic_cast<NamedObjectRef*>(element))
        return reference->resolve() ? dynamic_cast<WorldObject*>(reference->object()) : nullptr;
    if (auto* value = dynamic_cast<TObjectInterface*>(element))
        return dynamic_cast<WorldObject*>(value->getObject());
    return nullptr;
}

bool WTrigger::isActivatorObject(const WorldObject* object) const
{
    for (int i = 0; i < activatorObjectCount(); ++i)
        if (activatorObjectAt(i) == object)
            return true;
    return false;
}

// Either list is enough to pass: being a listed object, or having a script type that can be cast
// to a listed class. An object without a script instance can pass only by the object list, or when
// both lists are empty.
bool WTrigger::passesActivators(const WorldObject* object) const
{
    if (activatorObjectCount() == 0 && activatorClasses_.empty())
        return true;
    if (isActivatorObject(object))
        return true;
    const PVariable* instance = object->getScriptInstance();
    const ParserType* type = instance ? instance->getScriptType() : nullptr;
    if (!type)
        return false;
    for (const ParserType* activator : activatorClasses_)
        if (type->canCastTo(activator))
            return true;
    return false;
}

int WTrigger::collectInside(WorldObjectRef* out, int capacity) const
{
    // The local result array of the spatial query has kMaxInside places. The caller's array must
    // hold the capacity it states.
    capacity = std::min(capacity, kMaxInside);
    int count = 0;
    // Repeats are dropped here, such as one object listed twice among the activators. There is no
    // capacity check inside, so both loops below must keep within it.
    const auto gather = [&](WorldObject* object) {
        WorldObjectRef ref;
        ref.set(object);
        for (int i = 0; i < count; ++i)
            if (sameObject(out[i], ref))
                return;
        out[count++] = ref;
    };
    // With objects alone there is no need to search: each listed object is tested directly,
    // without the spatial manager or its flag filters.
    if (activatorObjectCount() > 0 && activatorClasses_.empty()) {
        for (int i = 0; i < activatorObjectCount() && count < capacity; ++i) {
            WorldObject* object = activatorObjectAt(i);
            if (object && isInside(object->getPosition()))
                gather(object);
        }
        return count;
    }
    if (!gSpatialDataMgr || capacity <= 0)
        return 0;
    std::array<WorldObject*, kMaxInside> found;
    const int n = gSpatialDataMgr->overlapSphere(getWorldBoundsCentre(), boundsRadius_, found.data(), capacity,
                                                 kQueryAnyOf, kQueryExcluded);
    // The query finds what overlaps the bounding sphere, so each hit must still have its position
    // inside the volume. The capacity applies before this filtering, so rejected hits use up
    // places too.
    for (int i = 0; i < n; ++i)
        if (isInside(found[size_t(i)]->getPosition()) && passesActivators(found[size_t(i)]))
            gather(found[size_t(i)]);
    return count;
}

WorldObject* WTrigger::getInsideObject(int index) const
{
    if (index < 0 || index >= getInsideCount())
        return nullptr;
    return static_cast<WorldObject*>(occupants_[static_cast<size_t>(index)].get());
}

void WTrigger::dropOccupant(size_t index)
{
    // The last occupant takes the freed place: dropping index 1 of A, B, C, D leaves A, D, C.
    // Occupant indices therefore do not stay fixed between steps.
    occupants_[index] = occupants_.back();
    occupants_.pop_back();
}

int WTrigger::process()
{
    WorldObject::process();
    // Runs before the gathering, so that any movement it causes already counts in this step's
    // test.
    if (auto* mover = dynamic_cast<WMover*>(getLinkData()))
        mover->process();

    std::array<WorldObjectRef, kMaxInside> inside;
    const int count = collectInside(inside.data(), kMaxInside);

    // Who stayed and who left; a removal fills the place from the end, which is looked at
    // again.
    for (size_t i = 0; i < occupants_.size();) {
        const WorldObjectRef occupant = occupants_[i];
        bool stayed = false;
        for (int k = 0; k < count; ++k)
            if (inside[size_t(k)].object && sameObject(inside[size_t(k)], occupant)) {
                // Blanking the match leaves only newcomers for the entry loop below.
                inside[size_t(k)] = WorldObjectRef{};
                stayed = true;
                break;
            }
        if (stayed) {
            ++i;
            continue;
        }
        // Raised before the removal, so the handler still finds the leaving object among the
        // occupants.
        if ((triggerFlags_ & kReportLeave) && occupant.isValid())
            handleEvent(kEventLeave, static_cast<WorldObject*>(occupant.object));
        dropOccupant(i);
    }

    // At this point the occupants are only those who stayed, so an object is first polled in the
    // step after it enters.
    if (!occupants_.empty() && (triggerFlags_ & kPoll))
        handleEvent(kEventPoll, nullptr);

    for (int k = 0; k < count; ++k) {
        const WorldObjectRef entered = inside[size_t(k)];
        // Blank (it stayed), or freed by an earlier event of this step.
        if (!entered.isValid())
            continue;
        growBy4(occupants_);
        // Recorded before the event, so that the handler already sees the newcomer counted.
        occupants_.push_back(entered);
        if (triggerFlags_ & kReportEnter)
            handleEvent(kEventEnter, static_cast<WorldObject*>(entered.object));
        triggerFlags_ |= kOccupied;
        // For a kOnce trigger the first entry ends its activity: flags 0x13 become 0x33 and the
        // deactivate event follows the enter event. The return then leaves any further newcomers
        // of this step unrecorded.
        updateActivation();
        if (triggerFlags_ & kOnce)
            return kProcessStay;
    }

    // A kOnce trigger keeps kOccupied even when empty, as that flag is what marks it as spent.
    if (occupants_.empty() && !(triggerFlags_ & kOnce)) {
        triggerFlags_ &= ~kOccupied;
        updateActivation();
    }
    return kProcessStay;
}
