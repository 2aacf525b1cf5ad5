// Times the mover's scene pass side by side in one run (bench/BenchCompare.h: interleaved
// repetitions, medians and the ratio's range): ChMoverMode::postMove of 64 characters
// (radii 1) each moving a step across a room of 200 floor triangles held in its mover's
// triangle cache, against a bare loop of sweepSphereTriangle (Framework/Intersect.h) from
// the same start along the same move over the same cached triangles. Goal: a ratio of 1.5
// or less. Before timing, the project side runs 20 times under an allocation counter: any
// heap allocation fails the program. Every timed run checks the sum of its end positions.
#include "Framework/Intersect.h"
#include "Framework/ResourceImage.h"
#include "World/SpatialDataMgr.h"
#include "World/TypedObjectPool.h"
#include "World/WCollisionInfo.h"
#include "World/WTriangleCache.h"
#include "World/WorldBase.h"
#include "World/WorldObject.h"
#include "character/ChData.h"
#include "character/ChGroundMode.h"
#include "character/ChMover.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/KDTree.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Runs one short move through two loops over the same characters and reduces each run to a single
// float. main has to build the fixture first, then copy the triangles out of the characters'
// caches, because those copies are the bare loop's input. The timed functions take no arguments,
// so they reach their data through fixture(). Both compare their sum with expected(), which comes
// from the start positions and the move alone.
constexpr int kCharacters = 64;
constexpr int kCells = 10;  // 10 x 10 quads: 200 triangles
constexpr uint32_t kTreeId = 0x7931;
// Must not be zero, as runBareOnce divides by its length (about 0.0583). With no z part, the
// bodies keep their height above the floor.
const Point3 kMove(0.05f, 0.03f, 0.0f);

class BenchWorld : public WorldBase {
public:
    BenchWorld() { stepTime_ = 1.0f / 60.0f; }
};

// The room's static floor.
class Room : public WorldObject {
public:
    void init(const PropertySet*) override {}
    void give(WCollisionInfo* info) { setCollisionInfo(info); }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Room::sClass(int32_t(sizeof(Room)), &constructTypedObject<Room>, "MoverBenchRoom", "WorldObject");

// Returns null when no tree can be constructed from the image, which build reports. The 11 x 11
// vertices lie 0.14 apart from -0.7 to 0.7; a character starts at most 0.1 from the middle on
// either axis, so the far edges are within 0.8, less than its radius of 1.
std::unique_ptr<KDTree> floorMesh()
{
    testsupport::CollisionMeshInput mesh;
    const float cell = 1.4f / float(kCells);
    for (int y = 0; y <= kCells; ++y)
        for (int x = 0; x <= kCells; ++x)
            mesh.vertices.push_back({{-0.7f + cell * float(x), -0.7f + cell * float(y), 0.0f}, {0, 0, 1}});
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            // Index of the quad's first corner, in rows of 11 vertices. For x = 2, y = 1 it is 13,
            // giving triangles 13, 14, 25 and 13, 25, 24, both counter-clockwise seen from above,
            // in line with the upward normals.
            const uint32_t v = uint32_t(y * (kCells + 1) + x);
            mesh.triangles.push_back({{v, v + 1, v + uint32_t(kCells) + 2}, 0});
            mesh.triangles.push_back({{v, v + uint32_t(kCells) + 2, v + uint32_t(kCells) + 1}, 0});
        }
    mesh.materialFlags = {2};
    const testsupport::Bytes image = testsupport::writeKDTreeImage(testsupport::buildKDTree(mesh));
    // The tree is constructed in the buffer it is given, so the bytes of the local image are
    // copied into one that can be moved into the ResourceImage.
    PartBuffer buffer(allocPartBuffer(uint32_t(image.size())));
    std::memcpy(buffer.get(), image.data(), image.size());
    std::unique_ptr<KDTree> tree(KDTree::constructInPlace(ResourceImage(std::move(buffer), uint32_t(image.size()))));
    if (tree)
        tree->unlinkDynamic();
    return tree;
}

