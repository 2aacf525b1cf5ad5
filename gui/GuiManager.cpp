/*
 * Runs the GUI: it keeps the screens, popups, co-routines and the stacks of views, light sets and
 * scripts, and drives them each frame through update and draw. Input goes to the shown popups in
 * order and then to the active screen, unless a popup stops it. Event routing, updates, draws and
 * direct script calls hold a Walk: a screen destroyed meanwhile leaves a null entry and is deleted
 * when the outermost Walk ends, so loops test for null and read their bounds again. Until init has
 * run, update does nothing; shutdown undoes init.
 */
#include "gui/GuiManager.h"

#include "Framework/AssertionHandler.h"
#include "Framework/FullMotionVideoManager.h"
#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/String.h"
#include "World/WValueField.h"
#include "World/WorldPackage.h"
#include "graphics/AfterFXMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/Gui2D.h"
#include "gui/GuiCursor.h"
#include "gui/GuiEffect.h"
#include "gui/GuiLight.h"
#include "gui/GuiLine.h"
#include "gui/GuiListBox.h"
#include "gui/GuiPick.h"
#include "gui/GuiRect.h"
#include "gui/GuiRegion.h"
#include "gui/GuiShape.h"
#include "gui/GuiSlider.h"
#include "gui/GuiSpinner.h"
#include "gui/GuiTreeIterator.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiCamController.h"
#include "gui/GuiCoRoutine.h"
#include "gui/GuiEvent.h"
#include "gui/GuiInterface.h"
#include "gui/GuiQuad.h"
#include "gui/GuiText.h"
#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiScreen.h"
#include "gui/GuiScript.h"
#include "gui/GuiXref.h"
#include "gui/bindings/GuiScriptTypes.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"
#include "parser/PVMFramePool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
GuiManager gDefaultManager;

// Capacity in steps of 4, so a walk allocates only while the stacks grow.
template <typename T>
void reserveInFours(std::vector<T>& v)
{
    // Reserves the next multiple of 4 above the size: 0 gives 4, 4 gives 8, and 5 also gives 8.
    if (v.size() == v.capacity())
        v.reserve((v.size() + 4) & ~size_t(3));
}

void report(const char* what)
{
    gAssertionHandler.report(__LINE__, __FILE__, what);
}

// The popup's own view: the GUI's default 3D view.
class GuiPopupGrView final : public GuiPopupView {
public:
    GrView view;
};

// Every 2D layer of the tree laid out again for the preset in force.
void layoutLayers(GuiObject* root)
{
    GuiTreeIterator walk(root);
    while (GuiObject* node = walk.next()) {
        if (node->getType() == GuiObject::k2D && node->isType(GuiObject::k2D))
            static_cast<Gui2D*>(node)->layout();
    }
}

GrView* popupView(GuiPopup& popup)
{
    // A popup without a view and one whose view is of another class both give null; layoutPopup
    // then puts a GuiPopupGrView in place.
    auto* own = dynamic_cast<GuiPopupGrView*>(popup.view());
    return own ? &own->view : nullptr;
}

// Menu actions that send a GUI event with the repeat count, by action.
int eventOfAction(int action)
{
    switch (action) {
    case 1: return gevt_Up;
    case 2: return gevt_Down;
    case 3: return gevt_Left;
    case 4: return gevt_Right;
    case 5: return gevt_Select;
    case 6: return gevt_Back;
    case 7: return gevt_Start;
    // These eight actions share one event. onMenuAction tells them apart by sending action - 8 as
    // the value, so action 8 sends 0 and action 19 sends 11.
    case 8: case 9: case 10: case 11: case 12: case 13: case 18: case 19: return gevt_Button;
    case 22: return kGuiEventAction22;
    default: return 0;
    }
}

const XForm3& identity()
{
    static const XForm3 kIdentity = [] {
        XForm3 x;
        x.setIdentity();
        return x;
    }();
    return kIdentity;
}
}

// Initialised with a constant address, so it is already non-null while other static objects are
// being constructed, even if the manager it points to has not been constructed yet.
GuiManager* gGuiMgr = &gDefaultManager;

namespace {
template <class T>
GuiObject* make() { return new T(); }

// One constructor per type code; each class adds its row as it is built.
using Maker = GuiObject* (*)();
// Indexed by type code, so the rows must stay in the order of the codes. A null row marks a code
// that createObject refuses: here 1 (the interface), 12 and 17.
constexpr Maker kMakers[GuiObject::kPolygon + 1] = {
    make<GuiObject>, nullptr, make<GuiQuad>, make<GuiShape>, make<GuiEffect>, make<GuiText>,
    make<GuiListBoxControl>, make<GuiXref>, make<GuiLine>, make<GuiLightSet>, make<GuiLight>, make<Gui2D>,
    nullptr, make<GuiRect>, make<GuiSlider>, make<GuiSpinner>, make<GuiScrolledRect>, nullptr,
    make<GuiRegion>, make<GuiLineStrip>, make<GuiPolygon>,
};
}

// ---- Walks ------------------------------------------------------------------------

