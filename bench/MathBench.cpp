// Times the math library's hot paths against glm on the same inputs, side by side in
// one run (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range;
// below 1 the engine is faster). One run of a case is 1024 operations.
#include "Framework/FastMath.h"
#include "Framework/Intersect.h"
#include "Framework/Matrix44.h"
#include "Framework/XForm3.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/intersect.hpp>

#include "bench/BenchCompare.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Both sides of a case loop over inputs of this length. The inputs are built once, on first use,
// from one seeded generator, and the glm side converts the engine's own values, so the two sides
// work on the same numbers.
constexpr int kCount = 1024;

// The fixed seed repeats the same draws in every run of the program. The generator is shared, so
// which draws an input set gets depends on the order in which the sets are first asked for.
std::mt19937& engine()
{
    static std::mt19937 e(42);
    return e;
}

float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine()); }

const std::vector<float>& positives()
{
    static const std::vector<float> v = [] {
        std::vector<float> r(kCount);
        // Drawing the exponent evenly spreads the values evenly over magnitudes: a draw of 0 gives
        // 1, and -13.8 gives about 1e-6. No value is zero or negative, so the inverse root is
        // defined for each.
        for (float& x : r)
            x = std::exp(uniform(-13.8f, 13.8f));   // 1e-6 .. 1e6
        return r;
    }();
    return v;
}

const std::vector<Matrix44>& matrices()
{
    static const std::vector<Matrix44> v = [] {
        std::vector<Matrix44> r(kCount);
        for (Matrix44& m : r)
            for (auto& row : m.m)
                for (float& x : row)
                    x = uniform(-2, 2);
        return r;
    }();
    return v;
}

const std::vector<Point3>& points()
{
    static const std::vector<Point3> v = [] {
        std::vector<Point3> r(kCount);
        for (Point3& p : r)
            p = Point3(uniform(-10, 10), uniform(-10, 10), uniform(-10, 10));
        return r;
    }();
    return v;
}

// The translation goes into row[3] after the rotation is set, so it stands whatever
// setYawPitchRoll leaves there. Both transform cases start from this one result.
XForm3 sampleTransform()
{
    XForm3 x;
    x.setYawPitchRoll(0.3f, -0.7f, 1.1f);
    x.row[3] = Point3(1, 2, 3);
    return x;
}

struct Triangle { Point3 a, b, c; };

