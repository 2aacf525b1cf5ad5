/*
 * Gives characters data-defined parts that can carry a script object and, as collideables, report
 * what they touch. Setup stores the owner, reads the properties, builds the script instance in the
 * component's own buffer and maps callback positions to the script class's methods; "onInit" comes
 * in a later call. Callbacks go through that map, so an absent script or method is skipped.
 * Enabling links a collideable to its owner and empties its hit lists, which then decide whether a
 * target may be reported again.
 */
#include "character/ChComponent.h"

#include "Framework/PropertyBook.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldObject.h"
#include "World/WorldScript.h"
#include "character/ChAIBase.h"
#include "character/ChDataRecords.h"
#include "character/ChPartInterface.h"
#include "character/ChTrackInst.h"
#include "character/CharacterBase.h"
#include "parser/PPoint3.h"
#include "parser/PSymbol.h"
#include "parser/PVariablePointer.h"

#include <algorithm>

// The second string names the parent record, so these three entries repeat the C++ inheritance
// chain and must change with it.
ChTypeRecord ChComponent::sType("ChComponent", "ChTypedObj", nullptr, sizeof(ChComponent));
ChTypeRecord ChScriptedComponent::sType("ChScriptedComponent", "ChComponent", nullptr, sizeof(ChScriptedComponent));
ChTypeRecord ChCollideable::sType("ChCollideable", "ChScriptedComponent", nullptr, sizeof(ChCollideable));

int32_t chIntProperty(const PropertySet* set, const char* name, int32_t fallback)
{
    // A component without a record has no set, so null gives the fallback here.
    return set ? set->getIntProp(name, fallback) : fallback;
}

float chFloatProperty(const PropertySet* set, const char* name, float fallback)
{
    return set ? set->getFloatProp(name, fallback) : fallback;
}

const char* chStringProperty(const PropertySet* set, const char* name)
{
    return set ? set->getStringProp(name, nullptr) : nullptr;
}

bool ChComponent::init(CharacterBase* owner, const ChPartDef* def)
{
    // The owner has to be stored before the properties are read: the scripted initProperties()
    // binds the new instance to owner_.
    owner_ = owner;
    def_ = def;
    return initProperties(def ? def->set : nullptr);
}

// Scripted components -----------------------------------------------------------------------

ChScriptedComponent::~ChScriptedComponent()
{
    // After shutdown() the pointer is null, so the instance is not destroyed twice. It lives in
    // scriptStorage_, hence a direct destructor call in place of delete.
    if (scriptInstance_)
        scriptInstance_->~PVariable();
}

void ChScriptedComponent::releaseScriptInstance()
{
    // The last callback needs both the map and the instance, so it runs before either is dropped.
    if (callbackMap_)
        invokeCallback(kChcOnShutdown);
    callbackMap_ = nullptr;
    if (scriptInstance_) {
        PVariable* instance = scriptInstance_;
        scriptInstance_ = nullptr;
        instance->~PVariable();
    }
    std::fill(std::begin(scriptStorage_), std::end(scriptStorage_), 0);
}

bool ChScriptedComponent::initProperties(const PropertySet* set)
{
    // A repeated initialisation starts from nothing: each early return below leaves no instance
    // and no map.
    releaseScriptInstance();                                      // 1
    const char* className = chStringProperty(set, "ScriptObjType");  // 2
    if (!className)
        return true;
    const auto* symbol = gWorldScript ? dynamic_cast<const PTypeSymbol*>(gWorldScript->table().find(className))
                                      : nullptr;                  // 3
    ParserType* type = symbol ? symbol->type() : nullptr;
    if (!type)
        return false;
    // The object is built in a fixed buffer, so an oversized type is refused before construct()
    // can write past its end.
    const int size = type->getInstanceSize();                     // 4
    if (size <= 0 || size_t(size) > sizeof scriptStorage_)
        return false;
    PVariable* instance = type->construct(scriptStorage_);
    if (!instance)
        return false;
    // The cast view serves for binding; the pointer from construct() is the one kept and later
    // destroyed.
    PVariable* view = instance->castTo(&gTypeChScriptedComponentInterface);
    auto* binding = view && view->getScriptType() && view->getScriptType()->isA(&gTypeChScriptedComponentInterface)
                        ? dynamic_cast<ChScriptedComponentInterface*>(view)
                        : nullptr;
    if (!binding) {
        instance->~PVariable();
        std::fill(std::begin(scriptStorage_), std::end(scriptStorage_), 0);
        return false;
    }
    binding->bind(this, owner_);
    scriptInstance_ = instance;
    // Both calls are virtual, so a derived class's longer list is used. The count must cover the
    // highest position fillCallbackNames() writes; unwritten entries stay null.
    callbackCount_ = getCallbackCount();                          // 5
    callbackNames_.reset(new const char*[size_t(callbackCount_)]());
    fillCallbackNames(callbackNames_.get());
    callbackMap_ = gWorldScript->bindClassMembers(instance->getScriptType(), callbackNames_.get(), callbackCount_,
                                                  nullptr, nullptr);
    return true;
}

