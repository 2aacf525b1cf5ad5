// Times a frame of cloth, `simulate` plus `prepare` for 20 instances of a 20 x 20 cloth
// (the top two rows, 40 particles, anchored) with 4 frame capsules, a box of its own and
// 760 constraints, against a plain kernel here doing the same arithmetic on flat arrays
// (Verlet, the collisions, the constraint passes, the normals) into a plain vertex buffer:
// the bound the engine's loop can approach (bench/BenchCompare.h: interleaved
// repetitions, medians and the ratio's range). Before timing, one fresh instance and one
// fresh kernel run 10 frames side by side and their particles are compared, so the kernel
// is shown to do the engine's work; every timed run checks that the particles stay finite
// and the anchors in place. The engine's frame must allocate nothing once the frame's
// collider list has grown (200 frames under an allocation counter).
//
// Runs the device on SDL's offscreen driver when no video driver is set (the instances
// own GPU vertex buffers); build with the release preset for figures that mean something.
#include "Framework/FastMath.h"
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "graphics/Cloth.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/ClothImageWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

namespace gpu = platform::gpu;

constexpr int kSide = 20;
constexpr int kParticles = kSide * kSide;
// Anchored particles come first: 0 to 39 are anchored and 40 to 399 are free. The kernel and
// settled tell them apart by index alone.
constexpr int kAnchored = 2 * kSide;
constexpr int kFree = kParticles - kAnchored;
constexpr int kInstances = 20;
constexpr int kFrameCapsules = 4;
constexpr float kSpacing = 0.1f;
// One sixtieth of a second. The kernel's friction multiplies by 60 to turn a step's movement into
// a velocity, so that factor must change with this value.
constexpr float kStep = 0.016666668f;
// Compared with squared lengths, not lengths: a squared length of 1e-6 is a length of about 0.001.
constexpr float kTiny = 1.0000001e-6f;
constexpr uint32_t kFormat = 0x112;  // position, normal, one texture set
constexpr ResourceId kMaterial = 0x7001;
constexpr ResourceId kSettings = 0x7002;
constexpr ResourceId kCloth = 0x7101;

// The cloth's box, in the cloth's (and, under an identity world, the world's) frame.
const float kBoxCentre[3] = {1.0f, 0.0f, -1.2f};
// The sheet lies at y = 0 and the box reaches 0.15 to either side of it, so the sheet starts out
// passing through the box.
const float kBoxHalf[3] = {0.3f, 0.15f, 0.3f};

// A sheet hanging in the x-z plane from its top two rows, a vertex per particle.
testsupport::ClothImageSpec sheetSpec(const DX9VertexLayout& layout)
{
    testsupport::ClothImageSpec spec;
    spec.materialId = kMaterial;
    spec.settingsId = kSettings;
    spec.anchored = kAnchored;
    // Particles are stored row by row from the top, so particle i is row * 20 + column and the top
    // two rows are the first 40, as kAnchored needs.
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            testsupport::ClothParticleSpec p;
            // Columns run along x and rows run down z: particle 45 is column 5 of row 2 and rests
            // at (0.5, 0, -0.2).
            p.x = kSpacing * float(column);
            p.z = -kSpacing * float(row);
            p.u = float(column) / float(kSide - 1);
            p.v = float(row) / float(kSide - 1);
            spec.particles.push_back(p);
        }
    }
    spec.boneNodes = {0};
    testsupport::ClothBoxSpec box;
    box.centre = {kBoxCentre[0], kBoxCentre[1], kBoxCentre[2]};
    box.half = {kBoxHalf[0], kBoxHalf[1], kBoxHalf[2]};
    spec.boxes.push_back(box);
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            // Each particle is tied to its right and lower neighbours where they exist. That makes
            // 20 * 19 across and 19 * 20 down, 760 in all, the size of the kernel's constraint
            // arrays.
            const uint32_t i = uint32_t(row * kSide + column);
            if (column + 1 < kSide)
                spec.constraints.push_back({i, i + 1, kSpacing});
            if (row + 1 < kSide)
                spec.constraints.push_back({i, i + kSide, kSpacing});
        }
    }
    spec.vertexFormat = kFormat;
    spec.stride = uint32_t(layout.stride);
    for (const testsupport::ClothParticleSpec& p : spec.particles) {
        // The bytes start at zero, then the position goes at the front and the texture coordinates
        // at the layout's offset. The normal stays zero here, as prepare computes it each frame.
        testsupport::Bytes v(size_t(layout.stride), 0);
        const float xyz[3] = {p.x, p.y, p.z};
        const float uv[2] = {p.u, p.v};
        std::memcpy(v.data(), xyz, 12);
        std::memcpy(v.data() + layout.texCoordOffsets[0], uv, 8);
        spec.vertices.insert(spec.vertices.end(), v.begin(), v.end());
        // The size before the push is the new entry's own index, so vertex k belongs to particle
        // k. The kernel's prepare depends on this one-to-one match.
        spec.vertexParticles.push_back(uint32_t(spec.vertexParticles.size()));
    }
    for (int row = 0; row + 1 < kSide; ++row) {
        for (int column = 0; column + 1 < kSide; ++column) {
            // Two triangles per cell: for cell 0 they are (0, 20, 1) and (1, 20, 21). Both wind
            // the same way, so on the flat sheet their normals agree and point along -y instead of
            // cancelling at shared corners.
            const auto i = uint16_t(row * kSide + column);
            spec.indices.insert(spec.indices.end(), {i, uint16_t(i + kSide), uint16_t(i + 1), uint16_t(i + 1),
                                                     uint16_t(i + kSide), uint16_t(i + kSide + 1)});
        }
    }
    return spec;
}

