/*
 * Runs an over-the-shoulder camera that follows the hero, turns him with the right stick and stays
 * out of level geometry. The camera is kept as `local`, a transform in the hero's space:
 * activate() resets it to the tuned offset, and each update blends, pitches or relaxes it before
 * converting it to world space. The result is swept against the level, smoothed, then swept again.
 * readTuning() supplies the offset and limits, so it belongs before activation. Two instances
 * share this code.
 */
#include "game/FlashlightCamMode.h"

#include "Framework/PEventManager.h"
#include "Framework/PackageApp.h"
#include "Framework/PropertyBook.h"
#include "World/CameraMgr.h"
#include "World/SPFilter.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "game/QVCommonState.h"
#include "graphics/GrView.h"

#include <algorithm>
#include <cmath>

constinit FlashlightCamMode gFlashlightCamMode;
constinit FlashlightCamMode gThrowCamMode;

namespace {

constexpr int kRightStickX = 2;
constexpr int kRightStickY = 3;
constexpr float kTurnRate = 1.5f;     // rad/s at full deflection
constexpr float kRelaxRate = 2.0f;    // units/s a pulled-in camera returns
constexpr float kSideSwing = 5.0f;    // how far beside the hero a blend from the front starts
constexpr uint32_t kAnySurface = 0xFFFFFFFF;
constexpr float kMaxTuning = 1e6f;


bool appPaused()
{
    return gApp && gApp->isPaused();
}

float stick(const JoystickPort& port, int code)
{
    return std::clamp(port.analog(code), -1.0f, 1.0f);
}

// Level geometry only: the nearest contact centre of a sphere moving from `from` to `to`.
bool sweepTowards(const Point3& from, const Point3& to, float radius, Point3& contact)
{
    if (!gSpatialDataMgr)
        return false;
    // The length is taken before normalizing because the sweep wants a unit direction and a
    // separate maximum distance.
    Point3 dir = to - from;
    const float length = dir.length();
    dir.normalize();
    SPSceneFilter filter;
    float distance = 0.0f;
    return gSpatialDataMgr->sweepSphere(from, dir, radius, distance, &contact, nullptr, nullptr, nullptr, length,
                                        &filter, kAnySurface, 0, false);
}

// The near distance and field of view of the world's current view record; before any
// record, the manager's near and the frame's field of view.
void currentProjection(const CamFrame& frame, float& nearZ, float& fov)
{
    if (gWorld && gWorld->stepInput().viewCount > 0) {
        const WorldViewRecord& record = gWorld->stepInput().views[0];
        nearZ = record.nearZ;
        fov = record.fieldOfView;
        return;
    }
    nearZ = gCameraMgr ? gCameraMgr->nearZ() : 0.0f;
    fov = frame.fieldOfView;
}

} // namespace

void FlashlightCamMode::takeProfileInverts()
{
    invertX = gCommonState.invertXOption();
    invertY = gCommonState.invertYOption();
}

void FlashlightCamMode::readTuning(const PropertySet* set)
{
    // A NaN, infinite or far-out key (whose squares overflow) would leave the camera
    // non-finite for good: it counts as missing.
    const auto value = [set](const char* key, float fallback) {
        const float v = set ? set->getFloatProp(key, fallback) : fallback;
        // NaN fails this comparison too, so it takes the fallback just as 2e6 does.
        return std::fabs(v) <= kMaxTuning ? v : fallback;
    };
    // 1.
    offset.setIdentity();
    offset.row[3].set(value("CamOffsetX", 0.6f), value("CamOffsetY", -1.5f), value("CamOffsetZ", 1.75f));
    // 2.
    pitchRateScale = value("CamXAxisRotScale", 0.75f);
    maxPitchCosine = value("MaxCameraXRot", 1.0f);
    minPitchCosine = value("MinCameraXRot", 0.85f);
    // 3.
    headingLimited = false;
    headingMax = 0.0f;
    headingMin = 0.0f;
    blendDuration = 0.95f;
    blendElapsed = 0.0f;
    smoothingWeight = 0.5f;
}

