/*
 * Keeps up to eight pointer objects found in the popup's interface and, while that interface is
 * visible, moves the unlocked ones on each update by mouse or stick. load() fills the slots, the
 * 2D layer and the stick's bounds, and sets initialised_ last; position and pick queries answer
 * "nothing" until then. Pointer positions are held in the layer's coordinates and mapped to device
 * pixels for picking and for the on-screen test. showPointer() keeps the interface's hidden flag
 * in step with its pointers, and applySystemPointer() reads slot 0 to decide about the system's
 * pointer.
 */
#include "gui/GuiCursor.h"

#include "Framework/AppWin32.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "gui/Gui2D.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

GuiCursor gGuiCursor;

namespace {

constexpr float kFarAway = -1e20f;
const char* const kPointerNames[4] = {"pointer0", "pointer1", "pointer2", "pointer3"};

} // namespace

GuiCursor::GuiCursor() : pack(&gControllerPack) {}

bool GuiCursor::show()
{
    const bool shown = GuiPopup::show();
    if (interface_ && isShown())
        interface_->clearFlags(GuiObject::kHidden);
    return shown;
}

void GuiCursor::hide()
{
    GuiPopup::hide();
    if (interface_)
        interface_->setFlags(GuiObject::kHidden);
}

bool GuiCursor::handleEvent(int, int, int, float)
{
    if (GuiPopupHost* host = guiPopupHost())
        host->resetIdleTimer();
    return true;
}

GuiObject* GuiCursor::pickObject(float, float, uint32_t, int*, Point3*, bool* passThrough)
{
    *passThrough = true;
    return nullptr;
}

void GuiCursor::clearSlots()
{
    // The objects went with the interface.
    std::fill(std::begin(pointers_), std::end(pointers_), nullptr);
    // Modes, locks and offsets are left alone here. load() resets the modes and locks itself,
    // while offsets survive a reload.
    std::fill(std::begin(active_), std::end(active_), false);
    layer_ = nullptr;
}

void GuiCursor::load(const char* interfaceName)
{
    if (isShown())
        return;
    clearSlots();
    GuiPopup::load(interfaceName);
    layerMask = 0x80000000u;
    aboveMask = 0;
    // Only four names exist, so slots 4 to 7 start empty and get an object only through
    // setPointer().
    for (int i = 0; i < 4; ++i)
        pointers_[i] = interface_ ? interface_->findObject(kPointerNames[i]) : nullptr;
    if (pointers_[0]) {
        // The 2D ancestor of slot 0's pointer supplies the mapping for every slot. Without one,
        // layer_ stays null and positions are taken as device pixels unchanged.
        GuiObject* const above = pointers_[0]->findAncestorOfType(GuiObject::k2D);
        if (above && above->isType(GuiObject::k2D)) {
            layer_ = static_cast<Gui2D*>(above);
            layer_->layout();
        }
    }
    std::fill(std::begin(modes_), std::end(modes_), kMouse);
    speed = kSpeed;
    // When the area object is not found the bounds stay zero, and a stick can then move a pointer
    // only between -5 and 5 on each axis.
    std::fill(std::begin(bounds_), std::end(bounds_), 0.0f);
    GuiObject* const area = interface_ ? interface_->findObject("-.2D.-") : nullptr;
    if (area && area->getType() == GuiObject::k2D && area->isType(GuiObject::k2D))
        std::copy_n(static_cast<Gui2D*>(area)->getVisibleRect(), 4, bounds_);
    show();
    // Every slot is unlocked and its object made invisible before slot 0 alone is switched on.
    // This follows show(), which clears the hidden flag; showPointer() then sets that flag again
    // from what is really visible.
    for (int i = 0; i < kSlots; ++i) {
        locked_[i] = false;
        if (pointers_[i])
            showPointer(i, false);
    }
    showPointer(0, true);
    initialised_ = true;
}

void GuiCursor::unload()
{
    // Cleared before the interface goes, so position and pick queries made during the teardown do
    // not reach its objects.
    initialised_ = false;
    GuiPopup::unload();
    clearSlots();
}

