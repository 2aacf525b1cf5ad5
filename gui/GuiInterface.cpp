/*
 * Keeps what belongs to one interface tree: its script, content records, float slots and one
 * focused object per controller slot. sendEvent picks the receiver from the focus slots and makes
 * this interface's script the manager's current one while the event runs; processEvent calls the
 * interface's own bound function with the event. Focus changes go through sendEvent, so a slot
 * must hold the right object at the moment its event is sent. Transforms add a fixed axis turn,
 * once for nested interfaces.
 */
#include "gui/GuiInterface.h"

#include "gui/GuiAssetProvider.h"
#include "gui/GuiEvent.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"
#include "gui/GuiTreeIterator.h"
#include "gui/GuiXref.h"
#include "gui/bindings/GuiObjectJunctions.h"

#include <algorithm>
#include <cstring>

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

GuiInterface::GuiInterface() : GuiObject(kInterface, 0x2), lights_(this) {}

GuiInterface::~GuiInterface()
{
    markGoing();
    // Sent while the script, contents and children still exist; once script_ is reset, sendEvent
    // returns at once, so children deleted below raise no script calls through it.
    sendEvent(0, kGuiEventInterfaceGone, 0, 0.0f);
    gGuiMgr->interfaceGone(this);
    if (host_ && host_->isType(kXref))
        static_cast<GuiXref*>(host_)->forgetInterface(this);
    host_ = nullptr;
    contents_.clear();
    fileName_.clear();
    script_.reset();
    // Here rather than in the base: a child going (a light handing back its light) still
    // finds the light manager.
    while (GuiObject* child = getFirstChild())
        delete child;
}

// Read as row vectors, local y turns to -z and z to y: (1, 2, 3) becomes (1, 3, -2).
const XForm3& GuiInterface::placement()
{
    static const XForm3 rows = [] {
        XForm3 m;
        m.row[0].set(1.0f, 0.0f, 0.0f);
        m.row[1].set(0.0f, 0.0f, -1.0f);
        m.row[2].set(0.0f, 1.0f, 0.0f);
        m.row[3].set(0.0f, 0.0f, 0.0f);
        return m;
    }();
    return rows;
}

void GuiInterface::draw(float)
{
    // From here on getLocalXForm leaves out the placement, so an interface drawn inside this one
    // is not turned a second time.
    gGuiMgr->setRenderContextBits(gGuiMgr->getRenderContextBits() | GuiManager::kInInterface);
}

void GuiInterface::getLocalXForm(XForm3& out)
{
    XForm3 local;
    GuiObject::getLocalXForm(local);
    if (gGuiMgr && (gGuiMgr->getRenderContextBits() & GuiManager::kInInterface))
        out = local;
    else
        mulXForm3(placement(), local, out);
}

LightMgr* GuiInterface::getLightSet(bool inherit)
{
    // Pending changes keep the interface on its own set even when the caller asks for an inherited
    // one.
    if (!inherit || lights_.hasPendingChanges())
        return &lights_;
    if (host_)
        return host_->getLightSet(inherit);
    return GuiObject::getLightSet(inherit);
}

// The copy gets an identity transform and loads its contents anew by name. The script, floats and
// focus are not carried over here, and a target of another class gets only the base part.
GuiObject* GuiInterface::clone(GuiObject* target)
{
    GuiObject* const copy = GuiObject::clone(target ? target : new GuiInterface());
    copy->getXForm()->setIdentity();
    if (!copy->isType(kInterface))
        return copy;
    auto* const ui = static_cast<GuiInterface*>(copy);
    ui->attributes_ = attributes_;
    for (const std::unique_ptr<GuiContent>& content : contents_)
        ui->addContent(content->getName(), GuiContent::kPlain);
    return copy;
}

void GuiInterface::getTreeXForm(XForm3& out)
{
    XForm3 local;
    GuiObject::getLocalXForm(local);
    GuiObject* const above = getParent() ? getParent() : host_;
    // Decided from the ancestors, not from the render context bit as in getLocalXForm, so the
    // result does not depend on whether a draw is under way.
    if (!findAncestorOfType(kInterface)) {
        XForm3 placed;
        mulXForm3(placement(), local, placed);
        local = placed;
    }
    if (!above) {
        out = local;
        return;
    }
    XForm3 tree;
    above->getTreeXForm(tree);
    mulXForm3(local, tree, out);
}

