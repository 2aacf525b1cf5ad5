// The standard parameters the effect manager brings up to date before each draw: the
// matrices on change, the eye every time, and with lighting the eye direction, the light
// positions and, when the selection changed, the light colours.
#include "graphics/GrView.h"
#include "graphics/LightState.h"
#include "graphics/ManagedLight.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "platform/gpu/Effect.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

using namespace dx9test;

namespace {

// Declares every parameter the tests look up by name. The shaders read only mOTP, the ambient, the
// light colours and the attenuation; mWorld, the eye and the light positions and directions are
// there so that getParameterByName finds them and their last uploaded values can be read back.
const std::string kLitEffect = R"(
shared float4x4 mWorld;
shared float4x4 mOTP;
shared float4 vEyePos;
shared float4 vEyeDir;
shared float4 vLightPos[4];
shared float4 vLightDir[4];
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
using Mat = std::array<float, 16>;

// A float holds -77 exactly, so spoiled() can compare with == and needs no tolerance.
constexpr float kSentinel = -77.0f;

class EffectUpdateTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        effect = gDX9EffectManager.createEffect(kLitEffect.data(), kLitEffect.size());
        ASSERT_TRUE(effect);
        view.setViewport(GrViewport{0, 0, 64, 48, 0.0f, 1.0f});
        view.setPerspective(1.0f, 1.0f, 100.0f, 0.0f);
        view.lookAt(Point3(0, -10, 0), Point3(0, 0, 0), Point3(0, 0, 1));
        // The device keeps the view's address, so later changes to this member view reach the
        // device without another setView. TearDown deactivates it before the fixture goes away.
        ASSERT_TRUE(gDX9Device.setView(&view));
    }
    // The device and the effect manager are globals that outlive the test, so whatever a test left
    // on them is undone here. GoogleTest runs this even when an ASSERT in SetUp failed.
    void TearDown() override
    {
        gDX9Device.setCurrentLightState(nullptr);
        // Depth 1 is the base record, which popTransform refuses to remove; a loop down to 0 would
        // never end.
        while (gDX9Device.transformDepth() > 1)
            gDX9Device.popTransform();
        view.deactivate();
        effect.reset();
        DeviceTest::TearDown();
    }

    // Reads the whole parameter into 16 floats, enough for the largest vector arrays here, four
    // float4, and cuts out one element: element 2 is v[8] to v[11]. The element must be 0 to 3. A
    // failed read is reported and yields zeros or whatever was written, since a function returning
    // a value cannot use ASSERT.
    Vec4 vector(const char* name, int element = 0)
    {
        float v[16] = {};
        EXPECT_EQ(effect->getValue(effect->getParameterByName(0, name), v, sizeof v), Result::Ok) << name;
        return Vec4{v[element * 4], v[element * 4 + 1], v[element * 4 + 2], v[element * 4 + 3]};
    }
    // The 16 floats are in row order with the translation in the last row, so index 12 is the x
    // translation.
    Mat matrix(const char* name)
    {
        Mat m{};
        EXPECT_EQ(effect->getMatrix(effect->getParameterByName(0, name), m.data()), Result::Ok) << name;
        return m;
    }
    // Overwrites a parameter with a value no update computes, to see whether the next one
    // sends it again.
    void spoil(int index)
    {
        // Sixteen floats fill a float4x4 or a float4[4]. The same buffer and count also serve
        // single vectors such as vEyePos.
        float values[16];
        for (float& v : values)
            v = kSentinel;
        gDX9EffectManager.setShared(index, values, 4);
    }
    // Looks at the first component of element 0 only, so for the light arrays it tells whether
    // slot 0 was rewritten.
    bool spoiled(const char* name) { return vector(name)[0] == kSentinel; }

    Ref<Effect> effect;
    GrView view;
};

// The tolerance is relative above 1 and absolute below it. An expected 1000000 may be off by 100,
// an expected 0.1 by 0.0001. Without the lower bound of 1 an expected 0 would demand an exact
// match.
void expectNear(const Vec4& actual, const Vec4& expected, const char* what = "")
{
    SCOPED_TRACE(what);
    const float tolerance = 1e-4f;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * std::fmax(1.0f, std::fabs(expected[i]))) << "component " << i;
}