struct Fixture {
    testsupport::ResourceTestScope scope;
    std::unique_ptr<testsupport::RomBundle> rom;
    BenchWorld world;
    SpatialDataMgr spatial;
    std::unique_ptr<KDTree> mesh;
    std::unique_ptr<ChData> data;
    // Outside the pool, whose table holds few characters; the pass keeps no reference to them.
    std::vector<std::unique_ptr<CharacterBase>> characters;
    std::vector<XForm3> starts;
    // The bare side: per character its cached triangles (three corners each), from where.
    std::vector<std::vector<Point3>> triangles;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Stops with a message at the first part that fails. The order matters: the pool is set up before
// the room is allocated from it, the spatial manager is published before the room joins the world,
// and the bundle holds the node tree under the id the character data names.
bool build(Fixture& f)
{
    gResourceTypeRegistry.provideType(gRTNodeTree);
    initCharacterSystem();
    if (!gTypedObjectPool.init(nullptr)) {
        std::fprintf(stderr, "no object pool\n");
        return false;
    }
    gSpatialDataMgr = &f.spatial;
    testsupport::NodeTreeWriter nodes;
    nodes.addNode("Root", -1, Quat(), Point3());
    testsupport::BundleWriter bundle;
    bundle.addType("NodeTree", 4097);
    bundle.addResource(kTreeId, "NodeTree", nodes.build());
    f.rom = std::make_unique<testsupport::RomBundle>(bundle.build());
    f.mesh = floorMesh();
    if (!f.mesh) {
        std::fprintf(stderr, "the floor mesh does not load\n");
        return false;
    }
    auto* room = static_cast<Room*>(gTypedObjectPool.allocate(&Room::sClass));
    room->setFlagsWord(room->getFlags() | WOF_STATIC_GEOMETRY | WOF_SCENE_COLLIDABLE);
    auto* info = new WCollisionInfo(&room->getTransform());
    info->setMesh(f.mesh.get(), true);
    room->give(info);
    f.world.addObject(room);
    testsupport::CharacterDataWriter writer;
    writer.boneCount = 1;
    writer.nodeTreeId = kTreeId;
    writer.height = 2.0f;
    writer.radius = 1.0f;
    writer.name = "";
    f.data.reset(ChData::createFromImage(testsupport::partImage(writer.build())));
    if (!f.data) {
        std::fprintf(stderr, "the character data does not load\n");
        return false;
    }
    f.data->unlinkDynamic();
    // Spreads the starts over an 8 x 8 grid, with the row from integer division. Character 10 gets
    // column 2 and row 1, so x is about -0.043 and y about -0.071.
    for (int c = 0; c < kCharacters; ++c) {
        auto character = std::make_unique<CharacterBase>();
        XForm3 at;
        at.setIdentity();
        // Resting on the floor (0.0005 above it, as the pass leaves a body of half height 1).
        at.row[3].set(-0.1f + 0.2f * float(c % 8) / 7.0f, -0.1f + 0.2f * float(c / 8) / 7.0f, 0.0005f);
        if (!character || !character->buildFromData(f.data.get(), nullptr, &at, false)) {
            std::fprintf(stderr, "character %d is not built\n", c);
            return false;
        }
        character->onTransformChanged(nullptr);
        f.characters.push_back(std::move(character));
        f.starts.push_back(at);
    }
    return true;
}

// Works on a copy of each start, so every run asks for the same moves. The copy is summed after
// postMove, so that a correction written to it counts.
float runOursOnce(Fixture& f)
{
    float sum = 0.0f;
    for (int c = 0; c < kCharacters; ++c) {
        XForm3 step = f.starts[size_t(c)];
        step.row[3].add(kMove);
        f.characters[size_t(c)]->getMover()->getGroundMode()->postMove(step);
        sum += step.row[3].x + step.row[3].y + step.row[3].z;
    }
    return sum;
}

// The triangles each cache holds after a pass, for the bare side.
void copyCaches(Fixture& f)
{
    runOursOnce(f);
    f.triangles.assign(size_t(kCharacters), {});
    for (int c = 0; c < kCharacters; ++c) {
        WTriangleCache& cache = f.characters[size_t(c)]->getMover()->getTriangleCache();
        // Each triangle is stored as three consecutive points, 600 for a full set of 200, and
        // runBareOnce steps through them by three.
        cache.beginIteration();
        const Point3* corners = nullptr;
        while (cache.nextTriangle(corners, nullptr, nullptr))
            f.triangles[size_t(c)].insert(f.triangles[size_t(c)].end(), corners, corners + 3);
        cache.endIteration();
    }
}

// Sweeps each sphere against its copied triangles and keeps the nearest hit, with the end of the
// whole move as the default. The centre starts 1.0005 above the floor and the move is level, so a
// sphere of radius 1 clears it by 0.0005 and the default stands.
float runBareOnce(Fixture& f)
{
    const float radius = 1.0f;
    float sum = 0.0f;
    const float distance = kMove.length();
    const Point3 dir = kMove * (1.0f / distance);
    for (int c = 0; c < kCharacters; ++c) {
        const Point3& start = f.starts[size_t(c)].row[3];
        const Point3 centre(start.x, start.y, start.z + radius);
        float nearest = distance;
        Point3 at = centre + kMove;
        const std::vector<Point3>& t = f.triangles[size_t(c)];
        for (size_t i = 0; i + 2 < t.size(); i += 3) {
            float hit;
            Point3 contact, normal;
            if (sweepSphereTriangle(centre, dir, radius, distance, 1.0f / distance, t[i], t[i + 1], t[i + 2], hit,
                                    contact, &normal, 1e-6f)
                && hit < nearest) {
                nearest = hit;
                at = contact;
            }
        }
        // Taking the radius off turns the centre's height back into the body's, which is what
        // runOursOnce sums.
        sum += at.x + at.y + at.z - radius;
    }
    return sum;
}

// Worked out on the first call and kept, so the starts must be filled before then. The grid is
// symmetric about zero, which leaves 64 * (0.05 + 0.03 + 0.0005) = 5.152.
float expected()
{
    static const float sum = [] {
        float s = 0.0f;
        for (const XForm3& start : fixture().starts)
            s += start.row[3].x + kMove.x + start.row[3].y + kMove.y + start.row[3].z;
        return s;
    }();
    return sum;
}

// The tolerance grows with the expected value: for 5.152 it is about 0.0062, while one character
// that failed to move would be off by 0.08.
bool close(float a, float b)
{
    return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(b));
}

