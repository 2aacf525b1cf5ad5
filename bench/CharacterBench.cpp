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
// Third, the mover: 64 characters in the ground mode with user velocity, facing a target, a
// position blend and a ground probe a step over a box floor, four steps a run from the same
// start (ChMover::update, ChMover::probeGroundHeight), against the same arithmetic run bare
// over plain records (the same variables read) with a direct castRayDown each (asking for
// the same height, normal, surface word and object). Goal: 1.3. Fourth, the probe alone:
// probeGroundHeight at points that miss its cache, against castRayDown at the same points.
// Goal: 1.05. Neither mover side may allocate.
#include "Framework/Intersect.h"
#include "Framework/ResourceType.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "character/ChBlendValue.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/ChVariable.h"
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


// The mover's case. A controller that binds the move direction and speed by variable name.
class BenchMoveController : public ChControllerBase {
public:
    static ChTypeRecord sType;
    BenchMoveController() : ChControllerBase(&sType) {}
    void postInit() override
    {
        moveDir_ = static_cast<ChVector*>(character_->findVariable("MoveDir"));
        moveSpeed_ = static_cast<ChValue*>(character_->findVariable("MoveSpeed"));
    }
};
ChTypeRecord BenchMoveController::sType("BenchMoveController", "ChControllerBase",
                                        &constructChTyped<BenchMoveController>, sizeof(BenchMoveController));

// A box of the floor or the target.
class Block final : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    void giveBox(const Bounds3& box)
    {
        auto* info = new WCollisionInfo(&transform_);
        info->setBox(box, true);
        setCollisionInfo(info);
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Block::sClass(int32_t(sizeof(Block)), &constructTypedObject<Block>, "BenchCharacterBlock",
                               "WorldObject");

constexpr TypedObjectPool::SizeEntry kPoolTable[] = {{1024, 8}, {0, 0}};
constexpr int kMoverSteps = 4;
constexpr float kMoverDt = 1.0f / 60.0f;
constexpr float kMaxUserVel = 4.0f, kUserAccel = 10.0f, kUserDeaccel = 20.0f, kSmoothing = 0.85f;
const Point3 kMoveDir(0.6f, 0.8f, 0.0f);
const Point3 kTargetAt(20.0f, 40.0f, 0.0f);

// One character's state on the bare side.
struct BareMover {
    const ChVector* moveDir = nullptr;
    const ChValue* moveSpeed = nullptr;
    XForm3 transform;
    Point3 velocity;
    ChBlendValue ramp;
    Point3 start, end;
};

struct MoverRig {
    std::unique_ptr<ChData> data;
    std::vector<std::unique_ptr<CharacterBase>> characters;
    std::vector<XForm3> starts;
    std::vector<BareMover> bare;
    std::vector<Point3> probes;  // two points a character, a little apart
    float raise = 0.0f;
};

MoverRig& moverRig()
{
    static MoverRig r;
    return r;
}

bool buildMovers(Fixture& f, MoverRig& r)
{
    if (!gTypedObjectPool.init(kPoolTable))
        return false;
    auto* floor = static_cast<Block*>(gTypedObjectPool.allocate(&Block::sClass));
    auto* target = static_cast<Block*>(gTypedObjectPool.allocate(&Block::sClass));
    if (!floor || !target)
        return false;
    Bounds3 box;
    box.min = Point3(-100.0f, -100.0f, -1.0f);
    box.max = Point3(100.0f, 100.0f, 0.0f);
    floor->giveBox(box);
    floor->setFlagsWord(floor->getFlags() | WOF_SCENE_COLLIDABLE | WOF_STATIC_GEOMETRY);
    f.world.addObject(floor);
    XForm3 at;
    at.setIdentity();
    at.row[3] = kTargetAt;
    target->setTransform(at);

    testsupport::CharacterDataWriter writer;
    writer.boneCount = kBones;
    writer.nodeTreeId = kTreeId;
    writer.height = 1.8f;
    writer.radius = 0.4f;
    writer.addController({"Pad", "BenchMoveController", ""});
    writer.addVariable({"MoveDir", "ChVector", ""});
    writer.addVariable({"MoveSpeed", "ChValue", ""});
    r.data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!r.data)
        return false;
    r.data->unlinkDynamic();
    for (int c = 0; c < kCharacters; ++c) {
        auto character = std::make_unique<CharacterBase>();
        XForm3 start;
        start.setIdentity();
        start.setRotationZ(0.1f * float(c));
        start.row[3].set(float(c % 8) * 3.0f, float(c / 8) * 3.0f, 0.5f);
        if (!character->buildFromData(r.data.get(), nullptr, &start, false))
            return false;
        character->postInit();
        auto* dir = static_cast<ChVector*>(character->findVariable("MoveDir"));
        auto* speed = static_cast<ChValue*>(character->findVariable("MoveSpeed"));
        if (!dir || !speed)
            return false;
        dir->set(kMoveDir.x, kMoveDir.y, kMoveDir.z);
        speed->setBaseFloat(1.0f);
        character->setTarget(target);
        ChMover& m = *character->getMover();
        m.setFlags(kMvfUserVelocity | kMvfFaceAhead | kMvfFaceBehind);
        m.setMaxUserVel(kMaxUserVel);
        m.setUserAccel(kUserAccel);
        m.setUserDeaccel(kUserDeaccel);
        r.starts.push_back(start);
        r.bare.push_back({});
        r.bare.back().moveDir = dir;
        r.bare.back().moveSpeed = speed;
        r.probes.push_back(start.row[3]);
        r.probes.push_back(Point3(start.row[3].x + 0.01f, start.row[3].y, start.row[3].z));
        r.characters.push_back(std::move(character));
    }
    r.raise = r.characters[0]->getMasterScale() * r.characters[0]->getVerticalRadius();
    return true;
}

