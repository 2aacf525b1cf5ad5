// Components: named, data-defined parts of a character switched on and off while it lives.
// ChScriptedComponent owns an instance of the script class its "ScriptObjType" names and
// calls that class's methods by callback position; a ChCollideable, while enabled, is on
// the character's collideable list, searches the world once a step for what its shape
// touches (the shapes: ChCollideableSphereSet.h and its neighbours) and reports each hit
// to its script, which decides what the hit does. Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "World/TScriptedObject.h"
#include "World/TypedObject.h"
#include "character/ChTypedObj.h"

#include <cstdint>
#include <memory>
#include <vector>

class CharacterBase;
class ChSequence;
class PMethodIndexMap;
class PropertySet;
class PVariable;
class WorldObject;
struct ChPartDef;

class ChComponent : public ChTypedObj {
public:
    static ChTypeRecord sType;
    explicit ChComponent(const ChTypeRecord* type = &sType) : ChTypedObj(type) {}

    // 1. Reads the component's properties; true here.
    virtual bool initProperties(const PropertySet*) { return true; }
    // 2. Stores the owner and the record, then reads the record's set. The owner calls it
    //    once while it builds and ignores the result.
    virtual bool init(CharacterBase* owner, const ChPartDef* def);
    virtual void postInit() {}    // 3: after init, while the owner builds
    virtual void shutdown() {}    // 4: every component, when the owner is destroyed
    virtual void activate() {}    // 5
    virtual void deactivate() {}  // 6

    CharacterBase* getOwner() const { return owner_; }
    const ChPartDef* getDef() const { return def_; }

protected:
    const ChPartDef* def_ = nullptr;
    CharacterBase* owner_ = nullptr;
};

// Callback positions of the scripted components and collideables.
enum ChComponentCallback : int {
    kChcOnInit = 0, kChcOnShutdown, kChcOnHitChar, kChcOnHitObj, kChcOnProcess, kChcOnActivate,
    kChcOnDeactivate, kChcOnHit, kChcOnStopHit
};

class ChScriptedComponent : public ChComponent {
public:
    static ChTypeRecord sType;
    explicit ChScriptedComponent(const ChTypeRecord* type = &sType) : ChComponent(type) {}
    // Destroys the instance without calling back.
    ~ChScriptedComponent() override;

    // 1. Any earlier instance released ("onShutdown" first); without a string
    //    "ScriptObjType" true and no script. False, and no instance, when the world
    //    script has no type of that name, the type does not fit the instance space, or the
    //    class does not derive from "ChScriptedComponent". Otherwise the instance, bound
    //    to this component, and the class's callback map.
    bool initProperties(const PropertySet* set) override;
    void postInit() override;  // 3: "onInit"
    // 4. The instance released ("onShutdown" first), the names and the map dropped.
    void shutdown() override;

    // 7. The number of callback names of the class: "onInit", "onShutdown".
    virtual int getCallbackCount() const { return 2; }
    // 8. Writes the names of its callback positions into `names` (getCallbackCount()
    //    entries), after its base's.
    virtual void fillCallbackNames(const char** names) const;

    // The script class's method index of a callback position; -1 without a script
    // instance or when the class lacks the method.
    int getCallbackIndex(int position) const;
    bool hasCallback(int position) const { return getCallbackIndex(position) >= 0; }
    // Calls the callback with the arguments: its int result, 0 when it is skipped.
    int invokeCallback(int position, int argCount = 0, PVariable* const* args = nullptr);
    PVariable* getScriptInstance() const { return scriptInstance_; }

private:
    void releaseScriptInstance();

    alignas(16) unsigned char scriptStorage_[TScriptedObject::kScriptInstanceSize] = {};
    PVariable* scriptInstance_ = nullptr;
    const PMethodIndexMap* callbackMap_ = nullptr;
    std::unique_ptr<const char*[]> callbackNames_;
    int callbackCount_ = 0;
};

// A remembered target: its world object id (never its pointer) and the seconds it stays.
struct ChHitEntry {
    uint32_t id = 0;
    float remaining = 0.0f;
};

class ChCollideable : public ChScriptedComponent {
public:
    static ChTypeRecord sType;
    // The flags every collideable's query takes: each bit but WOF_MOVED and WOF_VISIBLE.
    static constexpr uint32_t kQueryAnyOf = 0xBFFFFF7Fu;

