// Times a character's step against its floor, side by side in one run (bench/BenchCompare.h:
// interleaved repetitions, medians and the ratio's range): CharacterBase::process of 64
// characters of 60 bones and 8 collision spheres each (their movers without a mode, so they
// stay where they stand), against the same pose work run
// bare over plain arrays: per node Quat::toXForm3 of the bind rotation, mulXForm3 with the
// parent and orthonormalizeXYZ, then the 8 sphere centres through their bones, the scale
// and the character transform. Goal: a ratio of 1.3 or less. Second, 10^5 queries (a ray
// and a sphere test each) on the 64 characters through their collision info
// (CICharacter::rayTest, CICharacter::testSphere), against the same tests run over a bare
// array of the world sphere centres. Goal: 1.3. Before timing, the project sides run 20
// times under an allocation counter: any heap allocation fails the program. Every timed
// run checks a sum of its results.
// Third, the mover: 64 characters in the ground mode with user velocity, facing a target, a
// position blend and a ground probe a step, standing on a box floor (the ground mode's
// friction on the velocity; no fall), four steps a run from the same
// start (ChMover::update, ChMover::probeGroundHeight), against the same arithmetic run bare
// over plain records (the same variables read) with direct castRayDown calls (the ground
// mode's probe and the step's; the same height, normal, surface word and object), the
// collision pass's overlapCircle and capsule tests and the scene pass's triangle gathering.
// Goal: 1.3. Fourth, the probe alone:
// probeGroundHeight at points that miss its cache, against castRayDown at the same points.
// Goal: 1.05. Neither mover side may allocate.
// Fifth, the posed step: 64 characters of 60 bones, layer 0 with tracks at 0.6 and 0.4,
// layer 1 over 30 bones with one track mirrored at 0.5 whose action weights 10 bones at 0.5
// (raw animations, the phases held): CharacterBase::process against the same
// sampleSubsetPoses calls blended with glm's slerp and mix, mirrored and composed bare.
// Goal: 1.5. Neither side may allocate.
#include "Framework/Intersect.h"
#include "Framework/ResourceType.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WTriangleCache.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "character/ChAnimLayer.h"
#include "character/ChBlendValue.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/ChSequence.h"
#include "character/ChTrackInst.h"
#include "character/ChVariable.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "graphics/NodeTreeAnim.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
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
        // These characters only pose: without a mover mode they neither fall nor push
        // their neighbours a metre away, so every step poses them where they stand.
        character->getMover()->setMode(nullptr);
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
constexpr float kFriction = 8.0f;  // the ground mode's own

// One character's state on the bare side.
struct BareMover {
    const ChVector* moveDir = nullptr;
    const ChValue* moveSpeed = nullptr;
    XForm3 transform;
    Point3 velocity;
    ChBlendValue ramp;
    Point3 start, end;
    std::unique_ptr<WTriangleCache> scene;  // the scene pass's triangles, as the mover keeps them
};

struct MoverRig {
    std::unique_ptr<ChData> data;
    std::vector<std::unique_ptr<CharacterBase>> characters;
    std::vector<XForm3> starts;
    std::vector<BareMover> bare;
    std::vector<Point3> probes;  // two points a character, a little apart
    float raise = 0.0f;
    // The collision pass's shape as the characters hold it: capsule centre, radius, half
    // height, the overlap skin and the largest push; the scene pass's horizontal radius.
    Point3 capsuleCentre;
    float capsuleRadius = 0.0f, capsuleHalf = 0.0f, skin = 0.0f, maxPush = 0.0f, across = 0.0f;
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
        // On the floor: the ground mode keeps them walking there, neither falling nor
        // landing.
        start.row[3].set(float(c % 8) * 3.0f, float(c / 8) * 3.0f, 0.0f);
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
        r.bare.back().scene = std::make_unique<WTriangleCache>();
        if (!r.bare.back().scene->init(8, 8, 32, 1.2f, 2.0f))
            return false;
        r.probes.push_back(start.row[3]);
        r.probes.push_back(Point3(start.row[3].x + 0.01f, start.row[3].y, start.row[3].z));
        r.characters.push_back(std::move(character));
    }
    const CharacterBase& first = *r.characters[0];
    const float scale = first.getMasterScale();
    r.raise = scale * first.getVerticalRadius();
    r.across = scale * first.getHorizontalRadius();
    first.getCollisionCentreLocal(r.capsuleCentre);
    r.capsuleRadius = r.data->getCollisionRadius() * scale;
    r.capsuleHalf = r.data->getCollisionHeight() * scale * 0.5f;
    r.skin = first.getMover()->getCurrentMode()->getSkin();
    r.maxPush = first.getMover()->getMaxPushOut();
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