Point3 blendPoint(const XForm3& start)
{
    return Point3(start.row[3].x + 1.0f, start.row[3].y, start.row[3].z);
}

float moveAll(MoverRig& r)
{
    XForm3 none;
    none.setIdentity();
    float sum = 0.0f;
    for (size_t c = 0; c < r.characters.size(); ++c) {
        CharacterBase& character = *r.characters[c];
        ChMover& m = *character.getMover();
        character.transform() = r.starts[c];
        m.setVelocity(Point3());
        m.setBlendPos(blendPoint(r.starts[c]), 1.0f);
        for (int step = 0; step < kMoverSteps; ++step) {
            m.update(none);
            sum += m.probeGroundHeight(character.getPosition());
        }
        sum += character.getPosition().x + character.getTransform().row[1].x + m.getVelocity().y;
    }
    return sum;
}

// The mover's arithmetic on plain records: user velocity, facing, the position blend, the
// transform written, a ray straight down.
void bareUserVelocity(const BareMover& b, Point3& v, float dt)
{
    const float* d = b.moveDir->get();
    const float speed = b.moveSpeed->getFloat();
    const Point3 desired(d[0] * speed * kMaxUserVel, d[1] * speed * kMaxUserVel, d[2] * speed * kMaxUserVel);
    const float ex = desired.x - v.x, ey = desired.y - v.y;
    const float error2 = ex * ex + ey * ey;
    if (error2 <= 1e-6f)
        return;
    const float horizontal2 = v.x * v.x + v.y * v.y;
    const float rate = horizontal2 < desired.length2() ? kUserAccel : kUserDeaccel;
    const float m = rate * dt;
    const float k = m * m < error2 ? m / std::sqrt(error2) : 1.0f;
    v.x += ex * k;
    v.y += ey * k;
    const float speed2 = v.x * v.x + v.y * v.y;
    if (speed2 > kMaxUserVel * kMaxUserVel) {
        const float s = kMaxUserVel / std::sqrt(speed2);
        v.x *= s;
        v.y *= s;
    }
}

void bareFace(XForm3& s)
{
    Point3 t;
    s.mulInversePoint(kTargetAt, t);
    t.z = 0.0f;
    if (t.length2() < 1e-6f)
        return;
    t.normalize();
    if (std::fabs(t.x) + std::fabs(t.y - 1.0f) <= 0.001f)
        return;
    float delta = -std::atan2(t.x, t.y);
    if (delta > 3.14159265f)
        delta -= 6.2831853f;
    else if (delta < -3.14159265f)
        delta += 6.2831853f;
    XForm3 turn;
    turn.setRotationZ((1.0f - kSmoothing) * delta);
    mulXForm3Rotation(turn, s, s);
}