// Multiplies in row-vector order, a applied first, and flattens the result to the layout matrix()
// returns. The copy treats the four rows as one run of 16 floats.
Mat product(const Matrix44& a, const Matrix44& b)
{
    Matrix44 r;
    mulMatrix44(a, b, r);
    Mat m;
    std::copy(&r.m[0][0], &r.m[0][0] + 16, m.begin());
    return m;
}

// Works out the expected matrix from the view alone, not from the device, so a mistake in what the
// device stores cannot cancel out in the comparison. The view transform has its position in row 3
// and must be widened to 4x4 before the multiplication.
Matrix44 viewProjectionOf(const GrView& view)
{
    Matrix44 v;
    v.setFromRotationPosition(view.viewMatrix(), view.viewMatrix().row[3]);
    Matrix44 r;
    mulMatrix44(v, view.projection(), r);
    return r;
}

void expectMatrixNear(const Mat& actual, const Mat& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4f * std::fmax(1.0f, std::fabs(expected[i]))) << "element " << i;
}

} // namespace

TEST_F(EffectUpdateTest, MatricesGoAgainAfterATransformPushAndAfterAViewChange)
{
    // The first update sends the matrices once, so the next one has no change to react to.
    gDX9EffectManager.update(false);
    spoil(DX9EffectManager::kWorld);
    spoil(DX9EffectManager::kObjectToProjection);
    gDX9EffectManager.update(false);
    EXPECT_EQ(matrix("mWorld")[0], kSentinel) << "nothing changed: no matrices";

    XForm3 moved;
    moved.setIdentity();
    moved.row[3].set(5, 0, 0);
    gDX9Device.pushTransform(moved, 0, 1.0f);
    gDX9EffectManager.update(false);
    // A reference to the top record. No push or pop follows in this test, so it stays the
    // transform the later comparisons need.
    const Matrix44& world = gDX9Device.topTransform().world;
    EXPECT_EQ(matrix("mWorld")[12], 5.0f);
    expectMatrixNear(matrix("mOTP"), product(world, viewProjectionOf(view)));

    spoil(DX9EffectManager::kWorld);
    spoil(DX9EffectManager::kObjectToProjection);
    // The view is current, so moving it is enough to make the matrices stale. Both parameters were
    // spoiled first, which shows that mWorld is sent along although the world did not change.
    view.lookAt(Point3(3, -20, 1), Point3(0, 0, 0), Point3(0, 0, 1));
    gDX9EffectManager.update(false);
    EXPECT_EQ(matrix("mWorld")[12], 5.0f) << "a view change alone sends the world again";
    expectMatrixNear(matrix("mOTP"), product(world, viewProjectionOf(view)));

    // The projection as given: a depth bias does not reach mOTP.
    spoil(DX9EffectManager::kObjectToProjection);
    view.setPerspective(0.5f, 2.0f, 50.0f, 0.0f);
    gDX9EffectManager.update(false);
    expectMatrixNear(matrix("mOTP"), product(world, viewProjectionOf(view)));
}

TEST_F(EffectUpdateTest, TheEyeGoesEveryTimeInObjectSpaceAndItsDirectionOnlyWithLighting)
{
    // Rotation and translation are both used so that a point and a direction come out differently:
    // a direction must ignore the translation.
    XForm3 world;
    world.setIdentity();
    world.setRotationZ(0.5f);
    world.row[3].set(5, 2, -1);
    gDX9Device.pushTransform(world, 0, 1.0f);
    gDX9EffectManager.update(false);

    // Row 3 of the camera matrix is the eye position and row 2 the viewing direction. Both are
    // taken through the inverse of the world transform into object space; the point is sent with w
    // = 1, the direction with w = 0.
    const XForm3& camera = view.cameraMatrix();
    Point3 eye, forward;
    world.mulInversePoint(camera.row[3], eye);
    world.mulInverseVec(camera.row[2], forward);
    expectNear(vector("vEyePos"), Vec4{eye.x, eye.y, eye.z, 1.0f});

    spoil(DX9EffectManager::kEyePos);
    spoil(DX9EffectManager::kEyeDir);
    gDX9EffectManager.update(false);
    EXPECT_FALSE(spoiled("vEyePos")) << "the eye goes with every update";
    EXPECT_TRUE(spoiled("vEyeDir")) << "no eye direction without lighting";

    // vEyeDir still holds the sentinel from above, so a match here proves that this update wrote
    // it.
    gDX9EffectManager.update(true);
    expectNear(vector("vEyeDir"), Vec4{forward.x, forward.y, forward.z, 0.0f});

    // Without a current view there is no eye to send.
    gDX9Device.setView(nullptr);
    spoil(DX9EffectManager::kEyePos);
    spoil(DX9EffectManager::kEyeDir);
    gDX9EffectManager.update(true);
    EXPECT_TRUE(spoiled("vEyePos"));
    EXPECT_TRUE(spoiled("vEyeDir"));
}

