/*
 * Turns SDL input into buffered keyboard and mouse records and into pad snapshots. Keyboard and
 * Mouse register an SDL event watch when opened; it filters events by window and pushes records
 * into the device's ring, which read drains oldest first. Pads are polled instead: updatePads
 * refreshes SDL's state, listPads finds instance ids, and Pad opens one and converts its state by
 * layout. All of them rely on the shared count gPadStarts, which starts SDL's joystick parts for
 * the first user and stops them after the last. It must be above zero before pads can be listed or
 * opened.
 */
#include "platform/input/Input.h"

#include "platform/system/System.h"
#include "platform/window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace platform::input {

namespace {

// SDL scan codes to keyboard scan codes; what is not listed has none.
struct ScanPair {
    SDL_Scancode sdl;
    uint8_t scan;
};

// Codes from 0x80 up belong to the extended keys: left control is 0x1D and right control 0x9D,
// Return is 0x1C and the keypad's Enter 0x9C. No entry uses 0, which scanCodeOf returns for keys
// not listed.
constexpr ScanPair kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
};

uint8_t scanCodeOf(SDL_Scancode code)
{
    for (const ScanPair& pair : kScanCodes) {
        if (pair.sdl == code)
            return pair.scan;
    }
    return 0;
}

// Events carry this id instead of a window pointer, so the watches compare ids.
uint32_t windowIdOf(const Window& window)
{
    return SDL_GetWindowID(static_cast<SDL_Window*>(window.nativeHandle()));
}

// Events for another window are not this device's; 0 names no window.
bool isFor(uint32_t eventWindow, uint32_t deviceWindow)
{
    return eventWindow == 0 || eventWindow == deviceWindow;
}

void reportSdlFailure(const char* what)
{
    const std::string text = std::string("input: ") + what + ": " + SDL_GetError() + "\n";
    platform::debugOutput(text.c_str());
}

// The event watch needs SDL's events running; the joystick part brings them.
int gPadStarts = 0;

bool startSdlInput()
{
    // Later callers just raise the count. Each successful start needs one stopSdlInput, or the
    // subsystems keep running.
    if (gPadStarts++ > 0)
        return true;
    // Lets pads report while the window has no focus. The hint is set before the subsystems start,
    // so it holds from the first event.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        reportSdlFailure("cannot start the pads");
        // Takes back the count raised above, so the next call tries to start SDL again instead of
        // assuming that it runs.
        gPadStarts = 0;
        return false;
    }
    return true;
}

void stopSdlInput()
{
    // A stop without a start is ignored, as the first test keeps the count from going below 0.
    // While other users remain, the count drops and SDL stays up.
    if (gPadStarts == 0 || --gPadStarts > 0)
        return;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

// Appends to a ring of records; a full ring keeps what it holds.
void pushRecord(BufferedRecord* queue, int head, int& count, uint32_t offset, uint32_t data)
{
    if (count == kQueueCapacity)
        return;
    // The free slot follows the newest record and wraps round: with a capacity of 16, head 14 and
    // count 3, the record goes into slot 1.
    queue[(head + count) % kQueueCapacity] = {offset, data};
    ++count;
}

// Moves up to room records, oldest first, into out and returns how many. A negative room counts as
// 0, and what does not fit stays queued for the next call.
int takeRecords(BufferedRecord* queue, int& head, int& count, BufferedRecord* out, int room)
{
    const int taken = std::min(std::max(room, 0), count);
    for (int i = 0; i < taken; ++i)
        out[i] = queue[(head + i) % kQueueCapacity];
    head = (head + taken) % kQueueCapacity;
    count -= taken;
    return taken;
}

// Numbers the buttons left, right, middle, X1, which differs from SDL's order of left, middle,
// right. Any other button gives -1 and is ignored.
int mouseButtonIndex(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
    }
}

} // namespace

