// The transform: four rows of four floats. Rows 0-2 are the X, Y and Z axes of
// the rotation and scale part (the 3x3 part), row 3 the position. Points are row
// vectors, p' = p.x row0 + p.y row1 + p.z row2 + row3, and a x b applies a first.
// The fourth float of each row is not part of the transform: operations ignore
// it, and those that build a position row set that row's fourth float to 0.
// Rotation helpers treat Z as up: yaw turns about Z, pitch about X, roll about Y.
#pragma once

#include "Framework/Bounds3.h"
#include "Framework/Plane.h"
#include "Framework/Point3.h"

#include <cmath>
#include <cstdint>

struct XForm3 {
    Point3 row[4];

    // 3x3 part = identity, position = 0 (its fourth float too); the fourth
    // floats of the axis rows are not written.
    void setIdentity()
    {
        row[0].set(1.0f, 0.0f, 0.0f);
        row[1].set(0.0f, 1.0f, 0.0f);
        row[2].set(0.0f, 0.0f, 1.0f);
        row[3] = Point3();
    }

    // The nine 3x3 elements differ from the identity by at most 0.001 in sum.
    bool isIdentity() const
    {
        return std::fabs(row[0].x - 1.0f) + std::fabs(row[0].y) + std::fabs(row[0].z)
             + std::fabs(row[1].x) + std::fabs(row[1].y - 1.0f) + std::fabs(row[1].z)
             + std::fabs(row[2].x) + std::fabs(row[2].y) + std::fabs(row[2].z - 1.0f) <= 0.001f;
    }

    // isIdentity, and each position component within 0.001 of zero: points need no
    // transforming.
    bool isIdentityTransform() const
    {
        return isIdentity() && std::fabs(row[3].x) <= 0.001f && std::fabs(row[3].y) <= 0.001f
            && std::fabs(row[3].z) <= 0.001f;
    }

    // Multiplies the three axis rows; the position is not touched.
    void scale(float f) { row[0].scale(f); row[1].scale(f); row[2].scale(f); }

    // out = p through the whole transform; out's fourth float is not written.
    Point3& transformPoint(const Point3& p, Point3& out) const
    {
        const float px = p.x, py = p.y, pz = p.z;
        out.x = px * row[0].x + py * row[1].x + pz * row[2].x + row[3].x;
        out.y = px * row[0].y + py * row[1].y + pz * row[2].y + row[3].y;
        out.z = px * row[0].z + py * row[1].z + pz * row[2].z + row[3].z;
        return out;
    }

