/*
 * Builds a small wire pyramid and draws it through the device's immediate batch. init fills the
 * points and colours, and draw opens a material pass, pushes the transform, sends the strip and
 * undoes both.
 */
#include "graphics/GrDebugBox.h"

#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"

namespace {

// Position and diffuse colour.
constexpr uint32_t kLineFormat = 0x42;
constexpr int kApex = 4;
// Base 0, 1, apex, 3, 0, apex, 2, 3, 2, 1: every edge of the pyramid in one strip.
constexpr int kStrip[10] = {0, 1, kApex, 3, 0, kApex, 2, 3, 2, 1};

} // namespace

void GrDebugBox::init(float size, uint32_t argb)
{
    const float h = size * 0.5f;
    points_[0] = Point3(-h, -h, 0.0f);
    points_[1] = Point3(h, -h, 0.0f);
    points_[2] = Point3(h, h, 0.0f);
    points_[3] = Point3(-h, h, 0.0f);
    points_[kApex] = Point3(0.0f, 0.0f, size);
    for (uint32_t& c : colors_)
        c = argb;
}

void GrDebugBox::draw(const XForm3& transform, bool onTop) const
{
    DX9StdMaterial material;
    material.setFeatureFlags(StdMaterialFeatures::VertexColor);
    material.renderState.setStateFlags(GrRenderState::ZCompAlways | GrRenderState::ZWriteDisable, onTop);
    // end is called even when begin gives 0 passes, and the return comes before pushTransform, so
    // the transform stack stays balanced.
    if (material.begin() == 0) {
        material.end();
        return;
    }
    material.beginPass(0);
    gDX9Device.pushTransform(transform, 0, 1.0f);
    DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
    // Ten points make nine lines: the eight edges, with 2-3 drawn twice.
    batch.begin(kLineFormat, 9, kPrimLineStrip);
    for (int i : kStrip) {
        const Point3& p = points_[i];
        batch.addPosition(p.x, p.y, p.z);
        batch.addColor(colors_[i]);
    }
    // Flushed while the pass and the transform are still in force.
    batch.flush();
    material.endPass();
    material.end();
    gDX9Device.popTransform();
}
