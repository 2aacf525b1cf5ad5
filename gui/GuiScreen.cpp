/*
 * Runs a set of interfaces as one screen: it loads, updates and draws them, passes events to the
 * focused one, and lays a timed colour fade over them. Each loaded interface is in loaded_, and
 * those that are drawn and updated are also in active_. Unload requests only queue an interface;
 * the next update takes it off the lists and deletes it before the trees are updated. The same
 * update drives the clock, the idle timeout and the fade.
 */
#include "gui/GuiScreen.h"

#include "Framework/String.h"
#include "gui/GuiCamController.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"
#include "gui/GuiXref.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Takes the interface off the list, the last element filling its place.
void removeFrom(std::vector<GuiInterface*>& list, const GuiInterface* interface)
{
    // The order of the list is not kept: taking A from A, B, C leaves C, B. An interface that is
    // not listed changes nothing.
    const auto it = std::find(list.begin(), list.end(), interface);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
}

bool contains(const std::vector<GuiInterface*>& list, const GuiInterface* interface)
{
    return std::find(list.begin(), list.end(), interface) != list.end();
}

// The file name's base: after the last '\', up to the first '.', at most 255 characters.
bool baseNameEquals(const char* fileName, const char* name)
{
    const size_t length = std::min<size_t>(std::strlen(fileName), 255);
    size_t begin = 0;
    for (size_t i = 0; i < length; ++i) {
        if (fileName[i] == '\\')
            begin = i + 1;
    }
    // The search for the dot starts at the base name, so dots in directory names do not count. For
    // ui\menu.gui, begin is 3 and end is 7, and four characters are compared.
    size_t end = begin;
    while (end < length && fileName[end] != '.')
        ++end;
    return isNameEqualNoCase(fileName + begin, name, static_cast<int>(end - begin));
}

// One byte of the fade: fraction of the way from the start byte to the target byte.
uint32_t fadeByte(uint32_t start, uint32_t target, int shift, float fraction)
{
    const float s = static_cast<float>((start >> shift) & 0xFF);
    const float t = static_cast<float>((target >> shift) & 0xFF);
    // Halfway from 0 to 255 gives 127.5, which the cast cuts to 127. The clamp keeps the result
    // within one byte, so it cannot spill into its neighbours once shifted.
    const float value = std::clamp(fraction * (t - s) + s, 0.0f, 255.0f);
    return static_cast<uint32_t>(static_cast<int>(value)) << shift;
}

bool isListed(const GuiScreen* screen)
{
    // Only addresses are compared, so this can be asked about a screen that has already been
    // destroyed.
    for (int i = 0; i < gGuiMgr->getScreenCount(); ++i) {
        if (gGuiMgr->getScreen(i) == screen)
            return true;
    }
    return false;
}
}

GuiScreen::GuiScreen() = default;

GuiScreen::~GuiScreen()
{
    gGuiHandles.release(handleSlot_);
    destroyInterfaces();
    if (GuiCamController* camera = gGuiMgr->getCamController())
        camera->resetModes();
}

void GuiScreen::restartTiming()
{
    idleStart_ = totalTime_;
    restartTime_ = totalTime_;
    timeoutFired_ = false;
    // Runs a whole update with no time passing, so queued removals are carried out here too.
    update(0.0f);
}

void GuiScreen::setCompletionFunctionByName(const char* name)
{
    GuiScript* script = nullptr;
    const PFuncSymbol* function = gGuiMgr->findScriptFunction(name, script);
    setCompletionFunction(function, script);
}

void GuiScreen::setCompletionFunction(const PFuncSymbol* function, GuiScript* script)
{
    completionFunction_ = function;
    completionScript_ = GuiScriptRef(script);
}

void GuiScreen::checkFinished()
{
    // Without a script or a function the screen counts as finished at once; otherwise the function
    // is asked on each call, and any result but 0 means finished.
    GuiScript* const script = completionScript_.get();
    if (!script || !completionFunction_)
        finished_ = true;
    else
        finished_ = script->callFunctionFloat(completionFunction_, 0) != 0.0f;
}

