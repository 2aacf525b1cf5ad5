/*
 * Draws a square from vertices in ordinary memory, without a vertex buffer. createRenderObject
 * hangs a node on the object; the node's draw counts the call and hands over to drawSquare, which
 * builds six vertices in the material's format and draws them once per pass under the object's
 * transform.
 */
#include "TestSquare.h"

#include "World/RenderObject.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9VertexLayout.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace worldtest {
namespace {

class SquareNode : public RenderObject {
public:
    void draw(const WorldRenderPass&) override
    {
        auto* square = static_cast<TestSquare*>(owner);
        ++square->draws;
        square->drawSquare();
    }
};

} // namespace

bool TestSquare::createRenderObject()
{
    auto* node = new SquareNode;
    node->owner = this;
    node->contentGroups = 2;
    node->contentExcludedGroups = 0;
    setRenderNode(node);
    return true;
}

void TestSquare::drawSquare()
{
    const uint32_t format = material.getVertexComponents();
    DX9VertexLayout layout;
    layout.compute(format);
    const float h = half_;
    const float twoSided[6][2] = {{-h, -h}, {-h, h}, {h, h}, {-h, -h}, {h, h}, {h, -h}};
    const float oneSided[6][2] = {{-h, -h}, {h, h}, {-h, h}, {-h, -h}, {h, -h}, {h, h}};
    const float(&corners)[6][2] = face_ == SquareFace::TwoSided ? twoSided : oneSided;
    const auto stride = static_cast<uint32_t>(layout.stride);
    // Zero-filled, so components of the format that are not written below are 0.
    std::vector<uint8_t> vertices(6 * stride);
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 6; ++i) {
        uint8_t* v = vertices.data() + i * stride;
        const float position[3] = {corners[i][0], corners[i][1], 0.0f};
        std::memcpy(v, position, 12);
        // A negative offset means that the material's format has no normal; writing one then would
        // land outside the vertex.
        if (face_ == SquareFace::OneSided && layout.normalOffset >= 0)
            std::memcpy(v + layout.normalOffset, normal, 12);
    }
    gDX9Device.pushTransform(getTransform(), 0, 1.0f);
    const uint32_t passes = material.begin();
    for (uint32_t p = 0; p < passes; ++p) {
        material.beginPass(p);
        gDX9Device.drawUP(kPrimTriangleList, 2, format, vertices.data(), stride);
        material.endPass();
    }
    // The material's end and the transform's pop close the calls opened above.
    material.end();
    gDX9Device.popTransform();
}

} // namespace worldtest
