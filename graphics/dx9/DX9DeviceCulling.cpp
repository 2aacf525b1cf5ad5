// The device's current view, its frustum cache, the cull-state stack and sphere culling
// against them, and the light fields the effect manager uploads from.
#include "graphics/dx9/DX9Device.h"

#include "Framework/AssertionHandler.h"
#include "graphics/LightState.h"

namespace {

// A cull state for the children of content found wholly inside: no further test.
GrCullState untested(const GrCullState& top)
{
    // Flags of 0 make cullSphere answer 1 without touching the frustum, while the two masks still
    // filter the children by group.
    return GrCullState{0, top.includeMask, top.excludeMask};
}

} // namespace

bool DX9Device::setView(GrView* view)
{
    if (currentView_)
        currentView_->current_ = false;
    currentView_ = view;
    // The frustum is rebuilt on the next getViewFrustum call, so changing view several times costs
    // no plane setup.
    frustumValid_ = false;
    if (!view)
        return true;
    return view->apply();
}

const GrFrustum& DX9Device::getViewFrustum()
{
    if (!frustumValid_ && currentView_) {
        frustum_.build(*currentView_, currentView_->nearZ(), currentView_->farZ());
        frustumValid_ = true;
    }
    return frustum_;
}

void DX9Device::pushCullState(const GrCullState& state)
{
    // state must not refer to a record of this stack, since reserve may move the records before
    // the copy is made.
    if (cullStack_.size() == cullStack_.capacity())
        cullStack_.reserve(cullStack_.size() + 64);
    cullStack_.push_back(state);
}

void DX9Device::popCullState()
{
    if (cullStack_.size() <= 1) {
        gAssertionHandler.report(__LINE__, __FILE__, "popCullState: the default record is never popped");
        return;
    }
    cullStack_.pop_back();
}

// Returns 0 to skip the content, 1 when it needs no further test, and 3 when the children still
// have to be tested. The group masks come first, so they apply even where the frustum test is off.
int DX9Device::cullSphere(const Point3& centre, float radius, const ContentGroupMasks& groups)
{
    const GrCullState& top = cullStack_.back();
    if (!groupsPass(top, groups))
        return 0;
    const DX9TransformRecord& transform = transforms_.back();
    if (transform.flags & 8)
        return 3;
    if (top.flags == 0)
        return 1;
    if (!currentView_)
        return 0;
    Point3 c = centre;
    c.w = 1.0f;
    Point3 world;
    transform.world.transformVec4(c, world);
    const GrFrustum& frustum = getViewFrustum();
    if (top.flags & 2)
        return frustum.classifySphere(world, radius);
    return frustum.containsSphere(world, radius) ? 1 : 3;
}

// A return of 1 means a record was pushed, which the caller must pop; 0 (culled) and -1 (draw,
// keep testing) push nothing. With top.flags already 0 the sphere result is 1 but the answer is
// -1, as the inherited state is untested anyway.
int DX9Device::pushCullForSphere(const Point3& centre, float radius, const ContentGroupMasks& groups)
{
    const int result = cullSphere(centre, radius, groups);
    if (result == 0)
        return 0;
    const GrCullState top = cullStack_.back();
    if (result == 1 && (top.flags & 3)) {
        pushCullState(untested(top));
        return 1;
    }
    return -1;
}

int DX9Device::pushCullForHint(int hint, const ContentGroupMasks& groups)
{
    const GrCullState top = cullStack_.back();
    if (hint == 0 || !groupsPass(top, groups))
        return 0;
    if (top.flags == 0 || hint != 1 || !(top.flags & 3))
        return -1;
    pushCullState(untested(top));
    return 1;
}

void DX9Device::resetLightUpload()
{
    currentLightState_ = nullptr;
    // A sentinel address rather than null, because null is itself a value that currentLightState_
    // can hold, as it does here.
    lastUploadedLights_ = &InvalidLightPointers;
}
