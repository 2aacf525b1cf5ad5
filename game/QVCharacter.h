// The game's characters. "QVCharacter" (base "CharacterBase") is every character a level
// places: script members through which the flashlight charges it, a fade factor for
// drawing it translucent, world messages handed on to its AI's behaviours and the search
// for the nearest enemy in front. "QVDovric" (base "QVCharacter") is the hero: the
// keychain and the flashlight, its own keychain target search, and the fade when the
// camera comes close.
//
// Main thread only.
#pragma once

#include "World/TypedObjectPool.h"
#include "character/CharacterBase.h"
#include "game/Keychain.h"
#include "game/ScriptedObjFilter.h"

class ChVariable;

class QVCharacter : public CharacterBase {
public:
    static constexpr float kOpaque = 0.999f;
    static constexpr float kEnemyRange = 8.001f;
    static constexpr uint32_t kCharacterFlag = 0x80000;
    static constexpr int kReadyMessage = 1;

    ~QVCharacter() override;

    // The base's, then the charge members of the script class.
    void init(const PropertySet* templateSet) override;
    // The base's, then world message 1 to itself.
    void postInit() override;
    // The world object's dispatch; a message not consumed also goes to the AI's behaviours
    // while the character is AI-controlled.
    int dispatchMessage(WorldMessageInterface& message) override;
    // The base's build with the flags 0, 0, 1 whatever is passed; then the can-charge member
    // again and no fade target.
    bool buildFromData(ChData* data, const char* controllerName, const XForm3* transform,
                       bool takeReference) override;
    // Translucent (FinalMultiply alpha = fade) below 0.999.
    void render(const WorldRenderPass& pass) override;
    // The target becomes the nearest AI character in front within 8.001 that is not prone.
    virtual void findTargetInFront();

    float getFade() const { return fade_; }
    void setFade(float fade) { fade_ = fade; }
    // Receives the fade whenever the character is drawn translucent.
    void setFadeTarget(float* target) { fadeTarget_ = target; }
    float* getFadeTarget() const { return fadeTarget_; }

    // The member indexes, -1 when the class has none of that name and kind.
    int canChargeMember() const { return canChargeMember_; }
    int chargeMember() const { return chargeMember_; }
    // The script's "bCanCharge" is non-zero.
    bool canCharge() const;
    // The script's "fCharge", or null.
    float* charge() const;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    void lookUpMembers(bool both);

    float fade_ = 1.0f;
    int canChargeMember_ = -1;
    int chargeMember_ = -1;
    float* fadeTarget_ = nullptr;
};

class QVDovric : public QVCharacter {
public:
    static constexpr uint32_t kKeychainTargetFlag = 0x200000;
    static constexpr float kKeychainRange = 7.0f;
    static constexpr float kKeychainCosine = 0.5f;
    static constexpr float kKeychainRay = 14.0f;

    QVDovric();
    ~QVDovric() override;

    // The character's init; no flashlight, not faded, itself on the keychain filter, the
    // "rg_Fade" mask.
    void init(const PropertySet* templateSet) override;
    // The character's post-init, the gadgets, the flashlight variables.
    void postInit() override;
    // The base's step, the keychain, the flashlight, the camera fade.
    int process() override;
    // The depth-only pre-pass and translucent state while faded, the character, the chain.
    void render(const WorldRenderPass& pass) override;

    void setUpGadgets();
    // The nearest keychain target in front that the chain can reach, or null.
    WorldObject* findKeychainTarget();
    void addKeychainIgnore(WorldObject* object);

    // The fade for the camera's horizontal squared distance: 1 beyond 1 unit, 0.2 within
    // 0.4, linear between.
    static float cameraFadeFor(float distance2);

    Keychain& keychain() { return keychain_; }
    WorldObject* flashlight() const { return flashlight_; }
    const ScriptedObjFilter& keychainFilter() const { return keychainFilter_; }
    bool isFaded() const { return faded_; }
    float getCameraFade() const { return cameraFade_; }
    ChVariable* flashlightPosition() const { return flashlightPos_; }
    ChVariable* flashlightSpeed() const { return flashlightSpeed_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    Keychain keychain_;
    WorldObject* flashlight_ = nullptr;
    ScriptedObjFilter keychainFilter_{SPSimpleFilter::kDefaultAnyOf, 0};
    bool faded_ = false;
    float cameraFade_ = 1.0f;
    uint32_t fadeGroupMask_ = 0;
    ChVariable* flashlightPos_ = nullptr;
    ChVariable* flashlightSpeed_ = nullptr;
};

// The game pool's largest slot (1280 bytes in the 32-bit layout).
static_assert(sizeof(QVDovric) <= 1280 * TypedObjectPool::kSlotScale, "the game table's character row");
