/*
 * Turns rotation matrices into quaternions, reads axes and angles back out, limits rotation
 * angles, and blends rotations and rigid transforms. A blend has two stages: QuatSlerp::set or
 * setFast stores the start, a second vector and the 4D angle, and evaluate then combines them for
 * each t without arc functions. The formulas expect unit quaternions.
 */
#include "Framework/Quat.h"

#include <cmath>

namespace {

// Squared 4D distances that bound the two special cases of the exact
// preparation: near ends interpolate linearly, nearly opposite ones not at all.
constexpr float kSlerpLinear = 0.017956f;
constexpr float kSlerpLinearFast = 0.25f;
// Equals 4 - kSlerpLinear: for unit ends the squared distances to q and -q add up to 4.
constexpr float kSlerpOpposite = 3.982044f;

Quat sub(const Quat& a, const Quat& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }

// a - k b
Quat subScaled(const Quat& a, const Quat& b, float k)
{
    return {a.x - k * b.x, a.y - k * b.y, a.z - k * b.z, a.w - k * b.w};
}

} // namespace

void Quat::setFromXForm3(const XForm3& xf)
{
    if (xf.isIdentity()) {
        *this = Quat();
        return;
    }
    const float m[3][3] = {
        {xf.row[0].x, xf.row[0].y, xf.row[0].z},
        {xf.row[1].x, xf.row[1].y, xf.row[1].z},
        {xf.row[2].x, xf.row[2].y, xf.row[2].z},
    };
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation the trace is 4w^2 - 1, so s is 2w and k is 1/(4w). A quarter turn about z has
    // trace 1, s = 1.414 and k = 0.354, giving w = z = 0.707.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float k = 0.5f / s;
        w = s * 0.5f;
        x = k * (m[1][2] - m[2][1]);
        y = k * (m[2][0] - m[0][2]);
        z = k * (m[0][1] - m[1][0]);
    } else {
        // Here w is at most 0.5 and may be 0, so the largest diagonal element picks the largest of
        // x, y and z to divide by. A half turn about z gives i = 2, s = 2, z = 1 and w = 0.
        int i = m[1][1] > m[0][0] ? 1 : 0;
        if (m[2][2] > m[i][i])
            i = 2;
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        float* const q[3] = {&x, &y, &z};
        float s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
        *q[i] = s * 0.5f;
        if (s != 0.0f)
            s = 0.5f / s;
        w = s * (m[j][k] - m[k][j]);
        *q[j] = s * (m[i][j] + m[j][i]);
        *q[k] = s * (m[i][k] + m[k][i]);
    }
    if (w < 0.0f)
        negate();
}

Point3& Quat::getAxis(int index, Point3& out) const
{
    switch (index) {
    case 0: out.set(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)); break;
    case 1: out.set(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)); break;
    case 2: out.set(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)); break;
    default: break;
    }
    return out;
}

float Quat::getAngle() const
{
    // acos is flat near 1, so small angles come from the sine of the half angle.
    const float aw = std::fabs(w);
    if (aw < 0.9f)
        return 2.0f * std::acos(aw);
    const float s = std::sqrt(x * x + y * y + z * z);
    return 2.0f * std::asin(s < 1.0f ? s : 1.0f);
}

bool Quat::checkAngleLimit(float s, float c) const
{
    const float aw = std::fabs(w);
    // Wide angles compare cosines, where larger means a smaller angle; near w = 1 the squared
    // sines are compared instead. A rotation exactly at the limit counts as outside.
    if (aw < 0.9f)
        return aw > c;
    return x * x + y * y + z * z < s * s;
}

bool Quat::clampAngle(float s, float c)
{
    if (checkAngleLimit(s, c))
        return false;
    const float k = s * fastInvSqrt(x * x + y * y + z * z);
    x *= k; y *= k; z *= k;
    w = w > 0.0f ? c : -c;
    return true;
}

void Quat::slerpToIdentity(float t)
{
    if (t > 0.999f) {
        *this = Quat();
        return;
    }
    if (t < 0.001f)
        return;
    QuatSlerp slerp;
    slerp.setFast(*this, Quat(0.0f, 0.0f, 0.0f, w < 0.0f ? -1.0f : 1.0f));
    *this = slerp.evaluate(t);
}