bool GuiCursor::update(float dt)
{
    if (interface_ && interface_->isVisible()) {
        // Bit 0 is forced on, so slot 0 is served even with no controller connected. A pad mask of
        // binary 100 becomes 101: slots 0 and 2 move, and the other unlocked slots are parked at
        // (-100, -100).
        const int mask = (gEventManager ? gEventManager->mirror().padMask() : 0) | 1;
        for (int i = 0; i < kSlots; ++i) {
            GuiObject* const pointer = pointers_[i];
            if (locked_[i] || !pointer)
                continue;
            if (!(mask & (1 << i))) {
                pointer->setPositionXYZ(-100.0f, -100.0f, pointer->getPosition().z);
                continue;
            }
            if (modes_[i] == kMouse)
                moveByMouse(i, *pointer);
            else if (modes_[i] == kFirstStick || modes_[i] == kSecondStick)
                moveByStick(i, *pointer, dt);
        }
    }
    GuiPopup::update(dt);
    return false;
}

void GuiCursor::moveByMouse(int i, GuiObject& pointer)
{
    if (!gGuiMgr)
        return;
    const PointerPoint pixel = gGuiMgr->getControllerTable().getPointerPosition(i);
    const Point3 at = pointer.getPosition();
    Point3 p(static_cast<float>(pixel.x), static_cast<float>(pixel.y), at.z);
    if (layer_) {
        // The mouse gives only x and y, so the pointer's own depth is taken to device space first;
        // mapping back then starts from that depth instead of a layer-space z.
        p.z = layer_->toDevice(at).z;
        p = layer_->fromDevice(p);
    }
    // The offset is added after the mapping, so with a layer it counts in layer units and not in
    // pixels.
    pointer.setPositionXYZ(p.x + static_cast<float>(offsets_[i][0]), p.y + static_cast<float>(offsets_[i][1]), p.z);
}

void GuiCursor::moveByStick(int i, GuiObject& pointer, float dt)
{
    const MenuControllerState* const state = gGuiMgr ? gGuiMgr->getController(i) : nullptr;
    if (!state)
        return;   // slots 4-7 have no menu state
    const bool first = modes_[i] == kFirstStick;
    const float vx = first ? state->leftX : state->rightX;
    const float vy = first ? state->leftY : state->rightY;
    Point3 p = pointer.getPosition();
    bool moved = false;
    // Each axis has its own dead zone of 0.05. With speed 240, a deflection of 0.5 and dt 0.1, the
    // pointer moves 12 units.
    if (std::fabs(vx) > kStickThreshold) {
        p.x += dt * vx * speed;
        moved = true;
    }
    if (std::fabs(vy) > kStickThreshold) {
        p.y += dt * vy * speed;
        moved = true;
    }
    if (!moved)
        return;
    // A pointer may go 5 units past each edge. std::clamp requires low <= high, which std::max
    // ensures even for reversed bounds: left 100 and right 50 give 95 for both limits.
    p.x = std::clamp(p.x, bounds_[0] - 5.0f, std::max(bounds_[0] - 5.0f, bounds_[2] + 5.0f));
    p.y = std::clamp(p.y, bounds_[1] - 5.0f, std::max(bounds_[1] - 5.0f, bounds_[3] + 5.0f));
    pointer.setPositionXYZ(p.x, p.y, p.z);
    // Sent only after a real stick deflection; x is cut to a whole number while y keeps its
    // fraction.
    gGuiMgr->dispatchGuiEvent(i, kGuiEventPointerMove, guiTruncate(p.x), p.y);
}

GuiObject* GuiCursor::getPointerObject(int i) const { return inRange(i) ? pointers_[i] : nullptr; }

Point3 GuiCursor::getPointerPosition(int i) const
{
    if (!inRange(i) || !pointers_[i] || !active_[i] || !initialised_)
        return Point3(kFarAway, kFarAway, kFarAway);
    return pointers_[i]->getPosition();
}

void GuiCursor::setPointerPosition(int i, const Point3& p)
{
    if (inRange(i) && pointers_[i])
        pointers_[i]->setPositionXYZ(p.x, p.y, p.z);
}

Point3 GuiCursor::getDevicePosition(int i) const
{
    const Point3 p = getPointerPosition(i);
    return layer_ ? layer_->toDevice(p) : p;
}

GuiObject* GuiCursor::pickWithPointer(int i) const
{
    if (!initialised_ || !inRange(i) || !gGuiMgr)
        return nullptr;
    const Point3 d = getDevicePosition(i);
    // An inactive slot answers -1e20, which fails this test when no layer remaps it. Writing it as
    // a negated >= also turns away NaN, which a plain < would let through.
    if (!(d.x >= -500.0f))
        return nullptr;
    return gGuiMgr->pickObject(d.x, d.y, GuiObject::kClickable);
}