testsupport::Bytes clothBundle(const DX9VertexLayout& layout)
{
    testsupport::BundleWriter writer;
    writer.addType("StdMaterial", 6);
    writer.addType("PropertyBook", PropertyBook::kVersion);
    writer.addType("Cloth", 515);
    testsupport::StdMaterialSpec material;
    material.renderGroups = 0x3;
    writer.addResource(kMaterial, "StdMaterial", testsupport::stdMaterialImage(material));
    testsupport::PropertyBookWriter book;
    book.addSet("Cloth").addInt("force_60", 1);
    writer.addResource(kSettings, "PropertyBook", book.build());
    writer.addResource(kCloth, "Cloth", testsupport::clothImage(sheetSpec(layout)));
    // The cloth's spec refers to the material and the settings by id, so both are listed as its
    // dependencies.
    writer.addDependency(kCloth, kMaterial);
    writer.addDependency(kCloth, kSettings);
    return writer.build();
}

// The frame's capsules: upright, through the sheet's plane, radius in the fourth float.
struct FrameCapsules {
    Point3 points[2 * kFrameCapsules];

    FrameCapsules()
    {
        for (int c = 0; c < kFrameCapsules; ++c) {
            // The capsules stand at x = 0.25, 0.7, 1.15 and 1.6, all within the sheet's width of
            // 1.9. Their axes are 0.05 off the plane and their radius is 0.12, so they cut through
            // the sheet and have particles to push from the first frame.
            const float x = 0.25f + 0.45f * float(c);
            points[2 * c].set(x, 0.05f, -0.4f);
            points[2 * c].w = 0.12f;
            points[2 * c + 1].set(x, 0.05f, -1.6f);
        }
    }
};

// ---------------------------------------------------------------------------
// The plain kernel: the same steps on flat float arrays.

struct Kernel {
    // The kernel does not read the property book but runs on this struct's defaults. A damping,
    // friction or iteration setting added to the book in clothBundle has to be set here too, or
    // the two sides will drift apart.
    ClothSettings settings;
    float rest[3 * kParticles];
    float uv[2 * kParticles];
    float world[12];  // three axis rows and the translation
    float p[3 * kParticles];
    // Holds the free particles only, so entry k here belongs to particle kAnchored + k in p.
    float previous[3 * kFree];
    // The 760 is 2 * 20 * 19, the number of constraints sheetSpec makes for a side of 20. It does
    // not follow kSide, so a change of size must be made here and in restLength as well.
    uint32_t constraint[2 * 760];
    float restLength[760];
    size_t constraintCount = 0;
    uint16_t indices[6 * (kSide - 1) * (kSide - 1)];
    float normals[3 * kParticles];
    std::vector<uint8_t> vertices;
    uint32_t stride = 0;
    uint32_t normalOffset = 0;
    // True until the first simulate, which then places all the particles instead of just the
    // anchored ones.
    bool first = true;

