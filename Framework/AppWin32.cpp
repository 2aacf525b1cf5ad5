/*
 * Runs the application in a window: applicationEntry parses the command line, init brings up the
 * window, the device, the events and the input, and run then alternates between draining the
 * message queue and ticking. Options must be parsed before init, because the window size and the
 * device flags are taken from the fields they set. step holds updates back while paused or while
 * the device is not ready, and answers a quit request by destroying the window. Flags and null
 * tests record how far the start got, so shutdown and the destructor can follow one another or a
 * start that failed halfway.
 */
#include "Framework/AppWin32.h"

#include "Framework/AppDevice.h"
#include "Framework/AssertionHandler.h"
#include "Framework/BundleManager.h"
#include "Framework/MemoryCardManager.h"
#include "Framework/PC/PCControllerPack.h"
#include "Framework/PC/Win32NetworkMgr.h"
#include "Framework/PEventManager.h"
#include "Framework/PathUtils.h"
#include "Framework/PlatformUtils.h"
#include "Framework/ResourceManager.h"
#include "platform/system/System.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kDefaultRegistryPrefix[] = "Software\\Morvantic\\";

const char* const kHelpLines[] = {
    "Framework help messages go here:\n",
    "/ultrahires = 1600x1200x32\n",
    "/veryhires = 1280x1024x32\n",
    "/hires = 1024x768x32\n",
    "/medres = 800x600x32\n",
    "/lores = 640x480\n",
    "/windowed = runs in a window.\n",
    "/fullscreen = runs in full screen exclusive mode.\n",
    "/showfps = shows framerate in corner of screen.\n",
    "/help = this stuff.\n",
};

struct DisplayOption {
    const char* name;
    int width, height, depth;
};

// Names are compared whole and without regard to case, so "/HIRES" selects 1024x768 and never
// matches "ultrahires".
constexpr DisplayOption kDisplayOptions[] = {
    {"ntsc", 720, 240, 32},      {"ultrahires", 1600, 1200, 32}, {"veryhires", 1280, 1024, 32},
    {"hires", 1024, 768, 32},    {"medres", 800, 600, 32},       {"lores", 640, 480, 32},
};

// The message-box type and the answer that means yes, by message kind.
struct KindOfMessage {
    uint32_t type;
    int yes;
};

// The message kind is the index, so the rows must stay in the order of the kind values;
// showMessage answers true only for the id in the same row.
constexpr KindOfMessage kMessageKinds[] = {
    {platform::MB_OK, platform::IDOK},
    {platform::MB_YESNO, platform::IDYES},
    {platform::MB_OKCANCEL, platform::IDOK},
};

// Command-line white space: ASCII only, so no byte above 0x7F (0x92 among them) ever
// ends a token, whatever the locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool sameText(const char* a, const char* b)
{
    return compareNoCase(a, b) == 0;
}

bool startsWith(const char* text, const char* prefix)
{
    // Only the prefix's length is compared, so "timestep:0.02" matches "timestep:" and the caller
    // reads the rest itself.
    return compareNoCaseN(text, prefix, int(std::strlen(prefix))) == 0;
}

// Skips white space and "//" comments; null when the text ends.
const char* skipBlanksAndComments(const char* p)
{
    // Each round drops one run of blanks and at most one comment, because more of either may
    // follow. Two slashes are needed for a comment, since a single one begins an option: from "//
    // x" and a line break followed by "/hires", the result points at "/hires".
    for (;;) {
        while (isBlank(*p))
            ++p;
        if (p[0] != '/' || p[1] != '/')
            return *p ? p : nullptr;
        // A comment without a line break runs to the end of the text, so no token can follow it.
        const char* lineEnd = std::strchr(p, '\n');
        if (!lineEnd)
            return nullptr;
        p = lineEnd + 1;
    }
}

// Copies [begin, end) into token (256 bytes, at most 255 characters kept): \" becomes
// ", and a backslash pair that ends the token becomes one backslash.
void copyToken(const char* begin, const char* end, char (&token)[256])
{
    size_t n = 0;
    for (const char* p = begin; p < end && n < sizeof token - 1; ++p) {
        if (p[0] == '\\' && p + 1 < end && (p[1] == '"' || (p[1] == '\\' && p + 2 == end)))
            ++p;
        token[n++] = *p;
    }
    token[n] = '\0';
}

