/*
 * Turns one controller's pad events into menu actions and keeps the state that lets held
 * directions repeat. A stick move is first reduced to a d-pad code, so sticks and buttons share
 * one action table. The caller passes each resulting action to noteAction, whose times repeatCheck
 * later compares with the same clock. The fired flags and references written during conversion
 * also tell the direction queries whether a stick is still held.
 */
#include "Framework/MenuControllerState.h"

#include "Framework/PEventManager.h"

#include <algorithm>

namespace {

// The actions of the button control codes 9-26.
constexpr int32_t kButtonActions[18] = {1, 2, 3, 4, 7, 22, 12, 11, 19, 18, 5, 6, 8, 9, 13, 10, 20, 21};

// D-pad codes the stick directions stand for.
constexpr int kDpadUp = 9, kDpadDown = 10, kDpadLeft = 11, kDpadRight = 12;

constexpr int kTrigger39 = 39, kTrigger44 = 44;

int buttonAction(int code)
{
    // Code 9 gives action 1 and code 26 gives 21. Code 0, which stands for a released button or a
    // stick that did not fire, gives no action.
    return code >= 9 && code <= 26 ? kButtonActions[code - 9] : 0;
}

// One stick axis: fires `highCode` or `lowCode` when the value moves the travel beyond
// the lowest excursion seen since it was re-armed; re-arms when it falls back the travel
// from its peak or into the dead zone. Each side keeps its reference beyond the dead zone.
int stickDirection(float a, bool& fired, float& ref, int lowCode, int highCode)
{
    constexpr float dead = MenuControllerState::kStickDeadZone;
    constexpr float travel = MenuControllerState::kStickTravel;
    if (a >= 0.0f) {
        // A reference on the other side means the stick crossed the centre within one
        // event: it passed the dead zone, so it is re-armed.
        if (ref < 0.0f)
            fired = false;
        // Lifts the initial 0, or a reference left on the negative side, to 0.15, so travel is
        // measured from the edge of the dead zone.
        ref = std::max(ref, dead);
        if (a < dead) {
            ref = dead;
            fired = false;
            return 0;
        }
        // From the centre the reference is 0.15, so the value must pass 0.60: 0.70 fires and
        // becomes the new reference.
        if (a - ref > travel && !fired) {
            fired = true;
            ref = a;
            return highCode;
        }
        if (a - ref < -travel) {
            if (!fired) {
                ref = std::min(ref, a);
                return 0;
            }
            // After a peak of 0.90, a fall to 0.40 exceeds the travel and re-arms. The reference
            // then drops to 0.40, so the next firing needs more than 0.85 without a return to the
            // centre.
            fired = false;
        }
        // Follows the peak while fired and the lowest value while armed.
        ref = fired ? std::max(ref, a) : std::min(ref, a);
        return 0;
    }
    if (ref > 0.0f)
        fired = false;
    // The negative side mirrors the code above with the signs turned: from -0.15, a value of -0.70
    // fires lowCode.
    ref = std::min(ref, -dead);
    if (a > -dead) {
        ref = -dead;
        fired = false;
        return 0;
    }
    if (a - ref < -travel && !fired) {
        fired = true;
        ref = a;
        return lowCode;
    }
    if (a - ref > travel) {
        if (!fired) {
            ref = std::max(ref, a);
            return 0;
        }
        fired = false;
    }
    ref = fired ? std::min(ref, a) : std::max(ref, a);
    return 0;
}

// Fires once when the value reaches the threshold; re-arms at or below a fraction of it.
int triggerAction(float v, float threshold, bool& armed, int action)
{
    // A set flag means already fired and blocks another firing. With threshold 0.85 the action
    // comes at 0.85 and the flag clears at 0.34 or below; values between leave it alone.
    if (v >= threshold && !armed) {
        armed = true;
        return action;
    }
    // The first test matters for a threshold of 0 or less, where the fraction is not below the
    // threshold and would re-arm a trigger that is still pulled.
    if (v < threshold && v <= threshold * MenuControllerState::kTriggerRearm)
        armed = false;
    return 0;
}

const JoystickPort* mirroredPort(int port)
{
    if (port < 0 || port >= JoystickMirror::kPortCount)
        return nullptr;
    return &gEventManager->mirror().port(port);
}

} // namespace

int MenuControllerState::controlToAction(const PEvent& event)
{
    const int code = event.padCode();
    const float value = event.padValue();
    int r = 0;
    // With analog input off, codes 0-3 leave the stick state alone and end as no action, since the
    // table starts at 9.
    if (analogEnabled && code >= 0 && code <= 3) {
        switch (code) {
        case 0:
            leftX = value;
            r = stickDirection(value, firedX, refX, kDpadLeft, kDpadRight);
            break;
        case 1:
            leftY = value;
            r = stickDirection(value, firedY, refY, kDpadUp, kDpadDown);
            break;
        case 2: rightX = value; break;
        default: rightY = value; break;
        }
    } else if (code == kTrigger39) {
        // Returned directly because this is already an action, not a control code for the table.
        return triggerAction(value, triggerThreshold39, triggerArmed39, kMenuActionTrigger39);
    } else if (code == kTrigger44) {
        return triggerAction(value, triggerThreshold44, triggerArmed44, kMenuActionTrigger44);
    } else if (event.padButtonValue() != 0) {
        r = code;
    }
    return buttonAction(r);
}

