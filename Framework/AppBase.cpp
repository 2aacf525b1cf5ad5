/*
 * Drives the application one frame at a time: run repeats tick, tick chooses the frame's time and
 * passes it to step, and step has the event manager send an update and then a render. Both come
 * back through handleEvent, which calls update and render, and those reach the content hooks a
 * subclass fills in. A quit request ends the loop and also drops the render of the frame in which
 * the update raised it. Drawing goes through the installed device, which may be absent, so each
 * use tests it for null.
 */
#include "Framework/AppBase.h"

#include "Framework/AppDevice.h"
#include "Framework/PEventManager.h"
#include "Framework/PlatformUtils.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "Framework/String.h"

namespace {

bool isListed(const PEventHandler* handler)
{
    for (int i = 0; i < gEventManager->handlerCount(); ++i) {
        if (gEventManager->handler(i) == handler)
            return true;
    }
    return false;
}

} // namespace

_AppBase::_AppBase()
{
    frameTimer.init();
    frameTimer.start();
}

// The application object lives for the whole process in the game; one that ends earlier
// must not stay behind in the event manager's table.
_AppBase::~_AppBase()
{
    // One removal may not be enough, since the table can hold the same handler more than once; the
    // loop ends when a fresh scan finds none.
    while (isListed(this))
        gEventManager->removeHandler(this);
}

bool _AppBase::handleEvent(const PEvent& event)
{
    switch (event.type) {
    case kEventUpdate:
        inUpdate = true;
        update(event.updateDt());
        inUpdate = false;
        return true;
    case kEventRender:
        inRender = true;
        render();
        inRender = false;
        return false;
    case kEventKeyDown:
        // Alt+Enter is the application's; any other Enter is left to later handlers.
        if (event.keyCode() != kKeyEnter || event.keyModifiers() != kKeyModAlt)
            return true;
        // The key is consumed even when no device is installed or the switch fails.
        if (AppDevice* device = appDevice())
            device->toggleFullscreen();
        return false;
    default:
        return true;
    }
}

void _AppBase::drawFrameRate()
{
    if (!showFrameRate && !overlayFrameRate)
        return;
    char text[1024];
    // A rate of 60 gives "60.00 fps"; the width of 2 never pads, because two decimals already need
    // four characters.
    formatToBuffer(text, sizeof text, "%2.2f fps\n", frameRate);
    AppDevice* device = appDevice();
    if (text[0] != '\0' && device && device->hasDebugFont())
        device->drawScreenText(0.025f, 0.05f, 0xFFFFFFFFu, text);
}

bool _AppBase::init()
{
    gResourceTypeRegistry.linkAll();
    return true;
}

void _AppBase::run()
{
    while (!quitRequested)
        tick();
}

void _AppBase::reboot(int, int, int, int, int) {}

void _AppBase::onDeviceReady() {}

const char* _AppBase::getBuildInfo(char* buffer, int size)
{
    if (buffer && size > 0)
        buffer[0] = '\0';
    return buffer;
}

bool _AppBase::handleCommandLineOption(const char*)
{
    return false;
}

bool _AppBase::postInit()
{
    return true;
}

int _AppBase::reservedQuery()
{
    return 0;
}

void _AppBase::startNetwork() {}

void _AppBase::stopNetwork() {}

bool _AppBase::setDisplayMode(int newWidth, int newHeight, int newDepth, bool)
{
    width = newWidth;
    height = newHeight;
    depth = newDepth;
    return true;
}

// No pacing happens here: the device's present paces the frames.
void _AppBase::tick()
{
    float dt;
    if (fixedTimeStep > 0.0f) {
        dt = fixedTimeStep;
        ++shortFrameCount;
        frameTimer.lap();  // keeps the timer's statistics running
    } else {
        // Counts consecutive short frames: with the default of 1/60 s (about 16.7 ms) a frame of
        // 10 ms raises the count and one of 20 ms resets it. The elapsed time is read before lap
        // takes the frame's time.
        if (minFrameTime - frameTimer.elapsed() > 0.0f)
            ++shortFrameCount;
        else
            shortFrameCount = 0;
        dt = frameTimer.lap();
    }
    frameRate = frameTimer.getRate();
    frameTimer.start();
    step(dt);
}

void _AppBase::step(float dt)
{
    gEventManager->update(dt);
    if (!quitRequested)
        gEventManager->render();
}

bool _AppBase::isPaused()
{
    return false;
}

void _AppBase::setActive(bool) {}

bool _AppBase::showMessageFormat(int, const char*, ...)
{
    return false;
}

bool _AppBase::showMessage(const char*, int)
{
    return false;
}

void _AppBase::requestQuit()
{
    quitRequested = true;
}

bool _AppBase::isQuitting()
{
    return quitRequested;
}

void _AppBase::setPaused(bool) {}

// A device that is installed but not open (a reset failed) is still asked to present,
// which is where it retries the reset; nothing is drawn and the resources are not pumped.
void _AppBase::render()
{
    AppDevice* device = appDevice();
    if (!device)
        return;
    if (!device->isOpen()) {
        device->present();
        return;
    }
    device->beginFrame();
    // The answer decides only whether to present; the frame is still ended and the resources
    // pumped when it is false. The frame rate is drawn after the content so that it lies on top of
    // it.
    const bool present = renderContent();
    drawFrameRate();
    device->endFrame();
    if (present)
        device->present();
    gResourceManager.pump();
}

void _AppBase::update(float dt)
{
    updateContent(dt);
}

bool _AppBase::renderContent()
{
    return true;
}

void _AppBase::updateContent(float) {}

void _AppBase::onLoadProgress() {}

void _AppBase::setLanguage(int newLanguage)
{
    language = newLanguage;
}

int _AppBase::getLanguage()
{
    return language;
}

int _AppBase::getPlatform()
{
    return 4;
}

int _AppBase::getConfiguration()
{
    return 2;
}

int _AppBase::getRegion()
{
    const int region = getRegionSetting();
    // Settings 1, 2 and 3 pass through; a 0, 4 or -1 becomes 0.
    return region >= 1 && region <= 3 ? region : 0;
}

bool _AppBase::getMemoryStatus(int*, int*)
{
    return false;
}

bool _AppBase::setVSyncOverride(bool value)
{
    // Setting true twice answers true the second time without asking the device, while a first
    // true with no device installed answers false.
    if (value == vsyncOverride)
        return value;
    vsyncOverride = value;
    const AppDevice* device = appDevice();
    return device && device->isVSyncOn();
}