WorldObject* FlashlightCamMode::getPlayer() const
{
    // The cast passes null through, so callers have to handle a missing hero.
    return dynamic_cast<WorldObject*>(player.get());
}

void FlashlightCamMode::activate(CamController* controller)
{
    // 1.
    player.set(gWorld ? dynamic_cast<WorldObject*>(gWorld->getPortObject(0)) : nullptr);
    local = offset;
    blending = true;
    // Makes the first update skip smoothing and the pivot's travel, since both would use values
    // left from an earlier activation.
    hasPrevious = false;
    blendElapsed = 0.0f;
    const WorldObject* hero = getPlayer();
    if (!hero)
        return;
    // 2.
    mulXForm3(offset, hero->getTransform(), pivot);
    blendStart = pivot;
    // 3.
    const GrView* view = controller->getView();
    chooseBlendStart(*hero, view ? view->cameraMatrix().row[3] : controller->getCameraFrame().transform.row[3]);
}

// Picks where the blend path begins. A camera behind or level with the hero keeps the start at the
// pivot; one in front starts beside him, on the side it is already on, so that the path swings
// around him instead of through him.
void FlashlightCamMode::chooseBlendStart(const WorldObject& hero, const Point3& camera)
{
    const XForm3& body = hero.getTransform();
    const Point3 d = camera - body.row[3];
    if (dotVectors(d, body.row[1]) <= 0.0f)
        return;
    const Point3 side = dotVectors(d, body.row[0]) > 0.0f ? pivot.row[3] + kSideSwing * pivot.row[0]
                                                          : pivot.row[3] - kSideSwing * pivot.row[0];
    blendStart.setLookBasis(side, body.row[3]);
    blendStart.row[3] = side;
}

// Two interpolations share t: the target slides from blendStart to the pivot, and the controller's
// current frame moves towards that target. Time is added afterwards, so with 0.95 s and dt 0.25, t
// runs 0, 0.26, 0.53, 0.79 and the fourth step ends the blend.
void FlashlightCamMode::blendIn(float dt, const WorldObject& hero)
{
    // A blend of no duration (an instance never tuned) is over at once.
    const float t = blendDuration > 0.0f ? blendElapsed / blendDuration : 1.0f;
    XFormLerp lerp;
    lerp.set(blendStart, pivot, false);
    XForm3 target;
    lerp.evaluate(t, target);
    lerp.set(frame.transform, target, false);
    lerp.evaluate(t, frame.transform);
    XForm3 inverse;
    inverse.setRigidInverse(hero.getTransform());
    // Storing the result in the hero's space lets the later steps, and the first update after the
    // blend, carry on from the same place.
    mulXForm3(frame.transform, inverse, local);
    blendElapsed += dt;
    if (blendElapsed >= blendDuration)
        blending = false;
}

void FlashlightCamMode::applyPitch(float angle)
{
    const XForm3 kept = local;
    XForm3 pitch;
    pitch.setIdentity();
    pitch.setRotationX(-angle);
    mulXForm3Rotation(pitch, local, local);
    // The sine of the tilt, up to sign, also shifts the camera along y and z, so it moves as it
    // pitches.
    const float s = pitch.row[1].z;
    local.row[3].y -= 2.0f * s;
    local.row[3].z -= 2.0f * s;
    // The z of the camera's up axis is the cosine of its tilt from the hero's. With limits 0.85
    // and 1 the tilt may reach about 32 degrees; a step beyond that is undone whole, position
    // included, and the negated test rejects NaN as well.
    const float cosine = local.row[2].z;
    if (!(cosine >= minPitchCosine && cosine <= maxPitchCosine))
        local = kept;
}

