/*
 * Shows one interface inside another tree and builds buttons on top of that. The cross-reference
 * owns the interface, which points back through its host, and setInterface keeps both ends in
 * step. Updates, drawing, bounds and display changes pass down to the shown tree. A button narrows
 * drawing, bounds and hits to one group, found by name when an interface is set and kept as a
 * handle, and does nothing there once the handle stops resolving. Cloning loads the interface's
 * file anew, after which a button copies its looks onto the fresh tree.
 */
#include "gui/GuiXref.h"

#include "Framework/Intersect.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiQuad.h"
#include "gui/GuiScreen.h"
#include "gui/GuiText.h"

#include <cstring>

// ---- GuiXref -------------------------------------------------------------------------

GuiXref::~GuiXref()
{
    // The member is cleared before the delete, so a forgetInterface call made meanwhile finds
    // nothing to match.
    GuiInterface* const shown = reference_;
    reference_ = nullptr;
    delete shown;
}

// Climbs by parents and crosses to the host only from an interface without a parent, so the walk
// passes out through nested cross-references up to the outermost tree.
bool GuiXref::isHeldBy(const GuiObject* node) const
{
    for (const GuiObject* at = this; at;) {
        if (at == node)
            return true;
        if (at->getParent())
            at = at->getParent();
        else if (at->getType() == kInterface && at->isType(kInterface))
            at = static_cast<const GuiInterface*>(at)->getHost();
        else
            at = nullptr;
    }
    return false;
}

bool GuiXref::setInterface(GuiInterface* shown)
{
    if (shown == reference_)
        return true;
    if (shown && isHeldBy(shown))
        return false;
    GuiInterface* const old = reference_;
    if (shown) {
        // The former holder must let go before the host changes; otherwise two cross-references
        // would own the interface and both would delete it.
        GuiObject* const host = shown->getHost();
        if (host && host != this && host->isType(kXref))
            static_cast<GuiXref*>(host)->forgetInterface(shown);
        shown->setHost(this);
    }
    reference_ = shown;
    // Deleted last, when reference_ already names the new interface, so a forgetInterface call for
    // the old one cannot clear it.
    delete old;
    return true;
}

void GuiXref::forgetInterface(const GuiInterface* going)
{
    if (going && going == reference_)
        reference_ = nullptr;
}

void GuiXref::update(float dt)
{
    GuiObject::update(dt);
    if (reference_)
        reference_->updateTree(dt, true);
}

void GuiXref::draw(float fade)
{
    if (reference_)
        reference_->drawTree(fade);
}

bool GuiXref::getBounds(Bounds3& box, bool includeChildren)
{
    if (!includeChildren)
        return false;
    // Both parts merge into a box that starts empty, so a part without bounds adds nothing; when
    // neither has any, min stays above max and the final test answers false.
    setEmptyBounds(box);
    Bounds3 part;
    if (reference_ && reference_->getBounds(part, true)) {
        box.min.setMin(part.min);
        box.max.setMax(part.max);
    }
    if (GuiObject::getBounds(part, true)) {
        box.min.setMin(part.min);
        box.max.setMax(part.max);
    }
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

void GuiXref::onDisplayChange(int value)
{
    // Only the low byte decides: 0x100 is not passed on, while 0x102 reaches the shown interface
    // as plain 1. The base class gets the value unchanged.
    if (reference_ && (value & 0xFF) != 0)
        reference_->onDisplayChange(1);
    GuiObject::onDisplayChange(value);
}

bool GuiXref::getResourceName(char* buffer, size_t size, int which)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    return reference_ && reference_->getResourceName(buffer, size, which);
}

GuiObject* GuiXref::clone(GuiObject* target)
{
    // A given target must already be a GuiXref, since the cast is unchecked.
    GuiXref* const copy = target ? static_cast<GuiXref*>(target) : new GuiXref();
    copyXrefInto(*copy);
    return copy;
}

