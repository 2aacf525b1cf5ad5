/*
 * Builds and repairs the transform's axis rows: inverses, rotations from angles,
 * re-orthonormalising, and bases made from a direction. The inverses gather what they need from m
 * in locals before writing the first row, so an object can be inverted in place. The single-axis
 * rotations set the signs that setYawPitchRoll combines and getYawPitchRoll undoes.
 * setRigidInverse and makeLookAtXForm also write the position.
 */
#include "Framework/XForm3.h"

#include "Framework/Quat.h"

void XForm3::setTransposedRotation(const XForm3& m)
{
    // Whole rows are copied first: when m is this object, writing row 0 would destroy elements the
    // other two rows still need.
    const Point3 r0 = m.row[0], r1 = m.row[1], r2 = m.row[2];
    row[0].set(r0.x, r1.x, r2.x);
    row[1].set(r0.y, r1.y, r2.y);
    row[2].set(r0.z, r1.z, r2.z);
}

void XForm3::setRigidInverse(const XForm3& m)
{
    // -(t x R^T) has the components -(t . row i of R).
    const Point3& t = m.row[3];
    // Taken before the transpose, which would change the rows these dot products read when m is
    // this object.
    const Point3 position(-dotVectors(t, m.row[0]), -dotVectors(t, m.row[1]), -dotVectors(t, m.row[2]));
    setTransposedRotation(m);
    row[3] = position;
}

void XForm3::setInverse(const XForm3& m)
{
    const float det = dotVectors(m.row[0], cross(m.row[1], m.row[2]));
    setInverseFromDeterminant(m, det);
}

void XForm3::setInverseFromDeterminant(const XForm3& m, float determinant)
{
    // The columns of the inverse are the cross products of pairs of rows.
    const float k = 1.0f / determinant;
    // For axis rows scaled by 2, 4 and 5 the determinant is 40, and c0 is (20, 0, 0) / 40, giving
    // 0.5 for X.
    const Point3 c0 = cross(m.row[1], m.row[2]) * k;
    const Point3 c1 = cross(m.row[2], m.row[0]) * k;
    const Point3 c2 = cross(m.row[0], m.row[1]) * k;
    row[0].set(c0.x, c1.x, c2.x);
    row[1].set(c0.y, c1.y, c2.y);
    row[2].set(c0.z, c1.z, c2.z);
}

void XForm3::setRotationX(float angle)
{
    float s, c;
    sinCos(angle, s, c);
    row[0].set(1.0f, 0.0f, 0.0f);
    // A positive angle turns Y towards Z; at a quarter turn this row is (0, 0, 1).
    row[1].set(0.0f, c, s);
    row[2].set(0.0f, -s, c);
}

void XForm3::setRotationY(float angle)
{
    float s, c;
    sinCos(angle, s, c);
    // The minus sign is in the X row here because a positive angle turns Z towards X, and so X
    // towards -Z.
    row[0].set(c, 0.0f, -s);
    row[1].set(0.0f, 1.0f, 0.0f);
    row[2].set(s, 0.0f, c);
}

void XForm3::setRotationZ(float angle)
{
    float s, c;
    sinCos(angle, s, c);
    setRotationZCosSin(s, c);
}

void XForm3::setRotationZCosSin(float sine, float cosine)
{
    row[0].set(cosine, sine, 0.0f);
    row[1].set(-sine, cosine, 0.0f);
    row[2].set(0.0f, 0.0f, 1.0f);
}

void XForm3::setRotationAxis(int axisIndex, float angle)
{
    switch (axisIndex) {
    case 0: setRotationX(angle); break;
    case 1: setRotationY(angle); break;
    case 2: setRotationZ(angle); break;
    default: break;
    }
}

void XForm3::setSmallRotation(const Point3& axis, float angle)
{
    // v x (I + angle K) = v + angle (axis x v).
    const Point3 a = axis * angle;
    // The rows are not unit length: 0.1 about Z gives (1, 0.1, 0), about 1.005 long, so repeated
    // products grow unless the axes are re-orthonormalised.
    row[0].set(1.0f, a.z, -a.y);
    row[1].set(-a.z, 1.0f, a.x);
    row[2].set(a.y, -a.x, 1.0f);
}

void XForm3::setAxisAngleRotation(const Point3& axis, float angle)
{
    Quat q;
    q.setAxisAngle(axis, angle);
    q.toXForm3(*this);
}

void XForm3::setYawPitchRoll(float yaw, float pitch, float roll)
{
    float sy, cy, sp, cp, sr, cr;
    sinCos(yaw, sy, cy);
    sinCos(pitch, sp, cp);
    sinCos(roll, sr, cr);
    // The product roll x pitch x yaw, so a vector is turned about Y first, then X, then Z. The Y
    // row is free of roll, which lets getYawPitchRoll read pitch and yaw from it alone.
    row[0].set(cr * cy - sr * sp * sy, sr * sp * cy + cr * sy, -sr * cp);
    row[1].set(-sy * cp, cy * cp, sp);
    row[2].set(cr * sp * sy + cy * sr, sr * sy - cy * cr * sp, cr * cp);
}

void XForm3::setYawPitch(float yaw, float pitch)
{
    setYawPitchRoll(yaw, pitch, 0.0f);
}

