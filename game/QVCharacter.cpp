/*
 * Binds characters to their script members, draws them translucent, passes messages to their AI
 * and picks targets, and adds the hero's keychain, flashlight and camera fade. Member indexes are
 * found in init and refreshed in part by a rebuild; reads then go through the current script
 * instance. For the hero, process works out the camera fade and render uses the result, so a step
 * must run before a new fade shows. Render states are pushed and popped in strict nesting around
 * the base's drawing.
 */
#include "game/QVCharacter.h"

#include "World/RenderObject.h"
#include "World/SpatialDataMgr.h"
#include "World/TObjectInterface.h"
#include "World/WorldBase.h"
#include "World/WorldMessageData.h"
#include "World/WorldMessageInterface.h"
#include "World/WorldScript.h"
#include "character/ChAIController.h"
#include "character/ChState.h"
#include "character/ChVariable.h"
#include "graphics/RenderContent.h"
#include "game/FlashlightProjector.h"
#include "game/ai/QVCharacterAI.h"
#include "graphics/GrConfig.h"
#include "graphics/GrRenderState.h"
#include "graphics/dx9/DX9Device.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"

#include <cmath>

// The last string names the parent class, which gives the chain QVDovric, QVCharacter,
// CharacterBase. These names must agree with the C++ inheritance.
TypedObjectClass QVCharacter::sClass(static_cast<int32_t>(sizeof(QVCharacter)), &constructTypedObject<QVCharacter>,
                                     "QVCharacter", "CharacterBase");
TypedObjectClass QVDovric::sClass(static_cast<int32_t>(sizeof(QVDovric)), &constructTypedObject<QVDovric>, "QVDovric",
                                  "QVCharacter");

namespace {

// lookUpMembers reads these by position: 0 is the can-charge flag, 1 the charge.
constexpr const char* kMemberNames[] = {"bCanCharge", "fCharge"};
constexpr int kMaxCandidates = 64;

PVariable* scriptMember(const TScriptedObject& object, int member)
{
    // Gives null when the object has no struct instance or the index is the "absent" value -1, so
    // callers need a single null test.
    auto* instance = dynamic_cast<PUserStructVariable*>(object.getScriptInstance());
    return instance && member >= 0 ? instance->getMember(member) : nullptr;
}

GrRenderState fadeState(uint32_t flags, float alpha)
{
    GrRenderState state;
    state.setStateFlags(flags, true);
    // The colour factors are 1, so the fade scales alpha alone.
    state.FinalMultiply = Color{1.0f, 1.0f, 1.0f, alpha};
    state.groupMask = GrRenderState::GroupFinalMultiply;
    return state;
}

} // namespace

// QVCharacter -------------------------------------------------------------------------------

QVCharacter::~QVCharacter()
{
    fadeTarget_ = nullptr;
}

// Stores indexes and not variable pointers, so a later read looks the variable up in whatever
// instance the object then has. With `both` false only the can-charge index is refreshed and
// chargeMember_ keeps its earlier value.
void QVCharacter::lookUpMembers(bool both)
{
    const PMethodIndexMap* map =
        gWorldScript ? gWorldScript->bindClassMembersOf(this, kMemberNames, 2, nullptr, nullptr) : nullptr;
    // A member of another kind than its name says counts as absent.
    const int canCharge = map ? map->index(0) : -1;
    const PVariable* flag = scriptMember(*this, canCharge);
    canChargeMember_ = flag && const_cast<PVariable*>(flag)->intValue() ? canCharge : -1;
    if (!both)
        return;
    const int charge = map ? map->index(1) : -1;
    const PVariable* value = scriptMember(*this, charge);
    chargeMember_ = value && const_cast<PVariable*>(value)->floatValue() ? charge : -1;
}

void QVCharacter::init(const PropertySet* templateSet)
{
    CharacterBase::init(templateSet);
    lookUpMembers(true);
}

void QVCharacter::postInit()
{
    CharacterBase::postInit();
    WorldMessageData message;
    message.id = kReadyMessage;
    message.sender = this;
    sendMessage(&message, true);
}

int QVCharacter::dispatchMessage(WorldMessageInterface& message)
{
    // A script that frees the character on the way frees it once the behaviours are told.
    const ScriptCall call(*this);
    const int result = WorldObject::dispatchMessage(message);
    // A result of -1 means the message was consumed, so the behaviours do not hear of it. A
    // message without a record has nothing to pass on.
    if (result == -1 || !isAIControlled() || !message.record())
        return result;
    if (auto* controller = dynamic_cast<ChAIController*>(getActiveController()))
        if (auto* ai = dynamic_cast<QVCharacterAI*>(controller->getAI()))
            ai->signalBehaviors(*message.record());
    return result;
}