void GuiXref::copyXrefInto(GuiXref& target) const
{
    copyBaseInto(target);
    const char* const name = reference_ ? reference_->getFileName() : nullptr;
    if (!name || !gGuiMgr)
        return;
    GuiScreen* const screen = gGuiMgr->getActiveScreen();
    GuiInterface* const loaded = gGuiMgr->loadInterface(name, screen ? gevt_OnLoad : -1);
    if (!loaded)
        return;
    // The call is virtual, so for a button copy it also finds the states group that
    // GuiButton::clone needs next. A refused interface has no owner and is disposed of here.
    if (!target.setInterface(loaded)) {
        loaded->deleteObject();
        return;
    }
    // The copy's own interface: the source's is listed already. Added without being
    // activated, it is set up as an unmanaged load is, or its scripts never initialise.
    if (screen) {
        screen->addInterface(loaded, false);
        loaded->sendEventToTree(true, gevt_Initialize);
    }
}

// ---- GuiButton -----------------------------------------------------------------------

bool GuiButton::setInterface(GuiInterface* shown)
{
    if (!GuiXref::setInterface(shown))
        return false;
    // Dropped before the search, so an interface without the group leaves the button with no group
    // instead of the previous interface's.
    statesGroup_ = GuiHandle{};
    GuiInterface* const ui = getReference();
    GuiObject* const group = ui ? ui->findObject("StatesGroup") : nullptr;
    if (!group)
        return true;
    statesGroup_ = group->getHandle();
    for (GuiObject* c = group->getFirstChild(); c; c = c->getNextSibling()) {
        if (c != group->getFirstChild())
            c->setFlags(kHidden);
    }
    state_ = 0;
    return true;
}

GuiObject* GuiButton::getStatesGroup() const
{
    return static_cast<GuiObject*>(gGuiHandles.resolve(statesGroup_, GuiHandleKind::Node));
}

void GuiButton::changeState(int index)
{
    GuiObject* const group = getStatesGroup();
    if (index == state_ || !group)
        return;
    // Both children are looked up before a flag changes, so an index without a child leaves the
    // current look and state as they were.
    GuiObject* const shown = group->getChild(state_);
    GuiObject* const next = group->getChild(index);
    if (!shown || !next)
        return;
    shown->setFlags(kHidden);
    next->clearFlags(kHidden);
    // Stored before the script function runs, so a script that asks for the state, or changes it
    // again, starts from the new one.
    state_ = index;
    // Only the first three states have a function.
    if (index < kStateCount && stateFunctions_[index][0] != '\0' && gGuiMgr)
        gGuiMgr->vCallScriptO(stateFunctions_[index], this);
}

namespace {

// The plain texts of the subtree (the node included) that are named and not ":"-prefixed.
template <class Apply>
void forCaptions(GuiObject* node, const Apply& apply)
{
    // Compares the exact type code, so objects of other text classes are skipped, though their
    // children are still visited.
    if (node->getType() == GuiObject::kText) {
        const char* const name = node->getName();
        if (name && name[0] != ':')
            apply(*static_cast<GuiText*>(node));
    }
    for (GuiObject* c = node->getFirstChild(); c; c = c->getNextSibling())
        forCaptions(c, apply);
}

} // namespace

void GuiButton::setText(const char* text)
{
    if (GuiObject* const group = getStatesGroup())
        forCaptions(group, [text](GuiText& caption) { caption.setText(text); });
}

void GuiButton::setLocalizedText(const char* identifier)
{
    if (GuiObject* const group = getStatesGroup())
        forCaptions(group, [identifier](GuiText& caption) { caption.localizeString(identifier); });
}

void GuiButton::draw(float fade)
{
    if (GuiObject* const group = getStatesGroup())
        group->drawTree(fade);
}

bool GuiButton::getBounds(Bounds3& box, bool includeChildren)
{
    GuiObject* const group = getStatesGroup();
    if (!group || !group->getChild(state_))
        return false;
    group->getBounds(box, includeChildren);
    return true;
}