void ChScriptedComponent::postInit()
{
    // By now a derived class has read its own properties too, which happens after the base
    // initProperties() has built the script.
    invokeCallback(kChcOnInit);
}

void ChScriptedComponent::shutdown()
{
    releaseScriptInstance();
    // The map keeps its own copy of the names.
    callbackNames_.reset();
    callbackCount_ = 0;
}

void ChScriptedComponent::fillCallbackNames(const char** names) const
{
    names[0] = "onInit";
    names[1] = "onShutdown";
}

int ChScriptedComponent::getCallbackIndex(int position) const
{
    return callbackMap_ && scriptInstance_ && position >= 0 && position < callbackMap_->count()
               ? callbackMap_->index(position)
               : -1;
}

int ChScriptedComponent::invokeCallback(int position, int argCount, PVariable* const* args)
{
    const int index = getCallbackIndex(position);
    // This 0 looks the same as a script result of 0; hasCallback() tells them apart.
    if (index < 0 || !gWorldScript)
        return 0;
    return PVariable::invokeWithArgsInt(scriptInstance_, index, gWorldScript->context(), argCount, args);
}

// Collideables ------------------------------------------------------------------------------

bool ChCollideable::initProperties(const PropertySet* set)
{
    // If the scripted part fails, the fields below keep their earlier values.
    if (!ChScriptedComponent::initProperties(set))
        return false;
    mask_ = chIntProperty(set, "Mask", 0);
    // A limit left at 0 switches that kind of target off, since passesTargetFilter() finds the
    // empty list already at its limit.
    maxCharHit_ = chIntProperty(set, "MaxCharHit", 0);
    maxObjHit_ = chIntProperty(set, "MaxObjHit", 0);
    hitCharTTL_ = chFloatProperty(set, "HitCharTTL", 0.0f);
    hitObjTTL_ = chFloatProperty(set, "HitObjTTL", 0.0f);
    hitParams_ = set ? set->getPropertySet("HitParams") : nullptr;
    return true;
}

void ChCollideable::shutdown()
{
    // Swapping with a temporary gives the memory back, which clear() need not do. "onShutdown"
    // runs afterwards and sees empty lists.
    std::vector<ChHitEntry>().swap(hitChars_);
    std::vector<ChHitEntry>().swap(hitObjects_);
    ChScriptedComponent::shutdown();
}

void ChCollideable::fillCallbackNames(const char** names) const
{
    // Positions follow ChComponentCallback: the base fills 0 and 1, and 2 to 6 continue in enum
    // order, matching the count of 7.
    ChScriptedComponent::fillCallbackNames(names);
    names[2] = "onHitChar";
    names[3] = "onHitObj";
    names[4] = "onProcess";
    names[5] = "onActivate";
    names[6] = "onDeactivate";
}

void ChCollideable::activate()
{
    if (!owner_)
        return;
    const ChTrackInst* track = owner_->getAnimController().getCommandOwnerTrack();  // 1
    const bool mirrored = track && track->isMirrored();
    // getNode() depends on mirrored_, so a change restarts an enabled collideable. It is unlinked
    // without "onDeactivate", but enable() below still clears the lists and calls "onActivate".
    if (mirrored != mirrored_) {                                                     // 2
        mirrored_ = mirrored;
        if (enabled_) {
            owner_->unlinkCollideable(this);
            enabled_ = false;
        }
    }
    if (!enabled_)                                                                   // 3
        enable();
}

void ChCollideable::deactivate()
{
    if (enabled_)
        disable();
}

namespace {

void tellActiveAIs(CharacterBase& owner, ChCollideable& collideable)
{
    if ((owner.getAIEventMask() & 0x2u) == 0)
        return;
    ChAIEvent event;
    // disable() sends this same kind, so a receiver has to ask the subject's isEnabled(); the flag
    // is updated before the broadcast.
    event.kind = ChAIEvent::kCollideableEnabled;
    event.character = &owner;
    event.subject = &collideable;
    ChActiveAIList::broadcastEvent(event);
}

} // namespace

void ChCollideable::enable()
{
    if (enabled_ || !owner_)
        return;
    owner_->linkCollideable(this);
    // Set before the callback, so a script that deactivates the collideable from "onActivate" gets
    // through the check in disable().
    enabled_ = true;
    hitChars_.clear();
    hitObjects_.clear();
    invokeCallback(kChcOnActivate);
    tellActiveAIs(*owner_, *this);
}

