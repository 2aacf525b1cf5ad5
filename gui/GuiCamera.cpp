/*
 * Holds the GUI camera's placement, field of view and clip planes, and loads the camera animations
 * its sequencer keeps. A field of view is first only requested; it reaches the view's projection
 * in update or when a clip plane is set, while frames can read it earlier through
 * frameFieldOfView. lookAt converts script points to the transform's axes and then tells the
 * controller.
 */
#include "gui/GuiCamera.h"

#include "graphics/CameraDef.h"
#include "graphics/NodeTreeAnim.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiCamController.h"
#include "gui/GuiManager.h"

#include <cstring>

// requestedFov_ reads view_, so view_ must stay declared before it in the class.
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
    // Rebuilds the projection only when the field of view differs, keeping the planes and aspect.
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
    // Swaps y and z. Eye (0, 0, -1) and target (0, 0, 0) give forward (0, 1, 0), an up row of (0,
    // 0, 1) and a position row of (0, -1, 0).
    Point3 forward(target.x - eye.x, target.z - eye.z, target.y - eye.y);
    if (!forward.isNearlyZero()) {
        forward.normalize();
        Point3 side;
        crossVectors(forward, Point3(0.0f, 0.0f, 1.0f), side);
        // The squared length is the squared sine of the angle to Z, so this catches directions
        // within about 1.8 degrees of vertical, where side is too short to rely on. Row 2 only
        // lends a helper axis here and is recomputed below.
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
    // The near plane yields to the current far plane. With planes at 1 and 10, asking for 20 gives
    // 9.998, so to move both outwards set the far plane first.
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

// ---- GuiCameraSequence ---------------------------------------------------------------

GuiSequence* GuiCameraSequence::clone(GuiSequence* target, CharXFormTreeInst* instance) const
{
    auto* const camera = dynamic_cast<GuiCameraSequence*>(target);
    GuiCameraSequence* const copy = camera ? camera : new GuiCameraSequence();
    GuiSequence::clone(copy, instance);
    copy->cameraIndex_ = cameraIndex_;
    copy->definition_ = definition_;
    return copy;
}

const CameraDef* GuiCameraSequence::getDefinition() const
{
    return asCameraDef(definition_);
}

bool GuiCameraSequence::load(const char* definition, const char* camera)
{
    GuiAssetProvider* const assets = gGuiMgr ? gGuiMgr->getAssetProvider() : nullptr;
    ResourceRef found;
    const CameraDef* const def = assets && assets->fetchCameraDef(definition, 0, found) ? asCameraDef(found) : nullptr;
    // On a failed lookup the old definition and index stay, and the animation is rebuilt from that
    // definition; the name still changes and the result is false.
    if (def) {
        definition_ = found;
        cameraIndex_ = static_cast<int32_t>(def->getNode());
    }
    setAnim(nullptr);
    if (const CameraDef* held = getDefinition()) {
        auto* const animation = const_cast<NodeTreeAnim*>(held->getAnimation());
        AnimSequence* const played = AnimSequence::createFromResource(animation, nullptr, -1);
        played->loop = false;
        setAnim(played);
        played->release();
    }
    setName(camera);
    return def != nullptr;
}

const char* GuiCameraSequence::getCameraName() const
{
    if (!definition_)
        return "";
    const char* const name = definition_->getDebugName();
    // "a|b|cam" gives "cam"; a name without a bar is returned whole. The pointer leads into the
    // definition's own name, so it must not outlive it.
    const char* const bar = std::strrchr(name, '|');
    return bar ? bar + 1 : name;
}

// ---- GuiCamera -----------------------------------------------------------------------

GuiCameraSequence* GuiCamera::addCameraSequence(const char* definition, const char* camera)
{
    auto* const sequence = new GuiCameraSequence();
    sequence->load(definition, camera);
    sequencer_.append(sequence);
    return sequence;
}