int GuiButton::hitTest(const Point3& p)
{
    Bounds3 box;
    if (!getBounds(box, true))
        return 0;
    // Only x and y are compared, edges included; depth plays no part.
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y ? 1 : 0;
}

int GuiButton::pick(const Ray& ray, float& distance)
{
    Bounds3 box;
    if (!getBounds(box, true))
        return 0;
    const float t = rayHitsAlignedBox(box.getCentre(), box.getHalfSize(), ray.origin, ray.direction, nullptr);
    // A negative result is a miss, and the caller's distance then stays untouched.
    if (t < 0.0f)
        return 0;
    distance = t;
    return 1;
}

GuiObject* GuiButton::clone(GuiObject* target)
{
    GuiButton* const copy = target ? static_cast<GuiButton*>(target) : new GuiButton();
    copyXrefInto(*copy);
    // The fresh tree has its other states hidden, so the copy starts at 0 even when the source
    // shows state 2.
    copy->state_ = 0;
    std::memcpy(copy->stateFunctions_, stateFunctions_, sizeof stateFunctions_);
    GuiObject* const source = getStatesGroup();
    GuiObject* const group = copy->getStatesGroup();
    // Looks changed since loading are not in the file and have to be carried over. Hidden flags
    // are not copied, which keeps the copy on its first state.
    if (source && group)
        copyStateVisuals(source, group);
    return copy;
}

void GuiButton::copyStateVisuals(GuiObject* source, GuiObject* target)
{
    const uint16_t type = source->getType();
    if (type == target->getType() && type == kQuad && source->isType(kQuad) && target->isType(kQuad)) {
        const auto& from = *static_cast<GuiQuad*>(source);
        auto& to = *static_cast<GuiQuad*>(target);
        to.setColor(from.getColor(), 0);
        to.setDimensions(from.width(), from.height());
        to.copyTexture(from);
    } else if (type == target->getType() && type == kText) {
        auto& from = *static_cast<GuiText*>(source);
        auto& to = *static_cast<GuiText*>(target);
        to.setTextColor(from.getTextColor());
        if (const char* identifier = from.getGuiTextIdentifier())
            to.localizeString(identifier);
        // Comes after localizeString, which remembers the identifier but also replaces the text;
        // the source's present text must have the last word.
        to.setText(from.getText());
        // A font that loads brings a new text object with default settings, so the colour set
        // above is lost and the layout values can only be copied afterwards.
        to.setFont(from.getFont());
        const GuiFont* const a = from.getFontObject();
        if (GuiFont* const b = to.getFontObject(); a && b) {
            b->blockAlignment = a->blockAlignment;
            b->verticalAlignment = a->verticalAlignment;
            b->userScale = a->userScale;
            b->wrapWidth = a->wrapWidth;
            b->textColor = a->textColor;
            b->scaleMode = 1;
        }
    }
    // Trees from the same file match child for child; a script may have changed one.
    int i = 0;
    for (GuiObject* c = source->getFirstChild(); c; c = c->getNextSibling(), ++i) {
        GuiObject* const t = target->getChild(i);
        // Children are paired by position, so when the target runs out first the source's
        // remaining ones have no counterpart.
        if (!t)
            return;
        copyStateVisuals(c, t);
    }
}

void GuiButton::setStateFunction(int state, const char* name)
{
    if (state < 0 || state >= kStateCount)
        return;
    char* const slot = stateFunctions_[state];
    // Zeroing the whole slot supplies the terminator, which strncpy does not add to a name that
    // fills its limit: of 45 characters the first 39 are kept and the last byte stays 0.
    std::memset(slot, 0, kStateFunctionSize);
    if (name)
        std::strncpy(slot, name, kStateFunctionSize - 1);
}

const char* GuiButton::getStateFunction(int state) const
{
    return state >= 0 && state < kStateCount ? stateFunctions_[state] : "";
}
