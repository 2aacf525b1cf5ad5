/*
 * Stretches a ribbon from a node on the character to an end point that travels out to a target and
 * back. init resolves the nodes, states, material and sparkle effects; after that update works out
 * anchor_ and end_, and render draws what the last update left. The extend and retract calls set
 * flags and the target, and the end point follows from the next update on. Active character states
 * take precedence over that movement.
 */
#include "game/Keychain.h"

#include "Framework/BundleManager.h"
#include "Framework/ResourceManager.h"
#include "Framework/XForm3.h"
#include "World/CameraMgr.h"
#include "World/WorldEffect.h"
#include "World/WorldMessageData.h"
#include "character/ChState.h"
#include "character/CharacterBase.h"
#include "game/QVCommonState.h"
#include "graphics/EffectDef.h"
#include "graphics/GrView.h"
#include "graphics/StdMaterial.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

constexpr const char* kNodeNames[] = {"Lift_Node_2", "Attach Keychain Hand", "Attach Keychain Belt"};
constexpr const char* kStateNames[] = {"Keychain_Render_Belt_To_Hand", "Keychain_Render_Belt_To_Lift",
                                       "Keychain_Render_Hand_To_Lift"};
constexpr uint32_t kPositionTex1 = 0x102;

bool fetchNamed(const char* name, ResourceRef& ref)
{
    const ResourceId id = gBundleManager.nameToId(name);
    return id != 0 && id != 0xFFFFFFFFu && gResourceManager.getResource(id, ref);
}

// The world position of the object's "GrapplePoint", or its position.
Point3 grapplePoint(const WorldObject& object)
{
    const int node = object.findNode("GrapplePoint");
    if (node < 0)
        return object.getPosition();
    XForm3 world;
    object.getNodeWorldTransform(node, world);
    return world.row[3];
}

// The unit direction and length from a to b; the X axis for points that coincide.
Point3 direction(const Point3& a, const Point3& b, float& length)
{
    // length keeps the measured value even when the fallback axis is returned; ribbonSegments
    // turns a zero or non-finite one into no segments.
    Point3 d = b - a;
    length = d.length();
    if (length > 0.0f && std::isfinite(length))
        return d * (1.0f / length);
    return Point3(1.0f, 0.0f, 0.0f);
}

} // namespace

// A receiver that is null or not a scripted object gets no message; a sender of another type is
// passed as null.
void sendWorldMessage(TypedObject* receiver, int id, TypedObject* sender)
{
    auto* scripted = dynamic_cast<TScriptedObject*>(receiver);
    if (!scripted)
        return;
    WorldMessageData message;
    message.id = id;
    message.sender = dynamic_cast<TScriptedObject*>(sender);
    scripted->sendMessage(&message, true);
}

Keychain::~Keychain()
{
    for (WorldObjectRef& ref : sparkles_)
        if (auto* effect = static_cast<WorldEffect*>(ref.get())) {
            // spawnSparkles cleared this flag, so it has to be set again before the kill for the
            // effect to be freed.
            effect->setEffectFlags(effect->getEffectFlags() | WorldEffect::kFreeWhenDone);
            effect->killEffect();
        }
}

WorldEffect* Keychain::sparkle(int i) const
{
    return static_cast<WorldEffect*>(sparkles_[i].get());
}

// A null hero leaves update and render idle. A repeated call keeps an existing material and fills
// only the empty sparkle slots.
void Keychain::init(CharacterBase* hero)
{
    owner_ = hero;
    if (!hero)
        return;
    for (int i = 0; i < kNodeCount; ++i)
        nodes_[i] = hero->findNode(kNodeNames[i]);
    for (int i = 0; i < kStateCount; ++i)
        states_[i] = hero->findState(kStateNames[i]);
    fetchNamed(kTextureName, texture_);
    if (!material_.get() && gDX9Device.isOpen()) {
        if (DX9StdMaterial* material = gDX9Device.createStdMaterial(&material_)) {
            material->renderState.setStateFlags(
                GrRenderState::CullNone | GrRenderState::ZWriteDisable | GrRenderState::AlphaBlend, true);
            material->setTexture(_StdMaterial::TexMain, texture_.get());
            material->setFeatureFlags(StdMaterialFeatures::Tex | StdMaterialFeatures::TexAlpha);
        }
    }
    spawnSparkles();
}