// The SDL event watches of the devices.
struct Watch {
    // SDL calls a watch as each event is added to its queue, so keys are caught without taking
    // events away from the program's own event loop. SDL ignores a watch's return value.
    static int keyboard(void* data, SDL_Event* event)
    {
        Keyboard& keyboard = *static_cast<Keyboard*>(data);
        if (event->type != SDL_KEYDOWN && event->type != SDL_KEYUP)
            return 0;
        // Repeats of a held key are dropped, so a press leaves one down record and a release one
        // up record.
        if (!isFor(event->key.windowID, keyboard.windowId_) || event->key.repeat)
            return 0;
        const uint8_t scan = scanCodeOf(event->key.keysym.scancode);
        if (scan == 0)
            return 0;
        // The scan code serves as the record's offset; the data is kRecordDown for a press and 0
        // for a release.
        pushRecord(keyboard.queue_, keyboard.head_, keyboard.count_, scan,
                   event->type == SDL_KEYDOWN ? kRecordDown : 0);
        return 0;
    }

    static int mouse(void* data, SDL_Event* event)
    {
        Mouse& mouse = *static_cast<Mouse*>(data);
        switch (event->type) {
        case SDL_MOUSEMOTION:
            if (!isFor(event->motion.windowID, mouse.windowId_))
                break;
            // The absolute position is kept beside the records, so it stays right even when the
            // ring is full and drops the motion.
            mouse.x_ = event->motion.x;
            mouse.y_ = event->motion.y;
            // Each axis gets its own record and an axis that did not move gets none. Negative
            // steps are stored in two's complement, so -3 becomes 0xFFFFFFFD and the reader has to
            // cast back to signed.
            if (event->motion.xrel != 0)
                mouse.push(kMouseX, uint32_t(event->motion.xrel));
            if (event->motion.yrel != 0)
                mouse.push(kMouseY, uint32_t(event->motion.yrel));
            break;
        case SDL_MOUSEWHEEL: {
            if (!isFor(event->wheel.windowID, mouse.windowId_) || event->wheel.y == 0)
                break;
            // With a flipped wheel direction SDL reports the opposite sign, so it is turned back.
            // Two notches away from the user then give 2 * kWheelDelta either way.
            const int notches = event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
            mouse.push(kMouseWheel, uint32_t(notches * kWheelDelta));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (!isFor(event->button.windowID, mouse.windowId_))
                break;
            const int index = mouseButtonIndex(event->button.button);
            // Buttons without an index leave before the shift below, which must not get a negative
            // count.
            if (index < 0)
                break;
            const bool down = event->type == SDL_MOUSEBUTTONDOWN;
            mouse.x_ = event->button.x;
            mouse.y_ = event->button.y;
            // Bit index of buttons_ is set while that button is down: the right button, index 1,
            // is mask 2.
            if (down)
                mouse.buttons_ |= 1u << index;
            else
                mouse.buttons_ &= ~(1u << index);
            mouse.push(kMouseButton0 + uint32_t(index), down ? kRecordDown : 0);
            break;
        }
        default:
            break;
        }
        return 0;
    }
};

// Keyboard ---------------------------------------------------------------------------------

Keyboard::~Keyboard()
{
    close();
}

// Any earlier opening is closed first, so this also moves the keyboard to another window. On
// failure the device is left closed.
bool Keyboard::open(const Window& window)
{
    close();
    if (!startSdlInput())
        return false;
    // Set before the watch is added, because events may arrive as soon as it is registered.
    windowId_ = windowIdOf(window);
    SDL_AddEventWatch(Watch::keyboard, this);
    watching_ = true;
    return true;
}

void Keyboard::close()
{
    // Makes close harmless when nothing is open, and keeps stopSdlInput matched to a successful
    // open.
    if (!watching_)
        return;
    // The watch holds a raw pointer to this object, so it has to be removed before the object goes
    // away; the destructor calls close for that reason.
    SDL_DelEventWatch(Watch::keyboard, this);
    watching_ = false;
    flush();
    stopSdlInput();
}

int Keyboard::read(BufferedRecord* records, int room)
{
    return takeRecords(queue_, head_, count_, records, room);
}

// Forgets the waiting records by resetting the ring. The old entries stay in the array but cannot
// be reached.
void Keyboard::flush()
{
    head_ = 0;
    count_ = 0;
}

// Mouse ------------------------------------------------------------------------------------

Mouse::~Mouse()
{
    close();
}