void GuiCursor::setPointer(int i, const char* name)
{
    GuiObject* const found = inRange(i) && interface_ && name ? interface_->findObject(name) : nullptr;
    // An unknown name leaves the slot and its present object untouched.
    if (!found)
        return;
    GuiObject* const old = pointers_[i];
    if (old)
        old->hideObject();
    pointers_[i] = found;
    // In an inactive slot the new object is only stored; a later showPointer() makes it visible.
    if (active_[i] && initialised_) {
        found->showObject();
        // An empty slot had no position to hand over.
        if (old && old != found)
            found->getXForm()->row[3] = old->localXForm().row[3];
    }
}

const char* GuiCursor::getPointerName(int i) const
{
    return inRange(i) && pointers_[i] ? pointers_[i]->getName() : nullptr;
}

void GuiCursor::showPointer(int i, bool visible)
{
    if (i != -1 && !inRange(i))
        return;
    // The range is half open: slot 2 gives 2 to 3, and -1 gives 0 to 8.
    const int from = i == -1 ? 0 : i, to = i == -1 ? kSlots : i + 1;
    for (int k = from; k < to; ++k) {
        if (!pointers_[k])
            continue;
        pointers_[k]->setVisible(visible);
        active_[k] = visible;
    }
    if (!interface_)
        return;
    // Hidden is assumed first and withdrawn at the first visible pointer, so the interface ends up
    // hidden exactly when no slot's object is visible, whichever slot was changed.
    interface_->setFlags(GuiObject::kHidden);
    for (GuiObject* pointer : pointers_) {
        if (pointer && pointer->isVisible()) {
            interface_->clearFlags(GuiObject::kHidden);
            break;
        }
    }
}

bool GuiCursor::isPointerActive(int i) const { return inRange(i) && active_[i] && initialised_; }

void GuiCursor::setPointerMode(int i, int mode)
{
    if (i == -1)
        std::fill(std::begin(modes_), std::end(modes_), mode);
    else if (inRange(i))
        modes_[i] = mode;
}

int GuiCursor::getPointerMode(int i) const { return inRange(i) ? modes_[i] : 0; }

void GuiCursor::setPointerOffset(int i, const Point3& offset)
{
    if (!inRange(i))
        return;
    // Offsets are stored as whole numbers: 3.9 becomes 3 and -3.9 becomes -3.
    offsets_[i][0] = guiTruncate(offset.x);
    offsets_[i][1] = guiTruncate(offset.y);
}

Point3 GuiCursor::getPointerOffset(int i) const
{
    if (!inRange(i))
        return Point3();
    return Point3(static_cast<float>(offsets_[i][0]), static_cast<float>(offsets_[i][1]), 0.0f);
}

void GuiCursor::setLocked(int i, bool locked)
{
    if (inRange(i))
        locked_[i] = locked;
}

bool GuiCursor::isLocked(int i) const { return inRange(i) && locked_[i]; }

bool GuiCursor::isOnScreen(int i) const
{
    if (!inRange(i) || !gGuiMgr)
        return false;
    int width = 0, height = 0;
    gGuiMgr->readBackBufferSize(width, height);
    const Point3 d = getDevicePosition(i);
    // All edges are inclusive, so at a width of 640 an x of exactly 640 still counts as on screen.
    return d.x >= 0.0f && d.x <= static_cast<float>(width) && d.y >= 0.0f && d.y <= static_cast<float>(height);
}

bool GuiCursor::systemPointerVisible(bool pointerShown, bool windowed, bool minimised, bool menuLoop, bool captured)
{
    if (pointerShown)
        return false;
    // Capture overrides the other three: windowed with a captured mouse gives false, while full
    // screen but minimised without capture gives true.
    return (windowed || minimised || menuLoop) && !captured;
}

void GuiCursor::applySystemPointer()
{
    if (!pack)
        return;
    // All four conditions are needed, because active_[0] can stay set while the popup is hidden or
    // the object itself has been made invisible.
    const bool pointerShown = isShown() && active_[0] && pointers_[0] && pointers_[0]->isVisible();
    // Without an application the display counts as a window.
    const bool windowed = gApp ? gApp->windowed : true;
    const bool minimised = gApp && gApp->isMainWindowMinimised();
    const bool menuLoop = gApp && gApp->inMenuLoop;
    pack->setCursorVisible(systemPointerVisible(pointerShown, windowed, minimised, menuLoop, pack->isMouseCaptured()));
}