// The assertion reporter's boxes, shown by the window stand-in.
BoxAnswer assertionBox(const char* text, const char* caption, BoxButtons buttons, BoxAnswer preset)
{
    struct Button {
        BoxAnswer answer;
        int id;
    };
    // Each table lists the buttons in the order the box shows them, because the position also
    // selects the default button below.
    static constexpr Button kAbortRetryIgnore[] = {
        {BoxAnswer::Abort, platform::IDABORT}, {BoxAnswer::Retry, platform::IDRETRY},
        {BoxAnswer::Ignore, platform::IDIGNORE}};
    static constexpr Button kYesNoCancel[] = {
        {BoxAnswer::Yes, platform::IDYES}, {BoxAnswer::No, platform::IDNO}, {BoxAnswer::Cancel, platform::IDCANCEL}};
    const bool abortRetryIgnore = buttons == BoxButtons::AbortRetryIgnore;
    const Button* set = abortRetryIgnore ? kAbortRetryIgnore : kYesNoCancel;
    uint32_t type = abortRetryIgnore ? platform::MB_ABORTRETRYIGNORE | platform::MB_ICONERROR
                                     : platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION;
    for (uint32_t i = 0; i < 3; ++i) {
        // The default button is encoded in the type from bit 8 upwards: a preset of Ignore is at
        // index 2 and adds 0x200, the third button, while the first adds nothing.
        if (set[i].answer == preset)
            type |= i << 8;
    }
    const int id = platform::messageBox(nullptr, text, caption, type);
    for (int i = 0; i < 3; ++i) {
        if (set[i].id == id)
            return set[i].answer;
    }
    // An id that belongs to none of the three buttons is answered with the preset.
    return preset;
}

} // namespace

// While any shell exists the assertion reporter shows the window stand-in's boxes; the
// last one to go puts back what was there before the first.
namespace {
int gShellCount = 0;
MessageBoxFunction gBoxBeforeShells = nullptr;
} // namespace

AppWin32::AppWin32()
    : currentCursor(platform::loadStandardCursor(platform::StandardCursor::Arrow)),
      chosenCursor(currentCursor),
      window(*this)
{
    // Only the first shell saves the earlier function; a second one would save assertionBox
    // itself, and the original could not be put back.
    if (gShellCount++ == 0)
        gBoxBeforeShells = AssertionHandler::setMessageBoxFunction(assertionBox);
}

AppWin32::~AppWin32()
{
    removeHandlers();  // when no shutdown ran
    window.close();
    // shutdown leaves the controller pack listed as a source, so this is where it is taken out,
    // under a flag separate from the one for the handlers.
    if (sourceAdded_) {
        gEventManager->removeSource(&gControllerPack);
        gControllerPack.shutdown();  // its window goes with this application
    }
    if (--gShellCount == 0) {
        // The setter returns the function it replaces, so swapping is how the current one is found
        // out.
        const MessageBoxFunction current = AssertionHandler::setMessageBoxFunction(gBoxBeforeShells);
        if (current != assertionBox)
            AssertionHandler::setMessageBoxFunction(current);  // another was installed since: it stays
    }
}

// Init and shutdown -------------------------------------------------------------------------

