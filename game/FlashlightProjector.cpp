/*
 * Each step casts a ray through the screen centre, backed up by a swept sphere, and makes the
 * object it meets a glowing charge target if its script members allow that. The distance found
 * also gives the aim point, from which the light's view, matrix and both projected lights are set.
 * The beam filter, the charge target and the glow carry over from step to step. The hero must be
 * set by init before update can aim, and release empties what init loaded so that the next level
 * starts afresh.
 */
#include "game/FlashlightProjector.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "World/CameraMgr.h"
#include "World/RenderObject.h"
#include "World/SpatialDataMgr.h"
#include "World/WorldRenderPass.h"
#include "World/WorldRenderer.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "game/CharacterShader.h"
#include "game/FlashlightCamMode.h"
#include "game/Keychain.h"
#include "game/QVCharacter.h"
#include "game/QVWActor.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "gui/GuiManager.h"
#include "parser/PUserStructType.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

FlashlightProjector* gFlashlightProjector = nullptr;

namespace {

constexpr Color kNoGlow{0.0f, 0.0f, 0.0f, 1.0f};

bool fetchNamed(const char* name, ResourceRef& ref)
{
    const ResourceId id = gBundleManager.nameToId(name);
    // Both 0 and all ones count as no id, so the resource manager is not asked for them and ref
    // stays as it was.
    return id != 0 && id != 0xFFFFFFFFu && gResourceManager.getResource(id, ref);
}

// A script member of the object's instance; null for -1 or without an instance.
PVariable* scriptMember(const WorldObject& object, int member)
{
    auto* instance = dynamic_cast<PUserStructVariable*>(object.getScriptInstance());
    return instance && member >= 0 ? instance->getMember(member) : nullptr;
}

// Texture space: x and y from [-1, 1] to [0, 1] with y down, depth kept just inside 1.
Matrix44 biasMatrix()
{
    // The offsets sit in row 3 and so scale with w, which keeps them right after the perspective
    // divide. For example, y = 1 gives -0.5 + 0.5 = 0, y = -1 gives 1, and depth 1 becomes 0.998.
    Matrix44 bias{};
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = -0.5f;
    bias.m[2][2] = 0.998f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    bias.m[3][3] = 1.0f;
    return bias;
}

} // namespace

FlashlightProjector::FlashlightProjector()
{
    view.init();
    view.setPerspective(kFieldOfView, kNear, kFar, 1.0f);
}

FlashlightProjector::~FlashlightProjector()
{
    // The device must not go on using a view that is about to be destroyed.
    if (view.isCurrent() && gDX9Device.isOpen())
        gDX9Device.setView(nullptr);
}

CharacterBase* FlashlightProjector::hero() const
{
    return dynamic_cast<CharacterBase*>(hero_.get());
}

void FlashlightProjector::init(CharacterBase* hero)
{
    // 1. The hero, not the world's player: the hero is set up before he is any port's.
    hero_.set(hero);
    // The index belongs to the previous hero's skeleton; -1 makes the next aiming update look the
    // node up again.
    liftNode_ = -1;
    filter_.clearObjects();
    filter_.addObject(hero);
    if (auto* dovric = dynamic_cast<QVDovric*>(hero))
        filter_.addObject(dovric->flashlight());
    // The flags are or-ed in, so exclusions already in the filter survive and a repeated call
    // changes nothing.
    filter_.setMasks(filter_.getAnyOfMask(), filter_.getExcludedMask() | kExcludedFlags);
    // 2. Once per level.
    if (projection_.get())
        return;
    // The projection also serves as the once-per-level mark tested above; release empties it,
    // which lets the next init through.
    fetchNamed(kProjectionName, projection_);
    fetchNamed(kFalloffName, falloff_);
    if (!fetchNamed(kDepthShaderName, depthShader_))
        return;
    GrViewport port{};
    port.width = 512;
    port.height = 512;
    port.maxZ = 1.0f;
    view.setViewport(port);
    view.setPerspective(kFieldOfView, kNear, kFar, 1.0f);
    colour = Color{1.0f, 1.0f, 1.0f, 1.0f};
    setLightTextures(projection_.get(), shadow_.get(), falloff_.get());
}

