#include "platform/window/Window.h"

#include "platform/window/WindowLocal.h"

#include <SDL.h>

namespace platform {

struct Cursor {
    StandardCursor id;
    SDL_SystemCursor system;
};

namespace {

constexpr Cursor kCursors[] = {
    {StandardCursor::Arrow, SDL_SYSTEM_CURSOR_ARROW}, {StandardCursor::IBeam, SDL_SYSTEM_CURSOR_IBEAM},
    {StandardCursor::Wait, SDL_SYSTEM_CURSOR_WAIT},   {StandardCursor::Cross, SDL_SYSTEM_CURSOR_CROSSHAIR},
    {StandardCursor::Hand, SDL_SYSTEM_CURSOR_HAND},
};

// A new process shows the arrow.
CursorHandle gCurrent = &kCursors[0];
// The SDL cursor made for gCurrent while video runs, and the handle it was made for.
SDL_Cursor* gApplied = nullptr;
CursorHandle gAppliedFor = nullptr;

} // namespace

CursorHandle loadStandardCursor(StandardCursor id)
{
    for (const Cursor& cursor : kCursors) {
        if (cursor.id == id)
            return &cursor;
    }
    return nullptr;
}

CursorHandle setCursor(CursorHandle cursor)
{
    const CursorHandle previous = gCurrent;
    gCurrent = cursor;
    applyCursor();
    return previous;
}

CursorHandle currentCursor()
{
    return gCurrent;
}

// Pointer movement sets the same cursor again and again: it is made once.
void applyCursor()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (!gCurrent) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (gAppliedFor != gCurrent) {
        // Drivers without system cursors (offscreen) make none; the cursor is then only shown.
        if (SDL_Cursor* made = SDL_CreateSystemCursor(gCurrent->system)) {
            SDL_SetCursor(made);
            if (gApplied)
                SDL_FreeCursor(gApplied);
            gApplied = made;
        }
        gAppliedFor = gCurrent;
    }
    SDL_ShowCursor(SDL_ENABLE);
}

void forgetAppliedCursor()
{
    gApplied = nullptr;
    gAppliedFor = nullptr;
}

} // namespace platform
