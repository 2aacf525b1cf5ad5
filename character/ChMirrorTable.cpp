/*
 * Mirrors skeleton poses left to right, bone by bone. mirrorPose decides for each listed bone
 * whether it is mirrored in place or swapped with its partner, and both ways end in mirrorByMode,
 * directly or through mirrorInFrame. The caller's bitmap remembers the swapped pairs.
 */
#include "character/ChMirrorTable.h"

#include <algorithm>

namespace {

// False for a mode that names no components.
bool mirrorByMode(int mode, QuatXForm& pose)
{
    // A reflection that negates one position axis reverses the rotation components of the other
    // two axes, hence two signs in q against one in p.
    Quat& q = pose.rotation;
    Point3& p = pose.position;
    switch (mode) {
    case 0:
        q.x = -q.x;
        q.y = -q.y;
        p.z = -p.z;
        return true;
    case 1:
        q.x = -q.x;
        q.z = -q.z;
        p.y = -p.y;
        return true;
    case 2:
        q.y = -q.y;
        q.z = -q.z;
        p.x = -p.x;
        return true;
    default:
        return false;
    }
}

Point3 rotateVector(const Quat& q, const Point3& v)
{
    Quat t;
    quatMulVec(q, v, t);
    quatMulConjugate(t, q, t);
    return Point3(t.x, t.y, t.z);
}

Quat conjugate(const Quat& q)
{
    return Quat(-q.x, -q.y, -q.z, q.w);
}

// The pose taken into r's frame, mirrored by the mode (not for another mode), brought back.
QuatXForm mirrorInFrame(const QuatXForm& pose, const Quat& r, int mode)
{
    // The conjugate serves as the inverse, so r must be a unit quaternion.
    const Quat rc = conjugate(r);
    QuatXForm local;
    quatMul(pose.rotation, rc, local.rotation);
    local.position = rotateVector(rc, pose.position);
    mirrorByMode(mode, local);
    QuatXForm out;
    quatMul(local.rotation, r, out.rotation);
    out.position = rotateVector(r, local.position);
    // rotateVector returns only x, y and z, so w is carried over by hand.
    out.position.w = pose.position.w;
    return out;
}

} // namespace

void ChMirrorSelfRecord::mirrorPlain(QuatXForm& pose) const
{
    mirrorByMode(axisMode, pose);
}

void ChMirrorSelfRecord::mirror(QuatXForm& pose) const
{
    if (flags & 0x01)
        pose = mirrorInFrame(pose, reference, axisMode);
    else
        mirrorPlain(pose);
}

void ChMirrorTable::mirrorPose(int count, const int16_t* bones, QuatXForm* poses, uint32_t* done) const
{
    std::fill(done, done + getBitmapWords(), 0u);
    auto isDone = [done](int b) { return (done[b >> 5] >> (b & 31)) & 1u; };
    auto markDone = [done](int b) { done[b >> 5] |= 1u << (b & 31); };
    for (int i = 0; i < count; ++i) {
        const int b = bones[i];
        if (!covers(b))
            continue;
        // An own record wins over a partner. These bones are not marked done, so listing one twice
        // would mirror it back.
        if (const ChMirrorSelfRecord* self = selfRecords_[size_t(b)]) {
            self->mirror(poses[b]);
            continue;
        }
        const int p = partners_[size_t(b)];
        const ChMirrorRecord* record = records_[size_t(b)];
        if (isDone(b) || p < 0 || !record)
            continue;
        // Both poses are copied first because each result is written over the other's source. The
        // record of the bone met first serves both directions.
        const QuatXForm fromB = poses[b];
        const QuatXForm fromP = poses[p];
        if (record->flags & 0x01) {
            // Another mode exchanges the two poses unmirrored.
            poses[b] = mirrorInFrame(fromP, record->reference, record->axisMode);
            poses[p] = mirrorInFrame(fromB, record->reference, record->axisMode);
        } else {
            // Another mode leaves both as they are.
            QuatXForm newB = fromP, newP = fromB;
            if (mirrorByMode(record->axisMode, newB) && mirrorByMode(record->axisMode, newP)) {
                poses[b] = newB;
                poses[p] = newP;
            }
        }
        // If bones 4 and 7 are partners and both listed, 4 swaps the pair and 7 is skipped; a
        // second swap would undo the first.
        markDone(b);
        markDone(p);
    }
}

// For a rotation about z alone this equals axis mode 2, as the rotation's y is 0.
void ChMirrorTable::mirrorRoot(QuatXForm& root)
{
    root.position.x = -root.position.x;
    root.rotation.z = -root.rotation.z;
}