void FlashlightProjector::setLightTextures(ResourceBase* projection, ResourceBase* shadow, ResourceBase* falloff)
{
    gStdMaterialLib.projectedLight().setTextures(projection, shadow, falloff);
    if (gCharacterShader)
        gCharacterShader->projectedLight().setTextures(projection, shadow, falloff);
}

void FlashlightProjector::disableLights()
{
    gStdMaterialLib.projectedLight().disable();
    if (gCharacterShader)
        gCharacterShader->projectedLight().disable();
}

RenderObject* FlashlightProjector::glowingObject() const
{
    return glow_.owner.isValid() ? glow_.object : nullptr;
}

void FlashlightProjector::resetGlow()
{
    glowTime_ = 0.0f;
    // The render object belongs to its owner: once the owner is freed it is never touched.
    if (RenderObject* object = glowingObject())
        object->setColorAdd(kNoGlow);
    glow_ = Glow{};
}

void FlashlightProjector::glow(WorldObject& owner, RenderObject& object, bool charged, float dt)
{
    // A change of object first gives the old one its plain colour back and zeroes the time, so the
    // pulse starts anew on the new one.
    if (glowingObject() != &object)
        resetGlow();
    glow_.owner.set(&owner);
    glow_.object = &object;
    glowTime_ += dt;
    // A charged object pulses between 0.16 and 0.24 of the light's colour, an uncharged one
    // between 0.02 and 0.10 and four times slower.
    const float base = charged ? 0.2f : 0.06f, rate = charged ? 40.0f : 10.0f;
    const float k = base + 0.04f * std::sin(rate * glowTime_);
    object.setColorAdd(Color{colour.r * k, colour.g * k, colour.b * k, colour.a * k});
}

// Only actors and characters can pass. On success glow is not null, but charge may be: an object
// without a float charge member still qualifies. The glow output can be written even when the
// result is false, so callers must go by the result.
bool FlashlightProjector::qualifies(WorldObject& object, RenderObject*& glow, float*& charge)
{
    int canCharge = -1, chargeMember = -1;
    if (auto* actor = dynamic_cast<QVWActor*>(&object)) {
        canCharge = actor->memberIndex(QVWActor::kCanCharge);
        chargeMember = actor->memberIndex(QVWActor::kCharge);
        glow = actor->getAltHighlightRenderObject();
        if (!glow)
            glow = actor->getRenderNode();
    } else if (auto* character = dynamic_cast<QVCharacter*>(&object)) {
        canCharge = character->canChargeMember();
        chargeMember = character->chargeMember();
        glow = character->getRenderNode();
    } else {
        return false;
    }
    // A member of the wrong kind counts as absent.
    PVariable* flag = scriptMember(object, canCharge);
    const int32_t* allowed = flag ? flag->intValue() : nullptr;
    if (!allowed || *allowed == 0 || !glow)
        return false;
    PVariable* value = scriptMember(object, chargeMember);
    charge = value ? value->floatValue() : nullptr;
    return true;
}

