// Sound elements: named objects, normally data objects of a world object, that play sound
// events in answer to world messages. Their template lists rows in "aAnimSounds" (keyed by
// the animation name message 2 carries, letter case ignored) and "aMessageSounds" (keyed
// by message id); a row names an action (play, queue, stop, music), a sound, optionally
// another sound element to act on, and a delay in sixtieths of a second. Rows with a delay
// become delayed actions fired once by a native world-script timer.
//
// The position of a played sound is the nearest world object among the element's owners,
// or the element's own position with flag 0x1; with flag 0x2 the event follows that
// object's position while it plays. The subtitled sound element of the game replaces the
// create, play and stop operations.
//
// Main thread only.
#pragma once

#include "Framework/Point3.h"
#include "Framework/SoundDevice.h"
#include "Framework/String.h"
#include "World/NamedObject.h"

#include <cstdint>
#include <vector>

// One row of a sound table. The texts belong to the template's book.
struct WSoundRow {
    const char* animation = nullptr;  // the key of an animation row
    int32_t message = 0;              // the key of a message row
    int32_t action = 0;
    const char* sound = nullptr;
    const char* target = nullptr;     // another element's name; none or empty: this one
    int32_t delay = 0;                // sixtieths of a second
};

class WSoundElement : public NamedObject {
public:
    enum Action : int32_t {
        kPlay = 0,
        kQueue = 1,
        kStop = 2,
        kMusic = 3,
        kMusicPausingPrevious = 4,
        kResetMusic = 5,
        kStopMusic = 6,
    };
    enum Flag : int32_t {
        kOwnPosition = 0x1,   // play at the element's own position, never following
        kFollow = 0x2,        // the playing event follows its object's position
        kOnce = 0x4,          // nothing more after the first play
        kNoRestart = 0x8,     // a play leaves an event that is still playing alone
        kOwnFade = 0x10,      // the element's fade time instead of the event's own
    };
    static constexpr int32_t kAnimationMessage = 2;

    // Clears the 3D pointers of a live event (which plays on where it is), frees the
    // pending actions (their timers find them gone), then the name goes.
    ~WSoundElement() override;

    // 3. initFromTemplate, then the two tables: each entry that is a set gives a row.
    void init(const PropertySet* templateSet) override;
    // 9. Message 2 with a non-empty text plays the animation rows of that name; then the
    // message rows of the id. Delays above 0 schedule, the rest act now. 0.
    int onMessage(WorldMessageData* message) override;
    // 11. Makes the event at the position and keeps its handle when valid, else clears it.
    virtual void createSound(const char* eventName, const Point3* position, WorldObject* object);
    // 12. Queued, or started (released when it ends), with the fade rule.
    virtual void playSound(bool queued);
    // 13. No class of the engine gives it behaviour.
    virtual void auxSoundHook() {}
    // 14. Stops the event with the fade rule, first making it stop following its object
    // (a fading event outlives the play that replaced it, and may outlive the object).
    virtual void stopSound();

    // Acts on this element, or on the named one when the target names a sound element;
    // false (nothing done) when it names anything else.
    bool performAction(const char* sound, int32_t action, const char* target);

    void setSoundFlags(int32_t flags) { flags_ = flags; }
    // All four floats.
    void setSoundPosition(const Point3& position) { ownPosition_ = position; }
    void setSoundFadeTime(float seconds) { fadeTime_ = seconds; }

    int32_t getSoundFlags() const { return flags_; }
    const Point3& getSoundPosition() const { return ownPosition_; }
    float getSoundFadeTime() const { return fadeTime_; }
    int32_t getPlayCount() const { return playCount_; }
    const SoundEventHandle& getSoundHandle() const { return handle_; }
    const std::vector<WSoundRow>& animationRows() const { return animationRows_; }
    const std::vector<WSoundRow>& messageRows() const { return messageRows_; }
    int getPendingCount() const { return pending_.count; }

    // The timer's operation: performs the action's row, then the action leaves its
    // element's pending list and goes back to the pool.
    static void fireDelayedAction(TypedObject* object);

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

protected:
    SoundEventHandle& handle() { return handle_; }
    // The element's fade time with flag 0x10, else -1 (the event's own).
    float fade() const;

private:
    void readRows(const PropertySet* table, bool animation, std::vector<WSoundRow>& rows);
    void runRow(const WSoundRow& row);
    void schedule(const WSoundRow& row);
    void act(const char* sound, int32_t action);
    void play(const char* sound, bool queued);
    // The nearest world object among the owner and the owners above it, or null.
    WorldObject* positionSource() const;

    std::vector<WSoundRow> animationRows_;
    std::vector<WSoundRow> messageRows_;
    PtrArray pending_;
    SoundEventHandle handle_;
    int32_t flags_ = 0;
    int32_t playCount_ = 0;
    Point3 ownPosition_;
    float fadeTime_ = 0.0f;
};

// A row waiting for its timer, allocated from the pool.
class WSoundElementDelayedAction : public TypedObject {
public:
    WSoundElement* element = nullptr;
    WSoundRow row;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