bool Mouse::open(const Window& window)
{
    close();
    if (!startSdlInput())
        return false;
    // Unlike Keyboard, the mouse keeps the window's address for warping and confining, so the
    // window has to outlive the open device.
    window_ = &window;
    windowId_ = windowIdOf(window);
    SDL_AddEventWatch(Watch::mouse, this);
    watching_ = true;
    return true;
}

void Mouse::close()
{
    if (!watching_)
        return;
    // Frees the pointer first, while window_ is still set; once it is null, release would do
    // nothing and the window would keep its confinement.
    release();
    SDL_DelEventWatch(Watch::mouse, this);
    watching_ = false;
    window_ = nullptr;
    // No release events arrive once the watch is gone, so held buttons are cleared here or they
    // would still be down at the next open.
    buttons_ = 0;
    flush();
    stopSdlInput();
}

int Mouse::read(BufferedRecord* records, int room)
{
    return takeRecords(queue_, head_, count_, records, room);
}

// Drops the waiting records only; position and held buttons stay as they are.
void Mouse::flush()
{
    head_ = 0;
    count_ = 0;
}

void Mouse::push(uint32_t offset, uint32_t data)
{
    pushRecord(queue_, head_, count_, offset, data);
}

// SDL's warp reports a motion of 0, which makes no record; the position is
// taken at once, as pushed motion does not reach SDL's mouse state.
void Mouse::warp(int x, int y)
{
    x_ = x;
    y_ = y;
    // Without an open window the stored position still changes, but the visible pointer stays
    // where it is.
    if (window_ && window_->isOpen())
        SDL_WarpMouseInWindow(static_cast<SDL_Window*>(window_->nativeHandle()), x, y);
}

// Keeps the pointer inside rect, given in window coordinates, until release or close. SDL copies
// the rectangle, so the local area may go out of scope.
void Mouse::confine(const Rect& rect)
{
    if (!window_ || !window_->isOpen())
        return;
    const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
    SDL_SetWindowMouseRect(static_cast<SDL_Window*>(window_->nativeHandle()), &area);
}

void Mouse::release()
{
    // A null rectangle is SDL's way of lifting the confinement.
    if (window_ && window_->isOpen())
        SDL_SetWindowMouseRect(static_cast<SDL_Window*>(window_->nativeHandle()), nullptr);
}

// Reads the confinement back from SDL instead of keeping a copy here. Returns false and leaves
// rect untouched when there is none or the window is not open.
bool Mouse::confinement(Rect& rect) const
{
    if (!window_ || !window_->isOpen())
        return false;
    const SDL_Rect* area = SDL_GetWindowMouseRect(static_cast<SDL_Window*>(window_->nativeHandle()));
    if (!area)
        return false;
    rect = {area->x, area->y, area->w, area->h};
    return true;
}

// Pads -------------------------------------------------------------------------------------

bool startPads()
{
    return startSdlInput();
}

void stopPads()
{
    stopSdlInput();
}

// SDL's axis and button getters return the state of the last update, so this has to run before
// Pad::read to see new input.
void updatePads()
{
    if (gPadStarts > 0)
        SDL_JoystickUpdate();
}

// Writes up to room descriptions of the attached devices and returns how many. Nothing is opened;
// each instance id can be passed on to Pad::open.
int listPads(PadDescription* pads, int room)
{
    if (gPadStarts == 0)
        return 0;
    const int attached = SDL_NumJoysticks();
    int count = 0;
    for (int index = 0; index < attached && count < room; ++index) {
        PadDescription& pad = pads[count];
        pad.instance = SDL_JoystickGetDeviceInstanceID(index);
        // The device went away between the count and the query. count does not move, so the next
        // device overwrites this entry.
        if (pad.instance < 0)
            continue;
        pad.vendor = SDL_JoystickGetDeviceVendor(index);
        pad.product = SDL_JoystickGetDeviceProduct(index);
        pad.driving = SDL_JoystickGetDeviceType(index) == SDL_JOYSTICK_TYPE_WHEEL;
        pad.gameController = SDL_IsGameController(index) == SDL_TRUE;
        const int player = SDL_JoystickGetDevicePlayerIndex(index);
        // SDL's player index is used when one is assigned, else the position in the list.
        pad.joystickId = player >= 0 ? player : index;
        ++count;
    }
    return count;
}