void MenuControllerState::noteAction(int action, float clock)
{
    // Leaving the record alone lets a held direction go on repeating through a trigger pull.
    if (action == kMenuActionTrigger39 || action == kMenuActionTrigger44)
        return;
    if (action == lastAction) {
        ++repeatCount;
        // firstPressTime stays, so once the first delay has passed only the interval holds back
        // the next repeat.
        lastRepeatTime = clock;
        return;
    }
    firstPressTime = lastRepeatTime = clock;
    lastAction = action;
    repeatCount = 0;
}

int MenuControllerState::repeatCheck(float clock)
{
    if (lastAction == 0)
        return 0;
    // With the default delays, a press at 10.0 is due at 10.5 and, once that repeat is noted,
    // again at 10.625.
    const bool due = clock - firstPressTime >= firstRepeatDelay && clock - lastRepeatTime >= repeatInterval;
    bool held = false;
    switch (lastAction) {
    case kMenuActionUp: held = isUpPushed(); break;
    case kMenuActionDown: held = isDownPushed(); break;
    case kMenuActionLeft: held = isLeftPushed(); break;
    case kMenuActionRight: held = isRightPushed(); break;
    default: break;
    }
    if (held)
        return due ? lastAction : 0;
    // Actions other than directions reach this on the next check, so they never repeat and the
    // next press counts as new.
    firstPressTime = lastRepeatTime = clock;
    lastAction = 0;
    repeatCount = 0;
    return 0;
}

void MenuControllerState::noteUnattached(float clock)
{
    if (lastAction != 0) {
        lastAction = 0;
        firstPressTime = lastRepeatTime = clock;
        repeatCount = 0;
        return;
    }
    // With no action recorded, this counts updates without a pad; the next new action resets it to
    // 0.
    ++repeatCount;
    lastRepeatTime = clock;
}

void MenuControllerState::setKeyboardAction(int code, int modifiers, int action)
{
    // Modifiers 1 and code 65 give 0x0141; keyAction expects a word packed the same way.
    const uint16_t key = uint16_t((modifiers & 0xFF) << 8 | (code & 0xFF));
    for (int i = 0; i < keyBindingCount_; ++i) {
        if (keyBindings_[i].key == key) {
            // Binding action 0 keeps the entry but makes the key read as unbound.
            keyBindings_[i].action = action;
            return;
        }
    }
    if (keyBindingCount_ == keyBindingCapacity_) {
        const int capacity = keyBindingCapacity_ + kKeyBindingStep;
        auto grown = std::make_unique<MenuKeyBinding[]>(size_t(capacity));
        // The copy must precede the move, which frees the old array; pointers got from
        // keyBindings() end there too.
        std::copy(keyBindings_.get(), keyBindings_.get() + keyBindingCount_, grown.get());
        keyBindings_ = std::move(grown);
        keyBindingCapacity_ = capacity;
    }
    keyBindings_[keyBindingCount_++] = {key, action};
}

int MenuControllerState::keyAction(uint16_t key) const
{
    for (int i = 0; i < keyBindingCount_; ++i) {
        if (keyBindings_[i].key == key)
            return keyBindings_[i].action;
    }
    return 0;
}

bool MenuControllerState::isPushed(int code) const
{
    const JoystickPort* p = mirroredPort(port);
    return p && p->button(code);
}

int MenuControllerState::getButtons() const
{
    int bits = 0;
    for (int i = 0; i < 18; ++i) {
        if (isPushed(9 + i))
            bits |= 1 << i;
    }
    return bits;
}

bool MenuControllerState::isUpPushed() const
{
    // The sign of the reference tells which way the stick fired. A fired reference lies beyond
    // 0.60 on its side, so the comparison with 0 in the horizontal queries works equally well.
    return isPushed(kDpadUp) || (analogEnabled && firedY && refY < -kStickDeadZone);
}

bool MenuControllerState::isDownPushed() const
{
    return isPushed(kDpadDown) || (analogEnabled && firedY && refY > kStickDeadZone);
}

bool MenuControllerState::isLeftPushed() const
{
    return isPushed(kDpadLeft) || (analogEnabled && firedX && refX < 0.0f);
}

bool MenuControllerState::isRightPushed() const
{
    return isPushed(kDpadRight) || (analogEnabled && firedX && refX > 0.0f);
}