    void init(const testsupport::ClothImageSpec& spec, const DX9VertexLayout& layout)
    {
        for (int i = 0; i < kParticles; ++i) {
            rest[3 * i] = spec.particles[size_t(i)].x;
            rest[3 * i + 1] = spec.particles[size_t(i)].y;
            rest[3 * i + 2] = spec.particles[size_t(i)].z;
        }
        constraintCount = spec.constraints.size();
        for (size_t c = 0; c < constraintCount; ++c) {
            constraint[2 * c] = spec.constraints[c].i;
            constraint[2 * c + 1] = spec.constraints[c].j;
            restLength[c] = spec.constraints[c].rest;
        }
        // Copies the full size of the array, so the spec must supply 6 * 19 * 19 = 2166 indices,
        // as sheetSpec does.
        std::memcpy(indices, spec.indices.data(), sizeof indices);
        const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::memcpy(world, identity, sizeof world);
        stride = uint32_t(layout.stride);
        normalOffset = uint32_t(layout.normalOffset);
        // Starts from the spec's vertices so that the texture coordinates are already there;
        // prepare overwrites only the position and the normal.
        vertices = spec.vertices;
        first = true;
    }

    // Takes the rest position as a row vector times the three axis rows, plus the translation.
    // Under the identity world set in init it gives back the rest position.
    void restOf(int i, float* out) const
    {
        const float* r = rest + 3 * i;
        for (int a = 0; a < 3; ++a)
            out[a] = r[0] * world[a] + r[1] * world[3 + a] + r[2] * world[6 + a] + world[9 + a];
    }

    // Works on the previous position, since velocity is stored only as the difference between the
    // two. Moving before a fraction k of the way to at leaves 1 - k of the movement: with k =
    // 0.25, a movement of 0.04 becomes 0.03. The speed along the surface only chooses between the
    // two coefficients; the blend then slows the whole movement, including the part along the
    // normal.
    void friction(const float* at, float* before, const float* n) const
    {
        float v[3];
        for (int a = 0; a < 3; ++a)
            v[a] = (at[a] - before[a]) * 60.0f;
        const float vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
        float t2 = 0;
        for (int a = 0; a < 3; ++a) {
            const float t = v[a] - n[a] * vn;
            t2 += t * t;
        }
        const float k = t2 > settings.maxStaticVel2 ? settings.kineticFriction : settings.staticFriction;
        for (int a = 0; a < 3; ++a)
            before[a] = before[a] * (1.0f - k) + at[a] * k;
    }