bool QVCharacter::buildFromData(ChData* data, const char*, const XForm3*, bool)
{
    if (!CharacterBase::buildFromData(data, nullptr, nullptr, true))
        return false;
    // Reached after a successful build only; a failed one leaves the member index and the fade
    // target as they were.
    lookUpMembers(false);
    fadeTarget_ = nullptr;
    return true;
}

void QVCharacter::render(const WorldRenderPass& pass)
{
    // Decided once and kept in a local, so the push and the pop agree even if fade_ changes while
    // the base draws. The fade target is written in the translucent case alone, so it keeps its
    // last value once the fade is back at 0.999 or more.
    const bool translucent = fade_ < kOpaque;
    if (translucent) {
        gDX9Device.pushRenderState(fadeState(GrRenderState::AlphaBlend, fade_));
        if (fadeTarget_)
            *fadeTarget_ = fade_;
    }
    CharacterBase::render(pass);
    if (translucent)
        gDX9Device.popRenderState();
}

bool QVCharacter::canCharge() const
{
    PVariable* flag = scriptMember(*this, canChargeMember_);
    const int32_t* value = flag ? flag->intValue() : nullptr;
    return value && *value != 0;
}

float* QVCharacter::charge() const
{
    PVariable* value = scriptMember(*this, chargeMember_);
    return value ? value->floatValue() : nullptr;
}

void QVCharacter::findTargetInFront()
{
    // Stays null when nothing qualifies or there is no spatial manager, and the call at the end
    // then clears the previous target.
    WorldObject* best = nullptr;
    if (gSpatialDataMgr) {
        WorldObject* candidates[kMaxCandidates];
        Point3 centre;
        getFocusPoint(centre);
        // At most 64 candidates are looked at. The circle is centred on the focus point while the
        // distances below are taken from the character's position, so the range is tested again
        // there.
        const int count =
            gSpatialDataMgr->overlapCircle(centre, kEnemyRange, candidates, kMaxCandidates, kCharacterFlag, 0);
        float bestDistance2 = kEnemyRange * kEnemyRange;
        const Point3& own = getPosition();
        const Point3& forward = transform().row[1];
        for (int i = 0; i < count; ++i) {
            auto* other = dynamic_cast<CharacterBase*>(candidates[i]);
            if (!other || other == this || !other->isAIControlled())
                continue;
            const ChState* prone = other->findState("IsProne");
            if (prone && prone->isActive())
                continue;
            const float dx = other->getPosition().x - own.x, dy = other->getPosition().y - own.y;
            const float d2 = dx * dx + dy * dy;
            // Height plays no part. The dot product accepts anything less than 90 degrees off the
            // forward direction: facing (0, 1), an enemy at offset (3, 4) has d2 = 25 and a
            // product of 4 and qualifies, while one at (3, -4) gives -4 and does not. Of two
            // equally near enemies the first one found stays.
            if (d2 < bestDistance2 && dx * forward.x + dy * forward.y > 0.0f) {
                best = other;
                bestDistance2 = d2;
            }
        }
    }
    setTarget(best);
}

// QVDovric ----------------------------------------------------------------------------------

QVDovric::QVDovric() = default;

QVDovric::~QVDovric() = default;

void QVDovric::init(const PropertySet* templateSet)
{
    QVCharacter::init(templateSet);
    flashlight_ = nullptr;
    faded_ = false;
    // The keychain's ray must pass through the hero himself, so he goes on the filter first;
    // setUpGadgets adds the flashlight for the same reason.
    keychainFilter_.addObject(this);
    fadeGroupMask_ = gGrConfig ? gGrConfig->groupMaskFromNames("rg_Fade") : 0;
}

void QVDovric::postInit()
{
    QVCharacter::postInit();
    setUpGadgets();
    flashlightPos_ = findVariable("Flashlight_Pos");
    flashlightSpeed_ = findVariable("Flashlight_Speed");
}

void QVDovric::setUpGadgets()
{
    flashlight_ = findChild("Flashlight");
    keychainFilter_.addObject(flashlight_);
    keychain_.init(this);
    if (gFlashlightProjector)
        gFlashlightProjector->init(this);
}

float QVDovric::cameraFadeFor(float distance2)
{
    if (distance2 > 1.0f)
        return 1.0f;
    if (distance2 < 0.16f)
        return 0.2f;
    // The input is squared, so the root is taken only between the two limits. At a distance of 0.7
    // the input is 0.49 and the fade 0.2 + 0.3 * 1.3333 = 0.6. The line meets both ends: 0.2 at
    // 0.4 and 1 at 1.
    return 0.2f + (std::sqrt(distance2) - 0.4f) * 1.3333334f;
}