class GuiManager::Walk {
public:
    // The depth counts nested walks: a handler that calls a script or sends an event opens another
    // one inside, and only the end of the outermost may take entries out of screens_.
    explicit Walk(GuiManager& manager) : manager_(manager) { ++manager_.walkDepth_; }
    // This body runs before nodes_ is destroyed, so endWalk deletes the doomed screens while the
    // freeing of nodes is still held back.
    ~Walk() { manager_.endWalk(); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    GuiManager& manager_;
    // Nodes deleted inside (a doomed screen's interfaces among them) go after the walk.
    GuiWalk nodes_;
};

void GuiManager::endWalk()
{
    if (--walkDepth_ > 0)
        return;
    // Null entries are squeezed out only now, because loops further up the call stack were
    // indexing into screens_.
    if (screensRemoved_) {
        screens_.erase(std::remove(screens_.begin(), screens_.end(), nullptr), screens_.end());
        screensRemoved_ = false;
    }
    // Each screen leaves the list before it is destroyed. Its interfaces send farewell events,
    // which may open and close a walk of their own and so enter this loop again; a screen already
    // popped cannot be met twice.
    while (!doomedScreens_.empty()) {
        GuiScreen* const screen = doomedScreens_.back();
        doomedScreens_.pop_back();
        screen->destroyInterfaces();
        delete screen;
    }
}

// Visits the screens from the newest to the oldest, and the loaded interfaces of each in list
// order. The walk held here lets a visitor run script that destroys screens: the entry turns null,
// while the screen itself stays allocated.
template <class Visit>
void GuiManager::forEachLoadedInterface(Visit visit)
{
    const Walk walk(*this);
    for (size_t s = screens_.size(); s-- > 0;) {
        // Tested again on each turn, since a visitor may have changed the list since the loop read
        // its size.
        GuiScreen* const screen = s < screens_.size() ? screens_[s] : nullptr;
        if (!screen)
            continue;
        // A reference to the screen's own list, so an interface that a visitor appends is visited
        // too. It stays valid if the visitor destroys the screen, whose deletion waits for the end
        // of the walk.
        const std::vector<GuiInterface*>& loaded = screen->loadedInterfaces();
        for (size_t i = 0; i < loaded.size(); ++i)
            visit(*screen, *loaded[i]);
    }
}

// ---- Construction and lifecycle -----------------------------------------------------

GuiManager::GuiManager()
{
    // A copy of its own, because applyDisplayMode overwrites the PC family's row with the real
    // window sizes and layoutDisplay fills in layout sizes.
    std::copy(std::begin(kGuiDisplayPresets), std::end(kGuiDisplayPresets), presets_);
    // World scripts know the GUI types too.
    WorldPackage::setGuiTypeRegistrar(&registerGuiScriptTypes);
}

GuiManager::~GuiManager()
{
    if (initialised_)
        GuiManager::shutdown();
    // Screens, co-routines and run-time objects made without init go with the manager too.
    destroyAllCoRoutines();
    deleteScreens();
    deleteRunTimeObjects();
    // Withdrawn only if this manager is still the host, so that another manager which has taken
    // the place keeps it.
    if (guiPopupHost() == this)
        setGuiPopupHost(nullptr);
    if (guiFrameworkHost() == this)
        setGuiFrameworkHost(nullptr);
}

void GuiManager::init()
{
    if (initialised_)
        return;
    if (!assetProvider_)
        assetProvider_ = createAssetProvider();
    setGuiPopupHost(this);
    setGuiFrameworkHost(this);
    // Shutdown leaves family_ as it is, so a later init does not choose again. On the first one
    // this already lays out the display, which is why layoutDisplay must cope with a null
    // camController_.
    if (family_ == kNoFamily)
        setDisplayFamily(kGuiPCFamily);
    updateSystemPointer();
    if (!camController_)
        camController_ = std::make_unique<GuiCamController>();
    camController_->reset();
    // Read here so that the first update compares against the language already in force and does
    // not announce a change.
    language_ = getApplicationLanguage();
    // Input is let in last, when the provider, the display and the camera are ready for the
    // handlers it may reach.
    attach(kEventPriority);
    initialised_ = true;
}

void GuiManager::shutdown()
{
    if (!initialised_)
        return;
    // Popups go while the asset provider and both hosts still stand, and the co-routines go before
    // the screens whose interfaces own scripts.
    unloadPopups();
    if (camController_)
        camController_->resetModes();
    destroyAllCoRoutines();
    deleteScreens();
    deleteRunTimeObjects();
    clearPostEffects();
    assetProvider_.reset();
    // A manager shut down takes no input (its blocking bits would still consume it).
    detach();
    if (guiPopupHost() == this)
        setGuiPopupHost(nullptr);
    if (guiFrameworkHost() == this)
        setGuiFrameworkHost(nullptr);
    initialised_ = false;
}

void GuiManager::deleteScreens()
{
    // Off the list before it goes, so that its interfaces' farewells find only live screens.
    while (!screens_.empty()) {
        GuiScreen* const screen = screens_.back();
        screens_.pop_back();
        // Cleared before the deletion, so that events sent by the dying interfaces are not routed
        // to the screen that is going.
        if (screen == activeScreen_)
            activeScreen_ = nullptr;
        delete screen;
    }
    screens_.shrink_to_fit();
    activeScreen_ = nullptr;
}

std::unique_ptr<GuiAssetProvider> GuiManager::createAssetProvider()
{
    auto provider = std::make_unique<GuiAssetProvider>();
    provider->init();
    return provider;
}

std::unique_ptr<GuiScript> GuiManager::createScript()
{
    return std::make_unique<GuiScript>();
}

void GuiManager::getBackBufferSize(int& width, int& height) const
{
    width = static_cast<int>(gDX9Device.backBufferDesc().width);
    height = static_cast<int>(gDX9Device.backBufferDesc().height);
}

void GuiManager::getClientSize(int& width, int& height) const
{
    const platform::WindowSize size = gApp ? gApp->window.getClientSize() : platform::WindowSize{};
    width = size.width;
    height = size.height;
}

int GuiManager::getApplicationLanguage() const
{
    return gApp ? gApp->getLanguage() : 0;
}

// ---- Input --------------------------------------------------------------------------

bool GuiManager::handleEvent(const PEvent& event)
{
    // A reset may bring a new back buffer size. The -1 is clamped to the family's first row, and
    // the event still goes on to the menu handler afterwards.
    if (event.type == kEventDeviceReset)
        applyDisplayMode(-1);
    return MenuEventHandler::handleEvent(event);
}

// Answers true to let the input pass on and false to consume it. The held bit keeps blocking until
// someone clears it, while the one-time bit is dropped by the first input it meets. With both set,
// the first input drops the one-time bit and the held bit goes on blocking the next ones.
bool GuiManager::blockResult(uint32_t heldBit, uint32_t onceBit)
{
    if (!(eventBlocking_ & (heldBit | onceBit)))
        return true;
    eventBlocking_ &= ~onceBit;
    return false;
}

bool GuiManager::onMenuAction(int controller, int action)
{
    if (activeScreen_)
        activeScreen_->resetIdleTimer();
    if (action == kMenuActionPadCount) {
        const int count = gEventManager->mirror().padCount();
        const int mask = gEventManager->mirror().padMask();
        // The general notice goes out first, then one for each mapped port whose mask bit is
        // clear: with ports 0 and 2 mapped and a mask of 0x1, only port 2 gets a notice of its
        // own.
        dispatchGuiEvent(-1, gevt_ControlChange, count, 0.0f);
        // Only mapped slots are walked: an unmapped one would name port 0.
        int unplugged[ControllerMap::kPortCount];
        int unpluggedCount = 0;
        for (int slot = controllerMap.mappedCount - 1; slot >= 0; --slot) {
            // Also bounds the array above: at most one entry is written for each slot below
            // kPortCount.
            if (slot >= ControllerMap::kPortCount)
                continue;
            const int port = controllerMap.getPhysicalController(slot);
            if (mask & (1 << port))
                continue;
            dispatchGuiEvent(port, gevt_ControlChange, count, 0.0f);
            unplugged[unpluggedCount++] = port;
        }
        // Ports are removed only after the loop, because removing one changes the slot mapping
        // that the loop reads.
        for (int i = 0; i < unpluggedCount; ++i)
            controllerMap.removeController(unplugged[i]);
        return blockResult(kBlockActions, kBlockOneAction);
    }
    // A controller the map accepts as master has its action sent on as controller 0. Without an
    // active screen the map is not asked, and the number stays as it came.
    if (activeScreen_ && controllerMap.setMasterController(controller))
        controller = 0;
    const MenuControllerState* const state = getController(controller);
    // A controller number outside the table has no state, so its repeat count reads 0 and the
    // event still goes out.
    const int repeat = state ? state->repeatCount : 0;
    if (const int eventId = eventOfAction(action)) {
        const float value = eventId == gevt_Button ? static_cast<float>(action - 8) : 0.0f;
        dispatchGuiEvent(controller, eventId, repeat, value);
    } else if (action == kMenuActionTrigger39 || action == kMenuActionTrigger44) {
        // Both triggers send the same event; the integer, 0 or 1, tells them apart.
        dispatchGuiEvent(controller, gevt_Motion, action == kMenuActionTrigger39 ? 0 : 1, 0.0f);
    }
    return blockResult(kBlockActions, kBlockOneAction);
}

bool GuiManager::onPointerEvent(int controller, int kind, int value, int amount)
{
    if (activeScreen_)
        activeScreen_->resetIdleTimer();
    if (kind == kPointerMove)
        dispatchGuiEvent(controller, kGuiEventPointerMove, value, static_cast<float>(amount));
    else if (kind == kPointerButton)
        dispatchGuiEvent(controller, kGuiEventPointerButton, value, static_cast<float>(amount));
    // Other kinds of pointer event send nothing, yet they still restart the idle timer and are
    // subject to the pointer blocking bits.
    return blockResult(kBlockPointer, kBlockOnePointer);
}

bool GuiManager::onKeyEvent(int controller, int, int32_t keyWord, bool down)
{
    if (activeScreen_)
        activeScreen_->resetIdleTimer();
    // The event carries the key word as its integer and the direction as its value: 1 for a press,
    // 0 for a release.
    dispatchGuiEvent(controller, kGuiEventKey, keyWord, down ? 1.0f : 0.0f);
    return blockResult(kBlockKeys, kBlockOneKey);
}

void GuiManager::dispatchGuiEvent(int controller, int eventId, int integer, float value)
{
    const Walk walk(*this);
    GuiPopup* popups[kMaxPopups];
    // A handler may register or unregister popups, which changes popups_ in place, so the loop
    // runs over a copy. The isRegistered test comes before the pointer is followed, because a
    // popup that has left the list may be gone.
    const int count = copyPopups(popups);
    for (int i = 0; i < count; ++i) {
        GuiPopup* const popup = popups[i];
        // A popup that answers false ends the routing: neither the popups after it nor the active
        // screen see the event.
        if (isRegistered(popup) && popup->isShown() && !popup->handleEvent(controller, eventId, integer, value))
            return;
    }
    if (activeScreen_)
        activeScreen_->processEvent(controller, eventId, integer, value);
}

void GuiManager::resetIdleTimer()
{
    if (activeScreen_)
        activeScreen_->resetIdleTimer();
}

MenuControllerState* GuiManager::getController(int index)
{
    return index >= 0 && index < kControllerCount ? &controllerStates[index] : nullptr;
}

void GuiManager::removeController(int port)
{
    if (controllerMap.isLocked() || port < 0 || port >= ControllerMap::kPortCount)
        return;
    // Read before the removal, after which the port no longer tells its slot.
    const int slot = controllerMap.portController[port];
    controllerMap.removeController(port);
    if (slot < 0 || slot >= GuiInterface::kFocusSlots)
        return;
    constexpr int kLast = GuiInterface::kFocusSlots - 1;
    // The focus slots above the removed one move down by one, without focus events: removing slot
    // 1 gives slot 1 the focus of slot 2 and slot 2 that of slot 3, and empties slot 3. For the
    // last slot nothing can move down, so it takes the interface itself, with events only if that
    // interface has its screen's focus.
    forEachLoadedInterface([slot](GuiScreen& screen, GuiInterface& ui) {
        if (slot == kLast) {
            ui.setFocus(kLast, &ui, screen.getFocus() == &ui);
            return;
        }
        for (int s = slot; s < kLast; ++s)
            ui.setFocus(s, ui.getFocus(s + 1), false);
        ui.setFocus(kLast, nullptr, false);
    });
}

// ---- Popups -------------------------------------------------------------------------

int GuiManager::registerPopup(GuiPopup* popup)
{
    if (!popup)
        return -1;
    // Registering a popup again gives its present index and leaves the order alone.
    for (int i = 0; i < popupCount_; ++i) {
        if (popups_[i] == popup)
            return i;
    }
    if (popupCount_ >= kMaxPopups) {
        // Reported once for the life of the manager; later attempts just fail with -1.
        if (!popupOverflowReported_)
            report("GuiManager: more than 8 popups registered");
        popupOverflowReported_ = true;
        return -1;
    }
    popups_[popupCount_] = popup;
    popupsChanged_ = true;
    // The index holds only until the next sort or unregistration, since both move entries about.
    return popupCount_++;
}

void GuiManager::unregisterPopup(GuiPopup* popup)
{
    for (int i = 0; i < popupCount_; ++i) {
        if (popups_[i] != popup)
            continue;
        // The last popup fills the gap, which breaks the order, so a new sort is asked for. If the
        // popup is itself the last, it is copied onto itself and then set to null.
        popups_[i] = popups_[--popupCount_];
        popups_[popupCount_] = nullptr;
        popupsChanged_ = true;
        return;
    }
}

GuiPopup* GuiManager::getPopup(int index) const
{
    return index >= 0 && index < popupCount_ ? popups_[index] : nullptr;
}

bool GuiManager::sortsBefore(const GuiPopup& a, const GuiPopup& b)
{
    if (!a.getInterface())
        return false;
    // With two interfaces, a goes first when b's aboveMask shares a bit with a's layerMask: 0x6
    // and 0x2 share 0x2, so a sorts before b; 0x4 and 0x2 share none.
    return !b.getInterface() || (b.aboveMask & a.layerMask) != 0;
}

void GuiManager::sortPopups()
{
    // Shown popups towards the front, each before those it sorts before; a popup passes
    // only a hidden one or one it sorts before, so a pair neither of which sorts before
    // the other keeps its order.
    for (int k = 1; k < popupCount_; ++k) {
        // One insertion step: the entries this popup may pass move back by one, and it drops into
        // the gap. A hidden popup followed by a shown one changes places with it, while a hidden
        // popup does not move forward.
        GuiPopup* const popup = popups_[k];
        int j = k;
        while (j > 0 && popup->isShown() && (!popups_[j - 1]->isShown() || sortsBefore(*popup, *popups_[j - 1]))) {
            popups_[j] = popups_[j - 1];
            --j;
        }
        popups_[j] = popup;
    }
}

int GuiManager::copyPopups(GuiPopup* (&out)[kMaxPopups]) const
{
    std::copy(popups_, popups_ + popupCount_, out);
    return popupCount_;
}

bool GuiManager::isRegistered(const GuiPopup* popup) const
{
    return std::find(popups_, popups_ + popupCount_, popup) != popups_ + popupCount_;
}

void GuiManager::unloadPopups()
{
    for (int i = popupCount_ - 1; i >= 0; --i) {
        // Unloading one popup may unregister others, so the index can lie beyond a list that has
        // shrunk.
        if (i >= popupCount_)
            continue;
        GuiPopup* const popup = popups_[i];
        popup->setAllowed(false);
        popup->unload();
        // A popup whose unload kept it registered must not be met again.
        unregisterPopup(popup);
    }
}

void GuiManager::releaseInterface(GuiInterface* ui)
{
    if (ui)
        ui->deleteObject();
}

void GuiManager::layoutPopup(GuiPopup& popup)
{
    // Covers both a popup without a view and one with a view of another class, so popupView is
    // non-null on the next line.
    if (!popupView(popup))
        popup.setView(std::make_unique<GuiPopupGrView>());
    layoutDefault3DView(*popupView(popup));
    layoutLayers(popup.getInterface());
}

void GuiManager::updateInterface(GuiInterface& ui, float dt)
{
    ui.updateTree(dt, true);
}

void GuiManager::drawPopup(GuiPopup& popup)
{
    GuiInterface* const ui = popup.getInterface();
    GrView* const view = popupView(popup);
    if (!ui || !view)
        return;
    GrView* const previous = gDX9Device.currentView();
    if (previous != view)
        gDX9Device.setView(view);
    gDX9Device.pushTransform(identity(), 1, 1.0f);
    ui->drawTree(1.0f);
    gDX9Device.popTransform();
    // Compared with the view current now, since drawing the tree may itself have switched views.
    if (gDX9Device.currentView() != previous)
        gDX9Device.setView(previous);
}

GuiObject* GuiManager::pickObject(float x, float y, uint32_t mask, int* part, Point3* point)
{
    int partNumber = 0;
    // The picks get a real place to write the part number even when the caller wants none.
    int* const partOut = part ? part : &partNumber;
    // Without a point the picks take the first hit.
    Point3* const pointOut = point;
    for (int i = 0; i < popupCount_; ++i) {
        GuiPopup* const popup = popups_[i];
        if (!popup->isShown())
            continue;
        // Starts as true, so a popup that leaves it alone lets the search go on. One that clears
        // it shields what lies below, even where nothing of its own was hit.
        bool passThrough = true;
        if (GuiObject* hit = popup->pickObject(x, y, mask, partOut, pointOut, &passThrough))
            return hit;
        if (!passThrough)
            return nullptr;
    }
    // Of the screens, only the active one's focused interface can be picked, and only when no
    // popup gave an answer.
    GuiInterface* const focused = activeScreen_ ? activeScreen_->getFocus() : nullptr;
    return focused ? pickInInterface(*focused, x, y, mask, partOut, pointOut) : nullptr;
}

GuiObject* GuiManager::pickInInterface(GuiInterface& ui, float x, float y, uint32_t mask, int* part, Point3* point)
{
    return pickInTree(&ui, x, y, mask, part, point);
}

// ---- Framework host -----------------------------------------------------------------

PScript* GuiManager::screenScript(GuiInterface& ui)
{
    return ui.getScript();
}

int GuiManager::sendEventToObject(GuiInterface& ui, int eventId, int controller, int value, float amount)
{
    // The GuiObject form below runs a function in currentScript_, so the interface's own script is
    // put there for the call. Keeping the old one lets events nested across interfaces unwind in
    // order; an interface without a script gives 0.
    GuiScript* const saved = currentScript_;
    currentScript_ = ui.getScript();
    const int result = sendEventToObject(static_cast<GuiObject*>(&ui), eventId, controller, value, amount);
    currentScript_ = saved;
    return result;
}

void GuiManager::push2DView()
{
    // Pushed even if the 2D view is already current, so that each push2DView has exactly one
    // pop2DView to undo it.
    pushView(gDX9Device.currentView());
    if (gDX9Device.currentView() != &view2D_)
        gDX9Device.setView(&view2D_);
}

void GuiManager::pop2DView()
{
    popView();
}

// ---- Screens ------------------------------------------------------------------------

GuiScreen* GuiManager::makeScreen()
{
    return new GuiScreen();
}

GuiScreen* GuiManager::createScreen(bool makeActive)
{
    GuiScreen* const screen = makeScreen();
    reserveInFours(screens_);
    screens_.push_back(screen);
    // With no screen active, the new one becomes active whatever makeActive says.
    if (!activeScreen_ || makeActive)
        activeScreen_ = screen;
    return screen;
}

void GuiManager::destroyScreen(GuiScreen* screen)
{
    // Null and unlisted screens end here. So does a second call for a screen destroyed earlier in
    // the same walk, whose entry is already null.
    const auto it = screen ? std::find(screens_.begin(), screens_.end(), screen) : screens_.end();
    if (it == screens_.end())
        return;
    if (screen == activeScreen_)
        activeScreen_ = nullptr;
    // Erasing inside a walk would shift the indexes of the loops above, so the entry is only set
    // to null and endWalk finishes the work.
    if (walkDepth_ > 0) {
        *it = nullptr;
        screensRemoved_ = true;
        doomedScreens_.push_back(screen);
        return;
    }
    // Off the list first, so that code run by its interfaces' farewells no longer finds this
    // screen there.
    screens_.erase(it);
    screen->destroyInterfaces();
    delete screen;
}

void GuiManager::activateScreen(GuiScreen* screen)
{
    // A null screen is accepted and leaves none active; an unlisted one is refused and changes
    // nothing.
    if (screen && !listsScreen(screen))
        return;
    if (screen)
        screen->restartTiming();
    setActiveScreen(screen);
}

void GuiManager::setFocus(GuiScreen* screen)
{
    // Takes the same screens as activateScreen but does not restart their timing.
    if (!screen || listsScreen(screen))
        setActiveScreen(screen);
}

bool GuiManager::listsScreen(const GuiScreen* screen) const
{
    // Null is ruled out before the search, because a screen destroyed during a walk leaves a null
    // entry that a search for null would find.
    return screen && std::find(screens_.begin(), screens_.end(), screen) != screens_.end();
}

int GuiManager::getScreenCount() const
{
    return static_cast<int>(screens_.size());
}

GuiScreen* GuiManager::getScreen(int index) const
{
    // During a walk even an index in range may give null, when that screen has been destroyed.
    return index >= 0 && index < getScreenCount() ? screens_[index] : nullptr;
}

GuiScreen* GuiManager::findScreen(const GuiInterface* interface) const
{
    for (GuiScreen* screen : screens_) {
        if (screen && screen->isLoaded(interface))
            return screen;
    }
    return nullptr;
}

GuiScreen* GuiManager::findScreenByName(const char* name) const
{
    for (GuiScreen* screen : screens_) {
        if (screen && screen->findInterface(name))
            return screen;
    }
    return nullptr;
}

bool GuiManager::isFocusedInterface(const GuiObject* interface) const
{
    return activeScreen_ && interface && activeScreen_->getFocus() == interface;
}

GuiInterface* GuiManager::loadInterface(const char* name, int event)
{
    if (!assetProvider_)
        return nullptr;
    return assetProvider_->loadInterface(name, event == 0 ? -1 : event);
}

void GuiManager::forgetInterface(GuiInterface* interface)
{
    if (!interface)
        return;
    // The interface owns its script, so a current script left pointing at it would dangle once the
    // interface is gone.
    if (interface->getScript() && interface->getScript() == currentScript_)
        currentScript_ = nullptr;
    for (GuiScreen* screen : screens_) {
        if (screen)
            screen->removeInterface(interface);
    }
    // A doomed screen has left screens_ but still holds its interfaces until the walk ends, so it
    // has to let go of this one as well.
    for (GuiScreen* screen : doomedScreens_)
        screen->removeInterface(interface);
    // A popup whose interface is deleted from elsewhere (a script deleting its root) is
    // left unloaded, as if it had let the interface go itself.
    for (int i = popupCount_; i-- > 0;) {
        if (i < popupCount_ && popups_[i]->getInterface() == interface)
            popups_[i]->forgetInterface();
    }
}

void GuiManager::reloadInterfaces()
{
    // Co-routines step inside the scripts that are about to be deleted, so they go first.
    destroyAllCoRoutines();
    // Every script loaded again under its module name: the run-time objects go and every
    // function of the tree binds anew.
    forEachLoadedInterface([](GuiScreen&, GuiInterface& ui) {
        if (!ui.getScript())
            return;
        // Copied out, because setScript deletes the old script, which owns the name, before it
        // loads the module again.
        char name[GuiAssetProvider::kNameBufferSize];
        std::snprintf(name, sizeof name, "%s", ui.getScript()->getModuleName());
        ui.setScript(name);
    });
    GuiScreen* const screen = activeScreen_;
    // The focus is taken away before the scripts initialise and comes back only if the same screen
    // is still active, still holds the interface and has no focus by then. A handler that sets a
    // focus of its own therefore wins.
    GuiInterface* const remembered = screen ? screen->getFocus() : nullptr;
    if (screen)
        screen->setFocus(nullptr, 0);
    // A second pass, after the reloads, so that one interface's handler can already call functions
    // in another's new script.
    forEachLoadedInterface([](GuiScreen&, GuiInterface& ui) { ui.sendEventToTree(false, gevt_Initialize); });
    // Back to the remembered interface without focus events: its slots are kept.
    if (screen && screen == activeScreen_ && !screen->getFocus() && remembered && screen->isLoaded(remembered))
        screen->setFocus(remembered, GuiInterface::kNoLoseFocus | GuiInterface::kKeepFilled);
}

// ---- Update and draw ----------------------------------------------------------------

void GuiManager::update(float dt)
{
    if (!initialised_)
        return;
    const Walk walk(*this);
    const int language = getApplicationLanguage();
    if (language != language_) {
        // Stored before the events go out, so the change is announced once even if a handler leads
        // back into update.
        language_ = language;
        forEachLoadedInterface([this, language](GuiScreen&, GuiInterface& ui) {
            // The return leaves only this visitor, so an interface that a shown popup displays is
            // passed over while the others are still told.
            for (int i = 0; i < popupCount_; ++i) {
                if (popups_[i]->isShown() && popups_[i]->getInterface() == &ui)
                    return;
            }
            ui.onDisplayChange(0);
            ui.sendEvent(-1, gevt_LanguageChanged, language, 0.0f);
        });
    }
    gReadRequestQueue.pump();
    if (gVideoManager)
        gVideoManager->updateAll();
    guiPulse.advance(dt);

    // Sorted before the copy is taken, so that popups registered since the last frame are updated
    // in their proper place.
    if (popupsChanged_) {
        popupsChanged_ = false;
        sortPopups();
    }
    bool taken = false;
    GuiPopup* popups[kMaxPopups];
    const int count = copyPopups(popups);
    for (int i = 0; i < count && !taken; ++i) {
        // The first popup that answers true takes the frame: the popups after it, the screens and
        // the co-routines stand still, while the camera and the system pointer below still move
        // on.
        if (isRegistered(popups[i]))
            taken = popups[i]->update(dt);
    }
    // The updates may have changed the list again; sorting now gives this frame's draw and the
    // next input the right order.
    if (popupsChanged_) {
        popupsChanged_ = false;
        sortPopups();
    }
    if (!taken) {
        for (size_t s = screens_.size(); s-- > 0;) {
            // An update may destroy screens, its own among them, so both the bound and the entry
            // are tested.
            if (s < screens_.size() && screens_[s])
                screens_[s]->update(dt);
        }
        stepCoRoutines(dt);
    }
    if (camController_)
        camController_->update(dt);
    updateSystemPointer();
}

void GuiManager::updateSystemPointer()
{
    gGuiCursor.applySystemPointer();
}

void GuiManager::stepCoRoutines(float dt)
{
    size_t i = 0;
    while (i < coRoutines_.size()) {
        GuiCoRoutine* const coRoutine = coRoutines_[i];
        // Marks the co-routine whose code is running: destroyAllCoRoutines then leaves its
        // deletion to this loop, and installCoRoutine passes it to the co-routines it installs.
        stepping_ = coRoutine;
        const bool keep = coRoutine->step(dt);
        stepping_ = nullptr;
        // The step emptied the list (a reload of the GUI): the running one waited till now.
        if (unlistedStepping_ == coRoutine) {
            unlistedStepping_ = nullptr;
            delete coRoutine;
            // The index stays as it is. The list was emptied, so co-routines added since at lower
            // positions wait for the next frame.
            continue;
        }
        // The step may have changed the list so that this index names another co-routine or none;
        // without the test, the erase below would take out the wrong one.
        if (i >= coRoutines_.size() || coRoutines_[i] != coRoutine)
            continue;
        if (keep) {
            ++i;
            continue;
        }
        // The index does not advance, because the erase moves the next co-routine into this place.
        coRoutines_.erase(coRoutines_.begin() + static_cast<std::ptrdiff_t>(i));
        delete coRoutine;
    }
}

void GuiManager::draw()
{
    // Nothing to draw on: the walks draw through the device's stacks.
    if (!gDX9Device.isOpen())
        return;
    const Walk walk(*this);
    // A caller that has already opened a frame with beginDraw also closes it; otherwise draw opens
    // and closes its own.
    const bool began = !frameBegun_;
    if (began)
        beginDraw(0xFF000000u);
    drawnCount = 0;
    // Oldest first, so a later screen is drawn over an earlier one.
    for (size_t s = 0; s < screens_.size(); ++s) {
        if (screens_[s])
            screens_[s]->draw();
    }
    GuiPopup* popups[kMaxPopups];
    const int count = copyPopups(popups);
    // Drawn from the back: the popup first in the order, which is also the first to get input and
    // picks, is drawn last and lies on top.
    for (int i = count - 1; i >= 0; --i) {
        if (isRegistered(popups[i]))
            popups[i]->draw();
    }
    if (began)
        endDraw();
}

void GuiManager::setupRender(bool withFog)
{
    // The render state is kept from frame to frame, so the groups marked for the last frame are
    // dropped before this one marks its own.
    renderState_.clearMasks();
    // An effect that is absent or disabled writes nothing below, so the defaults must be back
    // first or last frame's values would stay.
    gAfterFXMgr.resetValues();
    if (evaluatePostEffect(GuiPostEffectKind::Bloom)) {
        const float* const p = bloom_.parameters;
        gAfterFXMgr.bloomThreshold = p[0];
        gAfterFXMgr.bloomIntensity = p[1];
        gAfterFXMgr.gaussianDeviation = p[2];
        gAfterFXMgr.gaussianScale = p[3];
        gAfterFXMgr.luminanceMix = p[4];
    }
    if (evaluatePostEffect(GuiPostEffectKind::Blur)) {
        const float* const p = blur_.parameters;
        gAfterFXMgr.blurAmount = p[0];
        gAfterFXMgr.nearA = p[1];
        gAfterFXMgr.nearB = p[2];
        gAfterFXMgr.farA = p[3];
        gAfterFXMgr.farB = p[4];
        gAfterFXMgr.radialAmount = p[5];
        gAfterFXMgr.radialA = p[6];
        gAfterFXMgr.radialB = p[7];
        gAfterFXMgr.radialStretch = p[8];
        gAfterFXMgr.radialCenter[0] = blur_.radialCenter.x;
        gAfterFXMgr.radialCenter[1] = blur_.radialCenter.y;
        const Color& c = blur_.radialColor;
        gAfterFXMgr.radialColor[0] = c.r;
        gAfterFXMgr.radialColor[1] = c.g;
        gAfterFXMgr.radialColor[2] = c.b;
        gAfterFXMgr.radialColor[3] = c.a;
    }
    if (withFog && evaluatePostEffect(GuiPostEffectKind::Fog)) {
        // Only linear fog works from a start and an end distance, so the exponential modes are
        // switched off before it is switched on.
        renderState_.setStateFlags(GrRenderState::FogModeExp | GrRenderState::FogModeExp2, false);
        renderState_.setStateFlags(GrRenderState::FogModeLinear, true);
        // The colour's alpha carries the maximum density instead of an opacity.
        renderState_.FogColor = Color(fog_.color.r, fog_.color.g, fog_.color.b, fog_.maxDensity);
        renderState_.FogStart = fog_.start;
        renderState_.FogEnd = fog_.end;
        renderState_.groupMask |= GrRenderState::GroupFogColor | GrRenderState::GroupFogStart | GrRenderState::GroupFogEnd;
    }
    // Pushed even when no effect is on, so that one popRenderState matches each call.
    gDX9Device.pushRenderState(renderState_);
}

void GuiManager::popRenderState()
{
    gDX9Device.popRenderState();
}

void GuiManager::beginDraw(uint32_t clearColour)
{
    // Inside a scene that is already open nothing is begun or cleared, and frameBegun_ stays as it
    // was, so endDraw does not end a frame that others opened.
    if (!gDX9Device.isInScene() && !frameBegun_) {
        setupRender(true);
        if (gDX9Device.beginFrame()) {
            gDX9Device.clear(nullptr, 7, clearColour, 1.0f, 0x80);
            frameBegun_ = true;
        } else {
            // The frame did not start, so the state just pushed is taken back here; endDraw pops
            // it only when frameBegun_ is set.
            popRenderState();
        }
    }
    // The transform and the view are pushed whether or not a frame began, and endDraw pops them in
    // reverse order just as unconditionally.
    gDX9Device.pushTransform(identity(), 1, 1.0f);
    pushView(gDX9Device.currentView());
    GrView* const camera = camController_ ? &camController_->getView() : nullptr;
    if (camera && gDX9Device.currentView() != camera)
        gDX9Device.setView(camera);
}

void GuiManager::endDraw()
{
    popView();
    gDX9Device.popTransform();
    if (frameBegun_) {
        popRenderState();
        gDX9Device.endFrame();
        frameBegun_ = false;
    }
}

// ---- Display ------------------------------------------------------------------------

void GuiManager::setDisplayFamily(int family)
{
    // The family already in force and numbers outside the table change nothing, so no interface is
    // told of a display change.
    if (family == family_ || family < 0 || family >= kGuiDisplayFamilies)
        return;
    family_ = family;
    applyDisplayMode(-1);
    // Told only after the layout, so that handlers meet the new preset and the new layer
    // positions.
    forEachLoadedInterface([](GuiScreen&, GuiInterface& ui) { ui.onDisplayChange(1); });
}

void GuiManager::applyDisplayMode(int index)
{
    if (family_ < 0 || family_ >= kGuiDisplayFamilies)
        return;
    const int rows = kGuiDisplayFamilyRows[family_];
    // Any index is accepted: -1 becomes row 0, and in a family of three rows 5 becomes 2.
    index = std::clamp(index, 0, rows - 1);
    GuiDisplayPreset& row = presets_[kGuiDisplayFamilyStart[family_] + index];
    if (family_ == kGuiPCFamily) {
        int width = 0, height = 0, clientWidth = 0, clientHeight = 0;
        getBackBufferSize(width, height);
        getClientSize(clientWidth, clientHeight);
        // Minimised: aspect, the widescreen test and the layout would divide by zero.
        if (width <= 0 || height <= 0 || clientWidth <= 0 || clientHeight <= 0)
            return;
        // Compared before preset_ moves on: a switch to another row has to be laid out even when
        // its values turn out the same.
        const bool changed = &row != preset_;
        preset_ = &row;
        // The limit is the 16:10 shape: 1920 by 1080 gives 1.78 and counts as wide, 1280 by 1024
        // gives 1.25 and does not.
        const bool wide = static_cast<float>(clientWidth) / static_cast<float>(clientHeight) >= 1.6f;
        // Pixel sizes and the aspect (height over width, 0.5625 for 1920 by 1080) come from the
        // back buffer, but the layout size comes from the client area. As that size is positive,
        // layoutDisplay takes it unchanged.
        const GuiDisplayPreset custom{"Custom",
                                      width,
                                      height,
                                      static_cast<float>(height) / static_cast<float>(width),
                                      0,
                                      0,
                                      width,
                                      height,
                                      wide ? row.flags | GuiDisplayPreset::kWidescreen
                                           : row.flags & ~GuiDisplayPreset::kWidescreen,
                                      static_cast<float>(clientWidth),
                                      static_cast<float>(clientHeight)};
        // A device reset that leaves the sizes alone ends here and spares the layout of every
        // interface.
        if (custom == row && !changed)
            return;
        row = custom;
    } else {
        const bool changed = &row != preset_;
        preset_ = &row;
        if (!changed)
            return;
    }
    layoutDisplay(row);
}

void GuiManager::layoutDisplay(GuiDisplayPreset& row)
{
    if (row.layoutWidth <= 0.0f || row.layoutHeight <= 0.0f) {
        // Compares the picture's shape with the pixel grid and stretches one side only. For 640 by
        // 480 with an aspect of 0.5625, c is 0.75 and the layout becomes 853.3 by 480; with an
        // aspect of 1, c is 1.33 and it becomes 640 by 640. The result is kept in the row, so it
        // is worked out once.
        const float c = row.aspect * static_cast<float>(row.width) / static_cast<float>(row.height);
        if (c < 1.0f) {
            row.layoutWidth = static_cast<float>(row.width) / c;
            row.layoutHeight = static_cast<float>(row.height);
        } else {
            row.layoutWidth = static_cast<float>(row.width);
            row.layoutHeight = static_cast<float>(row.height) * c;
        }
    }
    // The order is width, height, x, y, and layoutDefault3DView reads it back the same way.
    popupViewport_[0] = row.width;
    popupViewport_[1] = row.height;
    popupViewport_[2] = 0;
    popupViewport_[3] = 0;
    GrViewport viewport;
    viewport.width = static_cast<uint32_t>(row.width);
    viewport.height = static_cast<uint32_t>(row.height);
    // Coordinates run up to the layout size while the viewport is in pixels, so 2D content keeps
    // its layout units at any resolution.
    view2D_.setOrtho2D(Point2(0.0f, 0.0f), Point2(row.layoutWidth, row.layoutHeight), &viewport);
    if (camController_)
        camController_->layout();
    // Layers are laid out last, after the 2D view and the camera have taken the new preset.
    forEachLoadedInterface([](GuiScreen&, GuiInterface& ui) { layoutLayers(&ui); });
    for (int i = 0; i < popupCount_; ++i)
        layoutPopup(*popups_[i]);
}

void GuiManager::layoutDefault3DView(GrView& view) const
{
    int backWidth = 0, backHeight = 0;
    getBackBufferSize(backWidth, backHeight);
    GrViewport viewport;
    viewport.x = static_cast<uint32_t>(std::max(popupViewport_[2], 0));
    viewport.y = static_cast<uint32_t>(std::max(popupViewport_[3], 0));
    // Cut to the back buffer: a preset 1920 wide on a back buffer of 1280 gives 1280. The inner
    // max keeps the upper bound from falling below 0, which std::clamp requires.
    viewport.width = static_cast<uint32_t>(std::clamp(popupViewport_[0], 0, std::max(backWidth, 0)));
    viewport.height = static_cast<uint32_t>(std::clamp(popupViewport_[1], 0, std::max(backHeight, 0)));
    view.setViewport(viewport);
    view.setPerspective(kFieldOfView, kNearZ, kFarZ, preset_ ? preset_->aspect : 0.0f);
    // The eye stands at y = -1 and looks along +y with z up. Since the interface placement turns y
    // into -z, an interface's y runs down the picture.
    view.lookAt(Point3(0.0f, -1.0f, 0.0f), Point3(0.0f, 0.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
}

// ---- Camera -------------------------------------------------------------------------

void GuiManager::setCameraMode(int mode, float time)
{
    if (camController_)
        camController_->setCamMode(mode, time);
}

GuiCamera* GuiManager::getCamera() const
{
    return camController_ ? &camController_->getCamera() : nullptr;
}

int GuiManager::getCameraMode() const
{
    return camController_ ? camController_->getCamMode() : GuiCamController::kNone;
}

// ---- Random numbers -----------------------------------------------------------------

void GuiManager::srand(uint32_t seed)
{
    // Seed 0 asks for the clock, so it cannot name a repeatable sequence; other seeds can.
    if (seed == 0)
        random_.seedFromClock();
    else
        random_.seed(seed);
}

int GuiManager::rand()
{
    // Drops the low 8 bits and keeps the next 16, giving 0 to 65535: 0x12345678 becomes 0x3456.
    return static_cast<int>((random_.next() >> 8) & 0xFFFF);
}

float GuiManager::frand()
{
    // Values from 0xFFFFFF80 up round to 1.0 as floats: the largest float below it.
    const float value = static_cast<float>(random_.next()) * 2.3283064e-10f;
    // The factor is 2 to the power -32, so 0x80000000 gives 0.5, and the cap keeps the result
    // below 1.
    return value < 1.0f ? value : 0.99999994f;
}

// ---- Co-routines --------------------------------------------------------------------

GuiCoRoutine* GuiManager::installCoRoutine(const char* module, const char* function, GuiObject* object, int flags)
{
    auto coRoutine = std::make_unique<GuiCoRoutine>();
    // On failure the unique_ptr deletes the new co-routine and the list is untouched.
    if (!coRoutine->install(module, function, object, flags, stepping_))
        return nullptr;
    // Taken before the move below, which leaves coRoutine empty.
    GuiCoRoutine* const installed = coRoutine.get();
    adoptCoRoutine(std::move(coRoutine));
    return installed;
}

void GuiManager::adoptCoRoutine(std::unique_ptr<GuiCoRoutine> coRoutine)
{
    if (!coRoutine)
        return;
    // Room is made before release gives up ownership, so an allocation that throws still finds the
    // co-routine owned, and the push_back needs no memory.
    reserveInFours(coRoutines_);
    coRoutines_.push_back(coRoutine.release());
}

GuiCoRoutine* GuiManager::findCoRoutine(const char* name) const
{
    for (GuiCoRoutine* coRoutine : coRoutines_) {
        // A killed co-routine can still be on the list, so it is passed over and its name counts
        // as free. A null name finds nothing.
        if (!coRoutine->isKilled() && name && std::strcmp(coRoutine->getName(), name) == 0)
            return coRoutine;
    }
    return nullptr;
}

void GuiManager::destroyAllCoRoutines()
{
    while (!coRoutines_.empty()) {
        GuiCoRoutine* const coRoutine = coRoutines_.back();
        coRoutines_.pop_back();
        // The running co-routine cannot be deleted under its own step: it is killed and set aside,
        // and stepCoRoutines deletes it once the step returns.
        if (coRoutine == stepping_) {
            coRoutine->kill();
            unlistedStepping_ = coRoutine;
            continue;
        }
        delete coRoutine;
    }
}

void GuiManager::finishAttachedTo(const GuiCoRoutine* parent)
{
    for (size_t i = coRoutines_.size(); i-- > 0;) {
        // Finishing a child may take others off the list, so the index is checked against the
        // present size.
        if (i >= coRoutines_.size())
            continue;
        GuiCoRoutine* const child = coRoutines_[i];
        if (child->getParent() != parent || !(child->getFlags() & GuiCoRoutine::kAttached) || child->isKilled())
            continue;
        // Killed before it finishes, so that a nested call for the same parent passes over it
        // instead of finishing it twice.
        child->kill();
        child->finish();
    }
}

void GuiManager::forgetCoRoutineParent(const GuiCoRoutine* gone)
{
    for (GuiCoRoutine* coRoutine : coRoutines_)
        coRoutine->forgetParent(gone);
}

void GuiManager::forgetCoRoutineScript(const GuiScript* gone)
{
    for (GuiCoRoutine* coRoutine : coRoutines_)
        coRoutine->forgetScript(gone);
    // The running one a wipe unlisted still steps in its script.
    if (unlistedStepping_)
        unlistedStepping_->forgetScript(gone);
}

void GuiManager::addSearchPath(const char* path)
{
    if (assetProvider_)
        assetProvider_->addSearchPath(path);
}

// ---- Post-effect values -------------------------------------------------------------

void GuiManager::setPostEffect(GuiPostEffectKind kind, WValueField* field, PVariable* value, bool enabled)
{
    GuiPostEffectSlot& slot = postEffects_[int(kind)];
    slot.present = true;
    slot.enabled = enabled;
    slot.field = field;
    slot.value = value;
    slot.evaluating = false;
}

void GuiManager::clearPostEffects()
{
    for (GuiPostEffectSlot& slot : postEffects_)
        slot = GuiPostEffectSlot{};
}

GuiPostEffectSlot* GuiManager::evaluatePostEffect(GuiPostEffectKind kind)
{
    GuiPostEffectSlot& slot = postEffects_[int(kind)];
    if (!slot.present || !slot.enabled)
        return nullptr;
    const GuiCamera* const camera = getCamera();
    // Without a camera, a field or a value there is nothing to evaluate, but the slot is still
    // answered, so setupRender uses the parameters as they stand.
    if (camera && slot.field && slot.value) {
        slot.evaluating = true;
        // The evaluation may build the value again in its place: keep what it gives.
        slot.value = slot.field->calcValue(camera->getPosition(), slot.value);
        slot.evaluating = false;
    }
    return &slot;
}

// ---- Scripts ------------------------------------------------------------------------

void GuiManager::keepRunTimeObject(GuiObject* object)
{
    if (!object || object->isDeleted())
        return;
    // Handles of nodes gone meanwhile make room before the list grows.
    if (runTimeObjects_.size() == runTimeObjects_.capacity()) {
        std::erase_if(runTimeObjects_,
                      [](const GuiHandle& h) { return !gGuiHandles.resolve(h, GuiHandleKind::Node); });
    }
    // Held as a handle and not as a pointer, so a node deleted in the meantime simply fails to
    // resolve.
    runTimeObjects_.push_back(object->getHandle());
}

void GuiManager::deleteRunTimeObjects()
{
    // Deleting one may delete others below it: each handle is read only when its turn comes.
    while (!runTimeObjects_.empty()) {
        const GuiHandle handle = runTimeObjects_.back();
        runTimeObjects_.pop_back();
        auto* const object = static_cast<GuiObject*>(gGuiHandles.resolve(handle, GuiHandleKind::Node));
        // An object that has been given a parent goes with that parent's tree, so only those still
        // without one are deleted here.
        if (object && !object->getParent())
            object->deleteObject();
    }
    runTimeObjects_.shrink_to_fit();
}

GuiObject* GuiManager::createObject(int code) const
{
    if (code < 0 || code > GuiObject::kPolygon || !kMakers[code])
        return nullptr;
    GuiObject* object = kMakers[code]();
    // Only the flag is set. The object joins the list that deleteRunTimeObjects works through when
    // it is passed to keepRunTimeObject.
    object->setFlags(GuiObject::kRunTime);
    return object;
}

int GuiManager::sendEventToObject(GuiObject* node, int eventId, int controller, int integer, float value)
{
    const PFuncSymbol* const function = node ? node->getFunction() : nullptr;
    // A node without a bound function and a call without a current script both give 0, which a
    // handler may also return.
    if (!function || !currentScript_)
        return 0;
    // The handler may delete the node: it stays allocated until the call is over.
    const GuiWalk walk;
    GuiEvent event(static_cast<uint32_t>(eventId), controller, integer, value);
    // The event and the junction are locals passed by address, so they last just as long as the
    // call.
    GuiObjectJunction object(node);
    return currentScript_->callFunctionInt(function, 2, &object, &event);
}

const PFuncSymbol* GuiManager::findScriptFunction(const char* name, GuiScript*& script)
{
    // Cleared first, so that a failed search does not leave the caller with an earlier script.
    script = nullptr;
    if (!name)
        return nullptr;
    // The order decides which of several functions with the same name wins: the current script,
    // then the loaded interfaces from the newest screen to the oldest, then the co-routines.
    if (currentScript_) {
        if (const PFuncSymbol* found = currentScript_->findFunction(name)) {
            script = currentScript_;
            return found;
        }
    }
    for (size_t s = screens_.size(); s-- > 0;) {
        if (!screens_[s])
            continue;
        for (GuiInterface* ui : screens_[s]->loadedInterfaces()) {
            GuiScript* const candidate = ui->getScript();
            // The current script was searched above, so it is not searched again.
            if (!candidate || candidate == currentScript_)
                continue;
            if (const PFuncSymbol* found = candidate->findFunction(name)) {
                script = candidate;
                return found;
            }
        }
    }
    for (GuiCoRoutine* coRoutine : coRoutines_) {
        if (const PFuncSymbol* found = coRoutine->findFunction(name)) {
            script = coRoutine->getScript();
            return found;
        }
    }
    return nullptr;
}

namespace {
// The function and the script it runs in; null function when no script knows the name.
struct Resolved {
    const PFuncSymbol* function = nullptr;
    GuiScript* script = nullptr;
    // Both parts are needed, because the script comes from a separate question to the co-routine
    // when that is where the name was found.
    explicit operator bool() const { return function && script; }
};

Resolved resolve(GuiManager& manager, const char* name)
{
    Resolved r;
    r.function = manager.findScriptFunction(name, r.script);
    return r;
}

const char* textOrEmpty(const char* text) { return text ? text : ""; }
}

// Every form runs under the manager's walk guard, as the routing of an event does: a
// function that destroys its own screen or interface (or any node) frees nothing that
// is still running before the call is over.

void GuiManager::vCallScriptV(const char* name)
{
    const Walk walk(*this);
    // A name that no script knows is passed over without a report, here and in the other forms.
    if (const Resolved r = resolve(*this, name))
        r.script->callFunction(r.function, 0);
}

void GuiManager::vCallScriptI(const char* name, int a, int b)
{
    const Walk walk(*this);
    if (const Resolved r = resolve(*this, name)) {
        PInt first(a), second(b);
        r.script->callFunction(r.function, 2, &first, &second);
    }
}

void GuiManager::vCallScriptF(const char* name, float a, float b)
{
    const Walk walk(*this);
    if (const Resolved r = resolve(*this, name)) {
        PFloat first(a), second(b);
        r.script->callFunction(r.function, 2, &first, &second);
    }
}

void GuiManager::vCallScriptS(const char* name, const char* a)
{
    const Walk walk(*this);
    if (const Resolved r = resolve(*this, name)) {
        // A null text reaches the script as an empty string.
        PString first(textOrEmpty(a));
        r.script->callFunction(r.function, 1, &first);
    }
}

void GuiManager::vCallScriptS2(const char* name, const char* a, const char* b)
{
    const Walk walk(*this);
    if (const Resolved r = resolve(*this, name)) {
        PString first(textOrEmpty(a)), second(textOrEmpty(b));
        r.script->callFunction(r.function, 2, &first, &second);
    }
}

void GuiManager::vCallScriptS3(const char* name, const char* a, const char* b, const char* c)
{
    const Walk walk(*this);
    if (const Resolved r = resolve(*this, name)) {
        PString first(textOrEmpty(a)), second(textOrEmpty(b)), third(textOrEmpty(c));
        r.script->callFunction(r.function, 3, &first, &second, &third);
    }
}

void GuiManager::vCallScriptE(const char* name, const GuiEvent& event)
{
    const Walk walk(*this);
    if (const Resolved r = resolve(*this, name)) {
        // The function gets a copy, so whatever it writes to its argument does not reach the
        // caller's const event.
        GuiEvent copy(event.id, event.controller, event.integer, event.value);
        r.script->callFunction(r.function, 1, &copy);
    }
}

void GuiManager::vCallScriptO(const char* name, GuiObject* object)
{
    const Walk walk(*this);
    if (const Resolved r = resolve(*this, name)) {
        GuiObjectJunction junction(object);
        r.script->callFunction(r.function, 1, &junction);
    }
}

int GuiManager::iCallScriptV(const char* name)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    // The caller cannot tell an unknown name from a function that returned 0.
    return r ? r.script->callFunctionInt(r.function, 0) : 0;
}

int GuiManager::iCallScriptI(const char* name, int a, int b)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    if (!r)
        return 0;
    PInt first(a), second(b);
    return r.script->callFunctionInt(r.function, 2, &first, &second);
}

int GuiManager::iCallScriptS(const char* name, const char* a)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    if (!r)
        return 0;
    PString first(textOrEmpty(a));
    return r.script->callFunctionInt(r.function, 1, &first);
}