void ChCollideable::disable()
{
    if (!enabled_ || !owner_)
        return;
    owner_->unlinkCollideable(this);
    enabled_ = false;
    invokeCallback(kChcOnDeactivate);
    tellActiveAIs(*owner_, *this);
}

namespace {

// An entry aged to zero or below leaves; one recorded with no time at all stays until the
// next enable.
void age(std::vector<ChHitEntry>& list, float step)
{
    // With a TTL of 0.5 and steps of 0.2 an entry holds 0.3, then 0.1, then -0.1, and leaves on
    // the third step.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [step](ChHitEntry& e) {
                                  if (!(e.remaining > 0.0f))
                                      return false;
                                  e.remaining -= step;
                                  return e.remaining <= 0.0f;
                              }),
               list.end());
}

} // namespace

void ChCollideable::process()
{
    const float step = gWorld ? gWorld->getStepTime() : 0.0f;
    // Ageing before the callback and the shapes' search lets a target whose time runs out now be
    // reported again in the same step. Without a world the step is 0 and nothing ages.
    age(hitChars_, step);
    age(hitObjects_, step);
    invokeCallback(kChcOnProcess);
}

float ChCollideable::estimateReach(ChSequence*, float, float, int)
{
    return 0.0f;
}

int ChCollideable::getNode() const
{
    return mirrored_ && owner_ ? owner_->getMirrorNode(node_) : node_;
}

bool ChCollideable::listed(const std::vector<ChHitEntry>& list, uint32_t id)
{
    return std::any_of(list.begin(), list.end(), [id](const ChHitEntry& e) { return e.id == id; });
}

ChCollideable::HitKind ChCollideable::kindOf(const WorldObject& target)
{
    // The list pointer leads into this object, so the filter and recordHit() work on the same
    // list.
    if (target.hasFlags(WOF_CHARACTER))
        return {kChcOnHitChar, maxCharHit_, hitCharTTL_, &hitChars_};
    return {kChcOnHitObj, maxObjHit_, hitObjTTL_, &hitObjects_};
}

bool ChCollideable::passesHitList(const HitKind& kind, const WorldObject& target) const
{
    // With limit -1 and no TTL recordHit() stores nothing, so the same target can be reported step
    // after step.
    if (kind.maxHit == -1 && !(kind.ttl > 0.0f))
        return true;
    return !listed(*kind.list, target.getId());
}

bool ChCollideable::passesTargetFilter(const WorldObject* target)
{
    if (!target || target->isDestroyed() || !target->getCollisionInfo() || target == owner_)
        return false;
    const HitKind kind = kindOf(*target);
    // A size never equals -1, which makes that limit unbounded. With a limit of 2, two remembered
    // targets block a third until one expires or the lists are cleared.
    return hasCallback(kind.callback) && int(kind.list->size()) != kind.maxHit && passesHitList(kind, *target);
}

bool ChCollideable::recordHit(WorldObject& target, const Point3& first, const Point3& second, const Point3& third)
{
    const HitKind kind = kindOf(target);
    // Read before the callback because the script may destroy the target; nothing touches the
    // target after the call.
    const uint32_t id = target.getId();
    ChCollideableInterface self;
    self.bind(this, owner_);
    PVariablePointer instance(target.getScriptInstance());
    PPoint3 a(first.x, first.y, first.z), b(second.x, second.y, second.z), c(third.x, third.y, third.z);
    PVariable* const args[] = {&self, &instance, &a, &b, &c};
    const int result = invokeCallback(kind.callback, 5, args);
    if (!enabled_)
        return false;
    // A result below 1 means the hit does not count: it uses up no part of the limit, and the
    // target stays open for another report.
    if (result < 1 || (kind.maxHit == -1 && !(kind.ttl > 0.0f)))
        return true;
    std::vector<ChHitEntry>& list = *kind.list;
    if (list.size() == list.capacity())
        list.reserve(list.capacity() + 4);
    list.push_back({id, kind.ttl});
    return true;
}

int ChCollideable::queryCandidates(const Point3& centre, float radius, WorldObjectRef* out, int capacity)
{
    constexpr int kMaxCandidates = 128;
    WorldObject* found[kMaxCandidates];
    // The request is cut to the local array's size, so a larger capacity still yields at most 128
    // candidates.
    const int count = gSpatialDataMgr ? gSpatialDataMgr->overlapSphere(centre, radius, found,
                                                                       std::min(capacity, kMaxCandidates),
                                                                       kQueryAnyOf, 0)
                                      : 0;
    for (int i = 0; i < count; ++i)
        out[i].set(found[i]);
    return count;
}