const std::vector<Triangle>& triangles()
{
    static const std::vector<Triangle> v = [] {
        std::vector<Triangle> r(kCount);
        // Corners stay in front of a ray from the origin along +z: the nearest possible centre, z
        // = 2, less the largest offset, 0.2, gives 1.8. In x and y a corner can lie up to 2 from
        // the axis, so a triangle may be hit or missed.
        for (Triangle& t : r) {
            const Point3 centre(uniform(-1, 1), uniform(-1, 1), uniform(2, 8));
            t.a = centre + Point3(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
            t.b = centre + Point3(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
            t.c = centre + Point3(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
        }
        return r;
    }();
    return v;
}

glm::vec3 toGlm(const Point3& p) { return glm::vec3(p.x, p.y, p.z); }

using benchcompare::doNotOptimize;

bool invSqrtEngine()
{
    // Being static, the output buffer is allocated on the first call only. Handing it to
    // doNotOptimize keeps the compiler from dropping the loop.
    static std::vector<float> out(kCount);
    const auto& in = positives();
    for (int i = 0; i < kCount; ++i)
        out[i] = fastInvSqrt(in[i]);
    doNotOptimize(out.data());
    return true;
}

// glm's inversesqrt is 1 / sqrt.
bool invSqrtGlm()
{
    static std::vector<float> out(kCount);
    const auto& in = positives();
    for (int i = 0; i < kCount; ++i)
        out[i] = glm::inversesqrt(in[i]);
    doNotOptimize(out.data());
    return true;
}

bool mul44Engine()
{
    const auto& m = matrices();
    Matrix44 acc = m[0];
    // Starts at 1 because each product pairs a matrix with the one before it, which makes 1023
    // products; the glm loop must keep the same bounds.
    for (int i = 1; i < kCount; ++i) {
        Matrix44 r;
        mulMatrix44(m[i - 1], m[i], r);
        acc.m[0][0] += r.m[3][3];
        doNotOptimize(r);
    }
    doNotOptimize(acc);
    return true;
}

const std::vector<glm::mat4>& glmMatrices()
{
    static const std::vector<glm::mat4> g = [] {
        std::vector<glm::mat4> r;
        // make_mat4 reads 16 consecutive floats column by column, so an engine row becomes a glm
        // column: m[3][0] lands in g[3][0], the top of the fourth column.
        for (const Matrix44& m : matrices())
            r.push_back(glm::make_mat4(&m.m[0][0]));
        return r;
    }();
    return g;
}

bool mul44Glm()
{
    const auto& g = glmMatrices();
    glm::mat4 acc = g[0];
    for (int i = 1; i < kCount; ++i) {
        // Transposing a product reverses its factors, hence g[i] before g[i - 1]. The element
        // summed below, [3][3], is on the diagonal and so is the same in either layout.
        glm::mat4 r = g[i] * g[i - 1]; // the same product read as transposes
        acc[0][0] += r[3][3];
        doNotOptimize(r);
    }
    doNotOptimize(acc);
    return true;
}

bool transformPointEngine()
{
    static const XForm3 x = sampleTransform();
    static std::vector<Point3> out(kCount);
    const auto& in = points();
    for (int i = 0; i < kCount; ++i)
        x.transformPoint(in[i], out[i]);
    doNotOptimize(out.data());
    return true;
}

bool transformPointGlm()
{
    // Built from the same sampleTransform as the engine's side, again with rows read as columns,
    // which suits glm's matrix-times-column-vector product.
    static const glm::mat4 g = [] {
        Matrix44 full;
        const XForm3 x = sampleTransform();
        full.setFromRotationPosition(x, x.row[3]);
        return glm::make_mat4(&full.m[0][0]);
    }();
    static const std::vector<glm::vec3> in = [] {
        std::vector<glm::vec3> r;
        for (const Point3& p : points())
            r.push_back(toGlm(p));
        return r;
    }();
    static std::vector<glm::vec3> out(kCount);
    // The w of 1 lets the translation column count in full; the conversion back to vec3 drops the
    // resulting w.
    for (int i = 0; i < kCount; ++i)
        out[i] = glm::vec3(g * glm::vec4(in[i], 1.0f));
    doNotOptimize(out.data());
    return true;
}

// Shared by the timed case and the agreement count in main, so both test the same call.
bool engineRayTriangle(const Point3& o, const Point3& d, const Triangle& t, float& dist)
{
    return rayHitsTriangle(o, d, t.a, t.b, t.c, dist);
}

bool rayTriangleEngine()
{
    const Point3 o(0, 0, 0), d(0, 0, 1);
    int hits = 0;
    float dist = 0;
    for (const Triangle& t : triangles())
        hits += engineRayTriangle(o, d, t, dist);
    doNotOptimize(hits);
    doNotOptimize(dist);
    return true;
}

// Holds the corners already converted, so that after the first call the timed loop does no
// conversion.
struct GlmTriangle {
    glm::vec3 a, b, c;
};

bool rayTriangleGlm()
{
    static const std::vector<GlmTriangle> tris = [] {
        std::vector<GlmTriangle> r;
        for (const Triangle& t : triangles())
            r.push_back({toGlm(t.a), toGlm(t.b), toGlm(t.c)});
        return r;
    }();
    const glm::vec3 o(0, 0, 0), d(0, 0, 1);
    int hits = 0;
    glm::vec2 bary;
    float dist = 0;
    for (const GlmTriangle& t : tris)
        hits += glm::intersectRayTriangle(o, d, t.a, t.b, t.c, bary, dist);
    doNotOptimize(hits);
    doNotOptimize(dist);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    // Each entry is a name, the engine's function, then glm's. Swapping the two functions would
    // turn the ratio upside down.
    const int status = benchcompare::run("Math library against glm, 1024 operations a run", "glm",
                                         {{"InvSqrt", invSqrtEngine, invSqrtGlm},
                                          {"Mul44", mul44Engine, mul44Glm},
                                          {"TransformPoint", transformPointEngine, transformPointGlm},
                                          {"RayTriangle", rayTriangleEngine, rayTriangleGlm}},
                                         options);

    // Sanity: both ray-triangle forms agree on which triangles are hit.
    int agree = 0;
    for (const Triangle& t : triangles()) {
        float a = 0, b = 0;
        glm::vec2 bary;
        // Adds 1 when both forms hit or both miss. The distances a and b are not compared, and the
        // count is only printed: the exit status stays the one from the timed run.
        agree += engineRayTriangle(Point3(), Point3(0, 0, 1), t, a)
              == glm::intersectRayTriangle(glm::vec3(0), glm::vec3(0, 0, 1), toGlm(t.a), toGlm(t.b), toGlm(t.c), bary, b);
    }
    std::printf("ray-triangle hit decisions agree on %d of %d triangles\n", agree, kCount);
    return status;
}