namespace {

// Fills slots 0, 1 and 3 and leaves slot 2 empty, so that a gap between lights is covered. The
// state points at the lights in the same object: a copy of a Lights would still refer to the
// lights of the original.
struct Lights {
    ManagedLight down;   // directional, pointing down
    ManagedLight point;  // at (5, 0, 0)
    ManagedLight spot;   // at (0, 0, 3) along +x
    LightState state;

    Lights()
    {
        down.desc.type = LightDesc::kDirectional;
        down.desc.direction.set(0, -1, 0);
        down.desc.diffuse = Color(0.5f, 0.25f, 0.125f, 1.0f);
        point.desc.type = LightDesc::kPoint;
        point.desc.position.set(5, 0, 0);
        point.desc.diffuse = Color(1.0f, 0.0f, 0.0f, 1.0f);
        point.desc.A0 = 1.5f;
        point.desc.A1 = -0.25f;
        point.desc.A2 = 0.125f;
        // Differs from the 1 the tests expect in the fourth attenuation component, which shows
        // that A3 is not what is sent there.
        point.desc.A3 = 9.0f;
        spot.desc = point.desc;
        spot.desc.type = LightDesc::kSpot;
        spot.desc.position.set(0, 0, 3);
        // Length 2 on purpose: the effect must receive (1, 0, 0).
        spot.desc.direction.set(2, 0, 0);
        spot.desc.diffuse = Color(0.0f, 1.0f, 0.0f, 1.0f);
        state.ambient = Color(0.1f, 0.2f, 0.3f, 0.0f);
        state.lights[0] = &down;
        state.lights[1] = &point;
        state.lights[3] = &spot;
    }
};

} // namespace

TEST_F(EffectUpdateTest, LightPositionsAndDirectionsInObjectSpace)
{
    Lights lights;
    gDX9Device.setCurrentLightState(&lights.state);
    gDX9EffectManager.update(true);
    // A directional light has no position, so it is sent as a point far against its direction: (0,
    // -1, 0) times -1000000 gives (0, 1000000, 0).
    expectNear(vector("vLightPos", 0), Vec4{0, 1000000, 0, 1});
    expectNear(vector("vLightDir", 0), Vec4{0, -1, 0, 0});
    expectNear(vector("vLightPos", 1), Vec4{5, 0, 0, 1});
    expectNear(vector("vLightDir", 1), Vec4{0, 0, 0, 0});
    expectNear(vector("vLightPos", 2), Vec4{0, 0, 0, 0}, "an empty slot");
    expectNear(vector("vLightDir", 2), Vec4{0, 0, 0, 0});
    expectNear(vector("vLightPos", 3), Vec4{0, 0, 3, 1}, "a spot light sends its position");
    expectNear(vector("vLightDir", 3), Vec4{1, 0, 0, 0}, "and its axis, normalised");

    // With the object at x = 5, each light position loses 5 in x: the sun goes from 0 to -5, the
    // point light from 5 to 0.
    XForm3 moved;
    moved.setIdentity();
    moved.row[3].set(5, 0, 0);
    gDX9Device.pushTransform(moved, 0, 1.0f);
    gDX9EffectManager.update(true);
    expectNear(vector("vLightPos", 0), Vec4{-5, 1000000, 0, 1});
    expectNear(vector("vLightPos", 1), Vec4{0, 0, 0, 1}, "the point light sits at the object's origin");
    expectNear(vector("vLightPos", 3), Vec4{-5, 0, 3, 1});

    // Rotated a quarter turn about z: the light's direction turns the other way.
    XForm3 turned;
    turned.setIdentity();
    turned.setRotationZ(static_cast<float>(M_PI / 2));
    // Flag bit 0 makes this transform replace the one below instead of combining with it, so the
    // world is the bare rotation.
    gDX9Device.pushTransform(turned, 1, 1.0f);
    gDX9EffectManager.update(true);
    Point3 local;
    turned.mulInverseVec(Point3(0, -1, 0), local);
    expectNear(vector("vLightDir", 0), Vec4{local.x, local.y, local.z, 0});

    // Positions go only with lighting, and only with a light state.
    spoil(DX9EffectManager::kLightPos);
    spoil(DX9EffectManager::kLightDir);
    gDX9EffectManager.update(false);
    EXPECT_TRUE(spoiled("vLightPos"));
    // Without a light state the positions are simply left alone, unlike the colours, which are
    // cleared once.
    gDX9Device.setCurrentLightState(nullptr);
    gDX9EffectManager.update(true);
    EXPECT_TRUE(spoiled("vLightPos"));
    EXPECT_TRUE(spoiled("vLightDir"));
}