int GuiManager::iCallScriptE(const char* name, const GuiEvent& event)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    if (!r)
        return 0;
    GuiEvent copy(event.id, event.controller, event.integer, event.value);
    return r.script->callFunctionInt(r.function, 1, &copy);
}

float GuiManager::fCallScriptV(const char* name)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    return r ? r.script->callFunctionFloat(r.function, 0) : 0.0f;
}

float GuiManager::fCallScriptF(const char* name, float a, float b)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    if (!r)
        return 0.0f;
    PFloat first(a), second(b);
    return r.script->callFunctionFloat(r.function, 2, &first, &second);
}

float GuiManager::fCallScriptS(const char* name, const char* a)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    if (!r)
        return 0.0f;
    PString first(textOrEmpty(a));
    return r.script->callFunctionFloat(r.function, 1, &first);
}

float GuiManager::fCallScriptE(const char* name, const GuiEvent& event)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    if (!r)
        return 0.0f;
    GuiEvent copy(event.id, event.controller, event.integer, event.value);
    return r.script->callFunctionFloat(r.function, 1, &copy);
}

void GuiManager::sCallScriptV(const char* name, String& result)
{
    // Starts with the caller's text and is copied back only when the function was found, so an
    // unknown name leaves result as it was.
    PString text(result.c_str());
    if (sCallScriptV(name, &text))
        result = text.text();
}