WorldObject* FlashlightProjector::castBeam(const Point3& origin, const Point3& dir, float& distance)
{
    // Full range is the answer for every exit without a hit.
    distance = range;
    if (!gSpatialDataMgr)
        return nullptr;
    WorldObject* hit = nullptr;
    // The ray must also see unscripted objects, because a wall has to shorten the beam and so
    // limit the sweep below.
    filter_.requireScript = false;
    float hitDistance = range;
    if (gSpatialDataMgr->rayCast(origin, dir, hitDistance, nullptr, nullptr, &hit, range, &filter_, 0, 0, false))
        distance = hitDistance;
    else
        hit = nullptr;
    // An object without a script stops the ray but is no target.
    if (hit && !hit->getScriptInstance())
        hit = nullptr;
    if (hit)
        return hit;
    // A held target widens the sweep, by default from 0.5 to 0.625, so a small aiming error does
    // not drop it at once.
    const float radius = sweepRadius * (chargeTarget_.isValid() ? 1.25f : 1.0f);
    WorldObject* swept = nullptr;
    float sweptDistance = 0.0f;
    filter_.requireScript = true;
    // The sweep runs one plain radius past the point where the ray stopped, but never beyond the
    // range: a wall at 4 gives 4.5, one at 9.8 gives 10. Without a swept object, distance keeps
    // the ray's value.
    const bool found = gSpatialDataMgr->sweepSphere(origin, dir, radius, sweptDistance, nullptr, nullptr, nullptr,
                                                    &swept, std::min(sweepRadius + distance, range), &filter_, 0,
                                                    0, false);
    filter_.requireScript = false;
    if (found && swept) {
        distance = sweptDistance;
        return swept;
    }
    return nullptr;
}

void FlashlightProjector::update(float dt)
{
    // 1.
    if (!enabled) {
        active = false;
        if (chargeTarget_.isValid() && glowingObject())
            resetGlow();
        disableLights();
        return;
    }
    // 2. Outside the flashlight mode the last aim stays.
    const char* mode = gCameraMgr ? gCameraMgr->getCurrentModeName() : nullptr;
    if (!mode || strcasecmp(mode, "Flashlight") != 0)
        return;
    CharacterBase* player = hero();
    // The camera manager exists here, since without it mode would be null and the function would
    // have returned.
    GrView* cameraView = gCameraMgr->getView();
    if (!player || !cameraView)
        return;
    // 3.
    aimPixel[0] = static_cast<int>(static_cast<float>(gDX9Device.targetWidth()) * 0.5f);
    aimPixel[1] = static_cast<int>(static_cast<float>(gDX9Device.targetHeight()) * 0.5f);
    active = true;
    // 4.
    if (liftNode_ < 0)
        liftNode_ = player->findNode("Lift_Node_1");
    XForm3 lift;
    player->getNodeWorldTransform(liftNode_, lift);
    // 5. Nothing between the camera and the hero is hit.
    Point3 origin, dir;
    cameraView->pickRay(static_cast<float>(aimPixel[0]), static_cast<float>(aimPixel[1]), origin, dir);
    const Point3& forward = player->transform().row[1];
    const float along = dotVectors(dir, forward);
    if (along > 0.001f) {
        Point3 focus;
        player->getFocusPoint(focus);
        // The origin slides along the ray to the plane through the focus point that is square to
        // the hero's forward axis. With the focus 3 units ahead along that axis and along = 0.75,
        // it moves 4 units. The test above keeps a ray nearly parallel to that plane from dividing
        // by almost zero.
        origin = origin + dir * (dotVectors(focus - origin, forward) / along);
    }
    // 6, 7.
    float hitDistance = range;
    WorldObject* hit = castBeam(origin, dir, hitDistance);
    // 8-10.
    RenderObject* glowObject = nullptr;
    float* charge = nullptr;
    const bool target = hit && qualifies(*hit, glowObject, charge);
    if (target) {
        // A missing charge value glows as uncharged.
        glow(*hit, *glowObject, charge && *charge > 0.0f, dt);
    } else {
        glowTime_ = 0.0f;
        if (chargeTarget_.isValid() && glowingObject())
            resetGlow();
    }
    // 11.
    const float d = std::max(kMinAimDistance, hitDistance);
    // The distance counts from the moved origin, not from the camera. A hit at 0.4 still puts the
    // aim point 1.5 away, which keeps the light from swinging wildly at close objects.
    aimPoint = origin + dir * d;
    aimDistance = d;
    // This comes after castBeam, which reads the previous step's target to choose its radius.
    chargeTarget_.set(target ? hit : nullptr);
    // 12. The arm follows the flashlight camera's pitch.
    poseArm(*player, gFlashlightCamMode.local.row[2].y);
    // The light starts at the lift node while the aim point lies on the camera's ray, so the two
    // lines meet at the aim point.
    aimProjector(lift.row[3], aimPoint);
}