namespace {

// SDL opens by device index, which shifts as pads come and go, while the instance id stays with
// one connection. The index is therefore looked up right before it is used; -1 means that the pad
// is gone.
int deviceIndexOf(int32_t instance)
{
    const int attached = SDL_NumJoysticks();
    for (int index = 0; index < attached; ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == instance)
            return index;
    }
    return -1;
}

int32_t scaledAxis(int value)
{
    // 32767 maps to exactly kAxisRange and 0 to 0. SDL's lowest reading, -32768, lies one step
    // beyond the scale, so the clamp holds the result at -kAxisRange.
    const int32_t scaled = int32_t(std::lround(double(value) * kAxisRange / 32767.0));
    return std::clamp(scaled, -kAxisRange, kAxisRange);
}

// Gives the hat's direction in hundredths of a degree clockwise from up, so right is 9000 and
// down-left 22500.
uint32_t povOfHat(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return PadState::kPovCentred;
    }
}

// Builds an SDL hat value from the four d-pad buttons so that povOfHat can serve both. Up with
// left gives LEFTUP, hence 31500; opposite directions together match no case and read as centred.
uint32_t povOfDpad(SDL_GameController* controller)
{
    uint8_t hat = SDL_HAT_CENTERED;
    if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_UP))
        hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN))
        hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT))
        hat |= SDL_HAT_LEFT;
    if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
        hat |= SDL_HAT_RIGHT;
    return povOfHat(hat);
}

// The position in this list is the button number in the Standard layout. The INVALID entries hold
// places 10 and 11 for the triggers, which SDL reports as axes.
constexpr SDL_GameControllerButton kStandardButtons[] = {
    SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_MISC1, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_INVALID /* LT */, SDL_CONTROLLER_BUTTON_INVALID /* RT */,
    SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};
// These two must match the INVALID places in kStandardButtons; a button inserted before them moves
// both.
constexpr int kStandardLeftTrigger = 10;
constexpr int kStandardRightTrigger = 11;

// The SplitTrigger layout has ten buttons and none for the triggers, which readSplitTrigger puts
// on the z axis.
constexpr SDL_GameControllerButton kSplitTriggerButtons[] = {
    SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};

// A trigger reads 0..32767; past half travel it counts as pressed.
constexpr int kTriggerPressed = 16384;

// A pressed button is reported by the high bit of its byte.
uint8_t pressed(bool down)
{
    return down ? 0x80 : 0;
}

// Takes axes, hat and buttons in the device's own order. Counts are cut to what PadState can hold,
// and fields the device does not have keep their reset values.
void readRaw(SDL_Joystick* joystick, PadState& state)
{
    int32_t* const axes[] = {&state.x, &state.y, &state.z, &state.rx, &state.ry, &state.rz,
                             &state.slider[0], &state.slider[1]};
    const int axisCount = std::min(SDL_JoystickNumAxes(joystick), int(std::size(axes)));
    for (int i = 0; i < axisCount; ++i)
        *axes[i] = scaledAxis(SDL_JoystickGetAxis(joystick, i));
    if (SDL_JoystickNumHats(joystick) > 0)
        state.pov[0] = povOfHat(SDL_JoystickGetHat(joystick, 0));
    const int buttonCount = std::min(SDL_JoystickNumButtons(joystick), int(std::size(state.buttons)));
    for (int i = 0; i < buttonCount; ++i)
        state.buttons[i] = pressed(SDL_JoystickGetButton(joystick, i));
}

void readStandard(SDL_GameController* controller, PadState& state)
{
    state.x = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX));
    state.y = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    // This layout puts the right stick on z and rx; ry is not written.
    state.z = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX));
    state.rx = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    state.pov[0] = povOfDpad(controller);
    for (int i = 0; i < int(std::size(kStandardButtons)); ++i) {
        // The trigger places are skipped here and filled from the axes below.
        if (kStandardButtons[i] != SDL_CONTROLLER_BUTTON_INVALID)
            state.buttons[i] = pressed(SDL_GameControllerGetButton(controller, kStandardButtons[i]));
    }
    state.buttons[kStandardLeftTrigger] =
        pressed(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >= kTriggerPressed);
    state.buttons[kStandardRightTrigger] =
        pressed(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= kTriggerPressed);
}