void GuiScreen::draw()
{
    for (size_t i = 0; i < active_.size(); ++i)
        active_[i]->drawTree(1.0f);
    // The top byte is the fade's opacity, so at 0 there is nothing to lay over the interfaces. The
    // quad is drawn after them in order to cover them.
    if ((fadeColor_ >> 24) == 0)
        return;
    const int* const viewport = gGuiMgr->getPopupViewport();
    const float left = static_cast<float>(viewport[2]), top = static_cast<float>(viewport[3]);
    fadeQuad_.setRect(left, top, left + static_cast<float>(viewport[0]), top + static_cast<float>(viewport[1]));
    fadeQuad_.material().setColor(fadeColor_);
    fadeQuad_.renderWithTransform(nullptr);
}

float GuiScreen::stepFade(float dt)
{
    // A step that is negative, infinite or not a number counts 0.
    const float d = dt >= 0.0f && std::isfinite(dt) ? std::min(dt, kMaxFadeStep) : 0.0f;
    fadeElapsed_ += d;
    if (fadeElapsed_ >= fadeDuration_) {
        fadeElapsed_ = fadeDuration_;
        // The function runs before the colour is worked out. If it starts a new fade, the lines
        // below already use that fade's times and colours.
        GuiScript* const script = fadeScript_.get();
        if (script && fadeFunction_)
            script->callFunction(fadeFunction_, 0);
    }
    // The colour arrives two steps before the end.
    const float span = fadeDuration_ - 2.0f * d;
    // With a duration of 1 and d at 0.1, span is 0.8: an elapsed time of 0.4 gives one half, and
    // anything beyond 0.8 gives the full target.
    applyFadeFraction(span >= fadeElapsed_ ? fadeElapsed_ / span : 1.0f);
    return d;
}

void GuiScreen::applyFadeFraction(float fraction)
{
    // 0 / 0 (a fade with no span left) shows the target.
    fraction = std::isnan(fraction) ? 1.0f : std::clamp(fraction, 0.0f, 1.0f);
    fadeColor_ = fadeByte(fadeStart_, fadeTarget_, 24, fraction) | fadeByte(fadeStart_, fadeTarget_, 16, fraction) |
                 fadeByte(fadeStart_, fadeTarget_, 8, fraction) | fadeByte(fadeStart_, fadeTarget_, 0, fraction);
}

void GuiScreen::update(float dt)
{
    lastDt_ = dt;
    // Only the screen's own clock is held to kFirstStep on the first step; dt itself goes on
    // unchanged to the fade and the interfaces.
    if (totalTime_ == 0.0f && dt > kFirstStep)
        lastDt_ = kFirstStep;
    totalTime_ += lastDt_;
    // When onTimeout answers false, timeoutFired_ stays false and the question is put again at the
    // next update.
    if (timeoutEnabled_ && totalTime_ - idleStart_ >= idleTimeout_ && !timeoutFired_ && onTimeout())
        timeoutFired_ = true;
    // During a fade the interfaces advance by the limited step too, which keeps them in time with
    // it.
    if (isFading())
        dt = stepFade(dt);
    // Deletion happens here, before the tree updates, so an interface that asks to be unloaded is
    // not destroyed in the middle of its own update. Removing one may queue others, so the loop
    // runs until the queue is empty.
    while (!pendingRemovals_.empty()) {
        GuiInterface* const interface = pendingRemovals_.back();
        pendingRemovals_.pop_back();
        removeInterface(interface);
        interface->deleteObject();
    }
    // An interface's script may unload or remove interfaces while they update.
    for (size_t i = active_.size(); i-- > 0;) {
        // If the list shrinks from three to one during the first call, index 1 is skipped and
        // index 0 is still updated.
        if (i < active_.size())
            active_[i]->updateTree(dt, true);
    }
}