    void capsule(float* at, float* before, const Point3& a, const Point3& b, float radius) const
    {
        const float l[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        const float l2 = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
        // The projection is left unscaled, so it runs from 0 at a to l2 at b, and the division is
        // needed only between the ends. Testing t >= l2 first also covers a capsule of zero
        // length, where both are 0: it takes the end point and never divides by zero.
        const float t = l[0] * (at[0] - a.x) + l[1] * (at[1] - a.y) + l[2] * (at[2] - a.z);
        float closest[3] = {a.x, a.y, a.z};
        if (t >= l2) {
            closest[0] = b.x;
            closest[1] = b.y;
            closest[2] = b.z;
        } else if (t > 0.0f) {
            for (int k = 0; k < 3; ++k)
                closest[k] += l[k] * (t / l2);
        }
        const float e[3] = {at[0] - closest[0], at[1] - closest[1], at[2] - closest[2]};
        const float e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
        // Outside the radius there is nothing to do. Almost on the axis there is no usable
        // direction to push in, and the division below would blow up, so the particle is left
        // where it is.
        if (e2 >= radius * radius || e2 <= kTiny)
            return;
        const float length = std::sqrt(e2);
        const float n[3] = {e[0] * (1.0f / length), e[1] * (1.0f / length), e[2] * (1.0f / length)};
        // Puts the particle on the surface: at 0.05 from the axis of a capsule of radius 0.12 it
        // moves out by 0.07. Friction comes after the push, so the velocity it sees includes this
        // correction.
        for (int k = 0; k < 3; ++k)
            at[k] += n[k] * (radius - length);
        friction(at, before, n);
    }

    void box(float* at, float* before) const
    {
        float along[3], depth[3];
        for (int a = 0; a < 3; ++a) {
            along[a] = at[a] - kBoxCentre[a];
            // The distance to the nearer face on each axis, positive inside. The particle is in
            // the box only if all three are positive; one that lies exactly on a face counts as
            // outside.
            depth[a] = kBoxHalf[a] - std::fabs(along[a]);
        }
        if (depth[0] <= 0.0f || depth[1] <= 0.0f || depth[2] <= 0.0f)
            return;
        // Picks the axis with the least depth, which is the shortest way out. Equal depths on the
        // first two axes go to the second, and the third wins only if it is strictly smaller.
        int axis = depth[0] < depth[1] ? 0 : 1;
        if (depth[axis] > depth[2])
            axis = 2;
        float n[3] = {0, 0, 0};
        n[axis] = along[axis] < 0.0f ? -1.0f : 1.0f;
        // The extra 0.001 leaves the particle just clear of the face. One at the box's centre has
        // depths 0.3, 0.15 and 0.3, so it leaves along y; an offset of zero counts as positive, so
        // it ends at y = 0.151.
        at[axis] += n[axis] * (depth[axis] + 0.001f);
        friction(at, before, n);
    }

    void simulate(const FrameCapsules& capsules)
    {
        // The anchored particles are put back at their rest place on each frame, so nothing can
        // make them drift. The free ones are placed only on the first frame.
        for (int i = 0; i < (first ? kParticles : kAnchored); ++i)
            restOf(i, p + 3 * i);
        float* freeNow = p + 3 * kAnchored;
        // With the previous positions equal to the current ones, the free particles start with no
        // velocity.
        if (first)
            std::memcpy(previous, freeNow, sizeof previous);
        first = false;
        const float d = settings.damping;
        const float step2 = kStep * kStep;
        const float gravity = -settings.gravity;
        // Damped Verlet over single floats: old + (old - previous) * (1 - d) + a * step2, with the
        // terms in old gathered together. The free block starts on a particle boundary, so k % 3
        // == 2 picks out z, the axis gravity acts on.
        for (int k = 0; k < 3 * kFree; ++k) {
            const float old = freeNow[k];
            const float a = k % 3 == 2 ? gravity : 0.0f;
            freeNow[k] = old * (2.0f - d) - previous[k] * (1.0f - d) + a * step2;
            previous[k] = old;
        }
        // Each iteration does the collisions before the constraint passes, so the constraints have
        // the last word and may draw a particle back towards a collider. Changing this order
        // changes the positions that main compares with the engine's.
        for (int iteration = 0; iteration < settings.constraintIterations; ++iteration) {
            for (int k = 0; k < kFree; ++k) {
                float* at = freeNow + 3 * k;
                float* before = previous + 3 * k;
                for (int c = 0; c < kFrameCapsules; ++c)
                    capsule(at, before, capsules.points[2 * c], capsules.points[2 * c + 1], capsules.points[2 * c].w);
                box(at, before);
            }
            for (int pass = 0; pass < settings.normalizeIterations; ++pass) {
                for (size_t c = 0; c < constraintCount; ++c) {
                    const uint32_t i = constraint[2 * c], j = constraint[2 * c + 1];
                    const bool iAnchored = i < uint32_t(kAnchored), jAnchored = j < uint32_t(kAnchored);
                    // Neither end may move, so there is nothing to correct. This covers every link
                    // within the top two rows.
                    if (iAnchored && jAnchored)
                        continue;
                    float* pi = p + 3 * i;
                    float* pj = p + 3 * j;
                    const float e[3] = {pj[0] - pi[0], pj[1] - pi[1], pj[2] - pi[2]};
                    const float e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
                    // Two particles at the same point give no direction to part them in, and no
                    // inverse length.
                    if (e2 == 0.0f)
                        continue;
                    // Half the relative error in length, negative when the link is too short. For
                    // a link of length 0.2 with rest 0.1, s is about 0.25, so each end moves 0.05
                    // and the length comes back to 0.1. If one end is anchored, the other takes
                    // the whole 0.1. Positions change in place, so later constraints see the
                    // earlier corrections and the order of the list affects the result.
                    const float s = 0.5f - 0.5f * restLength[c] * fastInvSqrtEstimate(e2);
                    for (int a = 0; a < 3; ++a) {
                        if (iAnchored)
                            pj[a] -= e[a] * (2.0f * s);
                        else if (jAnchored)
                            pi[a] += e[a] * (2.0f * s);
                        else {
                            pi[a] += e[a] * s;
                            pj[a] -= e[a] * s;
                        }
                    }
                }
            }
        }
    }

    void prepare()
    {
        std::memset(normals, 0, sizeof normals);
        for (size_t t = 0; t < sizeof indices / sizeof indices[0] / 3; ++t) {
            const float* p0 = p + 3 * indices[3 * t];
            const float* p1 = p + 3 * indices[3 * t + 1];
            const float* p2 = p + 3 * indices[3 * t + 2];
            const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            // The cross product of two edges. It is brought to unit length before it is added to
            // the corners, so each triangle weighs the same whatever its area.
            float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            const float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // A collapsed triangle adds nothing. A flat cell at rest gives a cross product of
            // length 0.01 and a square of 0.0001, well above the limit.
            if (n2 <= kTiny)
                continue;
            const float inv = fastInvSqrt(n2);
            for (int c = 0; c < 3; ++c) {
                float* out = normals + 3 * indices[3 * t + c];
                for (int k = 0; k < 3; ++k)
                    out[k] += n[k] * inv;
            }
        }
        for (int v = 0; v < kParticles; ++v) {
            float* n = normals + 3 * v;
            const float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // If the sum has all but cancelled, or no triangle contributed, the vertex gets the x
            // axis as its normal, so the division below never meets zero.
            if (n2 < kTiny) {
                n[0] = 1;
                n[1] = n[2] = 0;
            } else {
                const float inv = 1.0f / std::sqrt(n2);
                for (int k = 0; k < 3; ++k)
                    n[k] *= inv;
            }
            // Particle and vertex share one index. The position goes at the start of the vertex
            // and the normal at its layout offset; the other bytes keep what init copied.
            uint8_t* out = vertices.data() + size_t(v) * stride;
            std::memcpy(out, p + 3 * v, 12);
            std::memcpy(out + normalOffset, n, 12);
        }
    }
};

bool settled(const Point3* positions, const Kernel& reference)
{
    for (int i = 0; i < kParticles; ++i) {
        const Point3& q = positions[i];
        // The limit of 100 catches a cloth that is flying apart before its values stop being
        // finite; the sheet itself is under 2 units across.
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || std::fabs(q.x) > 100.0f ||
            std::fabs(q.y) > 100.0f || std::fabs(q.z) > 100.0f)
            return false;
        // Exact equality is meant: under the identity world an anchored particle must sit on its
        // rest x and z, without rounding.
        if (i < kAnchored && (q.x != reference.rest[3 * i] || q.z != reference.rest[3 * i + 2]))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("cloth bench", 64, 48))
        return 1;
    int status = 0;
    {
        provideGraphicsResourceTypes();
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        testsupport::ResourceTestScope resources;
        DX9VertexLayout layout;
        layout.compute(kFormat);
        testsupport::RomBundle bundle(clothBundle(layout));
        ResourceRef cloth;
        // Each test depends on the one before it, so the cast to the cloth type is reached only
        // after a successful lookup.
        if (!bundle || !gResourceManager.getResource(kCloth, cloth) || !cloth.as<DX9Cloth>()) {
            std::fprintf(stderr, "the cloth did not load\n");
            return 1;
        }
        std::vector<ResourceRef> instances(kInstances);
        for (ResourceRef& r : instances) {
            cloth.as<DX9Cloth>()->createInstance(RenderContent::kSimulated, r);
            if (!r.as<DX9ClothInst>()) {
                std::fprintf(stderr, "no cloth instance\n");
                return 1;
            }
        }
        // Built by the same function as the cloth in the bundle, so both sides start from the same
        // particles, constraints and indices.
        const testsupport::ClothImageSpec spec = sheetSpec(layout);
        std::vector<Kernel> kernels(kInstances);
        for (Kernel& k : kernels)
            k.init(spec, layout);
        const FrameCapsules capsules;
        // Takes a pointer to the points and the number of capsules, which is half the number of
        // points. The capsules must therefore outlive each use of the list.
        const ColliderList colliders{capsules.points, kFrameCapsules};
        XForm3 world;
        world.setIdentity();

        // The kernel against one fresh instance, frame by frame.
        {
            ResourceRef probeRef;
            // A new instance and a new kernel both start at rest, so frame n of one matches frame
            // n of the other. The instances to be timed stay untouched by this check.
            cloth.as<DX9Cloth>()->createInstance(RenderContent::kSimulated, probeRef);
            auto* probe = probeRef.as<DX9ClothInst>();
            Kernel kernel;
            kernel.init(spec, layout);
            float worst = 0;
            // A probe that was not created skips the frames; the test after the loop then reports
            // the failure.
            for (int frame = 0; frame < 10 && probe; ++frame) {
                probe->addColliders(colliders);
                probe->simulate(kStep, &world, nullptr);
                probe->prepare();
                kernel.simulate(capsules);
                kernel.prepare();
                for (int i = 0; i < kParticles; ++i) {
                    const Point3& q = probe->positions()[i];
                    worst = std::max({worst, std::fabs(q.x - kernel.p[3 * i]), std::fabs(q.y - kernel.p[3 * i + 1]),
                                      std::fabs(q.z - kernel.p[3 * i + 2])});
                }
            }
            // The capsules and the box push particles off the plane y = 0.
            int pushed = 0;
            // Agreement alone would not show that the collisions ran, since gravity acts along z
            // and keeps an untouched sheet at y = 0. At least one particle must therefore have
            // left the plane.
            for (int i = 0; i < kParticles; ++i)
                pushed += std::fabs(kernel.p[3 * i + 1]) > 1e-3f;
            std::printf("kernel against the engine over 10 frames: largest particle difference %g, %d particles "
                        "pushed off the sheet's plane\n",
                        double(worst), pushed);
            if (pushed == 0)
                status = 1;
            if (!probe || !(worst < 1e-3f)) {
                std::fprintf(stderr, "the kernel does not do the engine's work\n");
                status = 1;
            }
        }

        auto ours = [&]() {
            bool ok = true;
            for (ResourceRef& r : instances) {
                auto* inst = r.as<DX9ClothInst>();
                inst->addColliders(colliders);
                inst->simulate(kStep, &world, nullptr);
                inst->prepare();
                // After a failure the remaining instances are still simulated and only their check
                // is skipped. The kernel is passed for its rest positions, which are the same in
                // all of them.
                ok = ok && settled(inst->positions(), kernels[0]);
            }
            return ok;
        };
        auto peer = [&]() {
            bool ok = true;
            for (Kernel& k : kernels) {
                k.simulate(capsules);
                k.prepare();
                // Looks at a single value, the z of the last particle, which keeps the check's
                // cost out of the kernel's time.
                ok = ok && std::isfinite(k.p[3 * kParticles - 1]);
            }
            benchcompare::doNotOptimize(kernels[0].vertices[0]);
            return ok;
        };
        // Runs each side once before the counter is read, so that storage which grows on the first
        // frame is already in place.
        bool ok = ours() && peer();
        const uint64_t before = benchcompare::allocationCount();
        for (int i = 0; i < 200; ++i)
            ok = ours() && ok;
        const uint64_t allocations = benchcompare::allocationCount() - before;
        std::printf("%-24s %llu heap allocations in 200 frames\n", "cloth frame",
                    static_cast<unsigned long long>(allocations));
        if (!ok || allocations != 0) {
            std::fprintf(stderr, "a cloth frame failed or allocates\n");
            status = 1;
        }
        // Or-ed in, so a failure found earlier still decides the exit code.
        status |= benchcompare::run("simulate + prepare of 20 instances of a 20 x 20 cloth, 4 frame capsules, a box, "
                                    "760 constraints, against a flat-array kernel",
                                    "kernel", {{"Cloth20x400", ours, peer}}, options);
        // The instances are let go before the cloth they came from, and the flush follows once
        // both references are gone.
        instances.clear();
        cloth.release();
        gResourceManager.flush();
    }
    // Comes after the block, so the instances and their GPU buffers, the bundle and the resource
    // scope are gone before the device is.
    gDX9Device.shutdown();
    return status;
}