void readSplitTrigger(SDL_GameController* controller, PadState& state)
{
    state.x = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX));
    state.y = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    // Both triggers share one axis: the left one alone at full travel gives kAxisRange, the right
    // one -kAxisRange, and both pressed equally cancel out to 0.
    state.z = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) -
                         SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.rx = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX));
    state.ry = scaledAxis(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    state.pov[0] = povOfDpad(controller);
    for (int i = 0; i < int(std::size(kSplitTriggerButtons)); ++i)
        state.buttons[i] = pressed(SDL_GameControllerGetButton(controller, kSplitTriggerButtons[i]));
}

} // namespace

Pad::~Pad()
{
    close();
}

// Opens the pad as a game controller when the layout needs SDL's button mapping, and otherwise as
// a plain joystick. It closes the previous device first, so a failed open leaves the pad closed.
bool Pad::open(int32_t instance, PadLayout layout)
{
    close();
    if (gPadStarts == 0)
        return false;
    const int index = deviceIndexOf(instance);
    if (index < 0)
        return false;
    if (layout != PadLayout::Raw && SDL_IsGameController(index)) {
        controller_ = SDL_GameControllerOpen(index);
        if (controller_)
            joystick_ = SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(controller_));
    }
    if (!joystick_) {
        // Without a controller mapping the requested layout cannot be honoured, so the pad falls
        // back to Raw. read relies on this: with any other layout, controller_ is set.
        layout = PadLayout::Raw;
        joystick_ = SDL_JoystickOpen(index);
    }
    if (!joystick_) {
        reportSdlFailure("cannot open a pad");
        return false;
    }
    instance_ = instance;
    layout_ = layout;
    return true;
}

void Pad::close()
{
    // A joystick obtained from a controller belongs to it and is closed along with it, so only one
    // of the two is closed here.
    if (controller_)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(controller_));
    else if (joystick_)
        SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
    controller_ = nullptr;
    joystick_ = nullptr;
    instance_ = -1;
    layout_ = PadLayout::Raw;
}

// The handle stays valid after the pad is unplugged, so holding one is not enough; SDL is asked
// whether the device is still there.
bool Pad::isAttached() const
{
    return joystick_ && SDL_JoystickGetAttached(static_cast<SDL_Joystick*>(joystick_));
}

// The mapped layouts have fixed counts, 14 for Standard and 10 for SplitTrigger, even on a closed
// or smaller pad. Raw asks the device and stops at 128.
int Pad::buttonCount() const
{
    switch (layout_) {
    case PadLayout::Standard: return int(std::size(kStandardButtons));
    case PadLayout::SplitTrigger: return int(std::size(kSplitTriggerButtons));
    case PadLayout::Raw: break;
    }
    return joystick_ ? std::min(SDL_JoystickNumButtons(static_cast<SDL_Joystick*>(joystick_)), 128) : 0;
}

bool Pad::hasRumble() const
{
    return joystick_ && SDL_JoystickHasRumble(static_cast<SDL_Joystick*>(joystick_));
}

// Takes a snapshot of the state SDL last updated. When the pad is gone it returns false and leaves
// the caller's state as it was.
bool Pad::read(PadState& state) const
{
    if (!isAttached())
        return false;
    // Each reader writes only the fields of its layout, so the rest is reset first and nothing
    // from the caller's last snapshot shows through.
    state = PadState{};
    switch (layout_) {
    case PadLayout::Standard: readStandard(static_cast<SDL_GameController*>(controller_), state); break;
    case PadLayout::SplitTrigger: readSplitTrigger(static_cast<SDL_GameController*>(controller_), state); break;
    case PadLayout::Raw: readRaw(static_cast<SDL_Joystick*>(joystick_), state); break;
    }
    return true;
}

// Runs both motors at the same strength. A new call replaces the effect still running, and
// strength 0 stops it. Returns false for a closed pad or when SDL refuses.
bool Pad::rumble(uint16_t strength, uint32_t milliseconds)
{
    if (!joystick_)
        return false;
    return SDL_JoystickRumble(static_cast<SDL_Joystick*>(joystick_), strength, strength, milliseconds) == 0;
}

} // namespace platform::input