void GuiScreen::destroyInterfaces()
{
    // Each interface leaves the lists before it is deleted, and focus is dropped without a
    // gevt_LoseFocus event. Only active interfaces are deleted; the remaining loaded ones are just
    // taken off the list.
    while (!active_.empty()) {
        GuiInterface* const interface = active_.back();
        active_.pop_back();
        if (interface == focused_)
            focused_ = nullptr;
        removeFrom(loaded_, interface);
        removeFrom(pendingRemovals_, interface);
        interface->deleteObject();
    }
    loaded_.clear();
    pendingRemovals_.clear();
}

GuiInterface* GuiScreen::loadInterface(const char* name)
{
    return gGuiMgr->loadInterface(name, gevt_OnLoad);
}

void GuiScreen::addInterface(GuiObject* interface, bool activate)
{
    if (!interface)
        return;
    // Objects of other types are not listed themselves, but their children are still searched for
    // interfaces. An interface that is already loaded returns below, even when activate is true.
    const bool isInterface = interface->getType() == GuiObject::kInterface && interface->isType(GuiObject::kInterface);
    // Cross-references may show an interface twice or inside itself: each is added once,
    // and one being added is not entered again.
    if (isInterface && (contains(loaded_, static_cast<GuiInterface*>(interface)) ||
                        std::find(adding_.begin(), adding_.end(), interface) != adding_.end()))
        return;
    if (isInterface)
        adding_.push_back(interface);
    // Nested interfaces are entered first, so they stand before their parent in loaded_. They are
    // passed false, so only the outermost one can become active.
    for (GuiObject* child = interface->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->isType(GuiObject::kXref))
            addInterface(static_cast<GuiXref*>(child)->getReference(), false);
        addInterface(child, false);
    }
    if (!isInterface)
        return;
    // Nested calls have removed their own entries by now, so the last element is this interface.
    adding_.pop_back();
    GuiInterface* const ui = static_cast<GuiInterface*>(interface);
    loaded_.push_back(ui);
    if (!activate)
        return;
    active_.push_back(ui);
    // An interface added while another has focus is initialised but takes neither focus nor
    // camera.
    if (focused_)
        ui->sendEventToTree(true, gevt_Initialize);
    else
        activateInterface(ui);
}

void GuiScreen::unloadActiveInterface(GuiInterface* interface)
{
    // An interface is queued once at most, as a repeated entry could be deleted again after it is
    // gone.
    if (contains(active_, interface) && !contains(pendingRemovals_, interface))
        pendingRemovals_.push_back(interface);
}

void GuiScreen::unloadLoadedInterface(GuiInterface* interface)
{
    if (contains(loaded_, interface) && !contains(pendingRemovals_, interface))
        pendingRemovals_.push_back(interface);
}

void GuiScreen::removeInterface(GuiInterface* interface)
{
    if (!interface)
        return;
    // Focus goes first, while the interface is still listed, so that it receives gevt_LoseFocus.
    // Nothing is deleted here; that is left to the caller.
    if (interface == focused_)
        setFocus(nullptr, 0);
    removeFrom(active_, interface);
    removeFrom(loaded_, interface);
    removeFrom(pendingRemovals_, interface);
}

GuiInterface* GuiScreen::isLoaded(const GuiInterface* interface) const
{
    // The pointer is looked up but not followed, so an outdated one simply gives null.
    return interface && contains(loaded_, interface) ? const_cast<GuiInterface*>(interface) : nullptr;
}

GuiInterface* GuiScreen::findInterface(const char* name) const
{
    if (!name)
        return nullptr;
    for (GuiInterface* interface : loaded_) {
        if (interface->getFileName() && baseNameEquals(interface->getFileName(), name))
            return interface;
    }
    return nullptr;
}

