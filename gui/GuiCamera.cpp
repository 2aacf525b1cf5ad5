#include "gui/GuiCamera.h"

#include "gui/GuiCamController.h"
#include "gui/GuiManager.h"

GuiCamera::GuiCamera() : GuiObject(kCamera, 0), requestedFov_(view_.fieldOfView())
{
    setName(kName);
}

GuiCamera::~GuiCamera()
{
    view_.deactivate();
}

void GuiCamera::update(float)
{
    if (!(requestedFov_ > 0.0f))
        requestedFov_ = view_.fieldOfView();
    if (requestedFov_ != view_.fieldOfView())
        view_.setPerspective(requestedFov_, view_.nearZ(), view_.farZ(), view_.aspect());
}

float GuiCamera::frameFieldOfView() const
{
    return requestedFov_ > 0.0f ? requestedFov_ : view_.fieldOfView();
}

void GuiCamera::lookAt(const Point3& eye, const Point3& target)
{
    XForm3& m = *getXForm();
    Point3 forward(target.x - eye.x, target.z - eye.z, target.y - eye.y);
    if (!forward.isNearlyZero()) {
        forward.normalize();
        Point3 side;
        crossVectors(forward, Point3(0.0f, 0.0f, 1.0f), side);
        if (side.length2() < 0.001f) {
            m.row[2].setLeastParallel(forward);
            crossVectors(forward, m.row[2], side);
        }
        side.normalize();
        m.row[0] = side;
        m.row[1] = forward;
        crossVectors(side, forward, m.row[2]);
        for (int i = 0; i < 3; ++i)
            m.row[i].w = 0.0f;
    }
    m.row[3].set(eye.x, eye.z, eye.y);
    m.row[3].w = 0.0f;
    if (GuiCamController* controller = gGuiMgr ? gGuiMgr->getCamController() : nullptr)
        controller->cameraChanged();
}

// Not a number counts as below the least plane.
void GuiCamera::setNearPlane(float value)
{
    float nearZ = value >= kMinPlane ? value : kMinPlane;
    if (nearZ > view_.farZ() - kMinPlane)
        nearZ = view_.farZ() - kMinPlane;
    view_.setPerspective(frameFieldOfView(), nearZ, view_.farZ(), view_.aspect());
}

void GuiCamera::setFarPlane(float value)
{
    float farZ = value >= kMinPlane ? value : kMinPlane;
    if (farZ < view_.nearZ() + kMinPlane)
        farZ = view_.nearZ() + kMinPlane;
    view_.setPerspective(frameFieldOfView(), view_.nearZ(), farZ, view_.aspect());
}
