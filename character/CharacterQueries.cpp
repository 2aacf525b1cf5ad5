// The character's reference points, bone and velocity queries, the sphere-pair sweep and the
// nearest-object and nearest-edge searches.
#include "character/CharacterBase.h"

#include "Framework/Intersect.h"
#include "World/SpatialDataMgr.h"
#include "World/WEdgeList.h"
#include "World/WorldBase.h"
#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChTrackInst.h"
#include "character/ChXFormTreeInst.h"
#include "graphics/NodeTree.h"

#include <algorithm>
#include <cmath>

namespace {

// The searches' candidate buffer: the script rows ask for 64 and 32.
constexpr int kMaxSearchCandidates = 64;

// Without a world the rate is 0, so the velocity queries below return zero instead of failing.
float stepsPerSecond()
{
    return gWorld ? gWorld->getStepsPerSecond() : 0.0f;
}

} // namespace

// Reference points -------------------------------------------------------------------------

void CharacterBase::getCollisionCentreLocal(Point3& out) const
{
    // Node positions and the data's centre are unscaled, so the master scale is applied here,
    // before the caller applies transform_. With scale 2, a bone at z 0.5 and a vertical radius of
    // 1, z becomes 2 * 0.5 + 2 * 1 = 3.
    const float s = masterScale_;
    const XForm3* nodes = poseTree_ ? poseTree_->getNodeMatrices() : nullptr;
    // The index is checked against the pose tree's node count before the read; a negative or too
    // large index falls through to the data's centre, or to a default point without data.
    if (centreBone_ >= 0 && nodes && centreBone_ < poseTree_->getNodeCount()) {
        const Point3& b = nodes[centreBone_].row[3];
        out.set(s * b.x, s * b.y, s * b.z + s * verticalRadius_);
        return;
    }
    const Point3 offset = data_ ? data_->getCollisionCentre() : Point3();
    out.set(s * offset.x, s * offset.y, s * offset.z);
}

void CharacterBase::getCollisionCentre(Point3& out) const
{
    Point3 local;
    getCollisionCentreLocal(local);
    transform_.transformPoint(local, out);
}

// Uses the same bone as the collision centre but does not lift it by the vertical radius, so the
// two points differ in height. Without a usable bone the result is baseOffset_ as stored.
void CharacterBase::getFocusOffset(Point3& out) const
{
    const XForm3* nodes = poseTree_ ? poseTree_->getNodeMatrices() : nullptr;
    if (centreBone_ >= 0 && nodes && centreBone_ < poseTree_->getNodeCount()) {
        const Point3& p = nodes[centreBone_].row[3];
        out.set(p.x * masterScale_, p.y * masterScale_, p.z * masterScale_);
        return;
    }
    out = baseOffset_;
}

// The result is kept in focus_ and does not follow later changes of transform_ or the pose; it has
// to be computed again after them.
void CharacterBase::computeFocusPoint()
{
    Point3 local;
    getFocusOffset(local);
    transform_.transformPoint(local, focus_);
}

void CharacterBase::getScaledBoxExtents(Point3& out) const
{
    out.set(boxExtents_.x * masterScale_, boxExtents_.y * masterScale_, boxExtents_.z * masterScale_);
    out.w = 0.0f;
}

// Bones ------------------------------------------------------------------------------------

void CharacterBase::getNodePosition(int index, Point3& out) const
{
    XForm3 local;
    // The bone is placed in the character's space with the master scale already applied, so
    // transform_ comes last. When the bone cannot be resolved, the character's own position is
    // returned.
    if (nodeInCharacter(index, masterScale_, local))
        transform_.transformPoint(local.row[3], out);
    else
        out = getPosition();
}

// A node without a partner, or a character without data, gives the index back unchanged, so
// callers need no test for -1.
int CharacterBase::getMirrorNode(int index) const
{
    const int partner = data_ ? data_->getMirrorTable().getPartner(index) : -1;
    return partner >= 0 ? partner : index;
}

// The result comes straight from the track or the bind pose, without master scale or transform_.
// An unknown node gives identity, while an unknown layer is treated like one without a track.
void CharacterBase::getLayerNodeTransform(int layer, int node, XForm3& out) const
{
    out.setIdentity();
    const NodeTree* tree = data_ ? data_->getNodeTree() : nullptr;
    if (!tree || !tree->isNode(node))
        return;
    const ChTrackInst* track = layer >= 0 && layer < layerCount_ ? layers_[layer].getCurrentTrack() : nullptr;
    if (track) {
        QuatXForm pose;
        track->getNodeXForm(node, pose);
        pose.rotation.toXForm3(out);
        out.row[3] = pose.position;
        out.row[3].w = 0.0f;
        return;
    }
    // Without a current track the node's bind pose stands in for the track's.
    const NodeTreeNode& n = *tree->getNode(node);
    n.bindRotation.toXForm3(out);
    out.row[3] = n.bindPosition;
    out.row[3].w = 0.0f;
}

