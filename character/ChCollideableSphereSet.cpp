/*
 * Hits other objects with a chosen list of the owner's collision spheres. process() first has
 * computeBound() refresh the sphere centres and wrap the list in one sphere, uses that for the
 * candidate query and a quick rejection, then passes characters to testCharacter() and other
 * objects to testObject(). Both rely on the centres refreshed by computeBound(), so it must run
 * before them, and each records at most one hit per target. estimateReach() stands apart: it
 * samples a sequence and needs neither the bound nor an enabled collideable.
 */
#include "character/ChCollideableSphereSet.h"

#include "Framework/Intersect.h"
#include "Framework/PropertyBook.h"
#include "World/WCollisionInfo.h"
#include "character/ChData.h"
#include "character/ChSequence.h"
#include "character/ChTrackInst.h"
#include "character/CharacterBase.h"

#include <cfloat>
#include <cmath>

ChTypeRecord ChCollideableSphereSet::sType("ChCollideableSphereSet", "ChCollideable",
                                           &constructChTyped<ChCollideableSphereSet>, sizeof(ChCollideableSphereSet));

namespace {

// Square roots of values of 1e-6 or less count as 0.
float rootOf(float value)
{
    return value > 1.0e-6f ? std::sqrt(value) : 0.0f;
}

// Keeps the usable entries in their order, duplicates included; a missing set or list leaves the
// output empty. With 10 spheres, entries 0 to 9 are kept while -1 and 10 are dropped.
void readSphereList(const PropertySet* set, const char* name, int sphereCount, std::vector<int32_t>& out)
{
    out.clear();
    const PropertySet* list = set ? set->getPropertySet(name) : nullptr;
    if (!list)
        return;
    for (int i = 0; i < list->getNumEntries(); ++i) {
        const PropertyEntry* e = list->getEntry(i);
        // Entries outside the owner's spheres are dropped: nothing later reads past them.
        if (e && !e->hasName() && e->getType() == PropertyEntry::kInt && e->getInt() >= 0 && e->getInt() < sphereCount)
            out.push_back(e->getInt());
    }
}

} // namespace

bool ChCollideableSphereSet::initProperties(const PropertySet* set)
{
    if (!ChCollideable::initProperties(set))
        return false;
    // Without an owner or its data the count is 0, so both lists come out empty and process() has
    // nothing to test.
    const int sphereCount = owner_ && owner_->getData() ? int(owner_->getData()->getCollisionSpheres().size()) : 0;
    readSphereList(set, "SphereSet", sphereCount, spheres_);
    readSphereList(set, "MirrorSphereSet", sphereCount, mirrorSpheres_);
    sphereScale_ = chFloatProperty(getHitParams(), "SphereScale", 1.0f);
    current_ = &spheres_;
    return true;
}

void ChCollideableSphereSet::shutdown()
{
    ChCollideable::shutdown();
    std::vector<int32_t>().swap(spheres_);
    std::vector<int32_t>().swap(mirrorSpheres_);
    // current_ always points at one of the two member vectors, so it can be dereferenced without a
    // null check even after shutdown.
    current_ = &spheres_;
}

void ChCollideableSphereSet::enable()
{
    if (isEnabled())
        return;
    ChCollideable::enable();
    // The choice holds until the next enable; a change of mirroring in between does not switch
    // lists.
    current_ = isMirrored() && !mirrorSpheres_.empty() ? &mirrorSpheres_ : &spheres_;
}

