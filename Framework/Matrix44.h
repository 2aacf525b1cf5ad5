// The full 4x4 matrix: sixteen floats, row-major, all four columns meaningful,
// row vectors as for XForm3; a x b applies a first. Used for projections and for
// the transforms handed to the graphics device.
#pragma once

#include "Framework/Point3.h"
#include "Framework/XForm3.h"

#include <cstring>

struct Matrix44 {
    float m[4][4];

    // Rows 0-2 from rotation's 3x3 part with column 3 = 0; row 3 = position with column 3 = 1.
    void setFromRotationPosition(const XForm3& rotation, const Point3& position)
    {
        for (int i = 0; i < 3; ++i) {
            m[i][0] = rotation.row[i].x;
            m[i][1] = rotation.row[i].y;
            m[i][2] = rotation.row[i].z;
            m[i][3] = 0.0f;
        }
        m[3][0] = position.x;
        m[3][1] = position.y;
        m[3][2] = position.z;
        m[3][3] = 1.0f;
    }

    // Transpose of other; other may be this.
    void setTranspose(const Matrix44& other)
    {
        Matrix44 t;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                t.m[i][j] = other.m[j][i];
        *this = t;
    }

    // out = x row0 + y row1 + z row2 + w row3, all four components; out may be v.
    Point3& transformVec4(const Point3& v, Point3& out) const
    {
        const float x = v.x, y = v.y, z = v.z, w = v.w;
        float r[4];
        for (int j = 0; j < 4; ++j)
            r[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + w * m[3][j];
        out.x = r[0]; out.y = r[1]; out.z = r[2]; out.w = r[3];
        return out;
    }

    // Perspective projection: depth 0 at the near plane and 1 at the far plane
    // after the divide by w. Note the order: far before near.
    void setPerspective(float xScale, float yScale, float farZ, float nearZ, float xShift, float yShift)
    {
        *this = Matrix44{};
        m[0][0] = xScale;
        m[1][1] = yScale;
        m[2][2] = farZ / (farZ - nearZ);
        m[2][3] = 1.0f;
        m[3][2] = -nearZ * farZ / (farZ - nearZ);
        m[2][0] = xShift;
        m[2][1] = yShift;
    }

    void setOrthographic(float left, float right, float top, float bottom, float nearZ, float farZ)
    {
        *this = Matrix44{};
        m[0][0] = 2.0f / (right - left);
        m[1][1] = 2.0f / (top - bottom);
        m[3][0] = -(right + left) / (right - left);
        m[3][1] = -(top + bottom) / (top - bottom);
        m[2][2] = 1.0f / (farZ - nearZ);
        m[3][2] = -nearZ / (farZ - nearZ);
        m[3][3] = 1.0f;
    }
};

static_assert(sizeof(Matrix44) == 64);

// out = a x b; out may be a or b. Row i of the product is b's rows weighted by a's row i,
// summed in the order 0..3, each step on a whole row of four floats at once (the sums are
// the same, float for float, as one element at a time).
inline Matrix44& mulMatrix44(const Matrix44& a, const Matrix44& b, Matrix44& out)
{
    typedef float Row __attribute__((vector_size(16)));
    Row rows[4], product[4];
    std::memcpy(rows, b.m, sizeof(rows));
    for (int i = 0; i < 4; ++i)
        product[i] = a.m[i][0] * rows[0] + a.m[i][1] * rows[1] + a.m[i][2] * rows[2] + a.m[i][3] * rows[3];
    std::memcpy(out.m, product, sizeof(product));
    return out;
}

// out = a x b, a read as a 4x4 with column 3 = (0, 0, 0, 1) whatever its fourth floats hold.
inline Matrix44& mulXForm3Matrix44(const XForm3& a, const Matrix44& b, Matrix44& out)
{
    Matrix44 r;
    for (int i = 0; i < 4; ++i) {
        const Point3& ar = a.row[i];
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = ar.x * b.m[0][j] + ar.y * b.m[1][j] + ar.z * b.m[2][j];
    }
    for (int j = 0; j < 4; ++j)
        r.m[3][j] += b.m[3][j];
    out = r;
    return out;
}

// Reads the bounds back out of an orthographic matrix.
inline void getOrthographicBounds(const Matrix44& o, float& left, float& right, float& top, float& bottom)
{
    left = (-o.m[3][0] - 1.0f) / o.m[0][0];
    right = (1.0f - o.m[3][0]) / o.m[0][0];
    top = (1.0f - o.m[3][1]) / o.m[1][1];
    bottom = (-o.m[3][1] - 1.0f) / o.m[1][1];
}