// The ground mode's friction on the horizontal velocity of a character on the ground.
void bareFriction(Point3& v, float dt)
{
    if (std::fabs(v.x) <= 0.001f && std::fabs(v.y) <= 0.001f) {
        v.x = v.y = 0.0f;
        return;
    }
    const float f = 1.0f - dt * kFriction / std::sqrt(v.x * v.x + v.y * v.y);
    v.x = f <= 0.0f ? 0.0f : v.x * f;
    v.y = f <= 0.0f ? 0.0f : v.y * f;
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

float bareGround(const MoverRig& r, const Point3& p)
{
    float height = -10000.0f;
    Point3 normal(0.0f, 0.0f, 1.0f);
    uint32_t surface = 1;
    WorldObject* hit = nullptr;
    gSpatialDataMgr->castRayDown(Point3(p.x, p.y, p.z + r.raise), &hit, &height, &normal, &surface, 2);
    return height;
}

// The collision pass: what overlaps the capsule's circle, each tested against the capsule,
// the horizontal push kept within the largest push.
void bareCollide(const MoverRig& r, XForm3& s)
{
    Point3 p;
    s.transformPoint(r.capsuleCentre, p);
    WorldObject* found[64];
    const int count = gSpatialDataMgr->overlapCircle(p, r.capsuleRadius + r.skin, found, 64, 0xBFFFFF7F, 0);
    for (int i = 0; i < count; ++i) {
        WCollisionInfo* info = found[i]->getCollisionInfo();
        Point3 normal, point, push;
        uint32_t word = 0;
        if (!info || !info->testCapsule(p, r.capsuleRadius, r.capsuleHalf, normal, point, push, &word))
            continue;
        push.z = 0.0f;
        const float length2 = push.x * push.x + push.y * push.y;
        if (length2 <= 1e-6f)
            continue;
        if (length2 > r.maxPush * r.maxPush)
            push.scale(r.maxPush / std::sqrt(length2));
        s.row[3].add(push);
        p.add(push);
    }
}

// The scene pass's gathering over the sphere around the move from where the character last
// stood; a box floor gives no triangles to slide on.
void bareScene(const MoverRig& r, BareMover& b, const XForm3& s)
{
    const Point3 from(b.start.x, b.start.y, b.start.z + r.raise);
    const Point3 to(s.row[3].x, s.row[3].y, s.row[3].z + r.raise);
    const Point3 middle((from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f, (from.z + to.z) * 0.5f);
    const float largest = r.raise > r.across ? r.raise : r.across;
    b.scene->update(middle, largest + from.distFrom(to) * 0.5f, 14);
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
            bareFriction(b.velocity, kMoverDt);
            s.row[3].add(b.velocity * kMoverDt);
            bareGround(r, s.row[3]);  // the ground mode's own probe: on the floor, no fall
            bareFace(s);
            b.ramp.update(kMoverDt);
            s.row[3] = b.start + (b.end - b.start) * b.ramp.value;
            bareCollide(r, s);
            bareScene(r, b, s);
            b.transform = s;
            sum += bareGround(r, s.row[3]);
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

// Fifth, the posed step: 64 characters of 60 bones whose layer 0 plays two tracks at 0.6
// and 0.4 over every bone it keeps and whose layer 1 plays one track over bones 30-59,
// weighting 10 of them at 0.5 and mirrored halfway (partners 30-31, 32-33, ...).
constexpr uint32_t kPosedTreeId = 0x7502;
constexpr uint32_t kPosedAnimId = 0x7503;
constexpr int kUpperFirst = 30;
constexpr int kWeighted = 10;

struct PosedTrack {
    const NodeTreeAnim* anim = nullptr;
    float time = 0.0f;
    float weight = 0.0f;
    std::vector<uint32_t> cache;
};

struct PosedRig {
    std::unique_ptr<testsupport::RomBundle> rom;
    std::unique_ptr<ChData> data;
    std::vector<std::unique_ptr<CharacterBase>> characters;
    // The bare side: the layers' bone lists as the characters hold them, the three tracks
    // of each character with caches of their own, and scratch poses.
    std::vector<int16_t> lowerBones, upperBones;
    std::vector<PosedTrack> tracks;  // 3 a character
    std::vector<QuatXForm> pose, temp, mirrored;
    std::vector<XForm3> matrices;
};

PosedRig& posedRig()
{
    static PosedRig r;
    return r;
}

testsupport::RawAnimWriter posedAnim()
{
    testsupport::RawAnimWriter w;
    w.treeId = kPosedTreeId;
    w.length = 1.0f;
    for (int node = 0; node < kBones; ++node) {
        testsupport::RawAnimWriter::Channel c;
        c.node = node;
        c.positions = {{Point3(0.3f, 0.1f * float(node % 5), 0.05f), Point3(0.1f, 0.0f, 0.2f)}};
        Quat a, b;
        a.setAxisAngle(Point3(0.0f, 0.6f, 0.8f), 0.2f * float(node % 7));
        b.setAxisAngle(Point3(0.8f, 0.0f, 0.6f), 0.3f + 0.1f * float(node % 4));
        QuatSlerp s;
        s.set(a, b);
        c.rotations = {s};
        w.channels.push_back(c);
    }
    return w;
}

bool buildPosed(PosedRig& r)
{
    gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kPosedTreeId, "NodeTree", binaryTree().build());
    bundle.addType("NodeTreeAnim", 4100);
    bundle.addResource(kPosedAnimId, "NodeTreeAnim", posedAnim().build());
    bundle.addDependency(kPosedAnimId, kPosedTreeId);
    r.rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    using W = testsupport::CharacterDataWriter;
    W writer;
    writer.boneCount = kBones;
    writer.nodeTreeId = kPosedTreeId;
    writer.mirror.partners.assign(size_t(kBones), -1);
    writer.mirror.recordIndices.assign(size_t(kBones), -1);
    writer.mirror.selfIndices.assign(size_t(kBones), -1);
    writer.mirror.records = {{2, {0, 0, 0, 1}, 0}};
    for (int b = kUpperFirst; b < kBones; b += 2) {
        writer.mirror.partners[size_t(b)] = int16_t(b + 1);
        writer.mirror.partners[size_t(b + 1)] = int16_t(b);
        writer.mirror.recordIndices[size_t(b)] = writer.mirror.recordIndices[size_t(b + 1)] = 0;
    }
    auto action = [&](const std::string& name, uint8_t layer) {
        W::Sequence s;
        s.name = name + "Seq";
        s.animId = kPosedAnimId;
        s.speed = 0.0f;  // the phase stays where it started: the bare side samples there
        W::Action a;
        a.name = name;
        a.layer = layer;
        a.sequence = writer.addSequence(s);
        return a;
    };
    writer.addAction(action("Walk", 0));
    writer.addAction(action("Turn", 0));
    W::Action wave = action("Wave", 1);
    wave.boneWeights.assign(size_t(kBones), 1.0f);
    for (int i = 0; i < kWeighted; ++i) {
        wave.weightedBones.push_back(int16_t(kUpperFirst + 3 * i));
        wave.boneWeights[size_t(kUpperFirst + 3 * i)] = 0.5f;
    }
    writer.addAction(wave);
    W::Layer lower;
    lower.name = "Lower";
    for (int b = 0; b < kBones; ++b)
        lower.bones.push_back(int16_t(b));
    lower.trackSlots = 3;
    lower.startPhase = 0.3f;
    lower.initialAction = "Walk";
    writer.addLayer(lower);
    W::Layer upper;
    upper.name = "Upper";
    for (int b = kUpperFirst; b < kBones; ++b)
        upper.bones.push_back(int16_t(b));
    upper.trackSlots = 2;
    upper.startPhase = 0.1f;
    upper.initialAction = "Wave";
    writer.addLayer(upper);
    r.data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!r.data || !r.data->getNodeTree())
        return false;
    r.data->unlinkDynamic();
    for (int c = 0; c < kCharacters; ++c) {
        auto character = std::make_unique<CharacterBase>();
        XForm3 at;
        at.setIdentity();
        at.row[3].set(float(c), 2.0f, 0.0f);
        if (!character->buildFromData(r.data.get(), nullptr, &at, false))
            return false;
        ChAnimLayer* layers = character->getLayers();
        ChTrackInst* walk = layers[0].getCurrentTrack();
        const ChAction* turn = character->findAction("Turn");
        if (!walk || !turn || !layers[0].start(turn, 0.6f, 0.0f))
            return false;
        ChTrackInst* turning = layers[0].getPendingTrack();
        ChTrackInst* waving = layers[1].getCurrentTrack();
        if (!turning || turning == walk || !waving)
            return false;
        walk->setWeight(0.6f, 0.0f);
        turning->setWeight(0.4f, 0.0f);
        waving->setMirror(0.5f, 0.0f);
        character->process();
        r.characters.push_back(std::move(character));
    }
    // The bare side's copy of what the characters hold after a step.
    const CharacterBase& first = *r.characters[0];
    const ChAnimLayer* layers = first.getLayers();
    r.lowerBones.assign(layers[0].getActiveBones(), layers[0].getActiveBones() + layers[0].getActiveBoneCount());
    r.upperBones.assign(layers[1].getActiveBones(), layers[1].getActiveBones() + layers[1].getActiveBoneCount());
    const ChTrackInst* live[3] = {layers[0].getOldestTrack(), layers[0].getNewestTrack(), layers[1].getCurrentTrack()};
    if (live[0]->getWeight().value != 0.6f || live[1]->getWeight().value != 0.4f ||
        live[2]->getMirroring().value != 0.5f || live[2]->getWeight().value != 1.0f)
        return false;
    for (int c = 0; c < kCharacters; ++c)
        for (int k = 0; k < 3; ++k) {
            const ChAnimSequence* s = static_cast<const ChAnimSequence*>(live[k]->getAction()->sequence);
            const ChAnimLayer& layer = layers[k < 2 ? 0 : 1];
            PosedTrack t;
            t.anim = s->getAnim();
            t.time = s->timeOf(live[k]->getPhase());
            t.weight = live[k]->getWeight().value;
            t.cache.resize((t.anim->getCacheSize() + 3) / 4);
            t.anim->initSubsetCache(t.cache.data(), t.anim->getNodeCount(), layer.getBoneMask());
            r.tracks.push_back(std::move(t));
        }
    r.pose.resize(size_t(kBones));
    r.temp.resize(size_t(kBones));
    r.mirrored.resize(size_t(kBones));
    r.matrices.resize(size_t(kCharacters * kBones));
    return true;
}

glm::quat toGlm(const Quat& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}

// a becomes the blend from a to b at t (b sign-aligned to a first), with glm.
void glmBlend(QuatXForm& a, const QuatXForm& b, float t)
{
    glm::quat qa = toGlm(a.rotation), qb = toGlm(b.rotation);
    if (glm::dot(qa, qb) < 0.0f)
        qb = -qb;
    const glm::quat q = glm::slerp(qa, qb, t);
    const glm::vec3 p = glm::mix(glm::vec3(a.position.x, a.position.y, a.position.z),
                                 glm::vec3(b.position.x, b.position.y, b.position.z), t);
    a.rotation = Quat(q.x, q.y, q.z, q.w);
    a.position.set(p.x, p.y, p.z);
    a.position.w = 0.0f;
}

float posedSum(const XForm3* m)
{
    float sum = 0.0f;
    for (int i = 0; i < kBones; i += 7)
        sum += m[i].row[3].x + m[i].row[3].y + m[i].row[0].z;
    return sum;
}

float posedAll(PosedRig& r)
{
    float sum = 0.0f;
    for (const auto& c : r.characters) {
        c->process();
        sum += posedSum(c->getPoseTree()->getNodeMatrices());
    }
    return sum;
}

float posedBare(PosedRig& r)
{
    const NodeTree& tree = *r.data->getNodeTree();
    float sum = 0.0f;
    QuatXForm* P = r.pose.data();
    QuatXForm* T = r.temp.data();
    QuatXForm* M = r.mirrored.data();
    for (int c = 0; c < kCharacters; ++c) {
        const PosedTrack* tracks = &r.tracks[size_t(3 * c)];
        for (int i = 0; i < kBones; ++i) {
            const NodeTreeNode* n = tree.getNode(i);
            P[i].rotation = n->bindRotation;
            P[i].position = n->bindPosition;
            P[i].position.w = 0.0f;
        }
        // Layer 0: both tracks partial, blended over the pose by their weights.
        for (int k = 0; k < 2; ++k) {
            std::copy(P, P + kBones, T);
            tracks[k].anim->sampleSubsetPoses(T, tracks[k].time, const_cast<uint32_t*>(tracks[k].cache.data()));
            for (int16_t b : r.lowerBones)
                glmBlend(P[b], T[b], tracks[k].weight);
        }
        // Layer 1: full weight, mirrored halfway, the weighted bones back toward the pose below.
        for (int i = 0; i < kWeighted; ++i)
            T[kUpperFirst + 3 * i] = P[kUpperFirst + 3 * i];
        tracks[2].anim->sampleSubsetPoses(P, tracks[2].time, const_cast<uint32_t*>(tracks[2].cache.data()));
        std::copy(P, P + kBones, M);
        for (int b = kUpperFirst; b < kBones; b += 2) {
            const QuatXForm left = M[b], right = M[b + 1];
            M[b] = right;
            M[b + 1] = left;
            for (QuatXForm* x : {&M[b], &M[b + 1]}) {
                x->rotation.y = -x->rotation.y;
                x->rotation.z = -x->rotation.z;
                x->position.x = -x->position.x;
            }
        }
        for (int16_t b : r.upperBones)
            glmBlend(P[b], M[b], 0.5f);
        for (int i = 0; i < kWeighted; ++i) {
            const int b = kUpperFirst + 3 * i;
            QuatXForm below = T[b];
            glmBlend(below, P[b], 0.5f);
            P[b] = below;
        }
        XForm3* m = &r.matrices[size_t(c * kBones)];
        for (int i = 0; i < kBones; ++i) {
            P[i].rotation.toXForm3(m[i]);
            m[i].row[3] = P[i].position;
            const int parent = tree.getParent(i);
            if (parent >= 0) {
                mulXForm3(m[i], m[parent], m[i]);
                m[i].orthonormalizeXYZ();
            }
        }
        sum += posedSum(m);
    }
    return sum;
}

float expectedPosed()
{
    static const float sum = posedBare(posedRig());
    return sum;
}

bool runPosed()
{
    const float sum = posedAll(posedRig());
    doNotOptimize(sum);
    return close(sum, expectedPosed());
}

bool runBarePosed()
{
    const float sum = posedBare(posedRig());
    doNotOptimize(sum);
    return close(sum, expectedPosed());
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
    if (!buildPosed(posedRig())) {
        std::fprintf(stderr, "the posed characters could not be built\n");
        return 1;
    }
    expectedPosed();
    if (!runPosed()) {
        std::fprintf(stderr, "the posed characters' matrices differ from the bare pose\n");
        return 1;
    }
    if (!allocatesNothing("posed CharacterBase::process", runPosed) || !allocatesNothing("bare posing", runBarePosed))
        return 1;
    return benchcompare::run("CharacterBase::process of 64 characters of 60 bones and 8 spheres, 10^5 ray and "
                             "sphere queries on them, 64 movers' steps and their ground probes, 64 posed characters' "
                             "steps, against the same work run bare",
                             "bare",
                             {{"Process64", runProcess, runBare},
                              {"Queries", runQueries, runBareQueries},
                              {"MoverStep64", runMovers, runBareMovers},
                              {"GroundProbe", runProbes, runBareProbes},
                              {"Posed64", runPosed, runBarePosed}},
                             options);
}
