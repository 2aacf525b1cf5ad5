// Times a character's step against its floor, side by side in one run (bench/BenchCompare.h:
// interleaved repetitions, medians and the ratio's range): CharacterBase::process of 64
// characters of 60 bones and 8 collision spheres each, against the same pose work run
// bare over plain arrays: per node Quat::toXForm3 of the bind rotation, mulXForm3 with the
// parent and orthonormalizeXYZ, then the 8 sphere centres through their bones, the scale
// and the character transform. Goal: a ratio of 1.3 or less. Second, 10^5 queries (a ray
// and a sphere test each) on the 64 characters through their collision info
// (CICharacter::rayTest, CICharacter::testSphere), against the same tests run over a bare
// array of the world sphere centres. Goal: 1.3. Before timing, the project sides run 20
// times under an allocation counter: any heap allocation fails the program. Every timed
// run checks a sum of its results.
#include "Framework/Intersect.h"
#include "Framework/ResourceType.h"
#include "World/WorldBase.h"
#include "character/ChData.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCharacters = 64;
constexpr int kBones = 60;
constexpr int kSpheres = 8;
constexpr uint32_t kTreeId = 0x7501;

class BenchWorld : public WorldBase {
public:
    BenchWorld() { stepTime_ = 1.0f / 60.0f; }
};

testsupport::NodeTreeWriter binaryTree()
{
    testsupport::NodeTreeWriter w;
    for (int node = 0; node < kBones; ++node) {
        Quat q;
        q.setAxisAngle(Point3(0.0f, 0.6f, 0.8f), 0.1f * float(node % 7));
        w.addNode("bone" + std::to_string(node), node == 0 ? -1 : (node - 1) / 2, q,
                  Point3(0.3f, 0.1f, 0.1f * float(node % 3)));
    }
    return w;
}

struct Fixture {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    BenchWorld world;
    std::unique_ptr<ChData> data;
    std::vector<std::unique_ptr<CharacterBase>> characters;
    // The bare side: the tree's parents and bind poses, and per character its matrices.
    std::vector<int> parents;
    std::vector<Quat> rotations;
    std::vector<Point3> positions;
    std::vector<ChCollisionSphere> spheres;
    std::vector<XForm3> transforms;
    std::vector<XForm3> matrices;
    std::vector<Point3> centres;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

bool build(Fixture& f)
{
    gResourceTypeRegistry.provideType(gRTNodeTree);
    initCharacterSystem();
    const testsupport::NodeTreeWriter tree = binaryTree();
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", tree.build());
    f.rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    testsupport::CharacterDataWriter writer;
    writer.boneCount = kBones;
    writer.nodeTreeId = kTreeId;
    writer.height = 1.8f;
    writer.radius = 0.4f;
    for (int i = 0; i < kSpheres; ++i) {
        testsupport::CharacterDataWriter::Sphere s;
        s.centre[0] = 0.05f * float(i);
        s.radius = 0.2f;
        s.bone = int16_t(7 * i + 3);
        writer.addSphere(s);
    }
    f.data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!f.data || !f.data->getNodeTree())
        return false;
    f.data->unlinkDynamic();
    for (int c = 0; c < kCharacters; ++c) {
        auto character = std::make_unique<CharacterBase>();
        XForm3 at;
        at.setIdentity();
        at.row[3].set(float(c), 2.0f, 0.0f);
        character->setMasterScale(1.5f);
        if (!character->buildFromData(f.data.get(), nullptr, &at, false))
            return false;
        f.transforms.push_back(at);
        f.characters.push_back(std::move(character));
    }
    const NodeTree& nodes = *f.data->getNodeTree();
    for (int i = 0; i < kBones; ++i) {
        f.parents.push_back(nodes.getParent(i));
        f.rotations.push_back(nodes.getNode(i)->bindRotation);
        f.positions.push_back(nodes.getNode(i)->bindPosition);
    }
    for (const ChCollisionSphere& s : f.data->getCollisionSpheres())
        f.spheres.push_back(s);
    f.matrices.resize(size_t(kCharacters * kBones));
    f.centres.resize(size_t(kCharacters * kSpheres));
    return true;
}

float processAll(Fixture& f)
{
    float sum = 0;
    for (const auto& c : f.characters) {
        c->process();
        for (int i = 0; i < kSpheres; ++i)
            sum += c->getSpheres()[i].x + c->getSpheres()[i].z;
    }
    return sum;
}

float bareAll(Fixture& f)
{
    const float scale = 1.5f;
    float sum = 0;
    for (int c = 0; c < kCharacters; ++c) {
        XForm3* m = &f.matrices[size_t(c * kBones)];
        for (int i = 0; i < kBones; ++i) {
            f.rotations[size_t(i)].toXForm3(m[i]);
            m[i].row[3] = f.positions[size_t(i)];
            m[i].row[3].w = 0.0f;
            const int parent = f.parents[size_t(i)];
            if (parent >= 0) {
                mulXForm3(m[i], m[parent], m[i]);
                m[i].orthonormalizeXYZ();
            }
        }
        Point3* centres = &f.centres[size_t(c * kSpheres)];
        for (int i = 0; i < kSpheres; ++i) {
            const ChCollisionSphere& s = f.spheres[size_t(i)];
            Point3 p;
            m[s.bone].transformPoint(s.centre, p);
            const Point3 scaled(p.x * scale, p.y * scale, p.z * scale);
            f.transforms[size_t(c)].transformPoint(scaled, centres[i]);
            centres[i].w = s.radius * scale;
            sum += centres[i].x + centres[i].z;
        }
    }
    return sum;
}

