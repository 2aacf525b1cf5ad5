/*
 * Asks the user a question in a modal SDL box, or answers by itself where nobody could see one.
 * The type's low bits pick a row of buttons, and higher bits pick the default button and the icon.
 * Under a headless driver, or when SDL cannot show the box, the text goes to stderr and the answer
 * is the preset one, or the default button's id when none is set.
 */
#include "platform/window/Window.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <strings.h>

namespace platform {

namespace {

struct ButtonSet {
    int count;
    int ids[3];
    const char* labels[3];
    int escape;  // the answer of Escape or of closing the box; 0: the default button's
};

// The row number is the value of the type's low four bits, so the order must stay: a type of 4
// selects Yes and No. An escape of 0 matches no button id.
constexpr ButtonSet kButtonSets[] = {
    {1, {IDOK}, {"OK"}, IDOK},
    {2, {IDOK, IDCANCEL}, {"OK", "Cancel"}, IDCANCEL},
    {3, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}, 0},
    {3, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}, IDCANCEL},
    {2, {IDYES, IDNO}, {"Yes", "No"}, 0},
    {2, {IDRETRY, IDCANCEL}, {"Retry", "Cancel"}, IDCANCEL},
};

// 0 means no preset. A preset stays in force until it is replaced.
std::atomic<int> gHeadlessAnswer{0};

// An unknown button set shows OK.
const ButtonSet& buttonsOf(uint32_t type)
{
    const uint32_t set = type & 0xFu;
    return set < std::size(kButtonSets) ? kButtonSets[set] : kButtonSets[0];
}

// An unknown default button is the first.
int defaultIndex(uint32_t type, const ButtonSet& buttons)
{
    // 0x100 gives index 1, the second button; 0x300 gives 3, past the end of every set, and falls
    // back to 0.
    const int index = int((type >> 8) & 0xFu);
    return index < buttons.count ? index : 0;
}

bool isHeadlessDriver(const char* driver)
{
    return driver && (strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0);
}

// Offscreen and dummy video have nobody to ask; a box shown through another
// back end would wait for a person the test run does not have.
bool hasNoDisplay()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return isHeadlessDriver(SDL_GetCurrentVideoDriver());
    // Before video starts there is no current driver, so the requested one decides.
    return isHeadlessDriver(SDL_GetHint(SDL_HINT_VIDEODRIVER));
}

int printedAnswer(const char* text, const char* caption, int defaultId)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    const int answer = gHeadlessAnswer.load();
    return answer != 0 ? answer : defaultId;
}

Uint32 iconFlags(uint32_t type)
{
    switch (type & 0xF0u) {
    case MB_ICONERROR:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
        return SDL_MESSAGEBOX_WARNING;
    case MB_ICONQUESTION:
    case MB_ICONINFORMATION:
        return SDL_MESSAGEBOX_INFORMATION;
    default:
        return 0;
    }
}

} // namespace

int messageBox(const Window* owner, const char* text, const char* caption, uint32_t type)
{
    text = text ? text : "";
    caption = caption ? caption : "";
    const ButtonSet& buttons = buttonsOf(type);
    const int chosen = defaultIndex(type, buttons);
    const int defaultId = buttons.ids[chosen];
    if (hasNoDisplay())
        return printedAnswer(text, caption, defaultId);

    SDL_MessageBoxButtonData data[3] = {};
    for (int i = 0; i < buttons.count; ++i) {
        data[i].buttonid = buttons.ids[i];
        data[i].text = buttons.labels[i];
        if (i == chosen)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons.ids[i] == buttons.escape)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData box{};
    box.flags = iconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = owner && owner->isOpen() ? static_cast<SDL_Window*>(owner->nativeHandle()) : nullptr;
    box.title = caption;
    box.message = text;
    box.numbuttons = buttons.count;
    box.buttons = data;
    int answer = -1;
    if (SDL_ShowMessageBox(&box, &answer) != 0)
        return printedAnswer(text, caption, defaultId);
    // The answer is -1 when the box was closed without a button. Yes and No has no escape answer,
    // so a default on the second button then gives IDNO.
    if (answer < 0)
        answer = buttons.escape != 0 ? buttons.escape : defaultId;
    return answer;
}

int setHeadlessMessageBoxAnswer(int answer)
{
    return gHeadlessAnswer.exchange(answer);
}

} // namespace platform