void FlashlightCamMode::update(float dt, CamController* controller, GrView* view, CamFrame& out)
{
    // 1.
    if (appPaused() && hasPrevious) {
        out = frame;
        return;
    }
    // 2.
    gFlashlightCamMode.takeProfileInverts();
    gThrowCamMode.takeProfileInverts();
    // 3.
    frame = controller->getCameraFrame();
    WorldObject* hero = getPlayer();
    if (!hero) {
        out = frame;
        return;
    }
    // 4.
    if (blending) {
        mulXForm3(offset, hero->getTransform(), pivot);
        blendIn(dt, *hero);
    }
    // 5.
    const JoystickPort& port = gEventManager->mirror().port(0);
    float x = stick(port, kRightStickX);
    float y = stick(port, kRightStickY);
    if (invertX)
        x = -x;
    if (invertY)
        y = -y;
    // 6.
    XForm3 turn;
    turn.setIdentity();
    turn.setRotationZ(-kTurnRate * x * dt);
    mulXForm3Rotation(turn, hero->getTransform(), turn);
    turn.row[3] = hero->getPosition();
    // 7.
    applyPitch(pitchRateScale * y * dt);
    // 8.
    const Point3 pivotPoint = hero->getPosition() + Point3(0.0f, 0.0f, offset.row[3].z);
    // 9.
    if (!blending) {
        // Behind the hero is negative y. Too far back snaps to rest; too close eases back by time
        // plus the pivot's travel. From -1.0 with rest -1.5, dt 0.1 and travel 0.1, the step is
        // 0.3, giving -1.3, and the next stops exactly at -1.5.
        const float rest = offset.row[3].y;
        float& distance = local.row[3].y;
        if (distance < rest) {
            distance = rest;
        } else if (distance > rest) {
            float step = kRelaxRate * dt;
            if (hasPrevious)
                step += previousPivotPoint.distFrom(pivotPoint);
            distance -= std::min(distance - rest, step);
        }
    }
    // 10.
    const float heading = turn.getYAxisAngle();
    // A heading outside the open range drops the whole turn rather than clamping it.
    if (!headingLimited || (heading > headingMin && heading < headingMax)) {
        hero->transform() = turn;
        hero->onTransformChanged(nullptr);
    }
    // 11, 12.
    mulXForm3(local, hero->getTransform(), frame.transform);
    Point3 desired = frame.transform.row[3];
    // 13.
    float nearZ = 0.0f;
    float fov = 0.0f;
    currentProjection(frame, nearZ, fov);
    const float aspect = view ? view->aspect() : 1.0f;
    // Half height and half width of the near plane; aspect is height over width. With near 0.1, a
    // field of view of pi/2 and aspect 0.5 they are 0.1 and 0.2, so the first sweep's radius is
    // 1.25 * 0.245, about 0.31.
    const float h = std::tan(fov * 0.5f) * nearZ;
    const float w = h / aspect;
    // 14.
    Point3 contact;
    if (sweepTowards(pivotPoint, desired, 1.25f * std::sqrt(nearZ * nearZ + h * h + w * w), contact))
        desired = contact;
    desiredPosition = desired;
    // 15.
    QuatXForm target;
    target.rotation.setFromXForm3(frame.transform);
    target.position = desired;
    if (hasPrevious && !blending) {
        // A quaternion and its negative are the same rotation; matching signs keeps the
        // interpolation on the short way round.
        if (target.rotation.dot(smoothed.rotation) < 0.0f)
            target.rotation.negate();
        const QuatXForm last = smoothed;
        interpolateQuatXForm(target, last, smoothingWeight, smoothed);
    } else {
        smoothed = target;
    }
    // 16.
    Point3 forward;
    smoothed.rotation.getAxis(1, forward);
    const Point3 eye = smoothed.position + nearZ * forward;
    // 17.
    if (sweepTowards(pivotPoint, eye, std::sqrt(h * h + w * w) + 0.001f, contact))
        smoothed.position = contact;
    // 18.
    smoothed.rotation.toXForm3(frame.transform);
    frame.transform.row[3] = smoothed.position;
    // 19.
    previousPivotPoint = pivotPoint;
    hasPrevious = true;
    out = frame;
}