int QVDovric::process()
{
    const int result = CharacterBase::process();
    keychain_.update();
    if (gFlashlightProjector && gWorld)
        gFlashlightProjector->update(gWorld->getStepTime());
    // Starts from opaque at each step, so a step without a view does not keep an old fade.
    cameraFade_ = 1.0f;
    if (gWorld && gWorld->stepInput().viewCount > 0) {
        const Point3& camera = gWorld->stepInput().views[0].camera.row[3];
        // Takes the first view and the horizontal distance only: a camera straight above the hero
        // counts as distance 0 at any height and gives 0.2.
        const float dx = camera.x - getPosition().x, dy = camera.y - getPosition().y;
        cameraFade_ = cameraFadeFor(dx * dx + dy * dy);
    }
    if (RenderObject* node = getRenderNode()) {
        // Render tests this flag for both its pushes and its pops, and the node's fade groups
        // follow the same value.
        faded_ = cameraFade_ < kOpaque;
        if (faded_)
            node->addGroups(fadeGroupMask_);
        else
            node->removeGroups(fadeGroupMask_);
    }
    return result;
}

void QVDovric::render(const WorldRenderPass& pass)
{
    if (faded_) {
        // Depth first, so that the translucent hero shows only his nearest surface.
        GrRenderState depthOnly;
        depthOnly.setStateFlags(GrRenderState::ColorWriteDisable, true);
        gDX9Device.pushRenderState(depthOnly);
        // The skin is drawn here directly, outside the base's render, so its transform and scale
        // have to be pushed by hand. Both pushes are undone in reverse order before the
        // translucent state goes on.
        gDX9Device.pushTransform(transform(), 2, getMasterScale());
        if (RenderContent* skin = getSkin())
            skin->draw(nullptr);
        gDX9Device.popTransform();
        gDX9Device.popRenderState();
        // Depth is already laid down by the first pass, so this one blends without writing it. The
        // state stays on until after the keychain, so the chain is drawn under it too; a character
        // fade below 0.999 pushes its own state on top.
        gDX9Device.pushRenderState(
            fadeState(GrRenderState::AlphaBlend | GrRenderState::ZWriteDisable, cameraFade_));
    }
    QVCharacter::render(pass);
    keychain_.render();
    if (faded_)
        gDX9Device.popRenderState();
}

void QVDovric::addKeychainIgnore(WorldObject* object)
{
    keychainFilter_.addObject(object);
}

WorldObject* QVDovric::findKeychainTarget()
{
    // Only the one object found here is tried: if it fails a later test the result is null, and
    // the next nearest is not considered.
    WorldObject* o = findClosestObj(kKeychainTargetFlag, 0, kKeychainRange, kKeychainCosine, kMaxCandidates);
    if (!o || !o->hasFlags(WOF_RENDERABLE))
        return nullptr;
    Point3 t = o->getPosition();
    // Aims at the "GrapplePoint" node where the model has one, otherwise at the object's position.
    if (const int node = o->findNode("GrapplePoint"); node >= 0) {
        XForm3 world;
        o->getNodeWorldTransform(node, world);
        t = world.row[3];
    }
    const Point3& anchor = keychain_.anchor();
    Point3 v = t - anchor;
    const float length = v.length();
    // An anchor exactly on the target has no direction; the x axis stands in to avoid dividing by
    // zero.
    v = length > 0.0f ? v * (1.0f / length) : Point3(1.0f, 0.0f, 0.0f);
    // Measured between the two objects' positions, not from the anchor or the grapple point. The
    // limit 0.25 is a squared half unit: an offset of (0.3, 0.3) gives 0.18, so a target there and
    // one unit lower is refused.
    const float dx = o->getPosition().x - getPosition().x, dy = o->getPosition().y - getPosition().y;
    // Right below the hero, on a lower floor.
    if (dx * dx + dy * dy < 0.25f && o->getPosition().z + 0.5f < getPosition().z)
        return nullptr;
    if (!gSpatialDataMgr)
        return nullptr;
    float distance = 0.0f;
    WorldObject* hit = nullptr;
    gSpatialDataMgr->rayCast(anchor, v, distance, nullptr, nullptr, &hit, kKeychainRay, &keychainFilter_, 0, 0,
                             false);
    // The first thing hit must be the target itself, so an obstacle in between that is not on the
    // filter makes it unreachable.
    return hit == o ? o : nullptr;
}