void ChCollideableSphereSet::computeBound()
{
    owner_->updateSphereCentres();
    const std::vector<int32_t>& list = *current_;
    const Point3* centres = owner_->getSpheres();
    // A list as long as the owner's sphere count is taken as the whole body, whose ready-made
    // bound saves the loops below.
    if (int(list.size()) == owner_->getSphereCount()) {
        const CICharacter& info = owner_->getCharacterCollisionInfo();
        info.getWorldCentre(boundCentre_);
        boundRadius_ = info.getBoundingRadius() * sphereScale_;
        boundRadius2_ = boundRadius_ * boundRadius_;
        return;
    }
    boundCentre_ = Point3();
    boundRadius2_ = 0.0f;
    if (list.empty() || !centres) {
        boundRadius_ = 0.0f;
        return;
    }
    // The bound is centred on the plain average of the listed centres, and its radius then grows
    // from 0 until the last sphere fits.
    for (int32_t i : list)
        boundCentre_ = boundCentre_ + Point3(centres[i].x, centres[i].y, centres[i].z);
    boundCentre_.scale(1.0f / float(list.size()));
    for (int32_t i : list) {
        const Point3 offset(centres[i].x - boundCentre_.x, centres[i].y - boundCentre_.y, centres[i].z - boundCentre_.z);
        const float d2 = offset.length2();
        const float r = centres[i].w * sphereScale_;
        // The separation test is reused with the bound's radius in the place of the distance: a
        // sphere is inside when its distance plus its radius is less than the bound's radius. With
        // a bound of 5, distance 3 and radius 1 give 4 and change nothing, while radius 3 gives 6
        // and the squared bound becomes 36.
        if (areSpheresApart(d2, r * r, boundRadius2_))
            continue;  // already strictly inside
        const float reach = rootOf(d2) + r;
        boundRadius2_ = reach * reach;
    }
    boundRadius_ = rootOf(boundRadius2_);
}

void ChCollideableSphereSet::process()
{
    ChCollideable::process();
    if (!isEnabled() || !owner_ || current_->empty())
        return;
    computeBound();                                               // 1
    WorldObjectRef candidates[kQueryCapacity];                    // 2
    const int count = queryCandidates(boundCentre_, boundRadius_, candidates, kQueryCapacity);
    if (count < 2)
        return;
    for (int i = 0; i < count && isEnabled(); ++i) {
        auto* target = static_cast<WorldObject*>(candidates[i].get());
        if (!passesTargetFilter(target))
            continue;
        WCollisionInfo* info = target->getCollisionInfo();
        Point3 centre;
        info->getWorldCentre(centre);
        const float r = info->getBoundingRadius();
        // Rejects on whole bounds before the tests of single spheres: radii 2 and 1 at distance 4
        // are apart, since 3 < 4. Squared values go in, which spares the square roots.
        if (areSpheresApart(boundRadius2_, r * r, (centre - boundCentre_).length2()))
            continue;
        // The flag is tested first, so the dynamic cast is tried only on objects marked as
        // characters; if the cast fails, the target is handled as a plain object.
        auto* character = target->hasFlags(WOF_CHARACTER) ? dynamic_cast<CharacterBase*>(target) : nullptr;
        if (character)
            testCharacter(*character);                            // 3
        else
            testObject(*target);                                  // 4
    }
}

void ChCollideableSphereSet::testCharacter(CharacterBase& target)
{
    target.updateSphereCentres();
    float best = FLT_MAX;
    int own = -1;
    Point3 contact;
    float contactT = 0.0f;
    for (int32_t s : *current_) {
        Point3 point;
        float t = 0.0f;
        // The same best is handed to each sweep, starting at FLT_MAX. A result of 0 or more makes
        // this sphere the one reported, replacing any earlier one.
        if (owner_->sweepSphereAgainstCharacter(s, uint32_t(getMask()), sphereScale_, target, best, &point, &t) >= 0) {
            own = s;
            contact = point;
            contactT = t;
        }
    }
    if (own < 0)
        return;
    // The blow's direction: from the own sphere's centre at the contact to the contact.
    const Point3* now = owner_->getSpheres();
    const bool moved = (owner_->getCharacterFlags() & kChfPreviousSpheresValid) != 0;
    const Point3 p1(now[own].x, now[own].y, now[own].z);
    const Point3* before = owner_->getPreviousSpheres();
    const Point3 p0 = moved && before ? Point3(before[own].x, before[own].y, before[own].z) : p1;
    // The own centre is taken at the moment of contact: from x = 0 to x = 2 with contactT 0.5 it
    // stands at 1, so a contact at x = 1.4 gives a direction along +x. Without valid previous
    // spheres p0 equals p1, and the current centre is used.
    Point3 direction = contact - (p0 + (p1 - p0) * contactT);
    direction.normalize();
    Point3 velocity;
    owner_->getSphereVelocity(own, velocity);
    recordHit(target, contact, direction, velocity);
}

