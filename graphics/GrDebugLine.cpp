/*
 * Stores two end points and a colour, and sends them to the device's immediate batch as a one-line
 * list.
 */
#include "graphics/GrDebugLine.h"

#include "graphics/dx9/DX9Device.h"

namespace {

// Position and diffuse colour.
constexpr uint32_t kLineFormat = 0x42;

} // namespace

void GrDebugLine::init(const Point3& from, const Point3& to, uint32_t argb)
{
    from_ = from;
    to_ = to;
    argb_ = argb;
}

// Sets no material or transform, so the caller must have both ready.
void GrDebugLine::draw() const
{
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    batch.begin(kLineFormat, 1, kPrimLineList);
    batch.addPosition(from_.x, from_.y, from_.z);
    batch.addColor(argb_);
    batch.addPosition(to_.x, to_.y, to_.z);
    batch.addColor(argb_);
    batch.flush();
}