// 1 resource kinds; 2 (COM needs no start); 3 the start-up language; 4 the settings key;
// 5 (no accelerator table exists); 6 the window; 7 the device; 8 the 16:9 client of
// "wide"; 9 device ready, the resource manager, postInit; 10 the frame timer; 11 the event manager with the
// application and the controller pack; 12 save storage; 13 active, the network; 14 the
// pad filter.
bool AppWin32::init()
{
    if (!_AppBase::init())
        return false;
    // The leading :: selects the free function; without it the member would be called and the
    // stored language would only be stored again.
    setLanguage(::getLanguage());
    openRegistryKey(RegistryRoot::CurrentUser, nullptr);
    accelerators = nullptr;
    // With no window there will be no last message to run shutdown, so the settings key is closed
    // here.
    if (!window.create(width, height)) {
        registryKey.close();
        return false;
    }
    mainWindow = window.handle();
    // When this or a later step fails the window stays up; applicationEntry destroys it, and the
    // shutdown that comes with its last message undoes the rest.
    if (!createDevice())
        return false;

    if (isWidescreen()) {
        // The width is rounded up to an even number: a height of 480 gives 853, then 854, and 768
        // gives 1365, then 1366.
        int wideWidth = height * 16 / 9;
        wideWidth += wideWidth & 1;
        window.resizeToClient(wideWidth, height);
        // Half the difference between the old and the new width, so it must be computed before
        // width is overwritten: from 640 to 854 it is -107.
        gControllerPack.setPointerOffset((width - wideWidth) >> 1, 0);
        width = wideWidth;
    }

    onDeviceReady();
    gResourceManager.init();
    // Runs before the application is listed with the event manager, so a refusal here leaves no
    // handler behind.
    if (!postInit())
        return false;
    frameTimer.start();
    gEventManager->addHandler(this, false, 2);
    gEventManager->init();
    handlersAdded_ = true;
    gControllerPack.init(mainWindow);  // a failure leaves input partly up; init goes on
    // The source stays listed through a shutdown, so a second init of the same object must not add
    // it again.
    if (!sourceAdded_) {
        gEventManager->addSource(&gControllerPack);
        sourceAdded_ = true;
    }
    gMemoryCardManager->init();
    active = true;
    startNetwork();
    // A setting of -1 leaves the pack's filter as it is.
    if (getPadFilterSetting() != -1)
        gControllerPack.setPadFilter(getPadFilterSetting());
    return true;
}

// The handlers init listed go with the application: the manager outlives it, and a later
// application of the process would find the mirror listed twice, then more often, until
// the table is full.
void AppWin32::removeHandlers()
{
    // Both shutdown and the destructor come here; the flag turns the second call into nothing.
    if (!handlersAdded_)
        return;
    gEventManager->removeHandler(this);
    gEventManager->removeHandler(&gEventManager->mirror());
    handlersAdded_ = false;
}

// Runs inside the window's last message, also after an init that stopped early: each
// step undoes only what exists.
void AppWin32::shutdown()
{
    // Comes before the device's shutdown, because unmounting asks the device to release its shared
    // resources.
    if (sharedBundle)
        unmountSharedBundle();
    stopNetwork();
    gResourceManager.freeLoadBatches();
    if (AppDevice* device = appDevice())
        device->shutdown();
    window.restoreDisplay();
    removeHandlers();
    // Message boxes use this handle as their owner, so it must not outlast the window.
    mainWindow = nullptr;
    registryKey.close();
    instanceMutex.release();
}

// Message loop --------------------------------------------------------------------------------

void AppWin32::run()
{
    // Unlike the base loop this one does not test quitRequested: step reacts to the request by
    // destroying the window, and the loop ends when getMessage returns zero.
    while (pumpMessages())
        tick();
}

bool AppWin32::pumpMessages()
{
    platform::Message message;
    // The peek only tells whether a message waits; processMessage fetches it, so getMessage is not
    // left waiting on an empty queue. The whole queue is drained before each tick.
    while (platform::peekMessage(message, false)) {
        if (!processMessage()) {
            quitRequested = true;
            return false;
        }
    }
    return true;
}

// No dialog and no accelerator table exists, so every message goes to its window.
bool AppWin32::processMessage()
{
    platform::Message message;
    if (platform::getMessage(message) == 0)
        return false;
    if (!translateAccelerator(message))
        platform::dispatchMessage(message);
    return true;
}