void XForm3::getYawPitchRoll(float& yaw, float& pitch, float& roll) const
{
    // Rounding can push the sine just past 1, where asin would return NaN.
    pitch = std::asin(clampToRange(row[1].z, -1.0f, 1.0f));
    const float cp = std::cos(pitch);
    if (std::fabs(cp) > 0.01f) {
        const float k = 1.0f / cp;
        float cy = k * row[1].y;
        float sy = -k * row[1].x;
        const float n = fastInvSqrt(cy * cy + sy * sy);
        cy *= n;
        sy *= n;
        yaw = angleFromSinCos(sy, cy);
        roll = angleFromSinCos(-k * row[0].z, k * row[2].z);
    } else {
        // Looking straight up or down: yaw and roll turn about the same axis.
        yaw = 0.0f;
        // Only the combined turn can be recovered, and roll takes it all: looking straight up, yaw
        // 30 and roll 20 degrees come back as yaw 0 and roll 50; looking down, the difference
        // comes back.
        roll = angleFromSinCos(row[2].x, row[0].x);
    }
}

void XForm3::orthonormalize()
{
    const float len2[3] = {row[0].length2(), row[1].length2(), row[2].length2()};
    int first = len2[0] > len2[1] ? 0 : 1;
    if (!(len2[first] > len2[2]))
        first = 2;
    if (len2[first] < 0.001f) {
        row[0].set(1.0f, 0.0f, 0.0f);
        row[1].set(0.0f, 1.0f, 0.0f);
        row[2].set(0.0f, 0.0f, 1.0f);
        return;
    }
    Point3& f = row[first];
    f.scale(1.0f / std::sqrt(len2[first]));

    // Of the other two, the one with the longer remainder after removing its
    // component along the first becomes the second (the later one on ties).
    int second = (first + 1) % 3, third = (first + 2) % 3;
    // Index order makes the tie rule independent of which row was first: with first = 1 the pair
    // starts as 2, 0 and becomes 0, 2.
    if (second > third) {
        const int t = second;
        second = third;
        third = t;
    }
    Point3 rs = row[second], rt = row[third];
    // Measured on copies, so the rows themselves stay unchanged until their roles are settled.
    rs.removeComponent(f);
    rt.removeComponent(f);
    if (rs.length2() > rt.length2()) {
        // keep the order
    } else {
        const int t = second;
        second = third;
        third = t;
    }
    // Both rows are nearly parallel to the first or nearly zero, so neither gives a usable
    // direction and a substitute is needed.
    if (rs.length2() <= 0.001f && rt.length2() <= 0.001f)
        row[second].setLeastParallel(f);

    Point3& s = row[second];
    s.removeComponent(f);
    s.normalize();

    Point3& t = row[third];
    t.removeComponent(f);
    t.removeComponent(s);
    const float tl2 = t.length2();
    // Nothing usable is left outside the plane of the first two, so their cross product supplies
    // the third axis.
    if (tl2 < 0.001f) {
        crossVectors(f, s, t);
        t.scale(fastInvSqrt(t.length2()));
    } else {
        t.scale(fastInvSqrt(tl2));
    }
}

void XForm3::orthonormalizeXYZ()
{
    // X keeps its direction, Y gives up only its part along X, and Z absorbs the remaining
    // correction.
    row[0].normalize();
    row[1].removeComponent(row[0]);
    row[1].normalize();
    row[2].removeComponent(row[0]);
    row[2].removeComponent(row[1]);
    row[2].normalize();
}

void XForm3::setBasisFromAxis(const Point3& direction)
{
    row[0].set(direction.x, direction.y, direction.z);
    row[1].setLeastParallel(direction);
    row[1].removeComponent(direction);
    row[1].normalize();
    crossVectors(row[0], row[1], row[2]);
}

void XForm3::setLookBasis(const Point3& eye, const Point3& target)
{
    Point3 forward = target - eye;
    forward.normalize();
    Point3 right = cross(forward, Point3(0.0f, 0.0f, 1.0f));
    right.normalize();
    // Forward may be tilted, so up is derived again at right angles to it instead of using world
    // Z. Looking along +Y gives the identity axes.
    Point3 up = cross(right, forward);
    up.normalize();
    row[0].set(right.x, right.y, right.z);
    row[1].set(forward.x, forward.y, forward.z);
    row[2].set(up.x, up.y, up.z);
}

XForm3& makeLookAtXForm(const Point3& eye, const Point3& target, const Point3& up, XForm3& out)
{
    Point3 forward = target - eye;
    const float dist2 = forward.length2();
    if (dist2 < 0.001f) {
        out.setIdentity();
        return out;
    }
    forward.scale(fastInvSqrt(dist2));
    Point3 right = cross(forward, up);
    // The squared length falls this low when a unit up vector is within about 1.8 degrees of the
    // view line; another axis then stands in for it.
    if (right.length2() < 0.001f) {
        Point3 other;
        other.setLeastParallel(forward);
        right = cross(forward, other);
    }
    right.scale(fastInvSqrt(right.length2()));
    const Point3 camUp = cross(right, forward);
    // The camera axes go into the columns, so a point's dot products with them become its camera
    // coordinates. As right x camUp is -forward, this 3x3 part has determinant -1, unlike
    // setLookBasis.
    out.row[0].set(right.x, camUp.x, forward.x);
    out.row[1].set(right.y, camUp.y, forward.y);
    out.row[2].set(right.z, camUp.z, forward.z);
    // Chosen so that the eye itself maps to the origin.
    out.row[3] = Point3(-dotVectors(eye, right), -dotVectors(eye, camUp), -dotVectors(eye, forward));
    return out;
}