    explicit ChCollideable(const ChTypeRecord* type = &sType) : ChScriptedComponent(type) {}

    // 1. The scripted part, then "Mask", "MaxCharHit", "MaxObjHit", "HitCharTTL",
    //    "HitObjTTL" and the nested set "HitParams"; an absent or mistyped one reads 0
    //    (none for the set).
    bool initProperties(const PropertySet* set) override;
    // 4. The hit lists freed, then the scripted part's shutdown.
    void shutdown() override;
    // 5. The mirror state of the owner's command-owner track (none: not mirrored); a
    //    changed state restarts an enabled collideable without callbacks; a disabled one
    //    is enabled.
    void activate() override;
    // 6. Disables an enabled collideable.
    void deactivate() override;
    // 7. Adds "onHitChar", "onHitObj", "onProcess", "onActivate", "onDeactivate".
    int getCallbackCount() const override { return 7; }
    void fillCallbackNames(const char** names) const override;  // 8
    // 9. Links itself at the tail of the owner's collideable list, empties both hit lists,
    //    calls "onActivate" and tells the active AIs (AI event mask bit 1).
    virtual void enable();
    // 10. Unlinks itself, calls "onDeactivate" and tells the active AIs.
    virtual void disable();
    // 11. The per-step work: both hit lists aged by the world's step, then "onProcess";
    //     the shapes then search and report.
    virtual void process();
    // 12. How far the shape reaches over a stretch of a sequence; 0 here.
    virtual float estimateReach(ChSequence* sequence, float startTime, float endTime, int steps);

    bool isEnabled() const { return enabled_; }
    // The node, or its mirror partner while mirrored.
    int getNode() const;
    bool isMirrored() const { return mirrored_; }
    const PropertySet* getHitParams() const { return hitParams_; }
    const std::vector<ChHitEntry>& getHitChars() const { return hitChars_; }
    const std::vector<ChHitEntry>& getHitObjects() const { return hitObjects_; }
    int getMask() const { return mask_; }
    int getMaxCharHit() const { return maxCharHit_; }
    int getMaxObjHit() const { return maxObjHit_; }

    // Links of the owner's collideable list, and the owner's walk stamp of its last turn.
    ChCollideable* nextCollideable = nullptr;
    ChCollideable* previousCollideable = nullptr;
    uint32_t walkStamp = 0;

protected:
    // Which of a target's kinds: its callback position, limit, TTL and list.
    struct HitKind {
        int callback;
        int maxHit;
        float ttl;
        std::vector<ChHitEntry>* list;
    };
    HitKind kindOf(const WorldObject& target);
    // The target's id is not listed, or nothing is remembered at all (no limit, TTL 0).
    bool passesHitList(const HitKind& kind, const WorldObject& target) const;
    // Freed, without collision info, the owner, without the kind's callback, the list at
    // its limit, or the hit-list check failing: false.
    bool passesTargetFilter(const WorldObject* target);
    // Reports the hit to the kind's callback and remembers a counted one; false when the
    // callback disabled this collideable (its frame ends).
    bool recordHit(WorldObject& target, const Point3& first, const Point3& second, const Point3& third);
    static bool listed(const std::vector<ChHitEntry>& list, uint32_t id);

    // The world's query with the shared flags, as references (a candidate freed by a
    // callback is skipped); the number written.
    static int queryCandidates(const Point3& centre, float radius, WorldObjectRef* out, int capacity);

    int node_ = -1;

private:
    int mask_ = 0;
    int maxCharHit_ = 0;
    int maxObjHit_ = 0;
    float hitCharTTL_ = 0.0f;
    float hitObjTTL_ = 0.0f;
    const PropertySet* hitParams_ = nullptr;
    std::vector<ChHitEntry> hitChars_;
    std::vector<ChHitEntry> hitObjects_;
    bool mirrored_ = false;
    bool enabled_ = false;
};

// Reads of the collideables' properties: an absent or mistyped entry gives the fallback.
int32_t chIntProperty(const PropertySet* set, const char* name, int32_t fallback);
float chFloatProperty(const PropertySet* set, const char* name, float fallback);
const char* chStringProperty(const PropertySet* set, const char* name);