using benchcompare::allocatesNothing;
using benchcompare::doNotOptimize;

bool close(float a, float b)
{
    return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(b));
}

float expected()
{
    static const float sum = bareAll(fixture());
    return sum;
}

bool runProcess()
{
    const float sum = processAll(fixture());
    doNotOptimize(sum);
    return close(sum, expected());
}

bool runBare()
{
    const float sum = bareAll(fixture());
    doNotOptimize(sum);
    return close(sum, expected());
}

constexpr int kQueries = 100000;

// Query k: a ray along +Y aimed 0.1 beside sphere (k % 8) of character (k % 64), and a
// sphere of 0.15 just outside it. The targets are the sphere centres after one step.
struct Query {
    int character;
    Point3 origin;
    Point3 centre;
};

std::vector<Query>& queries()
{
    static std::vector<Query> q;
    return q;
}

void makeQueries(Fixture& f)
{
    processAll(f);
    for (int k = 0; k < kQueries; ++k) {
        const int c = k % kCharacters;
        const Point3 p = f.characters[size_t(c)]->getSpheres()[k % kSpheres];
        Query q;
        q.character = c;
        q.origin = Point3(p.x + 0.1f * float(k % 3), p.y - 3.0f, p.z);
        q.centre = Point3(p.x + 0.35f + 0.05f * float(k % 4), p.y, p.z);
        queries().push_back(q);
    }
}

float queryAll(Fixture& f)
{
    const Point3 dir(0.0f, 1.0f, 0.0f);
    float sum = 0.0f;
    for (const Query& q : queries()) {
        WCollisionInfo& info = *f.characters[size_t(q.character)]->getCollisionInfo();
        float t;
        if (info.rayTest(q.origin, dir, 100.0f, &t, nullptr, nullptr, ~0u, 0, false))
            sum += t;
        Point3 n, p, push;
        if (info.testSphere(q.centre, 0.15f, n, p, push, nullptr, ~0u))
            sum += push.length();
    }
    return sum;
}

// The same two tests over the bare array: the nearest entry, and the deepest overlap with
// its normal, contact point and push.
bool bareRay(const Point3* spheres, const Point3& origin, const Point3& dir, float& distance)
{
    int best = -1;
    float bestT = 100.0f;
    for (int i = 0; i < kSpheres; ++i) {
        float t;
        if (rayIntersectsSphereAt(origin, dir, spheres[i], spheres[i].w * spheres[i].w, t) && t <= bestT
            && (best < 0 || t < bestT)) {
            bestT = t;
            best = i;
        }
    }
    distance = bestT;
    return best >= 0;
}

bool bareSphere(const Point3* spheres, const Point3& centre, float radius, Point3& normal, Point3& point, Point3& push)
{
    int best = -1;
    float deepest = 0.0f;
    for (int i = 0; i < kSpheres; ++i) {
        const float depth = radius + spheres[i].w - (centre - spheres[i]).length();
        if (depth > deepest) {
            deepest = depth;
            best = i;
        }
    }
    if (best < 0)
        return false;
    const Point3& s = spheres[best];
    const Point3 d = centre - s;
    const float len = d.length();
    normal = len > 0.001f ? Point3(d.x / len, d.y / len, d.z / len) : Point3(1.0f, 0.0f, 0.0f);
    point = s + normal * s.w;
    push = normal * deepest;
    return true;
}

float queryBare(Fixture& f)
{
    const Point3 dir(0.0f, 1.0f, 0.0f);
    float sum = 0.0f;
    for (const Query& q : queries()) {
        const Point3* spheres = &f.centres[size_t(q.character * kSpheres)];
        float t;
        if (bareRay(spheres, q.origin, dir, t))
            sum += t;
        Point3 n, p, push;
        if (bareSphere(spheres, q.centre, 0.15f, n, p, push))
            sum += push.length();
    }
    return sum;
}

float expectedQueries()
{
    static const float sum = queryBare(fixture());
    return sum;
}

bool runQueries()
{
    const float sum = queryAll(fixture());
    doNotOptimize(sum);
    return close(sum, expectedQueries());
}

bool runBareQueries()
{
    const float sum = queryBare(fixture());
    doNotOptimize(sum);
    return close(sum, expectedQueries());
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!build(fixture())) {
        std::fprintf(stderr, "the characters could not be built\n");
        return 1;
    }
    expected();
    if (!allocatesNothing("CharacterBase::process", runProcess))
        return 1;
    makeQueries(fixture());
    bareAll(fixture());
    expectedQueries();
    if (!allocatesNothing("CICharacter queries", runQueries))
        return 1;
    return benchcompare::run("CharacterBase::process of 64 characters of 60 bones and 8 spheres, and 10^5 ray and "
                             "sphere queries on them, against the same work run bare",
                             "bare", {{"Process64", runProcess, runBare}, {"Queries", runQueries, runBareQueries}},
                             options);
}