TEST_F(EffectUpdateTest, LightColoursGoWhenTheSelectionChanges)
{
    Lights lights;
    gDX9Device.setCurrentLightState(&lights.state);
    gDX9EffectManager.update(false);
    EXPECT_EQ(gDX9Device.lastUploadedLights(), nullptr) << "no colours without lighting";

    gDX9EffectManager.update(true);
    // The device remembers the address of the state it uploaded last; the next update compares
    // against it.
    EXPECT_EQ(gDX9Device.lastUploadedLights(), &lights.state);
    expectNear(vector("vAmbientCol"), Vec4{0.1f, 0.2f, 0.3f, 0.0f});
    // A directional light does not fade: constant term 1, the others 0.
    expectNear(vector("vLightAtten", 0), Vec4{1, 0, 0, 0});
    expectNear(vector("vLightCol", 0), Vec4{0.5f, 0.25f, 0.125f, 1});
    expectNear(vector("vLightAtten", 1), Vec4{1.5f, -0.25f, 0.125f, 1});
    expectNear(vector("vLightCol", 1), Vec4{1, 0, 0, 1});
    expectNear(vector("vLightAtten", 2), Vec4{0, 0, 0, 0});
    // An empty slot inside a state gets black with alpha 1. Clearing the whole light state sends
    // alpha 0 instead.
    expectNear(vector("vLightCol", 2), Vec4{0, 0, 0, 1});
    expectNear(vector("vLightAtten", 3), Vec4{1.5f, -0.25f, 0.125f, 1}, "a spot light attenuates as a point");
    expectNear(vector("vLightCol", 3), Vec4{0, 1, 0, 1});

    // The same selection again sends no colours.
    spoil(DX9EffectManager::kLightCol);
    spoil(DX9EffectManager::kAmbientCol);
    gDX9EffectManager.update(true);
    EXPECT_TRUE(spoiled("vLightCol"));
    EXPECT_TRUE(spoiled("vAmbientCol"));
}

TEST_F(EffectUpdateTest, ClearingTheLightStateSendsZerosOnceThenNothing)
{
    Lights lights;
    gDX9Device.setCurrentLightState(&lights.state);
    gDX9EffectManager.update(true);

    gDX9Device.setCurrentLightState(nullptr);
    // No current state but lights uploaded earlier: all four slots and the ambient are zeroed, and
    // the empty state is recorded so that the next update finds nothing to do.
    gDX9EffectManager.update(true);
    for (int i = 0; i < 4; ++i) {
        expectNear(vector("vLightAtten", i), Vec4{0, 0, 0, 0});
        expectNear(vector("vLightCol", i), Vec4{0, 0, 0, 0});
    }
    expectNear(vector("vAmbientCol"), Vec4{0, 0, 0, 0});
    EXPECT_EQ(gDX9Device.lastUploadedLights(), &LightState::empty());

    spoil(DX9EffectManager::kLightAtten);
    spoil(DX9EffectManager::kLightCol);
    spoil(DX9EffectManager::kAmbientCol);
    gDX9EffectManager.update(true);
    EXPECT_TRUE(spoiled("vLightAtten"));
    EXPECT_TRUE(spoiled("vLightCol"));
    EXPECT_TRUE(spoiled("vAmbientCol"));

    // Nothing was uploaded yet: nothing to clear.
    gDX9Device.setLastUploadedLights(nullptr);
    gDX9EffectManager.update(true);
    EXPECT_TRUE(spoiled("vLightCol"));
    EXPECT_EQ(gDX9Device.lastUploadedLights(), nullptr);
}

