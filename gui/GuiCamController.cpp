#include "gui/GuiCamController.h"

#include "gui/GuiManager.h"

float GuiCamController::update(float dt)
{
    return dt > kMaxStep ? kMaxStep : dt;
}

void GuiCamController::setCamMode(int mode, float)
{
    if (mode == mode_)
        return;
    previousMode_ = mode_ == kNone ? mode : mode_;
    mode_ = mode;
}

void GuiCamController::resetFixedCamera()
{
    const int previous = previousMode_;
    if (mode_ == kFree) {
        setCamMode(kFixed, 0.0f);
        update(0.0f);
        setCamMode(kFree, 0.0f);
    }
    previousMode_ = previous;
}

void GuiCamController::reset()
{
    layout();
    setCamMode(kFixed, 0.0f);
}

void GuiCamController::resetModes()
{
    reset();
}

void GuiCamController::layout()
{
    gGuiMgr->layoutDefault3DView(view_);
}
