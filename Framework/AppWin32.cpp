#include "Framework/AppWin32.h"

#include "Framework/AppDevice.h"
#include "Framework/MemoryCardManager.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PEventManager.h"
#include "Framework/PlatformUtils.h"
#include "Framework/ResourceManager.h"

#include <cctype>
#include <cstring>

AppWin32::AppWin32() = default;

AppWin32::~AppWin32()
{
    if (sourceAdded_)
        gEventManager->removeSource(&gControllerPack);
}

bool AppWin32::init()
{
    if (!_AppBase::init())
        return false;
    setLanguage(::getLanguage());
    onDeviceReady();
    if (!postInit())
        return false;
    frameTimer.start();
    gResourceManager.init();
    gEventManager->addHandler(this, false, 2);
    gEventManager->init();
    gControllerPack.init(mainWindow);  // a failure leaves input partly up; init goes on
    gEventManager->addSource(&gControllerPack);
    sourceAdded_ = true;
    gMemoryCardManager->init();
    active = true;
    startNetwork();
    return true;
}

void AppWin32::shutdown()
{
    stopNetwork();
    mainWindow = nullptr;
}

void AppWin32::step(float dt)
{
    const AppDevice* device = appDevice();
    if (updatePauseCount <= 0 && device && device->isReady())
        gEventManager->update(dt);
    if (quitRequested) {
        destroyMainWindow();
        return;
    }
    switch (runMode) {
    case 0:
    case 2:
        gEventManager->render();
        break;
    case 1:
        if (!isMainWindowMinimised())
            gEventManager->render();
        break;
    default:
        break;
    }
}

void AppWin32::setActive(bool value)
{
    active = value;
}

void AppWin32::setPaused(bool paused)
{
    updatePauseCount += paused ? 1 : -1;
}

bool AppWin32::isUpdatePaused()
{
    return updatePauseCount > 0;
}

bool AppWin32::isActive()
{
    return active;
}

bool AppWin32::isInMenuLoop()
{
    return inMenuLoop;
}

bool AppWin32::canPlayVideo()
{
    return true;
}

bool AppWin32::createDevice()
{
    AppDevice* device = appDevice();
    return device && device->create(mainWindow, uint32_t(deviceFlags), width, height, depth);
}

// Tokens end at white space and are at most 255 characters long.
void AppWin32::parseCommandLine(const char* text)
{
    if (!text)
        return;
    char token[256];
    const char* p = text;
    for (;;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            return;
        size_t n = 0;
        while (p[n] && !std::isspace(static_cast<unsigned char>(p[n])))
            ++n;
        const size_t kept = n < sizeof token - 1 ? n : sizeof token - 1;
        std::memcpy(token, p, kept);
        token[kept] = '\0';
        handleCommandLineOption(token);
        p += n;
    }
}

const char* AppWin32::getAppName()
{
    return "Morvantic D3D Application";
}

bool AppWin32::paintWindow()
{
    return false;
}

void AppWin32::setMainWindowTitle(const char*) {}

bool AppWin32::isMainWindowMinimised() const
{
    return false;
}

void AppWin32::destroyMainWindow()
{
    mainWindow = nullptr;
}

int applicationEntry(AppWin32& app, void* instance, const char* commandLine)
{
    app.instance = instance;
    app.commandLine.assignText(commandLine);
    app.exitCode = kExitCodeUnset;
    app.parseCommandLine(app.commandLine.c_str());

    int result;
    if (app.helpRequested) {
        result = -1;
    } else if (app.init()) {
        app.run();
        result = 0;
    } else {
        result = -1;
        if (app.mainWindow)
            app.destroyMainWindow();
    }
    return app.exitCode != kExitCodeUnset ? app.exitCode : result;
}