void CharacterBase::getSphereLocalCentre(int sphere, Point3& out) const
{
    const auto defs = data_ ? data_->getCollisionSpheres() : std::span<const ChCollisionSphere>();
    if (sphere < 0 || size_t(sphere) >= defs.size()) {
        out = Point3();
        return;
    }
    const ChCollisionSphere& s = defs[size_t(sphere)];
    XForm3 bone;
    // Scale 1 keeps the centre in unscaled model space, unlike getNodePosition. If the bone cannot
    // be resolved, the stored centre is returned without a bone transform.
    if (nodeInCharacter(s.bone, 1.0f, bone))
        bone.transformPoint(s.centre, out);
    else
        out = s.centre;
}

// Velocities and model space ---------------------------------------------------------------

void CharacterBase::getAverageRootVel(Point3& out) const
{
    // Turns movement per step into movement per second: 0.1 units a step at 60 steps a second
    // gives 6.
    out = positionDelta_ * stepsPerSecond();
}

// Compares the stored centres without refreshing them, so the result is as recent as the last
// sphere update. A bad index or invalid previous centres give zero.
void CharacterBase::getSphereVelocity(int sphere, Point3& out) const
{
    out = Point3();
    if (sphere < 0 || sphere >= sphereCount_ || !spheres_ || !(characterFlags_ & kChfPreviousSpheresValid))
        return;
    const Point3& now = spheres_[sphere];
    const Point3& before = previousSpheres_[sphere];
    // Subtracted by component because w holds the sphere's radius, which is no part of a velocity.
    out.set(now.x - before.x, now.y - before.y, now.z - before.z);
    out.scale(stepsPerSecond());
}

void CharacterBase::worldToModel(const Point3& point, Point3& out) const
{
    // Undoes the transform first and the scale second, the reverse of how model points are placed
    // in the world. A scale of 0.001 or less is not divided out, which avoids a division by zero.
    transform_.mulInversePoint(point, out);
    if (masterScale_ > 0.001f)
        out.scale(1.0f / masterScale_);
}

// The sphere-pair sweep --------------------------------------------------------------------

int CharacterBase::sweepSphereAgainstCharacter(int ownSphere, uint32_t sphereMask, float radiusFactor,
                                               CharacterBase& other, float& best, Point3* outPoint,
                                               float* outT)
{
    // Both characters are brought up to date first, since the checks and the sweep read their
    // centres and radii.
    updateSphereCentres();
    other.updateSphereCentres();
    if (ownSphere < 0 || ownSphere >= sphereCount_ || !spheres_ || !other.spheres_ || !other.data_)
        return -1;
    // Without valid previous centres a character has not moved.
    const bool ownMoved = (characterFlags_ & kChfPreviousSpheresValid) != 0;
    const bool otherMoved = (other.characterFlags_ & kChfPreviousSpheresValid) != 0;
    const Point3 p1 = spheres_[ownSphere];
    const Point3 p0 = ownMoved ? previousSpheres_[ownSphere] : p1;
    const float ownRadius = p1.w * radiusFactor;
    // The farthest this sphere can reach from its start during the step: its path length plus its
    // scaled radius. radiusFactor does not affect the other character's spheres.
    const float ownReach = (p1 - p0).length() + ownRadius;
    const auto defs = other.data_->getCollisionSpheres();
    int hit = -1;
    for (int j = 0; j < other.sphereCount_ && size_t(j) < defs.size(); ++j) {
        if ((defs[size_t(j)].mask & sphereMask) == 0)
            continue;
        const Point3 q1 = other.spheres_[j];
        const Point3 q0 = otherMoved ? other.previousSpheres_[j] : q1;
        const float otherRadius = q1.w;
        // Apart at the start by more than both radii and both motions: no meeting during
        // the step (no square root per pair).
        const float reach = ownReach + otherRadius;
        if (areSpheresApart(reach * reach, (q0 - q1).length2(), (p0 - q0).length2()))
            continue;
        float t;
        // Works on the relative motion, so two moving spheres become one segment tested against
        // the origin. From (-2, 0.6, 0) to (2, 0.6, 0) the nearest point is at t = 0.5 with d2 =
        // 0.36; radii of 0.5 each give a hit, although the spheres are apart at both ends.
        const float d2 = segmentDistance2ToOrigin(p0 - q0, p1 - q1, t);
        const float sum = ownRadius + otherRadius;
        // best is a squared distance set by the caller and lowered by hits, so it can be carried
        // over several calls to find the closest pair. Without a hit, best and the outputs stay
        // untouched. The sum must be positive because the contact point divides by it.
        if (!(d2 < best) || !(d2 < sum * sum) || !(sum > 0.0f))
            continue;
        best = d2;
        hit = j;
        if (outT)
            *outT = t;
        if (outPoint) {
            // Each centre is weighted by the other sphere's radius, dividing the line between them
            // in proportion to the radii. With own radius 1, other radius 3 and centres at 0 and
            // 4, the point lies at (0 * 3 + 4 * 1) / 4 = 1.
            const Point3 a = p0 + (p1 - p0) * t, b = q0 + (q1 - q0) * t;
            *outPoint = (a * otherRadius + b * ownRadius) * (1.0f / sum);
        }
    }
    return hit;
}