void Keychain::spawnSparkles()
{
    // The level name is read only here, so sparkles that already exist keep the look they were
    // spawned with.
    const bool level = strcasecmp(gCommonState.gameStatus.levelName, kSparkleLevelPath) == 0;
    ResourceRef definition;
    if (!fetchNamed(level ? kLevelSparkles : kSparkles, definition) || !dynamic_cast<EffectDef*>(definition.get()))
        return;
    XForm3 identity;
    identity.setIdentity();
    for (WorldObjectRef& ref : sparkles_) {
        if (ref.get())
            continue;
        WorldEffect* effect = WorldEffect::spawn(definition, identity);
        if (!effect)
            continue;
        // They stay when they finish: the ribbons start them again.
        effect->setEffectFlags(effect->getEffectFlags() & ~WorldEffect::kFreeWhenDone);
        ref.set(effect);
    }
}

void Keychain::nodePosition(Node node, Point3& out) const
{
    owner_->getNodePosition(nodes_[node], out);
}

bool Keychain::stateOn(State state) const
{
    // A state the character lacks is null and counts as off.
    return states_[state] && states_[state]->isActive();
}

void Keychain::update()
{
    if (!owner_)
        return;
    nodePosition(kLift, anchor_);
    // While either state is on, the extension is suspended: progress_ keeps its value and
    // continues from there afterwards.
    if (stateOn(kBeltToLift)) {
        nodePosition(kBelt, end_);
        return;
    }
    if (stateOn(kHandToLift)) {
        nodePosition(kHand, end_);
        return;
    }
    if (!extended_) {
        // With both ends equal the length is zero, so render draws no ribbon and stops its
        // sparkle.
        end_ = anchor_;
        return;
    }
    // An object is followed as it moves; if it goes away, the last point found remains the goal.
    if (auto* target = dynamic_cast<WorldObject*>(target_.get()))
        targetPoint_ = grapplePoint(*target);
    float length = 0.0f;
    const Point3 dir = direction(anchor_, targetPoint_, length);
    if (extending_) {
        if (arrived_)
            return;
        // progress_ is a fraction of the distance and grows per call, so near and far targets take
        // the same number of updates. arrived_ then keeps the message from being sent again.
        progress_ += kStep;
        if (progress_ >= 1.0f) {
            progress_ = 1.0f;
            arrived_ = true;
            if (TypedObject* target = target_.get())
                sendWorldMessage(target, kArrivedMessage, target);
        }
        end_ = anchor_ + dir * (length * progress_);
        return;
    }
    progress_ -= kStep;
    if (progress_ <= 0.0f) {
        extended_ = false;
        // Released before the pull below, so on the last step the object stays where the step
        // before put it.
        target_ = WorldObjectRef{};
        progress_ = 0.0f;
    }
    end_ = anchor_ + dir * (length * progress_);
    auto* pulled = dynamic_cast<WorldObject*>(target_.get());
    // The moved object is also the next update's target, so distance and fraction shrink together:
    // with a still anchor and no node offset, an object 10 units away goes to 9 at progress 0.9,
    // then to 7.2 at 0.8.
    if (pulled && pulled->hasFlags(kPulledBack)) {
        pulled->transform().row[3] = end_;
        pulled->onTransformChanged(nullptr);
    }
}

void Keychain::extendToObject(TypedObject* object)
{
    // progress_ is not reset, so extending again during a retraction continues from the fraction
    // reached.
    target_.set(object);
    extended_ = extending_ = true;
    arrived_ = false;
}

void Keychain::extendToPoint(const Point3& point)
{
    // A NaN or infinite coordinate would spread into end_; such a call changes nothing and the
    // current movement goes on.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return;
    targetPoint_ = point;
    extended_ = extending_ = true;
    arrived_ = false;
}

void Keychain::retract(bool notify)
{
    // With notify the target is kept, so update can pull it back until progress_ reaches zero;
    // without it the target is dropped at once and only the ribbon returns.
    TypedObject* target = target_.get();
    if (notify && target)
        sendWorldMessage(target, kRetractedMessage, target);
    else
        target_ = WorldObjectRef{};
    extending_ = arrived_ = false;
}

int Keychain::ribbonSegments(float length)
{
    // Rounds to the nearest count: length 2.0 gives 6.75, so 6 segments, and 0.1 gives 0.8125, so
    // none. A length beyond kMaxSegments also gives 0, which hides the ribbon rather than
    // shortening it. The range is tested before the cast, as converting a float too large for int
    // is undefined.
    const float n = length * 3.125f + 0.5f;
    if (!std::isfinite(n) || n >= static_cast<float>(kMaxSegments + 1))
        return 0;
    return n > 0.0f ? static_cast<int>(n) : 0;
}