void AxisAngle::setFromQuat(const Quat& q)
{
    angle = q.getAngle();
    if (angle <= 0.002f) {
        x = 0.0f; y = 0.0f; z = 1.0f;
        angle = 0.0f;
        return;
    }
    float k = fastInvSqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // getAngle works from |w|, so a negative w needs the opposite axis: 240 degrees about z has w
    // = -0.5 and becomes 120 degrees about -z.
    if (q.w <= 0.0f)
        k = -k;
    x = q.x * k; y = q.y * k; z = q.z * k;
}

void QuatSlerp::set(const Quat& q0, const Quat& q1)
{
    start = q0;
    const float d = sub(q0, q1).length2();
    if (d < kSlerpLinear) {
        angle = 0.0f;
        other = sub(q1, q0);
        return;
    }
    if (d > kSlerpOpposite) {
        angle = 0.0f;
        other = Quat(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const float a = q0.dot(q1);
    other = subScaled(q1, q0, a);
    other.normalize();
    // A second pass removes what rounding left along q0, since evaluate needs the two vectors
    // orthogonal.
    const float residue = other.dot(q0);
    if (std::fabs(residue) > 0.001f) {
        other = subScaled(other, q0, residue);
        other.normalize();
    }
    // b is the sine and |a| the cosine; the arc function takes the smaller, away from its steep
    // end at 1. With a = -0.5, acos gives 60 degrees and the fold below makes it 120.
    const float b = std::fabs(q1.dot(other));
    angle = std::fabs(a) > b ? std::asin(b) : std::acos(std::fabs(a));
    if (a < 0.0f)
        angle = kPi - angle;
}

void QuatSlerp::setFast(const Quat& q0, const Quat& q1)
{
    start = q0;
    const float d = sub(q0, q1).length2();
    if (d < kSlerpLinearFast) {
        angle = 0.0f;
        other = sub(q1, q0);
        return;
    }
    // Nearly opposite ends leave no direction to normalise.
    if (d > kSlerpOpposite) {
        angle = 0.0f;
        other = Quat(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const float a = q0.dot(q1);
    other = subScaled(q1, q0, a);
    other.normalize();
    const float b = std::fabs(q1.dot(other));
    angle = std::fabs(a) > b ? fastAsin(b) : fastAcos(std::fabs(a));
    if (a < 0.0f)
        angle = kPi - angle;
}

Quat QuatSlerp::evaluate(float t) const
{
    if (t < 0.001f)
        return start;
    if (t > 0.999f)
        t = 1.0f;
    Quat r;
    if (angle != 0.0f) {
        float s, c;
        sinCos(angle * t, s, c);
        r = Quat(start.x * c + other.x * s, start.y * c + other.y * s,
                 start.z * c + other.z * s, start.w * c + other.w * s);
    } else {
        r = Quat(start.x + t * other.x, start.y + t * other.y, start.z + t * other.z, start.w + t * other.w);
    }
    // The linear form cuts across the chord: halfway along one of length 0.5 the length is only
    // 0.968.
    r.normalize();
    return r;
}

void XFormLerp::set(const XForm3& a, const XForm3& b, bool exact)
{
    startPosition = a.row[3];
    positionDelta = b.row[3] - a.row[3];
    Quat q0, q1;
    q0.setFromXForm3(a);
    q1.setFromXForm3(b);
    // Turns of 170 and -170 degrees about z have dot product -0.985; negating one end makes the
    // blend cover 20 degrees instead of 340.
    if (q0.dot(q1) < 0.0f)
        q1.negate();
    if (exact)
        rotation.set(q0, q1);
    else
        rotation.setFast(q0, q1);
}

XForm3& XFormLerp::evaluate(float t, XForm3& out) const
{
    rotation.evaluate(t).toXForm3(out);
    out.row[3] = startPosition + positionDelta * t;
    return out;
}

QuatXForm& interpolateQuatXForm(const QuatXForm& a, const QuatXForm& b, float t, QuatXForm& out)
{
    t = clampToRange(t, 0.0f, 1.0f);
    QuatSlerp slerp;
    // The rotations are copied here before out is written, so out may be a or b.
    slerp.set(a.rotation, b.rotation);
    out.position = a.position + (b.position - a.position) * t;
    out.rotation = slerp.evaluate(t);
    return out;
}