// Searches ---------------------------------------------------------------------------------

WorldObject* CharacterBase::findClosestObj(uint32_t anyOf, uint32_t excluded, float radius, float minCosine,
                                           int maxCount)
{
    if (!gSpatialDataMgr || maxCount <= 0)
        return nullptr;
    WorldObject* candidates[kMaxSearchCandidates];
    Point3 centre;
    getCollisionCentre(centre);
    // The choice is limited to the candidates that fit the count, at most 64, whatever larger
    // maxCount is passed.
    const int count = gSpatialDataMgr->overlapCircle(centre, radius, candidates,
                                                     std::min(maxCount, kMaxSearchCandidates), anyOf, excluded);
    const Point3& forward = transform_.row[1];
    float best = radius * radius;
    WorldObject* result = nullptr;
    for (int i = 0; i < count; ++i) {
        WorldObject* candidate = candidates[i];
        if (!candidate || candidate == this || candidate->isDestroyed())
            continue;
        // The circle is centred on the collision centre, but distances run between object
        // positions. An overlapping object whose position is a full radius or more away is
        // therefore not returned.
        const Point3 offset = candidate->getPosition() - getPosition();
        const float d2 = offset.length2();
        if (!(d2 < best))
            continue;
        // Compares the dot product with the cosine times both lengths, so neither vector needs
        // normalising. With minCosine 0.5, a distance of 2 and a unit forward, the dot product
        // must reach 1, which is within 60 degrees. An object at almost the same position has no
        // usable direction and skips the test.
        if (d2 > 1e-6f && dotVectors(offset, forward) < minCosine * std::sqrt(d2) * forward.length())
            continue;
        best = d2;
        result = candidate;
    }
    return result;
}

WorldObject* CharacterBase::findClosestEdge(float radius, uint32_t required, uint32_t excluded, float lowOffset,
                                            float highOffset, float minFacing, float minNormalFacing,
                                            Point3* outNormal, Point3* outPoint, int* outIndex, int maxCount)
{
    if (!gSpatialDataMgr || maxCount <= 0)
        return nullptr;
    WorldObject* candidates[kMaxSearchCandidates];
    Point3 centre;
    getCollisionCentre(centre);
    const int count = gSpatialDataMgr->overlapCircle(centre, radius, candidates,
                                                     std::min(maxCount, kMaxSearchCandidates), 0x2000, 0);
    const float margin = masterScale_ * horizontalRadius_;
    // The small margin lets an edge at exactly the radius pass the strict comparison below: for
    // radius 2 the limit is about 4.004 against 4.
    float best = (radius + 0.001f) * (radius + 0.001f);
    WorldObject* result = nullptr;
    for (int i = 0; i < count; ++i) {
        // Any object may carry the no-mover-collision flag; only edge lists have edges.
        const auto* edges = dynamic_cast<const WEdgeList*>(candidates[i]);
        // One shared bit with required is enough, so a required mask of 0 matches nothing; one
        // shared bit with excluded rejects the list.
        if (!edges || (edges->getEdgeFlags() & required) == 0 || (edges->getEdgeFlags() & excluded) != 0)
            continue;
        Point3 normal, point;
        int index = -1;
        // The height limits are relative to the collision centre: with centre z 10 and offsets -1
        // and 2, the range is 9 to 12.
        if (!edges->findFacingEdge(centre, radius, transform_.row[1], minFacing, minNormalFacing,
                                   centre.z + lowOffset, centre.z + highOffset, margin, &normal, &point, &index))
            continue;
        const float d2 = (point - centre).length2();
        if (!(d2 < best))
            continue;
        // The outputs are overwritten together with the result, so normal, point and index
        // describe the same edge of the returned object. They keep the caller's values when
        // nothing is found.
        best = d2;
        result = candidates[i];
        if (outNormal)
            *outNormal = normal;
        if (outPoint)
            *outPoint = point;
        if (outIndex)
            *outIndex = index;
    }
    return result;
}