void GuiScreen::activateInterface(GuiInterface* interface)
{
    if (GuiCamController* camera = gGuiMgr->getCamController()) {
        camera->setCamMode(GuiCamController::kFixed, 0.0f);
        camera->resetFixedCamera();
    }
    // Initialisation comes before focus, so the interface's scripts see gevt_Initialize ahead of
    // anything setFocus sets off.
    interface->sendEventToTree(true, gevt_Initialize);
    setFocus(interface, 0);
}

void GuiScreen::processEvent(int controller, int eventId, int integer, float value)
{
    if (focused_)
        focused_->sendEvent(controller, eventId, integer, value);
}

void GuiScreen::resetIdleTimer()
{
    setTimeout(kInputIdleTimeout);
    // Moves the start of the idle count to now, so the idle time that update measures begins again
    // from 0.
    idleStart_ = totalTime_;
    restartTime_ = totalTime_;
}

void GuiScreen::allowTimeout(bool enabled, bool option)
{
    timeoutEnabled_ = enabled;
    timeoutOption_ = option;
}

void GuiScreen::fadeToColor(unsigned start, unsigned target, float duration, const char* functionName)
{
    fadeStart_ = start;
    fadeTarget_ = target;
    fadeElapsed_ = 0.0f;
    fadeDuration_ = duration;
    // The start colour shows at once, without waiting for the first update.
    fadeColor_ = start;
    GuiScript* script = nullptr;
    fadeFunction_ = gGuiMgr->findScriptFunction(functionName, script);
    fadeScript_ = GuiScriptRef(script);
}

void GuiScreen::fadeToColor(unsigned colour, float seconds, const char* functionName)
{
    fadeToColor(getFadeColor(), colour, seconds, functionName);
}

void GuiScreen::fadeFromColor(unsigned from, unsigned to, float seconds, const char* functionName)
{
    fadeToColor(from, to, seconds, functionName);
}

GuiInterface* GuiScreen::loadAsActiveScreen(const char* name, bool activate)
{
    // This screen is the active one while the interface loads and initialises, and the previous
    // one is put back afterwards.
    GuiScreen* const previous = gGuiMgr->getActiveScreen();
    if (previous != this)
        gGuiMgr->setActiveScreen(this);
    GuiInterface* const ui = loadInterface(name);
    addInterface(ui, activate);
    // addInterface sends gevt_Initialize only when it activates, so the other case is covered
    // here.
    if (ui && !activate)
        ui->sendEventToTree(true, gevt_Initialize);
    // A script run by the load may have destroyed the previous screen.
    if (previous != this && (!previous || isListed(previous)))
        gGuiMgr->setActiveScreen(previous);
    return ui;
}

GuiInterface* GuiScreen::loadManagedInterface(const char* name)
{
    return loadAsActiveScreen(name, true);
}

GuiInterface* GuiScreen::loadInterfaceUnmanaged(const char* name)
{
    return loadAsActiveScreen(name, false);
}

GuiInterface* GuiScreen::getInterfaceByIndex(int index) const
{
    if (index < 0 || index >= static_cast<int>(loaded_.size()))
        return nullptr;
    // Removal moves the last interface into the gap, so an index may mean another interface
    // afterwards.
    return loaded_[static_cast<size_t>(index)];
}

void GuiScreen::setFloat(int index, float value)
{
    if (index >= 0 && index < kFloatCount)
        floats_[index] = value;
}

float GuiScreen::getFloat(int index) const
{
    return index >= 0 && index < kFloatCount ? floats_[index] : 0.0f;
}

void GuiScreen::setFocus(GuiInterface* interface, int flags)
{
    if (interface == focused_)
        return;
    // processEvent sends to focused_, so this must come before the assignment for the old
    // interface to get the event. Bit 1 of flags leaves the event out.
    if (!(flags & 1))
        processEvent(-1, gevt_LoseFocus, 0, 0.0f);
    focused_ = interface;
    if (interface)
        interface->setFocusAll(interface, flags | GuiInterface::kNoLoseFocus);
}