bool GuiInterface::getResourceName(char* buffer, size_t size, int)
{
    if (!buffer || !size)
        return false;
    // A long name is cut to fit: with size 8, seven characters and the terminator are written. The
    // result is still true, as it tells only whether there is a name.
    const size_t length = std::min(size_t(fileName_.length()), size - 1);
    std::memcpy(buffer, fileName_.c_str(), length);
    buffer[length] = '\0';
    return !fileName_.empty();
}

void GuiInterface::setScript(std::unique_ptr<GuiScript> script)
{
    script_ = std::move(script);
}

bool GuiInterface::setScript(const char* moduleName)
{
    // The order matters: nodes let go of their functions and run-time objects are deleted while
    // the old script is alive, and the manager's current script is cleared before the reset would
    // leave it dangling.
    if (script_) {
        GuiTreeIterator walk(this);
        while (GuiObject* node = walk.next())
            node->clearFunction();
        deleteFlaggedDescendants(kRunTime);
        if (gGuiMgr->getCurrentScript() == script_.get())
            gGuiMgr->setCurrentScript(nullptr);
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
            // Copied so that the name stays valid whatever setFunctionFromScript does to the
            // storage behind the pointer.
            const String name(pending);
            node->setFunctionFromScript(name.c_str(), script_.get());
        }
    }
    return true;
}

int GuiInterface::processEvent(GuiEvent& event)
{
    const PFuncSymbol* const function = getFunction();
    GuiScript* const script = script_.get();
    if (!script || !function)
        return 0;
    GuiManager& manager = *gGuiMgr;
    GuiScript* const saved = manager.getCurrentScript();
    manager.setCurrentScript(script);
    int result = 0;
    {
        // A handler deleting the interface frees it when the call is over.
        const GuiWalk walk;
        // Declared after the walk and so destroyed before it, while the interface it refers to is
        // still there.
        GuiInterfaceJunction self(this);
        result = script->callFunctionInt(function, 2, &self, &event);
        manager.setCurrentScript(saved);
    }
    return result;
}

void GuiInterface::setFloat(int index, float value)
{
    if (index >= 0 && index < kFloatSlots)
        floats_[index] = value;
}

float GuiInterface::getFloat(int index) const
{
    return index >= 0 && index < kFloatSlots ? floats_[index] : 0.0f;
}

int GuiInterface::addContent(const char* name, uint32_t kind)
{
    if (!name)
        return 0;
    if (GuiAssetProvider* assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr) {
        // A known extension overrides the kind the caller passed.
        if (const GuiAssetKind* known = assets->findKindByExtension(name))
            kind = known->bit;
    }
    // Compared as the record would store it: a flip book is held as a bitmap.
    const uint32_t stored = GuiContent::storedKind(kind);
    for (const std::unique_ptr<GuiContent>& held : contents_) {
        if (held->getKind() == stored && compareNoCase(held->getName(), name) == 0)
            return 0;
    }
    std::unique_ptr<GuiContent> content = GuiContent::make(kind);
    content->load(name);
    // Grows the capacity in fours: with 4 records held and no room left, (4 + 4) & ~3 reserves 8.
    if (contents_.size() == contents_.capacity())
        contents_.reserve((contents_.size() + 4) & ~size_t(3));
    contents_.push_back(std::move(content));
    return 1;
}

void GuiInterface::removeContent(int index)
{
    if (index >= 0 && index < getContentCount())
        contents_.erase(contents_.begin() + index);
}

GuiContent* GuiInterface::getContent(int index) const
{
    return index >= 0 && index < getContentCount() ? contents_[size_t(index)].get() : nullptr;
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
        // A negative controller reaches every slot, and an empty slot's event goes to the
        // interface itself. Other events have no such fallback and are dropped when the slot is
        // empty.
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
    // Must come before the slots change, since sendEvent finds the loser by reading focus_.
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
        // The slot is read again because a handler run for an earlier slot may have emptied or
        // refilled it.
        if (changed[i] && focus_[i])
            sendEvent(i, gevt_GainFocus, 0, 0.0f);
    }
}

GuiObject* GuiInterface::setFocus(int controller, GuiObject* object, bool notify)
{
    if (controller == -1) {
        // Without notify, only empty slots take the object, yet those still get a gain event.
        setFocusAll(object, notify ? 0 : kNoLoseFocus | kKeepFilled);
        return nullptr;
    }
    if (!isSlot(controller))
        return nullptr;
    GuiObject* const previous = focus_[controller];
    // Setting the same object again sends no loss but does send another gain.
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

// Clears a slot when its object is the node or lies below it, so forgetting a panel also drops a
// focused button inside. It follows parent links, so call it before the node is unlinked. No event
// is sent.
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
