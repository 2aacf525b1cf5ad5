#include "gui/GuiInterface.h"

#include "gui/GuiEvent.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"
#include "gui/GuiTreeIterator.h"

namespace {
bool isSlot(int controller)
{
    return controller >= 0 && controller < GuiInterface::kFocusSlots;
}

// Events an interface sends itself whatever holds the focus.
bool isOwnEvent(int eventId)
{
    return eventId == kGuiEventInterfaceGone || eventId == gevt_NetworkDropped || eventId == gevt_LanguageChanged ||
           eventId == gevt_ControlChange;
}
}

GuiInterface::~GuiInterface()
{
    gGuiMgr->interfaceGone(this);
    script_.reset();
}

void GuiInterface::setScript(std::unique_ptr<GuiScript> script)
{
    script_ = std::move(script);
}

bool GuiInterface::setScript(const char* moduleName)
{
    if (script_) {
        GuiTreeIterator walk(this);
        while (GuiObject* node = walk.next())
            node->clearFunction();
        deleteFlaggedDescendants(kRunTime);
        script_.reset();
    }
    if (!moduleName)
        return true;
    script_ = gGuiMgr->createScript();
    if (!script_ || !script_->load(moduleName))
        return false;
    GuiTreeIterator walk(this);
    while (GuiObject* node = walk.next()) {
        if (const char* pending = node->getFunctionName()) {
            const String name(pending);
            node->setFunctionFromScript(name.c_str(), script_.get());
        }
    }
    return true;
}

void GuiInterface::sendEvent(int controller, int eventId, int integer, float value)
{
    if (!script_ || eventId == gevt_None)
        return;
    GuiManager& manager = *gGuiMgr;
    GuiScript* const saved = manager.getCurrentScript();
    manager.setCurrentScript(script_.get());
    if (isOwnEvent(eventId)) {
        manager.sendEventToObject(this, eventId, controller, integer, value);
    } else if (eventId == gevt_GainFocus || eventId == gevt_LoseFocus) {
        if (controller < 0) {
            for (int i = 0; i < kFocusSlots; ++i)
                manager.sendEventToObject(focus_[i] ? focus_[i] : this, eventId, i, integer, value);
        } else if (isSlot(controller)) {
            GuiObject* const target = focus_[controller];
            manager.sendEventToObject(target ? target : this, eventId, controller, integer, value);
        }
    } else if (isSlot(controller) && focus_[controller]) {
        manager.sendEventToObject(focus_[controller], eventId, controller, integer, value);
    }
    // The script may have been replaced or the manager's current script cleared meanwhile.
    manager.setCurrentScript(saved);
}

void GuiInterface::setFocusAll(GuiObject* object, int options)
{
    if (!(options & kNoLoseFocus)) {
        for (int i = 0; i < kFocusSlots; ++i) {
            if (focus_[i] && focus_[i] != object)
                sendEvent(i, gevt_LoseFocus, 0, 0.0f);
        }
    }
    bool changed[kFocusSlots] = {};
    for (int i = 0; i < kFocusSlots; ++i) {
        if ((options & kKeepFilled) && focus_[i])
            continue;
        focus_[i] = object;
        changed[i] = true;
    }
    for (int i = 0; i < kFocusSlots; ++i) {
        if (changed[i] && focus_[i])
            sendEvent(i, gevt_GainFocus, 0, 0.0f);
    }
}

GuiObject* GuiInterface::setFocus(int controller, GuiObject* object, bool notify)
{
    if (controller == -1) {
        setFocusAll(object, notify ? 0 : kNoLoseFocus | kKeepFilled);
        return nullptr;
    }
    if (!isSlot(controller))
        return nullptr;
    GuiObject* const previous = focus_[controller];
    if (notify && previous && previous != object)
        sendEvent(controller, gevt_LoseFocus, 0, 0.0f);
    focus_[controller] = object;
    if (notify && object)
        sendEvent(controller, gevt_GainFocus, 0, 0.0f);
    return notify ? nullptr : previous;
}

GuiObject* GuiInterface::getFocus(int controller) const
{
    return isSlot(controller) ? focus_[controller] : nullptr;
}

void GuiInterface::forgetFocus(const GuiObject* node)
{
    for (GuiObject*& slot : focus_) {
        for (const GuiObject* at = slot; at && at != this; at = at->getParent()) {
            if (at == node) {
                slot = nullptr;
                break;
            }
        }
    }
}