void FlashlightProjector::aimProjector(const Point3& eye, const Point3& aim)
{
    Point3 toward = aim - eye;
    const float length = toward.length();
    // When eye and aim coincide there is no direction to normalize; world Y stands in so that
    // lookAt still gets a unit vector.
    toward = length > 0.0f ? toward * (1.0f / length) : Point3(0.0f, 1.0f, 0.0f);
    view.lookAt(eye, eye + toward, Point3(0.0f, 0.0f, 1.0f));
    const Matrix44 bias = biasMatrix();
    mulMatrix44(view.getViewProjection(), bias, lightMatrix_);
    const Point3& direction = view.cameraMatrix().row[2];
    gStdMaterialLib.projectedLight().set(lightMatrix_, direction, view.nearZ(), view.farZ(), colour);
    if (gCharacterShader)
        gCharacterShader->projectedLight().set(lightMatrix_, direction, view.nearZ(), view.farZ(), colour);
}

void FlashlightProjector::poseArm(CharacterBase& hero, float zRowY)
{
    // For example, a row value of -0.3 gives a position of -0.6 and a speed of 0.4. A variable the
    // hero lacks is skipped.
    const float z = 2.0f * zRowY;
    if (auto* position = dynamic_cast<ChVector*>(hero.findVariable("Flashlight_Pos")))
        position->set(0.0f, z, 0.0f);
    if (auto* speed = dynamic_cast<ChValue*>(hero.findVariable("Flashlight_Speed")))
        speed->setBaseFloat(std::fabs(z) * 0.6666667f);
}

void FlashlightProjector::renderDepth()
{
    renderList_.clear();
    CharacterBase* player = hero();
    if (!broadcast || !player || !gWorldRenderer)
        return;
    WorldVisList* list = gWorldRenderer->findVisList("MainList");
    if (!list)
        return;
    // Squared once here, so the loop compares squared lengths without a root.
    const float range2 = range * range;
    for (int i = 0; i < list->count(); ++i) {
        const VisibleRecord* record = list->item(i);
        WorldObject* owner = record && record->node ? record->node->owner : nullptr;
        if (!owner || filter_.holds(owner))
            continue;
        if ((owner->getPosition() - player->getPosition()).length2() < range2)
            sendWorldMessage(owner, kBroadcastMessage, nullptr);
    }
}

// The switch state and the tuned range and sweep radius are left alone; only what belongs to the
// level or its objects goes.
void FlashlightProjector::release()
{
    projection_.release();
    falloff_.release();
    shadow_.release();
    depthShader_.release();
    filter_.clearObjects();
    // The lights were handed plain pointers to these textures, so they must let go of them too.
    setLightTextures(nullptr, nullptr, nullptr);
    disableLights();
    resetGlow();
    chargeTarget_ = WorldObjectRef{};
    hero_ = WorldObjectRef{};
    liftNode_ = -1;
    active = false;
}

void FlashlightProjector::addIgnore(TypedObject* object)
{
    filter_.addObject(object);
}

void switchFlashlightOn()
{
    if (gFlashlightProjector) {
        gFlashlightProjector->enabled = true;
        gFlashlightProjector->switchValues[0] = gFlashlightProjector->switchValues[1] = 0.5f;
    }
    if (gCharacterShader)
        gCharacterShader->projectedLightOn = true;
}

// The projected lights are not disabled here: the projector's next update sees the cleared flag,
// does that and ends the glow.
void switchFlashlightOff()
{
    if (gFlashlightProjector) {
        gFlashlightProjector->enabled = false;
        gFlashlightProjector->switchValues[0] = 0.0f;
    }
    if (gCharacterShader)
        gCharacterShader->projectedLightOn = false;
    if (gGuiMgr && gGuiMgr->iCallScriptV("Hud::isPointerOffscreenDisplayed") != 0)
        gGuiMgr->vCallScriptV("Hud::hidePointerOffscreenMessage");
}
