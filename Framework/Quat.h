// Rotations as unit quaternions and the interpolation of rotations and rigid
// transforms. w is the cosine of half the angle and (x, y, z) the axis times its
// sine; q and -q are the same rotation. The rotation matrix of q (rows, row
// vectors as for XForm3):
//   row 0 = (1 - 2(y^2 + z^2), 2(xy + wz), 2(xz - wy))
//   row 1 = (2(xy - wz), 1 - 2(x^2 + z^2), 2(yz + wx))
//   row 2 = (2(xz + wy), 2(yz - wx), 1 - 2(x^2 + y^2))
#pragma once

#include "Framework/Point3.h"
#include "Framework/XForm3.h"

struct AxisAngle;

struct Quat {
    float x, y, z, w;

    constexpr Quat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quat(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

    void setAxisAngle(const AxisAngle& aa);
    // (x, y, z) = axis sin(angle / 2), w = cos(angle / 2); the axis is not normalised.
    void setAxisAngle(const Point3& axis, float angle)
    {
        float s, c;
        sinCos(angle * 0.5f, s, c);
        x = axis.x * s; y = axis.y * s; z = axis.z * s; w = c;
    }

    // From the 3x3 part of a rotation; the result has w >= 0, and a part within
    // 0.001 of the identity gives exactly (0, 0, 0, 1).
    void setFromXForm3(const XForm3& m);
    // Writes the rotation matrix into the 3x3 part; the position is not touched.
    XForm3& toXForm3(XForm3& out) const
    {
        const float xx = x * x, yy = y * y, zz = z * z;
        const float xy = x * y, xz = x * z, yz = y * z;
        const float wx = w * x, wy = w * y, wz = w * z;
        out.row[0].set(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy));
        out.row[1].set(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx));
        out.row[2].set(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy));
        return out;
    }
    // Row 0, 1 or 2 of the rotation matrix; another index leaves out unchanged.
    Point3& getAxis(int index, Point3& out) const;
    // The rotation angle in [0, pi].
    float getAngle() const;

    float dot(const Quat& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float length2() const { return dot(*this); }
    void normalize()
    {
        const float k = fastInvSqrt(length2());
        x *= k; y *= k; z *= k; w *= k;
    }
    void negate() { x = -x; y = -y; z = -z; w = -w; }

    // s and c are the sine and cosine of half of a limit angle. checkAngleLimit
    // is true when the rotation lies within the limit; clampAngle limits the
    // rotation to it, keeping axis and sign, and returns whether it did.
    bool checkAngleLimit(float s, float c) const;
    bool clampAngle(float s, float c);

    // Moves the rotation towards the identity by the fraction t.
    void slerpToIdentity(float t);
};

static_assert(sizeof(Quat) == 16);

struct AxisAngle {
    float x = 0.0f, y = 0.0f, z = 1.0f;   // unit axis
    float angle = 0.0f;

    Point3 getAxis() const { return {x, y, z}; }
    // An angle of at most 0.002 gives axis (0, 0, 1) and angle 0; otherwise the
    // axis is negated when w <= 0, so the angle stays in [0, pi].
    void setFromQuat(const Quat& q);
};

inline void Quat::setAxisAngle(const AxisAngle& aa)
{
    setAxisAngle(aa.getAxis(), aa.angle);
}

// out = rotation p followed by rotation q (row vectors): the Hamilton product q p.
// out may be p or q.
inline Quat& quatMul(const Quat& p, const Quat& q, Quat& out)
{
    const Quat r(p.x * q.w + p.w * q.x - p.y * q.z + p.z * q.y,
                 p.y * q.w + p.w * q.y + p.x * q.z - p.z * q.x,
                 p.z * q.w + p.w * q.z + p.y * q.x - p.x * q.y,
                 p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
    out = r;
    return out;
}

// A rotation followed by a position: the rigid transform of animation nodes.
struct QuatXForm {
    Quat rotation;
    Point3 position;

    // The rotation of m's 3x3 part as a quaternion and its position row.
    void setFromXForm3(const XForm3& m)
    {
        rotation.setFromXForm3(m);
        position.set(m.row[3].x, m.row[3].y, m.row[3].z);
        position.w = 0.0f;
    }

    // out = child, then parent: the child's transform carried into the parent's frame.
    // out may be child or parent.
    static QuatXForm& composeWithParent(const QuatXForm& child, const QuatXForm& parent, QuatXForm& out);
};

// out = q (v, 0), q on the left; out = p conj(q). Together they rotate a vector:
// v' = (q (v, 0)) conj(q).
inline Quat& quatMulVec(const Quat& q, const Point3& v, Quat& out)
{
    const Quat r(q.w * v.x + q.y * v.z - q.z * v.y,
                 q.w * v.y + q.z * v.x - q.x * v.z,
                 q.w * v.z + q.x * v.y - q.y * v.x,
                 -(q.x * v.x + q.y * v.y + q.z * v.z));
    out = r;
    return out;
}

inline Quat& quatMulConjugate(const Quat& p, const Quat& q, Quat& out)
{
    const Quat r(q.w * p.x - p.w * q.x - (p.y * q.z - p.z * q.y),
                 q.w * p.y - p.w * q.y - (p.z * q.x - p.x * q.z),
                 q.w * p.z - p.w * q.z - (p.x * q.y - p.y * q.x),
                 p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z);
    out = r;
    return out;
}

inline QuatXForm& QuatXForm::composeWithParent(const QuatXForm& child, const QuatXForm& parent, QuatXForm& out)
{
    Quat rotation;
    quatMul(child.rotation, parent.rotation, rotation);
    Quat v;
    quatMulVec(parent.rotation, child.position, v);
    quatMulConjugate(v, parent.rotation, v);
    const Point3 position(parent.position.x + v.x, parent.position.y + v.y, parent.position.z + v.z);
    out.rotation = rotation;
    out.position = position;
    return out;
}

// A prepared spherical interpolation from start towards end (end itself, not
// the nearer of end and -end).
struct QuatSlerp {
    Quat start;
    Quat other = Quat(0.0f, 0.0f, 0.0f, 0.0f);   // unit and orthogonal to start, or end - start when angle is 0
    float angle = 0.0f;                          // the 4D angle from start to end; 0 selects the linear form

    // Exact arc functions. Ends nearly opposite (the same orientation) give the start for every t.
    void set(const Quat& q0, const Quat& q1);
    // Fast arc functions, for per-frame blends; guards the nearly-opposite case as set does.
    void setFast(const Quat& q0, const Quat& q1);
    // The rotation at t: the start itself below t = 0.001, else normalised.
    Quat evaluate(float t) const;
    bool isNull() const { return angle == 0.0f && other.length2() < 1e-6f; }
};

// A prepared transform interpolation: position linear, rotation along the shorter arc.
struct XFormLerp {
    Point3 startPosition;
    Point3 positionDelta;
    QuatSlerp rotation;

    void set(const XForm3& a, const XForm3& b, bool exact);
    // Writes the transform at t (the position row's fourth float 0).
    XForm3& evaluate(float t, XForm3& out) const;
};

// out = the transform between a and b at t clamped to [0, 1].
QuatXForm& interpolateQuatXForm(const QuatXForm& a, const QuatXForm& b, float t, QuatXForm& out);
