/*
 * Drives the current package from the application's events, updates, frames and pause toggles. A
 * requested switch waits in pendingPackage until updateContent hands it to switchPackage, ahead of
 * that frame's package update. Startup registers the packages before the sound device comes up and
 * initialises them last; shutdown lets the current package exit while sound is still available. A
 * pause records what was already paused in two flags and categoryPauseMemory, and the next toggle
 * reads that record back to resume only what the pause itself stopped.
 */
#include "Framework/PackageApp.h"

#include "Framework/AppDevice.h"
#include "Framework/FullMotionVideoManager.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/Package.h"
#include "Framework/ReadRequestQueue.h"
#include "Framework/ScriptSoundTable.h"
#include "Framework/SoundDevice.h"

PackageApp* gApp = nullptr;

// Category pause memory ------------------------------------------------------------------

CategoryPauseMemory::~CategoryPauseMemory()
{
    for (Node*& head : buckets_) {
        while (head) {
            // The link is read first because the node that holds it is gone after the delete.
            Node* next = head->next;
            delete head;
            head = next;
        }
    }
}

uint8_t* CategoryPauseMemory::insert(uint32_t key)
{
    // Keys with the same remainder share a chain: 3 and 100 both land in bucket 3. An older node
    // for the same key stays behind the new one, so each insert needs a remove of its own.
    Node*& head = buckets_[key % kBucketCount];
    head = new Node{key, key, 0, head};
    ++size_;
    // The pointer is good only until remove frees this node.
    return &head->value;
}

uint8_t* CategoryPauseMemory::find(uint32_t key)
{
    for (Node* node = buckets_[key % kBucketCount]; node; node = node->next) {
        if (node->key == key && node->keyCopy == key)
            return &node->value;
    }
    return nullptr;
}

void CategoryPauseMemory::remove(uint32_t key)
{
    // The link is the pointer that leads to the node, so the head of a chain and a later node are
    // unlinked in the same way.
    for (Node** link = &buckets_[key % kBucketCount]; *link; link = &(*link)->next) {
        Node* node = *link;
        if (node->key == key && node->keyCopy == key) {
            *link = node->next;
            delete node;
            --size_;
            return;
        }
    }
}

// Package application ---------------------------------------------------------------------

PackageApp::PackageApp()
{
    antiAlias = true;
    frameWrite = true;
    gApp = this;
}

PackageApp::~PackageApp()
{
    // A later application object may have taken over gApp, and its pointer must survive this
    // destructor.
    if (gApp == this)
        gApp = nullptr;
}

bool PackageApp::handleEvent(const PEvent& event)
{
    // The base class goes first; an event it does not pass never reaches the package.
    const bool passes = AppWin32::handleEvent(event);
    if (passes && event.type == kEventDeviceReset && currentPackage) {
        currentPackage->onDeviceReset();
        return true;
    }
    return passes;
}

bool PackageApp::init()
{
    if (!AppWin32::init())
        return false;
    // Set once the shell is up and before the first registerPackage, because shutdown goes by this
    // flag when it decides whether to visit the packages.
    packagesStarted_ = true;
    setMainWindowTitle(getAppName());
    if (windowed) {
        gControllerPack.init(mainWindow);
        gControllerPack.setExclusive(false);
    }
    for (Package* package = Package::first(); package; package = package->next())
        package->registerPackage();
    if (!noSound && !gSoundDevice.isInitialised())
        gSoundDevice.init(0);
    if (!noVideo && gVideoManager)
        gVideoManager->init();
    minFrameTime = 1.0f / 60.0f;
    gControllerPack.setStartupFlag(true);
    for (Package* package = Package::first(); package; package = package->next())
        package->initPackage();
    return true;
}

// A window destroyed after a failed init runs this too; packages that were never
// registered and initialised are not shut down.
void PackageApp::shutdown()
{
    pendingPackage = nullptr;
    if (currentPackage) {
        currentPackage->exit();
        currentPackage->shutdownPackage();
        currentPackage = nullptr;
    }
    // The former current package is among these and is shut down again.
    if (packagesStarted_) {
        // shutdownPackage must therefore stand a second call, and a call on a package that was
        // never entered.
        for (Package* package = Package::first(); package; package = package->next())
            package->shutdownPackage();
    }
    // Script sounds are stopped while the sound device is still up.
    gScriptSoundTable.stopAll();
    if (gSoundDevice.isInitialised())
        gSoundDevice.shutdown();
    AppWin32::shutdown();
}