void ChCollideableSphereSet::testObject(WorldObject& target)
{
    WCollisionInfo* info = target.getCollisionInfo();
    const Point3* centres = owner_->getSpheres();
    int own = -1;
    Point3 contact, normal;
    for (int32_t s : *current_) {
        const Point3 centre(centres[s].x, centres[s].y, centres[s].z);
        Point3 n, point;
        // A miss leaves the push as it was: preset to count as none.
        Point3 push(FLT_MAX, 0.0f, 0.0f);
        info->testSphere(centre, centres[s].w * sphereScale_, n, point, push, nullptr, 0);
        // FLT_MAX squared overflows to infinity, which fails this comparison, so an untouched push
        // reads as a miss. Among several touching spheres the last in the list supplies the
        // contact and normal.
        if (push.length2() < FLT_MAX) {
            own = s;
            contact = point;
            normal = n;
        }
    }
    if (own < 0)
        return;
    Point3 velocity;
    owner_->getSphereVelocity(own, velocity);
    recordHit(target, contact, Point3(-normal.x, -normal.y, -normal.z), velocity);
}

float ChCollideableSphereSet::estimateReach(ChSequence* sequence, float startTime, float endTime, int steps)
{
    const ChData* data = owner_ ? owner_->getData() : nullptr;
    if (!sequence || !data || steps <= 0)
        return 0.0f;
    const auto defs = data->getCollisionSpheres();
    const auto extras = data->getExtraBones();
    // Extra bones take the node indices after the skeleton's: with 60 nodes and 4 extras the
    // skeleton has 56, and node 58 is extras[2].
    const int skeleton = owner_->getNodeCount() - int(extras.size());
    ChTrackInst track;
    float reach = 0.0f;
    for (int i = 0; i < steps; ++i) {
        // Both ends are sampled: 5 steps from 0 to 1 give 0, 0.25, 0.5, 0.75 and 1. A single step
        // takes the start alone, which avoids dividing by 0.
        const float phase = steps == 1 ? startTime : startTime + float(i) * (endTime - startTime) / float(steps - 1);
        // Uses the unmirrored list whatever current_ points at. Its indices are valid for defs
        // because readSphereList() checked them against the same data.
        for (int32_t s : spheres_) {
            const ChCollisionSphere& sphere = defs[size_t(s)];
            int node = sphere.bone;
            XForm3 local;
            local.setIdentity();
            // For an extra bone the sequence is sampled at its parent, and the bone's own
            // transform first carries the sphere centre into the parent's space.
            if (node >= skeleton && node - skeleton < int(extras.size())) {
                const ChExtraBone& extra = extras[size_t(node - skeleton)];
                local = extra.transform;
                node = extra.parent;
            }
            QuatXForm pose;
            sequence->sampleAt(track, node, pose, phase);
            XForm3 nodeXForm;
            pose.rotation.toXForm3(nodeXForm);
            nodeXForm.row[3] = pose.position;
            nodeXForm.row[3].w = 1.0f;
            Point3 throughExtra, centre;
            local.transformPoint(sphere.centre, throughExtra);
            nodeXForm.transformPoint(throughExtra, centre);
            // Only x and y count, measured from the origin of the sampled pose: a centre at (3, 4,
            // 9) with radius 0.5 reaches 5.5.
            reach = std::max(reach, std::sqrt(centre.x * centre.x + centre.y * centre.y) + sphere.radius);
        }
    }
    return reach;
}
