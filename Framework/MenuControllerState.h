// The menu input state of one controller index: turns its pad controls into menu actions
// (d-pad and buttons directly, sticks through a dead zone with hysteresis, analog triggers
// through a threshold), keeps the auto-repeat of held directions, the actions bound to
// mouse buttons and keys, and answers what the controller holds now from the joystick
// mirror (whose ports are controller indices once the menu handler has attached).
#pragma once

#include "Framework/PEvent.h"

#include <cstdint>
#include <memory>

// The menu actions handed to MenuEventHandler::onMenuAction.
enum MenuAction : int32_t {
    kMenuActionNone = 0,
    kMenuActionUp = 1,
    kMenuActionDown = 2,
    kMenuActionLeft = 3,
    kMenuActionRight = 4,
    kMenuActionPadCount = 14,   // the controller argument is then the pad count
    kMenuActionTrigger39 = 23,  // analog control 39 pulled past its threshold
    kMenuActionTrigger44 = 24,  // analog control 44 pulled past its threshold
};

// key = modifier bits << 8 | engine key code.
struct MenuKeyBinding {
    uint16_t key;
    int32_t action;
};

class MenuControllerState {
public:
    static constexpr int kMouseButtonCount = 6;
    static constexpr float kStickDeadZone = 0.15f;
    static constexpr float kStickTravel = 0.45f;
    // A trigger fires at its threshold and re-arms at or below this fraction of it.
    static constexpr float kTriggerRearm = 0.4f;

    explicit MenuControllerState(int port = 0) : port(port) {}
    MenuControllerState(MenuControllerState&&) = default;
    MenuControllerState& operator=(MenuControllerState&&) = default;

    // The action of a PadControl event for this controller, 0 for none. Updates the stick
    // and trigger state; the caller notes the action for repeat.
    int controlToAction(const PEvent& event);
    // A pad action: the same as the last one counts a repeat, another starts a press.
    // Trigger actions are never noted.
    void noteAction(int action, float clock);
    // The repeat due now, 0 for none. A direction repeats while it is held, first after
    // firstRepeatDelay and then every repeatInterval; any other action, or a released
    // direction, clears the record.
    int repeatCheck(float clock);
    // Each update while the controller's pad is not attached.
    void noteUnattached(float clock);

    // Binds (modifiers << 8 | code) to the action, replacing the key's binding if it has one.
    void setKeyboardAction(int code, int modifiers, int action);
    // The action bound to the key word, 0 for none.
    int keyAction(uint16_t key) const;
    int keyBindingCount() const { return keyBindingCount_; }
    int keyBindingCapacity() const { return keyBindingCapacity_; }
    const MenuKeyBinding* keyBindings() const { return keyBindings_.get(); }

    // Button control codes 9-26 as the mirror holds them for this controller.
    bool isPushed(int code) const;
    // Bit i: code 9 + i held (18 bits).
    int getButtons() const;
    bool isUpPushed() const;
    bool isDownPushed() const;
    bool isLeftPushed() const;
    bool isRightPushed() const;

    bool firedX = false, firedY = false;   // the stick produced a direction and was not released
    float refX = 0.0f, refY = 0.0f;        // hysteresis references
    int32_t port;                          // the controller index the record belongs to
    float leftX = 0.0f, rightX = 0.0f, leftY = 0.0f, rightY = 0.0f;  // control codes 0, 2, 1, 3
    int32_t lastAction = 0;                // the action that may repeat
    float firstPressTime = 0.0f, lastRepeatTime = 0.0f;
    int32_t repeatCount = 0;
    float firstRepeatDelay = 0.5f;
    float repeatInterval = 0.125f;
    bool analogEnabled = true;             // sticks produce directions
    float triggerThreshold39 = 0.85f;
    bool triggerArmed39 = false;           // fired and not yet fallen back
    float triggerThreshold44 = 0.85f;
    bool triggerArmed44 = false;
    int32_t mouseButtonAction[kMouseButtonCount] = {};
    uint8_t mouseButtonQuiet[kMouseButtonCount] = {};  // set: not reported through onPointerEvent

private:
    static constexpr int kKeyBindingStep = 4;

    std::unique_ptr<MenuKeyBinding[]> keyBindings_;
    int32_t keyBindingCount_ = 0;
    int32_t keyBindingCapacity_ = 0;
};