bool GuiManager::sCallScriptV(const char* name, PVariable* result)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    if (!r)
        return false;
    r.script->callFunctionInto(r.function, result, 0);
    // True means that a function was found and called; it says nothing about what the function put
    // in result.
    return true;
}

GuiObject* GuiManager::oCallScriptV(const char* name)
{
    const Walk walk(*this);
    const Resolved r = resolve(*this, name);
    // Through its handle: a node the call deleted reads as none.
    const GuiObjectJunction found(r ? r.script->oCallFunction(r.function, 0, nullptr) : nullptr);
    return found.getObject();
}

bool GuiManager::yCallScriptV(PVMContext& caller, const char* name, PVariable* result)
{
    // No walk guard here, because the call is only pushed onto the caller's context and runs after
    // this method has returned.
    const Resolved r = resolve(*this, name);
    if (!r)
        return false;
    PVMFrame* const frame = caller.currentFrame();
    // Read before the push, which may raise the bit on the calling frame; a frame that already had
    // it must keep it afterwards.
    const bool reentered = frame && (frame->flags & PVMFrame::kReentered);
    if (caller.pushFunctionCall(r.function, result, 0) < 0)
        return false;
    // No native run waits on the calling frame: the caller's own interpreter runs the
    // call next, and its return goes on in the caller.
    if (frame && !reentered)
        frame->flags &= ~PVMFrame::kReentered;
    return true;
}