void AppWin32::step(float dt)
{
    const AppDevice* device = appDevice();
    // A pause or a device that is not ready stops only the update; rendering below goes on, which
    // lets the device be asked to present and so recover.
    if (updatePauseCount <= 0 && device && device->isReady())
        gEventManager->update(dt);
    // Tested after the update, which may itself request the quit; returning here keeps the frame
    // from being rendered once its window is destroyed.
    if (quitRequested) {
        destroyMainWindow();
        return;
    }
    // Modes 0 and 2 render in each step, mode 1 skips the render while the window is minimised,
    // and with other values only updates run.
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

void AppWin32::addWinMsgHandler(WinMsgHandler* handler, bool atTail)
{
    if (!handler)
        return;
    // Taking the handler out first keeps it listed at most once; adding it again just moves it to
    // the requested end.
    removeWinMsgHandler(handler);
    msgHandlers.insertBefore(handler, atTail ? nullptr : msgHandlers.first);
}

void AppWin32::removeWinMsgHandler(WinMsgHandler* handler)
{
    // Membership is checked by walking the list, so a handler that is not listed, or null, changes
    // nothing.
    for (WinMsgHandler* listed = msgHandlers.first; listed; listed = listed->next) {
        if (listed == handler) {
            msgHandlers.remove(handler);
            return;
        }
    }
}

// A handler may leave the list while it is offered a message.
bool AppWin32::filterWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result)
{
    *result = intptr_t(wParam);
    for (WinMsgHandler* handler = msgHandlers.first; handler;) {
        WinMsgHandler* next = handler->next;
        // A false answer consumes the message: later handlers are not asked, and the result keeps
        // what the handler left there, or wParam if it wrote nothing.
        if (!handler->handleWindowMessage(message, wParam, lParam, result))
            return false;
        handler = next;
    }
    return true;
}

void AppWin32::setMainWindowTitle(const char* title)
{
    if (window.window().isOpen())
        window.window().setTitle(title ? title : "");
}

bool AppWin32::isMainWindowMinimised() const
{
    return window.window().isMinimised();
}

void AppWin32::destroyMainWindow()
{
    window.destroy();
}

// Options and settings ------------------------------------------------------------------------

const char* AppWin32::getBuildInfo(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return buffer;
    if (!getBuildInfoText(buffer, size_t(size)))
        buffer[0] = '\0';
    return buffer;
}

bool AppWin32::handleCommandLineOption(const char* token)
{
    if (!token || (token[0] != '/' && token[0] != '-'))
        return false;
    const char* option = token + 1;
    if (sameText(option, "help") || sameText(option, "?")) {
        for (const char* line : kHelpLines)
            std::fputs(line, stdout);
        std::fflush(stdout);
        // applicationEntry tests this flag after parsing and then skips init and run.
        helpRequested = true;
    }
    if (sameText(option, "windowed")) {
        windowed = true;
    } else if (sameText(option, "fullscreen")) {
        windowed = false;
    } else if (sameText(option, "alias") || sameText(option, "aliasdx")) {
        antiAlias = true;
    } else if (sameText(option, "noalias")) {
        antiAlias = false;
    } else {
        for (const DisplayOption& mode : kDisplayOptions) {
            if (sameText(option, mode.name)) {
                width = mode.width;
                height = mode.height;
                depth = mode.depth;
                // Makes setDisplayMode ignore later requests, so a size given on the command line
                // wins.
                modeFromCommandLine = true;
                return true;
            }
        }
        // The last two options match by prefix. "timestep:" has nine characters, so the number
        // starts at option + 9: "/timestep:0.02" makes each frame report 0.02 s. Text that is no
        // number reads as 0, and tick then goes on measuring the time.
        if (sameText(option, "wide"))
            setWidescreen(true);
        else if (sameText(option, "showfps"))
            showFrameRate = true;
        else if (sameText(option, "nofps"))
            showFrameRate = false;
        else if (sameText(option, "noafterfx"))
            noAfterEffects = true;
        else if (sameText(option, "framewrite"))
            frameWrite = true;
        else if (sameText(option, "sync"))
            sync = true;
        else if (startsWith(option, "timestep:"))
            fixedTimeStep = float(std::atof(option + 9));
        else if (startsWith(option, "debug_shaders"))
            debugShaders = true;
        else
            return false;
    }
    return true;
}