int Keychain::ribbonBatches(int segments)
{
    return segments <= 0 ? 0 : (segments + kSegmentsPerBatch - 1) / kSegmentsPerBatch;
}

void Keychain::render()
{
    if (!owner_)
        return;
    // drawRibbon adds to this count, so it is cleared once for both ribbons.
    lastBatches_ = 0;
    drawRibbon(anchor_, end_, sparkle(0));
    if (stateOn(kBeltToHand)) {
        Point3 belt, hand;
        nodePosition(kBelt, belt);
        nodePosition(kHand, hand);
        drawRibbon(belt, hand, sparkle(1));
    } else if (WorldEffect* second = sparkle(1); second && (second->getEffectFlags() & WorldEffect::kPlaying)) {
        // drawRibbon is not called for the second ribbon here, so its sparkle has to be stopped
        // separately.
        second->killEffect();
    }
}

void Keychain::drawRibbon(const Point3& a, const Point3& b, WorldEffect* sparkle)
{
    float length = 0.0f;
    const Point3 axis = direction(a, b, length);
    const int segments = ribbonSegments(length);
    if (segments <= 0) {
        if (sparkle && (sparkle->getEffectFlags() & WorldEffect::kPlaying))
            sparkle->killEffect();
        return;
    }
    const Point3 mid = (a + b) * 0.5f;
    auto* material = static_cast<DX9StdMaterial*>(material_.get());
    if (material && gCameraMgr && gCameraMgr->getView()) {
        Point3 view = mid - gCameraMgr->getView()->cameraMatrix().row[3];
        view.normalize();
        Point3 side;
        // Perpendicular to both the ribbon and the line of sight, so the flat strip turns its face
        // to the camera.
        crossVectors(axis, view, side);
        side.normalize();
        const Point3 offset = side * kHalfWidth;
        material->begin();
        material->beginPass(0);
        DX9ImmediateBatch& batch = gDX9Device.immediateBatch();
        // Successive batches share the vertex pair where one ends and the next begins.
        for (int first = 0; first < segments; first += kSegmentsPerBatch) {
            const int count = std::min(kSegmentsPerBatch, segments - first);
            // The inclusive loop below adds count + 1 vertex pairs, which make 2 * count
            // triangles: 4 segments need 10 vertices and give 8 triangles.
            batch.begin(kPositionTex1, 2 * count, kPrimTriangleStrip);
            for (int i = first; i <= first + count; ++i) {
                // Segments have a fixed length, so the last pair lies segments * kSegmentLength
                // from a, not necessarily on b. The texture coordinate counts segments from a and
                // so runs on across batches.
                const Point3 p = a + axis * (static_cast<float>(i) * kSegmentLength);
                const Point3 left = p - offset, right = p + offset;
                batch.addPosition(left.x, left.y, left.z);
                batch.addTexCoord(0.0f, static_cast<float>(i));
                batch.addPosition(right.x, right.y, right.z);
                batch.addTexCoord(1.0f, static_cast<float>(i));
            }
            batch.flush();
            ++lastBatches_;
        }
        material->endPass();
        material->end();
    } else {
        // Nothing can be drawn without a material or view, but the count comes out the same as the
        // loop's.
        lastBatches_ += ribbonBatches(segments);
    }
    if (sparkle)
        placeSparkle(*sparkle, a, b, length);
}

void Keychain::placeSparkle(WorldEffect& sparkle, const Point3& a, const Point3& b, float length) const
{
    float unused = 0.0f;
    const Point3 axis = direction(a, b, unused);
    if (!(sparkle.getEffectFlags() & WorldEffect::kPlaying))
        sparkle.start();
    sparkle.setScale(Point3(1.0f, length * 0.5f, 1.0f));
    sparkle.onTransformChanged(nullptr);
    XForm3& t = sparkle.transform();
    Point3 x;
    // For an axis along Z this product vanishes and cannot be normalized, hence the fixed X axis
    // below.
    crossVectors(axis, Point3(0.0f, 0.0f, 1.0f), x);
    if (x.length() < 1e-3f)
        x.set(1.0f, 0.0f, 0.0f);
    else
        x.normalize();
    t.row[0] = x;
    // The effect's Y axis lies along the ribbon, the same axis that setScale stretched with the
    // length.
    t.row[1] = axis;
    crossVectors(x, axis, t.row[2]);
    t.row[3] = (a + b) * 0.5f;
    sparkle.onTransformChanged(nullptr);
}