// ---- Interface, light-set and view stacks -------------------------------------------

void GuiManager::pushInterface(GuiObject* interface, GuiScript* script)
{
    reserveInFours(interfaces_);
    reserveInFours(scripts_);
    interfaces_.push_back(interface);
    // scripts_ grows only for pushes that bring a script, so this mark tells popInterface whether
    // to take one off: two pushes, one of them with a script, leave two marks and one saved
    // script.
    pushedScript_.push_back(script != nullptr);
    if (script) {
        // The outgoing script is saved rather than the new one, so the pop restores it from the
        // top of the stack. It may be null.
        scripts_.push_back(currentScript_);
        currentScript_ = script;
    }
}

void GuiManager::popInterface()
{
    // A pop without a matching push does nothing.
    if (interfaces_.empty())
        return;
    interfaces_.pop_back();
    const bool pushed = pushedScript_.back();
    pushedScript_.pop_back();
    if (pushed) {
        currentScript_ = scripts_.back();
        scripts_.pop_back();
    }
}

void GuiManager::pushLightSet(LightMgr* lights)
{
    if (lightDepth_ >= kStackDepth) {
        // Pushes beyond the limit are only counted, so that their pops can be matched: 34 pushes
        // store 32 and count 2, the next two pops bring the count to 0, and the third takes off a
        // stored entry. The report comes when the count leaves 0, not at each push.
        if (lightOverflow_++ == 0)
            report("GuiManager: more than 32 nested light sets");
        return;
    }
    lightSets_[lightDepth_++] = lights;
}