void AppWin32::parseCommandLine(const char* text)
{
    if (!text)
        return;
    char token[256];
    const char* p = text;
    while ((p = skipBlanksAndComments(p))) {
        const char* begin = p;
        const char* end;
        if (*p == '"') {
            begin = ++p;
            // A quote after a backslash belongs to the token. Reading p[-1] is valid even at the
            // first character, because the opening quote lies before it.
            while (*p && (*p != '"' || p[-1] == '\\'))
                ++p;
            if (!*p)
                return;  // unterminated: not handled
            // The token ends before the closing quote while p moves past it, so the next search
            // does not take that quote for the start of another token.
            end = p++;
        } else {
            while (*p && !isBlank(*p))
                ++p;
            end = p;
        }
        copyToken(begin, end, token);
        // A pair of quotes with nothing between them gives an empty token, which is dropped.
        if (token[0] != '\0')
            handleCommandLineOption(token);
    }
}

bool AppWin32::setDisplayMode(int newWidth, int newHeight, int newDepth, bool fullScreen)
{
    // The whole request is ignored, its full-screen choice included, and still reported as a
    // success.
    if (modeFromCommandLine)
        return true;
    width = newWidth;
    height = newHeight;
    depth = newDepth;
    windowed = !fullScreen;
    return true;
}

void AppWin32::openRegistryKey(RegistryRoot root, const char* prefix)
{
    // The first key opened stays in use; later calls and roots other than the current user's do
    // nothing.
    if (registryKey.isOpen() || root != RegistryRoot::CurrentUser)
        return;
    char path[256];
    // Prefix and name are joined directly, so a prefix passed in must end with its own backslash.
    formatToBuffer(path, sizeof path, "%s%s", prefix ? prefix : kDefaultRegistryPrefix, getAppName());
    registryKey.open(path);
}

void AppWin32::getRegistryDword(const char* name, int* value, int defaultValue)
{
    if (!value)
        return;
    uint32_t stored = 0;
    *value = registryKey.getDword(name ? name : "", stored) ? int(stored) : defaultValue;
}

void AppWin32::getRegistryString(const char* name, char* buffer, int size, const char* defaultText)
{
    if (!buffer || size <= 0)
        return;
    if (registryKey.getString(name ? name : "", buffer, size_t(size)))
        return;
    copyString(buffer, size_t(size), defaultText ? defaultText : "");
}

void AppWin32::getRegistryBinary(const char* name, void* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    // A failed read clears the whole buffer, so the caller gets zeros and not its earlier
    // contents.
    if (!registryKey.getBinary(name ? name : "", buffer, size_t(size)))
        std::memset(buffer, 0, size_t(size));
}

void AppWin32::setRegistryDword(const char* name, int value)
{
    // The conversion keeps the bits: -1 is stored as 0xFFFFFFFF and getRegistryDword turns it back
    // into -1.
    registryKey.setDword(name ? name : "", uint32_t(value));
}

void AppWin32::setRegistryString(const char* name, const char* text)
{
    registryKey.setString(name ? name : "", text ? text : "");
}

void AppWin32::setRegistryBinary(const char* name, const void* data, int size)
{
    // A negative size would become a huge unsigned one, so it is dropped.
    if (size >= 0)
        registryKey.setBinary(name ? name : "", data, size_t(size));
}

bool AppWin32::showOpenFileDialog(const char*, const char*, char* path, int size, const char*)
{
    // No dialog opens; the path is emptied so that old text in it cannot pass for a choice.
    if (path && size > 0)
        path[0] = '\0';
    return false;
}

bool AppWin32::showSaveFileDialog(const char*, const char*, char* path, int size, const char*)
{
    if (path && size > 0)
        path[0] = '\0';
    return false;
}

// Device, messages, cursor ---------------------------------------------------------------------

void AppWin32::composeDeviceFlags()
{
    // Only the four bits of 0x2D are rebuilt; the others keep their earlier state. Starting from
    // 0x0C, a windowed run gives 0x2D, sync lowers it to 0x0D and antiAlias raises that to 0x0F.
    // The sync step must follow the mode step, which would otherwise set 0x20 again.
    deviceFlags &= ~0x2D;
    deviceFlags |= windowed ? 0x2D : 0x0C;
    if (sync)
        deviceFlags &= ~0x20;
    if (antiAlias)
        deviceFlags |= 0x2;
    if (multisampleOption)
        deviceFlags |= 0x200;
    if (frameWrite)
        deviceFlags |= 0x10;
    if (debugShaders)
        deviceFlags |= 0x100;
}