TEST_F(EffectUpdateTest, AResetSelectionSendsTheAmbientAndEveryLightAgain)
{
    Lights lights;
    gDX9Device.setCurrentLightState(&lights.state);
    gDX9EffectManager.update(true);

    // Drops the current state as well as the record of the last upload, so the state has to be set
    // again before the update below.
    gDX9Device.resetLightUpload();
    EXPECT_EQ(gDX9Device.currentLightState(), nullptr);
    EXPECT_EQ(gDX9Device.lastUploadedLights(), &InvalidLightPointers);
    gDX9Device.setCurrentLightState(&lights.state);
    spoil(DX9EffectManager::kLightAtten);
    spoil(DX9EffectManager::kLightCol);
    spoil(DX9EffectManager::kAmbientCol);
    gDX9EffectManager.update(true);
    expectNear(vector("vAmbientCol"), Vec4{0.1f, 0.2f, 0.3f, 0.0f});
    // Only checks that each slot was written. Slot 2 is empty and must be sent too, since nothing
    // is known of what the effect still holds.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(vector("vLightCol", i)[0], kSentinel) << "slot " << i;
    expectNear(vector("vLightAtten", 2), Vec4{0, 0, 0, 0});
    EXPECT_EQ(gDX9Device.lastUploadedLights(), &lights.state);

    // Reset with no state drawn next: the invalid selection counts as uploaded lights,
    // cleared once.
    gDX9Device.resetLightUpload();
    spoil(DX9EffectManager::kLightCol);
    gDX9EffectManager.update(true);
    expectNear(vector("vLightCol", 0), Vec4{0, 0, 0, 0});
    EXPECT_EQ(gDX9Device.lastUploadedLights(), &LightState::empty());
}

TEST_F(EffectUpdateTest, TheSameLightsUnderAnotherAmbientSendOnlyTheAmbient)
{
    Lights lights;
    LightState brighter;
    brighter.ambient = Color(0.9f, 0.8f, 0.7f, 1.0f);
    // Both states share the same light pointers. Slots are compared by light, so a different state
    // address alone does not resend them.
    for (int i = 0; i < 4; ++i)
        brighter.lights[i] = lights.state.lights[i];
    gDX9Device.setCurrentLightState(&lights.state);
    gDX9EffectManager.update(true);

    spoil(DX9EffectManager::kLightCol);
    spoil(DX9EffectManager::kLightAtten);
    gDX9Device.setCurrentLightState(&brighter);
    gDX9EffectManager.update(true);
    expectNear(vector("vAmbientCol"), Vec4{0.9f, 0.8f, 0.7f, 1.0f});
    EXPECT_TRUE(spoiled("vLightCol"));
    EXPECT_TRUE(spoiled("vLightAtten"));

    // Back to the first state: its ambient again, not the one left from the second.
    gDX9Device.setCurrentLightState(&lights.state);
    gDX9EffectManager.update(true);
    expectNear(vector("vAmbientCol"), Vec4{0.1f, 0.2f, 0.3f, 0.0f});
}

TEST_F(EffectUpdateTest, NothingUploadedYetCountsAsTheEmptyState)
{
    // A state with no lights and ambient 0 equals the empty state: nothing to send.
    LightState dark;
    // Its address differs from any uploaded state, yet nothing is sent: with no upload recorded,
    // the contents are compared with the empty state.
    gDX9Device.setCurrentLightState(&dark);
    spoil(DX9EffectManager::kLightCol);
    spoil(DX9EffectManager::kAmbientCol);
    gDX9EffectManager.update(true);
    EXPECT_TRUE(spoiled("vLightCol"));
    EXPECT_TRUE(spoiled("vAmbientCol"));

    // The same state after the selection was reset sends everything.
    gDX9Device.setLastUploadedLights(&InvalidLightPointers);
    gDX9EffectManager.update(true);
    expectNear(vector("vAmbientCol"), Vec4{0, 0, 0, 0});
    // Alpha 1 shows that the slots went out as empty slots of a state, not through the clearing
    // that writes alpha 0.
    expectNear(vector("vLightCol", 0), Vec4{0, 0, 0, 1});
}