bool PackageApp::isPaused()
{
    return (appFlags & kPausedFlag) != 0;
}

void PackageApp::setPaused(bool paused)
{
    // togglePause flips blindly, so a request for the present state has to be dropped or it would
    // reverse the pause.
    if (isPaused() != paused)
        togglePause();
}

bool PackageApp::renderContent()
{
    if (!currentPackage)
        return false;
    const bool present = currentPackage->render();
    // Drawn even when the package asked not to present the frame.
    if (showScreenOutline)
        drawScreenOutline();
    return present;
}

// A switch requested during a frame is applied here, at the start of the next update,
// before any package is updated in that frame.
void PackageApp::updateContent(float dt)
{
    if (quitRequested)
        return;
    if (pendingPackage)
        switchPackage(pendingPackage);
    // The exit or enter of the switch may have asked to quit; the new package then gets no update.
    if (quitRequested)
        return;
    if (currentPackage)
        currentPackage->update(dt);
    gSoundDevice.update();
    gReadRequestQueue.pump();
}

void PackageApp::setLanguage(int newLanguage)
{
    language = newLanguage;
    if (currentPackage)
        currentPackage->onLanguageChanged(newLanguage);
}

const char* PackageApp::getAppName()
{
    return "Package App";
}

// Script-started sounds never survive a switch.
void PackageApp::switchPackage(Package* package)
{
    if (currentPackage) {
        gScriptSoundTable.stopAll();
        currentPackage->exit();
    }
    // Cleared between exit and enter: a switch requested from enter is kept for the next update,
    // one requested from exit is dropped.
    pendingPackage = nullptr;
    currentPackage = package;
    if (package)
        package->enter();
}

// Music and interface sounds ("Master", "Music", "GUI") keep playing while paused.
bool PackageApp::togglePause()
{
    appFlags ^= kPausedFlag;
    const bool paused = (appFlags & kPausedFlag) != 0;

    if (paused) {
        // Without a video manager this records "not paused", so the resume branch tests the
        // pointer again.
        videoWasPaused = gVideoManager && gVideoManager->isPaused();
        if (!videoWasPaused && gVideoManager)
            gVideoManager->setPaused(true);
        reverbWasPaused = gSoundDevice.isReverbPaused();
        if (!reverbWasPaused)
            gSoundDevice.pauseReverb(true);
    } else {
        if (!videoWasPaused && gVideoManager)
            gVideoManager->setPaused(false);
        if (!reverbWasPaused)
            gSoundDevice.pauseReverb(false);
    }

    for (const int index : {SoundDevice::kSounds, SoundDevice::kVoices}) {
        SoundCategory* category = gSoundDevice.getCategoryByIndex(index);
        if (!category)
            continue;
        if (paused) {
            uint8_t* wasPaused = categoryPauseMemory.insert(index);
            *wasPaused = category->getPaused() ? 1 : 0;
            if (!*wasPaused)
                category->setPaused(true);
        } else {
            // There is no record when the category did not exist at the time of the pause; it is
            // then left as it is.
            const uint8_t* wasPaused = categoryPauseMemory.find(index);
            if (wasPaused && !*wasPaused)
                category->setPaused(false);
            // Dropping the record keeps the map from growing by a node per category with every
            // pause.
            categoryPauseMemory.remove(index);
        }
    }

    // The package hears of the change last, when sound and video are already in their new state.
    if (currentPackage)
        currentPackage->onPause(paused);
    return paused;
}

void PackageApp::drawScreenOutline()
{
    AppDevice* device = appDevice();
    if (!device)
        return;
    constexpr uint32_t kOutlineColor = 0xC8F08714u;
    // Each edge is a rectangle without height or width, given by its two end points.
    device->drawScreenRect(0, 0, 640, 0, kOutlineColor);
    device->drawScreenRect(0, 480, 640, 480, kOutlineColor);
    device->drawScreenRect(0, 0, 0, 480, kOutlineColor);
    device->drawScreenRect(640, 0, 640, 480, kOutlineColor);
}