bool AppWin32::createDevice()
{
    composeDeviceFlags();
    // Running without a device counts as success, and the flags have been composed all the same.
    if (noDevice)
        return true;
    AppDevice* device = appDevice();
    if (device && device->create(mainWindow, uint32_t(deviceFlags), width, height, depth))
        return true;
    // A failure that leaves the device open returns false without this message.
    if (!device || !device->isOpen())
        showMessageFormat(MessageOk,
                          "The DirectX device could not create a %dx%d %d-bit window.\n"
                          "Make sure your device settings are correct.",
                          width, height, depth);
    return false;
}

// Loading needs a device: with none, or one that is not open, there is nothing to load
// and nothing fails.
bool AppWin32::initDeviceResources(const char* configuration, const char* assetTree)
{
    AppDevice* device = appDevice();
    if (noDevice || !device || !device->isOpen())
        return true;
    if (device->loadSharedResources())
        return true;
    showMessageFormat(MessageOk,
                      "Could not initialize the device resources for the asset tree \"%s\" using the \"%s\" "
                      "configuration.",
                      assetTree ? assetTree : "", configuration ? configuration : "DX9");
    return false;
}

bool AppWin32::reserved47(const void*, const void*)
{
    return false;
}

void AppWin32::flushResources()
{
    // The device gives up its shared resources before the manager flushes, so it no longer holds
    // them at that point.
    if (AppDevice* device = appDevice())
        device->releaseSharedResources();
    gResourceManager.flush();
}

bool AppWin32::mountSharedBundle()
{
    if (sharedBundle)
        return true;
    char path[256];
    if (!findRelativePath("SHAREDASSETS\\BUNDLES", path, sizeof path)) {
        showMessageFormat(MessageOk, "Could not the shared bundle path.");
        return false;
    }
    // The file name is appended directly below, so the folder must end in a backslash.
    ensureTrailingChar('\\', path, sizeof path);
    char bundle[256];
    formatToBuffer(bundle, sizeof bundle, "%sSharedAssets.bd9", path);
    sharedBundle = gBundleManager.mountBundle(bundle);
    if (!sharedBundle) {
        showMessageFormat(MessageOk, "The shared assets bundle was found at \"%s\" but it could not be loaded.",
                          bundle);
        return false;
    }
    AppDevice* device = appDevice();
    if (device && !device->loadSharedResources()) {
        showMessageFormat(MessageOk, "Could not initialize the device resources the shared bundle.");
        return false;
    }
    return true;
}

void AppWin32::unmountSharedBundle()
{
    if (!sharedBundle)
        return;
    // Undoes the mount in reverse: the shared resources are released while the bundle is still
    // mounted. Clearing the pointer afterwards makes a repeated call do nothing.
    if (AppDevice* device = appDevice())
        device->releaseSharedResources();
    gBundleManager.unmountBundle(sharedBundle);
    sharedBundle = nullptr;
}

bool AppWin32::translateAccelerator(const platform::Message&)
{
    return false;
}

const char* AppWin32::getAppName()
{
    return "Morvantic D3D Application";
}

bool AppWin32::reserved54(const void*)
{
    return false;
}

// The About dialog has no template here: only its pause around it remains.
bool AppWin32::handleMenuCommand(int command)
{
    switch (command) {
    case MenuAbout: {
        const bool wasPaused = isPaused();
        setPaused(true);
        setPaused(wasPaused);
        return true;
    }
    case MenuExit:
        requestQuit();
        return true;
    case MenuNothing:
        return true;
    case MenuPause:
        // Adds or removes one level of pause; from a count of 2 it goes to 1, which is still
        // paused.
        setPaused(!isUpdatePaused());
        return true;
    default:
        return false;
    }
}

void AppWin32::onInitMenuPopup(void*, int, bool) {}