    // Each of count points in place through the whole transform, its fourth float set to 0.
    void transformPointArray(Point3* points, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i) {
            transformPoint(points[i], points[i]);
            points[i].w = 0.0f;
        }
    }

    // out = v x R: a direction, without the translation.
    Point3& mulVec(const Point3& v, Point3& out) const
    {
        const float vx = v.x, vy = v.y, vz = v.z;
        out.x = vx * row[0].x + vy * row[1].x + vz * row[2].x;
        out.y = vx * row[0].y + vy * row[1].y + vz * row[2].y;
        out.z = vx * row[0].z + vy * row[1].z + vz * row[2].z;
        return out;
    }
    Point3& rotateVec(const Point3& v, Point3& out) const { return mulVec(v, out); }

    // out = v x abs(R): the half-extents of a transformed box.
    Point3& mulVecAbs(const Point3& v, Point3& out) const
    {
        const float vx = v.x, vy = v.y, vz = v.z;
        out.x = vx * std::fabs(row[0].x) + vy * std::fabs(row[1].x) + vz * std::fabs(row[2].x);
        out.y = vx * std::fabs(row[0].y) + vy * std::fabs(row[1].y) + vz * std::fabs(row[2].y);
        out.z = vx * std::fabs(row[0].z) + vy * std::fabs(row[1].z) + vz * std::fabs(row[2].z);
        return out;
    }

    // out = v x R transposed: a direction into local space.
    Point3& mulInverseVec(const Point3& v, Point3& out) const
    {
        const Point3 local(dotVectors(v, row[0]), dotVectors(v, row[1]), dotVectors(v, row[2]));
        out.x = local.x; out.y = local.y; out.z = local.z;
        return out;
    }

    // out = (p - row3) x R transposed: a point into local space, exact for rigid transforms.
    Point3& mulInversePoint(const Point3& p, Point3& out) const
    {
        return mulInverseVec(p - row[3], out);
    }

    // Moves a plane: n' = n x R, d' = |n'|^2 d - n' . row3 (d - n' . row3 for a
    // rotation). out may be in.
    Plane& transformPlane(const Plane& in, Plane& out) const
    {
        Point3 n;
        mulVec(in.n, n);
        const float d = n.length2() * in.d - dotVectors(n, row[3]);
        out.n.x = n.x; out.n.y = n.y; out.n.z = n.z;
        out.d = d;
        return out;
    }

    // A box through the 3x3 part only (no translation).
    Bounds3& transformBounds(const Bounds3& in, Bounds3& out) const
    {
        Point3 c, h;
        mulVec(in.getCentre(), c);
        mulVecAbs(in.getHalfSize(), h);
        point3Sub(c, h, out.min);
        point3Add(c, h, out.max);
        return out;
    }

    // This 3x3 = transpose of m's 3x3; the position is not written. m may be this.
    void setTransposedRotation(const XForm3& m);
    // Inverse of a rigid transform: 3x3 transposed, position -(row3 x R^T). m may be this.
    void setRigidInverse(const XForm3& m);
    // 3x3 part = the general inverse of m's (adjugate / determinant); the
    // position is not written. The caller ensures a non-zero determinant.
    void setInverse(const XForm3& m);
    void setInverseFromDeterminant(const XForm3& m, float determinant);

    // Rotations of the 3x3 part; angle 0 gives the exact identity; the position is untouched.
    void setRotationX(float angle);
    void setRotationY(float angle);
    void setRotationZ(float angle);
    // Rotation about Z from its sine and cosine (sine first).
    void setRotationZCosSin(float sine, float cosine);
    // Axis index 0 (X), 1 (Y) or 2 (Z); another index changes nothing.
    void setRotationAxis(int axisIndex, float angle);
    // Identity + angle x the cross-product matrix of axis: a first-order rotation.
    void setSmallRotation(const Point3& axis, float angle);
    // Rotation of angle about a unit axis, through a quaternion.
    void setAxisAngleRotation(const Point3& axis, float angle);
    void setYawPitchRoll(float yaw, float pitch, float roll);
    void setYawPitch(float yaw, float pitch);
    void getYawPitchRoll(float& yaw, float& pitch, float& roll) const;
    // atan2(row1.y, row1.x): the Y axis's direction in the XY plane (yaw + pi/2).
    float getYAxisAngle() const { return std::atan2(row[1].y, row[1].x); }

    // Re-orthonormalises the axis rows starting from the longest; all-zero
    // rows give the identity. Rows keep their places.
    void orthonormalize();
    // Gram-Schmidt in the order X, Y, Z.
    void orthonormalizeXYZ();
    // Row 0 = a unit direction, rows 1 and 2 completing a right-handed basis;
    // the position is untouched.
    void setBasisFromAxis(const Point3& direction);
    // Y = the unit direction from eye to target, X = Y x (0, 0, 1) and Z = X x Y, both
    // normalised (Point3::normalize); the position is untouched.
    void setLookBasis(const Point3& eye, const Point3& target);
    void swapRowsYZ()
    {
        const Point3 t = row[1];
        row[1] = row[2];
        row[2] = t;
    }
};

static_assert(sizeof(XForm3) == 64);

// out = a x b for the 3x3 parts only; out's position and fourth floats are not
// written. out may be a or b.
inline XForm3& mulXForm3Rotation(const XForm3& a, const XForm3& b, XForm3& out)
{
    Point3 r[3];
    for (int i = 0; i < 3; ++i) {
        const float x = a.row[i].x, y = a.row[i].y, z = a.row[i].z;
        r[i] = b.row[0] * x + b.row[1] * y + b.row[2] * z;
    }
    for (int i = 0; i < 3; ++i)
        out.row[i].set(r[i].x, r[i].y, r[i].z);
    return out;
}

// out = a x b: the 3x3 product and position row3(a) x R(b) + row3(b), its fourth
// float 0. out may be a or b.
inline XForm3& mulXForm3(const XForm3& a, const XForm3& b, XForm3& out)
{
    const Point3& t = a.row[3];
    const Point3 position = b.row[0] * t.x + b.row[1] * t.y + b.row[2] * t.z + b.row[3];
    mulXForm3Rotation(a, b, out);
    out.row[3] = position;
    return out;
}

// A view transform from an eye, a target and an up vector, into a camera space
// with X right, Y up and Z forward.
XForm3& makeLookAtXForm(const Point3& eye, const Point3& target, const Point3& up, XForm3& out);
