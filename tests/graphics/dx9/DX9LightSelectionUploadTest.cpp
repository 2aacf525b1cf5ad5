// A light manager's selection made current reaches the effect's standard light
// parameters: the colours of the chosen slots and slot 0's ambient, sent again after the
// manager changes its selections.
#include "graphics/GridLightMgr.h"
#include "graphics/LightMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "platform/gpu/Effect.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

using namespace dx9test;

namespace {

// Holds just the colour, attenuation and ambient parameters, which are the ones this test reads
// back, plus the matrix the vertex shader needs.
const std::string kLitEffect = R"(
shared float4x4 mOTP;
shared float4 vLightAtten[4];
shared float4 vLightCol[4];
shared float4 vAmbientCol;
glsl vs { void main() { gl_Position = d3dPosition(mOTP * vec4(d3d_Position.xyz, 1.0)); } }
glsl fs {
    layout(location = 0) out vec4 colour;
    void main() { colour = vAmbientCol + vLightCol[0] * vLightAtten[0].x; d3dAlphaTest(colour.a); }
}
technique Main { pass { vertex = vs; fragment = fs; } }
)";

using Vec4 = std::array<float, 4>;

class LightSelectionUploadTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        effect = gDX9EffectManager.createEffect(kLitEffect.data(), kLitEffect.size());
        ASSERT_TRUE(effect);
    }
    void TearDown() override
    {
        // The light state belongs to a manager local to the test body, so the global device must
        // let go of it here.
        gDX9Device.setCurrentLightState(nullptr);
        effect.reset();
        DeviceTest::TearDown();
    }
    Vec4 vector(const char* name, int element = 0)
    {
        float v[16] = {};
        EXPECT_EQ(effect->getValue(effect->getParameterByName(0, name), v, sizeof v), Result::Ok) << name;
        return Vec4{v[element * 4], v[element * 4 + 1], v[element * 4 + 2], v[element * 4 + 3]};
    }

    Ref<Effect> effect;
};

// The same scene under either manager uploads the same.
template <class Manager>
void uploadsTheSelection(const std::function<Vec4(const char*, int)>& vector)
{
    Manager mgr;
    mgr.setWorldBounds(Bounds3{Point3(-100, -100, -100), Point3(100, 100, 100)});
    LightDesc sun = LightDesc::defaults(LightDesc::kDirectional);
    sun.setDirection(Point3(0, 0, -1));
    sun.diffuse = Color(0.5f, 0.4f, 0.3f, 1.0f);
    LightDesc lamp = LightDesc::defaults(LightDesc::kPoint);
    lamp.position = Point3(3, 0, 0);
    lamp.diffuse = Color(0.0f, 0.75f, 0.0f, 1.0f);
    // Falling linearly from 1 at distance 0 to 0 at distance 10 is 1 - 0.1 d, which is the
    // attenuation (1, -0.1, 0) expected below.
    lamp.setLinearFalloff(0.0f, 10.0f, 0);
    // The second argument is the light's own ambient. Only slot 0's ambient is uploaded, so the
    // sun's 0.1, 0.2, 0.3 appears and the lamp's 0.9 must not.
    ManagedLight* sunLight = mgr.createLight(&sun, Color(0.1f, 0.2f, 0.3f, 1.0f), 0, 0, 0);
    ManagedLight* lampLight = mgr.createLight(&lamp, Color(0.9f, 0.9f, 0.9f, 1.0f), 0, 0, 0);
    mgr.update();
    const Point3 at(0, 0, 0);
    LightState* state = mgr.createLightState(0, 0xFFFFFFFFu, 0, &at, 1.0f);

    // The order matters: refresh settles which lights the state holds, then it becomes current,
    // and the update uploads it. Updating before the refresh would send the previous selection.
    auto draw = [&] {
        state->refresh();
        gDX9Device.setCurrentLightState(state);
        gDX9EffectManager.update(true);
    };
    draw();
    const Vec4 sunColour = vector("vLightCol", 0);
    EXPECT_EQ(sunColour, (Vec4{0.5f, 0.4f, 0.3f, 1.0f}));
    EXPECT_EQ(vector("vLightCol", 1), (Vec4{0.0f, 0.75f, 0.0f, 1.0f}));
    EXPECT_EQ(vector("vLightCol", 2), (Vec4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(vector("vLightAtten", 1), (Vec4{1.0f, -0.1f, 0.0f, 1.0f}));
    EXPECT_EQ(vector("vAmbientCol", 0), (Vec4{0.1f, 0.2f, 0.3f, 1.0f}));

    // A changed light: the update makes the next draw send the new colour.
    lampLight->edit().diffuse = Color(0.25f, 0.0f, 0.0f, 1.0f);
    lampLight->commit();
    // The state and its light pointers are the same as in the first draw, which alone would send
    // no colours. The manager's update after the commit is what makes them go again.
    mgr.update();
    draw();
    EXPECT_EQ(vector("vLightCol", 1), (Vec4{0.25f, 0.0f, 0.0f, 1.0f}));

    // The sun gone: the black directional light in slot 0, no ambient.
    sunLight->release();
    mgr.update();
    draw();
    // The lamp does not move up into the free place: slot 0 is kept for a directional light and
    // filled with a black one, and the lamp stays in slot 1.
    EXPECT_EQ(state->lights[0], &BlackDirLight::instance());
    EXPECT_EQ(vector("vLightCol", 0), (Vec4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(vector("vAmbientCol", 0), (Vec4{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(vector("vLightCol", 1), (Vec4{0.25f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(LightSelectionUploadTest, TheSelectionOfEitherManagerIsWhatTheEffectGets)
{
    // Gives the free function template access to the protected fixture member. A std::function
    // carries no default arguments, so the template passes the element each time.
    auto get = [this](const char* name, int element) { return vector(name, element); };
    {
        SCOPED_TRACE("brute force");
        uploadsTheSelection<BruteForceLightMgr>(get);
    }
    {
        SCOPED_TRACE("grid");
        uploadsTheSelection<GridLightMgr>(get);
    }
}

} // namespace