bool AppWin32::showMessageFormat(int kind, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters, and a null format gives an empty message.
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    text[sizeof text - 1] = '\0';
    return showMessage(text, kind);
}

bool AppWin32::showMessage(const char* text, int kind)
{
    // A kind outside the table is shown as a plain OK box and answers false whatever button is
    // pressed.
    const bool known = kind >= 0 && kind < int(std::size(kMessageKinds));
    const KindOfMessage& how = kMessageKinds[known ? kind : MessageOk];
    const int answer = platform::messageBox(mainWindow, text, getAppName(), how.type);
    return known && answer == how.yes;
}

void AppWin32::setCursor(CursorHandle cursor)
{
    // A null cursor hides the pointer without forgetting the last real choice, which
    // getChosenCursor still returns.
    if (cursor)
        chosenCursor = cursor;
    CursorHandle shown = cursor;
    const AppDevice* device = appDevice();
    // In full screen the pointer is hidden whatever was asked for, unless the window is minimised.
    // The request is still remembered as the chosen cursor.
    if (device && device->isOpen() && !device->isWindowed() && !isMainWindowMinimised())
        shown = nullptr;
    // The platform is called only on a change, so repeating the same request costs nothing.
    if (shown != currentCursor) {
        currentCursor = shown;
        platform::setCursor(shown);
    }
}

CursorHandle AppWin32::getCurrentCursor()
{
    return currentCursor;
}

CursorHandle AppWin32::getChosenCursor()
{
    return chosenCursor;
}

// Small state and queries ----------------------------------------------------------------------

void AppWin32::startNetwork()
{
    // A manager that already exists is kept, so repeated starts create no second one.
    if (networkManager_)
        return;
    networkManager_ = std::make_unique<Win32NetworkMgr>();
    networkManager_->init();
}

void AppWin32::stopNetwork()
{
    if (!networkManager_)
        return;
    networkManager_->shutdown();
    networkManager_.reset();
}

void AppWin32::setActive(bool value)
{
    active = value;
}

void AppWin32::setPaused(bool paused)
{
    // Pauses nest: two calls with true need two with false before updates resume.
    updatePauseCount += paused ? 1 : -1;
}

bool AppWin32::getMemoryStatus(int* used, int* total)
{
    platform::MemoryStatus status;
    if (!platform::getMemoryStatus(status))
        return false;
    // Sizes are 64-bit but the results are int: 8 GB, or 8589934592 bytes, is reported as
    // 2147483647.
    const auto capped = [](uint64_t bytes) { return bytes > uint64_t(INT_MAX) ? INT_MAX : int(bytes); };
    if (used)
        *used = capped(status.totalPhysical - status.availablePhysical);
    if (total)
        *total = capped(status.totalPhysical);
    return true;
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

bool AppWin32::isAnotherInstanceRunning()
{
    // Asking also claims the name: when no other instance holds it, this process keeps the mutex
    // until shutdown releases it.
    return !instanceMutex.acquire(getAppName());
}

bool AppWin32::paintWindow()
{
    return false;
}

void* AppWin32::setAccelerators(void* table)
{
    void* previous = accelerators;
    accelerators = table;
    return previous;
}

WindowHandle AppWin32::setWindowHandle(WindowHandle handle)
{
    // Only mainWindow changes; the window object keeps its own handle. The old value is returned
    // so that a caller can put it back.
    WindowHandle previous = mainWindow;
    mainWindow = handle;
    return previous;
}

int AppWin32::getPadFilterSetting()
{
    return -1;
}

// Entry ------------------------------------------------------------------------------------------

int applicationEntry(AppWin32& app, void* instance, const char* commandLine)
{
    app.instance = instance;
    app.commandLine.assignText(commandLine);
    // Marks that no exit code has been chosen, so one set during parsing, init or the run can be
    // told apart at the end.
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
        // init can fail before or after the window exists, and only an existing one needs
        // destroying.
        if (app.window.handle())
            app.destroyMainWindow();
    }
    // A chosen exit code wins even over a failed init; otherwise a completed run gives 0, and help
    // or a failure gives -1.
    return app.exitCode != kExitCodeUnset ? app.exitCode : result;
}