void GuiManager::popLightSet()
{
    if (lightOverflow_ > 0) {
        --lightOverflow_;
        return;
    }
    if (lightDepth_ > 0)
        --lightDepth_;
}

// While pushes beyond the limit are outstanding, this still answers the deepest set that was
// stored.
LightMgr* GuiManager::currentLightSet() const { return lightDepth_ > 0 ? lightSets_[lightDepth_ - 1] : nullptr; }

void GuiManager::restoreRenderContextBits(uint32_t bits)
{
    // The exclusive or keeps kViewPushed only where the given and the present bits differ, as
    // after a view pushed since the bits were saved. The view is popped before the saved word
    // replaces the present one.
    if ((bits ^ renderBits_) & kViewPushed)
        popView();
    renderBits_ = bits;
}

void GuiManager::pushView(GrView* view)
{
    if (viewDepth_ >= kStackDepth) {
        if (viewOverflow_++ == 0)
            report("GuiManager: more than 32 nested views");
        return;
    }
    // The entry is the view to go back to, not the one about to be used: callers push the current
    // view and then set their own on the device.
    views_[viewDepth_++] = view ? view : gDX9Device.currentView();
}

void GuiManager::popView()
{
    // Pops for pushes that were only counted are used up first, so the stored views stay matched
    // to their own pushes.
    if (viewOverflow_ > 0) {
        --viewOverflow_;
        return;
    }
    if (viewDepth_ == 0)
        return;
    GrView* const view = views_[--viewDepth_];
    // The device is called only if the view really changes.
    if (gDX9Device.currentView() != view)
        gDX9Device.setView(view);
}