float moveBare(MoverRig& r)
{
    float sum = 0.0f;
    for (size_t c = 0; c < r.bare.size(); ++c) {
        BareMover& b = r.bare[c];
        b.transform = r.starts[c];
        b.velocity = Point3();
        b.ramp.curve = 1;
        b.ramp.set(1.0f);
        b.ramp.start(0.0f, 1.0f);
        b.start = b.transform.row[3];
        b.end = blendPoint(r.starts[c]);
        for (int step = 0; step < kMoverSteps; ++step) {
            XForm3 s = b.transform;
            bareUserVelocity(b, b.velocity, kMoverDt);
            bareFace(s);
            b.ramp.update(kMoverDt);
            s.row[3] = b.start + (b.end - b.start) * b.ramp.value;
            b.transform = s;
            const Point3 q(s.row[3].x, s.row[3].y, s.row[3].z + r.raise);
            float height = -10000.0f;
            Point3 normal(0.0f, 0.0f, 1.0f);
            uint32_t surface = 1;
            WorldObject* hit = nullptr;
            gSpatialDataMgr->castRayDown(q, &hit, &height, &normal, &surface, 2);
            sum += height;
        }
        sum += b.transform.row[3].x + b.transform.row[1].x + b.velocity.y;
    }
    return sum;
}

float expectedMoves()
{
    static const float sum = moveBare(moverRig());
    return sum;
}

bool runMovers()
{
    const float sum = moveAll(moverRig());
    doNotOptimize(sum);
    return close(sum, expectedMoves());
}

bool runBareMovers()
{
    const float sum = moveBare(moverRig());
    doNotOptimize(sum);
    return close(sum, expectedMoves());
}

// Each character's two points in turn: every probe misses the cache the one before left.
float probeAll(MoverRig& r)
{
    float sum = 0.0f;
    for (size_t c = 0; c < r.characters.size(); ++c) {
        ChMover& m = *r.characters[c]->getMover();
        for (int k = 0; k < 8; ++k)
            sum += m.probeGroundHeight(r.probes[2 * c + size_t(k & 1)]);
    }
    return sum;
}

float probeBare(MoverRig& r)
{
    float sum = 0.0f;
    for (size_t c = 0; c < r.characters.size(); ++c)
        for (int k = 0; k < 8; ++k) {
            const Point3& p = r.probes[2 * c + size_t(k & 1)];
            float height = -10000.0f;
            Point3 normal(0.0f, 0.0f, 1.0f);
            uint32_t surface = 1;
            WorldObject* hit = nullptr;
            gSpatialDataMgr->castRayDown(Point3(p.x, p.y, p.z + r.raise), &hit, &height, &normal, &surface, 2);
            sum += height;
        }
    return sum;
}

float expectedProbes()
{
    static const float sum = probeBare(moverRig());
    return sum;
}

bool runProbes()
{
    const float sum = probeAll(moverRig());
    doNotOptimize(sum);
    return close(sum, expectedProbes());
}

bool runBareProbes()
{
    const float sum = probeBare(moverRig());
    doNotOptimize(sum);
    return close(sum, expectedProbes());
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
    if (!buildMovers(fixture(), moverRig())) {
        std::fprintf(stderr, "the movers could not be built\n");
        return 1;
    }
    expectedMoves();
    expectedProbes();
    if (!allocatesNothing("ChMover::update", runMovers) || !allocatesNothing("ChMover::probeGroundHeight", runProbes))
        return 1;
    return benchcompare::run("CharacterBase::process of 64 characters of 60 bones and 8 spheres, 10^5 ray and "
                             "sphere queries on them, 64 movers' steps and their ground probes, against the same "
                             "work run bare",
                             "bare",
                             {{"Process64", runProcess, runBare},
                              {"Queries", runQueries, runBareQueries},
                              {"MoverStep64", runMovers, runBareMovers},
                              {"GroundProbe", runProbes, runBareProbes}},
                             options);
}