bool runOurs()
{
    const float sum = runOursOnce(fixture());
    benchcompare::doNotOptimize(sum);
    return close(sum, expected());
}

bool runBare()
{
    const float sum = runBareOnce(fixture());
    benchcompare::doNotOptimize(sum);
    return close(sum, expected());
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    if (!build(fixture())) {
        std::fprintf(stderr, "the room or the characters could not be built\n");
        return 1;
    }
    copyCaches(fixture());
    size_t cached = 0;
    for (const auto& t : fixture().triangles)
        cached += t.size() / 3;
    std::printf("triangles cached per character: %.1f\n", double(cached) / kCharacters);
    // The bare loop reaches the right sum even without triangles, since its default is the full
    // move, so only the count can reveal empty caches.
    if (cached == 0 || !runOurs() || !runBare()) {
        std::fprintf(stderr, "the passes do not end where the moves go\n");
        return 1;
    }
    // Comes after the passes above, so the caches and expected() are already filled when counting
    // starts.
    if (!benchcompare::allocatesNothing("ChMoverMode::postMove", runOurs))
        return 1;
    return benchcompare::run("ChMoverMode::postMove of 64 characters in a room of 200 cached triangles, against "
                             "a bare loop of sweepSphereTriangle over the same triangles",
                             "sweep loop", {{"PostMove64", runOurs, runBare}}, options);
}
