// The game camera tests' pieces: a hero world object at port 0 of a bare world whose view
// record a test sets, a spatial manager that records the sweeps it is asked for and hits
// at a set distance, pad 0's mirrored sticks, and a fixture with the game's camera
// manager and the world's four modes, started as at start-up.
#pragma once

#include "Framework/PEventManager.h"
#include "World/RenderObject.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "game/QVCameraMgr.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace gametest {

constexpr float kCamStep = 1.0f / 30.0f;

// A render node answering a set bounding sphere.
class SphereNode : public RenderObject {
public:
    void draw(const WorldRenderPass&) override {}
    void getBoundingSphere(Point3* centre, float* radius) override
    {
        *centre = sphereCentre;
        *radius = 1.0f;
    }
    Point3 sphereCentre;
};

class CamHero : public WorldObject {
public:
    ~CamHero() override { setRenderNode(nullptr); }
    void init(const PropertySet*) override {}
    int getNodeCount() const override { return node ? 1 : 0; }
    float getNodeWorldTransform(int index, XForm3& out) const override
    {
        if (index == 0 && node)
            out = *node;
        return 1.0f;
    }

    // A collision box in object space (deleted with the object).
    void giveBox(const Bounds3& box);

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

    std::optional<XForm3> node;
    SphereNode sphere;
};

class CamWorld final : public WorldBase {
public:
    // The camera manager's box limiter reaches 100 world scales across.
    CamWorld()
    {
        worldScale_ = 1000.0f;
        stepTime_ = kCamStep;
    }
    void setView(float nearZ, float fov)
    {
        stepInput_.viewCount = 1;
        stepInput_.views[0].nearZ = nearZ;
        stepInput_.views[0].fieldOfView = fov;
    }
    void clearViews() { stepInput_.viewCount = 0; }
};

// Every sweep is recorded; with `hitAt` set, one longer than that hits there.
class SweepProbe final : public SpatialDataMgr {
public:
    struct Sweep {
        Point3 origin;
        Point3 dir;
        float radius;
        float length;
    };
    bool sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance, Point3* outCentre,
                     Point3*, uint32_t*, WorldObject**, float maxDistance, SPFilter*, uint32_t, uint32_t,
                     bool) override;

    std::vector<Sweep> sweeps;
    std::optional<float> hitAt;
};

void setPad(int code, float value);
void resetPad();

class GameCameraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The hero placed with the identity rotation.
    void placeHero(const Point3& position);
    // The view's camera at the frame (the world's axes), re-read by the controller.
    void placeViewCamera(const XForm3& frame);
    QVCamController* controller() const { return static_cast<QVCamController*>(camera.getController()); }
    // One controller update; the camera frame it gives.
    const CamFrame& step(float dt = kCamStep);

    CamWorld world;
    SweepProbe probe;
    SpatialDataMgr* savedSpatial_ = nullptr;
    CamHero* hero = nullptr;
    QVCameraMgr camera;
};

} // namespace gametest
