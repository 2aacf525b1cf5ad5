// A square drawn on the device for the drawing tests: two triangles of half size h at
// height z in the XY plane, in both windings so any cull mode keeps one, in the material's
// vertex format with normal +z, drawn under the material's passes.
#pragma once

#include "graphics/Material.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9VertexLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace dx9test {

inline void drawSquare(Material& m, float h, float z)
{
    const uint32_t format = m.getVertexComponents();
    DX9VertexLayout layout;
    layout.compute(format);
    const float corners[12][2] = {{-h, -h}, {-h, h}, {h, h}, {-h, -h}, {h, h}, {h, -h},
                                  {-h, -h}, {h, h}, {-h, h}, {-h, -h}, {h, -h}, {h, h}};
    const float up[3] = {0, 0, 1};
    const auto stride = static_cast<uint32_t>(layout.stride);
    std::vector<uint8_t> vertices(12 * stride);
    for (int i = 0; i < 12; ++i) {
        uint8_t* v = vertices.data() + i * stride;
        const float position[3] = {corners[i][0], corners[i][1], z};
        std::memcpy(v, position, 12);
        if (layout.normalOffset >= 0)
            std::memcpy(v + layout.normalOffset, up, 12);
    }
    const uint32_t passes = m.begin();
    for (uint32_t p = 0; p < passes; ++p) {
        m.beginPass(p);
        EXPECT_EQ(gDX9Device.drawUP(kPrimTriangleList, 4, format, vertices.data(), stride),
                  platform::gpu::Result::Ok);
        m.endPass();
    }
    m.end();
}

} // namespace dx9test
