/*
 * Keeps one shared view and compares its cached rectangle with the back buffer on each push, so an
 * unchanged size costs only the switch on the device.
 */
#include "graphics/GrScreenView.h"

#include "graphics/GrView.h"
#include "graphics/dx9/DX9Device.h"

namespace {

struct ScreenViewState {
    GrView view;
    // Column 0 of the rectangle is 0, never -1, so the first push finds a difference and builds
    // the projection.
    int cachedRect[4] = {-1, -1, -1, -1};
    GrView* remembered = nullptr; // null: none remembered
};

ScreenViewState& state()
{
    static ScreenViewState s;
    return s;
}

} // namespace

GrView& screenView()
{
    return state().view;
}

void pushScreenView()
{
    ScreenViewState& s = state();
    s.remembered = gDX9Device.currentView();
    const int width = static_cast<int>(gDX9Device.backBufferDesc().width);
    const int height = static_cast<int>(gDX9Device.backBufferDesc().height);
    const int rect[4] = {0, 0, width, height};
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        changed = changed || rect[i] != s.cachedRect[i];
        s.cachedRect[i] = rect[i];
    }
    if (changed) {
        const GrViewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0.0f, 1.0f};
        s.view.setOrtho2D(Point2(0.0f, 0.0f), Point2(static_cast<float>(width), static_cast<float>(height)),
                          &viewport);
    }
    gDX9Device.setView(&s.view);
}

void popScreenView()
{
    ScreenViewState& s = state();
    // Also null when no view was current at the push; the screen view then stays current.
    if (!s.remembered)
        return;
    gDX9Device.setView(s.remembered);
    s.remembered = nullptr;
}
