// meshc: the room the build made from tests/tools/data/levels/room.scene.xml (through
// game_data, meshc and bundlepack) loads through the engine's readers: its collision mesh
// answers rays at the described distances with the described surfaces, and it is a
// level's ground, drawn on the GL device and hit from above. And bad scenes.
#include "ToolRun.h"

#include "tests/World/DeviceLevelWorld.h"
#include "tests/World/LookAtCameraMgr.h"

#include "graphics/GrResourceTypes.h"
#include "graphics/KDTree.h"
#include "graphics/MeshImage.h"
#include "graphics/ShapeBase.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "World/SpatialDataMgr.h"
#include "World/WLevel.h"
#include "World/WStaticMesh.h"
#include "tests/support/LevelWriter.h"
#include "tools/book/BookXml.h"
#include "tools/mesh/MeshScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// A file that cannot be opened gives an empty buffer rather than an error, because the iterator of
// a failed stream equals the end iterator at once. Callers have to check what they get: the huts
// test below asserts the sizes before it copies out of the bytes.
testsupport::Bytes readBytes(const std::string& path)
{
    // Binary mode matters on Windows, where text mode would turn CR LF pairs into LF and stop at a
    // Ctrl-Z byte.
    std::ifstream in(path, std::ios::binary);
    return testsupport::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Resources are looked up by an id computed from their path in the bundle, written with
// backslashes, a leading one included, and with ".prd" after the file's own extension. A change in
// any part of the path gives an id that the bundle does not hold.
const uint32_t kRoomShape = tools::resourceIdOf("\\levels\\room.shape.prd");
const uint32_t kRoomTree = tools::resourceIdOf("\\levels\\room.kdt.prd");

TEST(MeshScene, ABoxRoomsRayCastsHitItsWallsAtTheDescribedDistances)
{
    // Declared first so that it is destroyed last: the reference to the tree goes first, then the
    // bundle, then this scope.
    testsupport::ResourceTestScope scope;
    provideGraphicsResourceTypes();
    testsupport::RomBundle sample(readBytes(SAMPLE_DATA_DIR "/Sample.bd9"));
    ASSERT_TRUE(sample);
    ResourceRef ref;
    ASSERT_TRUE(gResourceManager.getResource(kRoomTree, ref));
    auto* tree = ref.as<KDTree>();
    ASSERT_NE(tree, nullptr);

    // One ray and what it must meet. The include mask is matched against the flags of a surface,
    // and the expected surface packs the surface number into the top byte with the flags below it:
    // the rug, surface 0x42 with flags 2, reads back as 0x42000002.
    struct Ray {
        const char* what;
        Point3 origin, dir;
        uint32_t include;
        float distance;  // < 0: a miss
        uint32_t surface;
    };
    constexpr uint32_t all = 0xFFFFFFFFu;
    // The pillar has eight sides and a radius of 1, so half a side spans pi/8 and a face lies
    // cos(pi/8) = 0.9239 from the axis. With the axis at x = 6, a ray from x = 2 travels 4 -
    // 0.9239 = 3.0761; it would be exactly 4 - 1 = 3 if an edge pointed at the ray instead.
    const float apothem = std::cos(3.14159265f / 8);  // the pillar's faces lie this far from its axis
    // The distances follow from the room's measures: it spans -10 to 10 in x, -8 to 8 in y and 0
    // to 4 in z, so from (1, 1, 1) the east wall is 10 - 1 = 9 away and the west wall 1 + 10 = 11.
    // The rug lies at z = 0.01, just over the floor, hence 0.99 against 1. From z = 3 the first
    // step, 0.5 high, is 2.5 away and the last, 2 high, is 1 away.
    const Ray rays[] = {
        {"east wall", {1, 1, 1}, {1, 0, 0}, all, 9, 1u << 24 | 1},
        {"west wall", {1, 1, 1}, {-1, 0, 0}, all, 11, 1u << 24 | 1},
        {"north wall", {1, 1, 1}, {0, 1, 0}, all, 7, 1u << 24 | 1},
        {"south wall", {1, 1, 1}, {0, -1, 0}, all, 9, 1u << 24 | 1},
        {"ceiling", {1, 1, 1}, {0, 0, 1}, all, 3, 1u << 24 | 1},
        {"rug", {1, 1, 1}, {0, 0, -1}, all, 0.99f, 0x42u << 24 | 2},
        {"floor through the rug, rug flags left out", {1, 1, 1}, {0, 0, -1}, 1, 1, 1u << 24 | 1},
        {"floor beside the rug", {3, 3, 1}, {0, 0, -1}, all, 1, 1u << 24 | 1},
        {"ramp half way up", {6, -5, 3}, {0, 0, -1}, all, 2.5f, 3u << 24 | 4},
        {"first step", {-7.5f, 5, 3}, {0, 0, -1}, all, 2.5f, 3u << 24 | 4},
        {"last step", {-4.5f, 5, 3}, {0, 0, -1}, all, 1, 3u << 24 | 4},
        {"first riser", {-9, 5, 0.25f}, {1, 0, 0}, all, 1, 3u << 24 | 4},
        {"pillar's side, turned", {2, 5, 1.5f}, {1, 0, 0}, all, 4 - apothem, 3u << 24 | 4},
        {"pillar's top", {6, 5, 3.5f}, {0, 0, -1}, all, 0.5f, 3u << 24 | 4},
        // The room faces inwards: from above, the ceiling's back lets the ray through.
        {"rug from above the room", {0, 0, 10}, {0, 0, -1}, all, 9.99f, 0x42u << 24 | 2},
        {"nothing outside", {0, 0, 10}, {1, 0, 0}, all, -1, 0},
    };
    for (const Ray& ray : rays) {
        SCOPED_TRACE(ray.what);
        // Both results are set afresh for each ray, so a hit that failed to write them could not
        // pass on the values of the ray before.
        float distance = -1;
        uint32_t surface = 0;
        const bool hit =
            tree->rayCast(ray.origin, ray.dir, 100, ray.include, 0, distance, nullptr, &surface, false, nullptr);
        // A negative expected distance stands for a miss. A mismatch ends the whole test here,
        // since the distance and surface mean nothing once the hit itself is wrong.
        ASSERT_EQ(hit, ray.distance >= 0);
        if (hit) {
            // The tolerance is a hundred times smaller than the 0.01 gap between rug and floor, so
            // a ray that hit the wrong one of the two would fail.
            EXPECT_NEAR(distance, ray.distance, 1e-4f);
            EXPECT_EQ(surface, ray.surface);
        }
    }
    // The bounds have to agree with the rays above: 1 - 11 = -10 for the west wall, 1 + 7 = 8 for
    // the north wall and 1 + 3 = 4 for the ceiling.
    Bounds3 bounds;
    tree->getBounds(bounds);
    EXPECT_FLOAT_EQ(bounds.min.x, -10);
    EXPECT_FLOAT_EQ(bounds.max.y, 8);
    EXPECT_FLOAT_EQ(bounds.max.z, 4);
}

// Runs a level on the GL device with the built sample bundle open beside it. The bundle is opened
// once the base fixture is up and closed after the world has gone but before the device is
// released, so nothing in the level outlives the data it was loaded from.
class MeshSceneLevel : public worldtest::DeviceLevelWorld {
protected:
    void SetUp() override
    {
        DeviceLevelWorld::SetUp();
        useRenderGroups({{"rg_Ground", 0x400}});
        sample = std::make_unique<testsupport::RomBundle>(readBytes(SAMPLE_DATA_DIR "/Sample.bd9"));
        // A fatal failure in SetUp makes gtest skip the test body but still call TearDown, so
        // TearDown has to cope with a bundle that did not open.
        ASSERT_TRUE(*sample);
    }
    void TearDown() override
    {
        // This calls LevelWorld's tear-down directly, passing over DeviceLevelWorld's, so that the
        // bundle can be dropped between the world and the device. That is why releaseDevice() has
        // to be called here.
        LevelWorld::TearDown();
        sample.reset();
        releaseDevice();
    }

    worldtest::DownCameraMgr cameras;
    // Held by pointer because its life is shorter than the fixture's: it is made inside SetUp and
    // reset inside TearDown, not with the other members.
    std::unique_ptr<testsupport::RomBundle> sample;
};

// Seen from above the inward ceiling is culled: the red rug in the middle, the grey floor
// beside it; a ray down finds the ground object on the rug.
TEST_F(MeshSceneLevel, TheRoomIsALevelsGroundDrawnAndHitFromAbove)
{
    constexpr uint32_t kLevelId = 0x1280;
    // The level book only holds ids: the render passes are the book added below under kLevelId +
    // 1, and the ground's shape and collision mesh are two separate resources of the bundle. They
    // are written as signed ints, so an id with its top bit set appears as a negative number with
    // the same bits.
    addBook(kLevelId, levelBook([](Writer::Set& t, Writer::Set& i) {
        levelInfo(i);
        testsupport::tagProperties(t.addTemplate("TestLevel", "Level1")
                                       .addInt("setRenderConfig", int32_t(kLevelId + 1))
                                       .addInt("setGroundShape", int32_t(kRoomShape))
                                       .addInt("setCollisionMesh", int32_t(kRoomTree)));
    }));
    Writer passes;
    // The first pass only prepares; the second draws.
    auto& table = passes.addSet("WorldRenderPasses");
    // The order of the passes carries meaning here, so the set must keep them as they are added:
    // "Pre" first, then "Opaque".
    table.keepOrder = true;
    table.addSet("Pre");
    table.addSet("Opaque").addString("RequiredGroups", "Opaque");
    addBook(kLevelId + 1, passes.build());
    // Both books are added before the mount, and the world is entered only after it.
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);
    WLevel* level = world.getLevelObject();
    ASSERT_NE(level, nullptr);
    // The cast also checks the kind of the ground object: any other class, or no ground at all,
    // gives null and stops the test at the next line.
    auto* ground = dynamic_cast<WStaticMesh*>(level->groundObject().get());
    ASSERT_NE(ground, nullptr);
    auto* shape = dynamic_cast<ShapeBase*>(ground->getShape());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->partCount(), 3);  // rug, stone and wall meshes

    // The rug's flags are 2, the floor's 1.
    WorldObject* hit = nullptr;
    float height = -1;
    uint32_t surface = 0;
    // The last argument is the include mask: 2 lets only the rug count. The height returned is the
    // z of the point hit and not the length of the ray, so from z = 3 the answer is 0.01 and not
    // 2.99.
    ASSERT_TRUE(gSpatialDataMgr->castRayDown(Point3(0.5f, 0.5f, 3.0f), &hit, &height, nullptr, &surface, 2));
    EXPECT_EQ(hit, ground);
    EXPECT_NEAR(height, 0.01f, 1e-4f);
    EXPECT_EQ(surface, 0x42u << 24 | 2);
    // The same ray with mask 1 passes through the rug and reaches the floor below it, at height 0.
    ASSERT_TRUE(gSpatialDataMgr->castRayDown(Point3(0.5f, 0.5f, 3.0f), &hit, &height, nullptr, &surface, 1));
    EXPECT_NEAR(height, 0.0f, 1e-4f);
    EXPECT_EQ(surface, 1u << 24 | 1);

    for (int i = 0; i < 3; ++i)
        package.update(1.0f / 60.0f);
    // A fatal assertion inside render() would only return from render(). The wrapper ends this
    // test too, so the pixels below are not read from a frame that was never finished.
    ASSERT_NO_FATAL_FAILURE(render());
    // Both pixels lie on the same row: one over the rug, the other close to the left edge, over
    // bare floor.
    const uint32_t middle = device.backBufferPixel(32, 24);
    const uint32_t beside = device.backBufferPixel(2, 24);
    // The mask drops the top byte, alpha, and leaves red, green and blue.
    EXPECT_EQ(middle & 0xFFFFFF, 0xFF0000u) << std::hex << middle;
    // The shift binds tighter than the mask, so this takes bits 16 to 23, the red channel. It may
    // be 2 steps off 0x80 to allow for rounding.
    EXPECT_NEAR(int(beside >> 16 & 0xFF), 0x80, 2) << std::hex << beside;
    // Red and blue must match exactly: a tinted floor would fail even with its red close to 0x80.
    EXPECT_EQ(beside >> 16 & 0xFF, beside & 0xFF) << std::hex << beside;
    package.stopPlay();
    package.leaveWorld();
}

TEST(MeshScene, BadScenesNameTheirLineAndLeaveNoOutput)
{
    struct Case {
        const char* what;
        const char* text;
        const char* message;  // ":<line>: <part of the message>"
    };
    const Case cases[] = {
        {"not XML", "<scene>\n<box>\n</scene>\n", ":3: mismatched tag"},
        {"another document", "<level/>\n", ":1: the document element is <level>, not <scene>"},
        {"nothing in it", "<scene>\n<material name=\"m\"/>\n</scene>", ":1: the scene has no shapes"},
        {"unknown shape", "<scene><material name=\"m\"/>\n<sphere material=\"m\"/></scene>",
         ":2: a scene holds <material>, <box>"},
        {"unknown attribute", "<scene><material name=\"m\"/>\n<box material=\"m\" centre=\"0 0 0\" size=\"1 1 1\" "
                              "colour=\"red\"/></scene>",
         ":2: <box> has no attribute 'colour'"},
        {"undeclared material", "<scene>\n<plane material=\"m\" centre=\"0 0 0\" size=\"1 1\"/></scene>",
         ":2: the material \"m\" is not declared"},
        {"material twice", "<scene><material name=\"m\"/>\n<material name=\"m\"/></scene>",
         ":2: the material \"m\" is declared twice (first on line 1)"},
        {"odd material name", "<scene>\n<material name=\"a b\"/></scene>", ":2: the material name \"a b\" is not"},
        {"unknown feature", "<scene>\n<material name=\"m\" features=\"Tex Shiny\"/></scene>",
         ":2: \"Shiny\" is not a feature of the standard material"},
        {"surface above a byte", "<scene>\n<material name=\"m\" surface=\"256\"/></scene>",
         ":2: surface \"256\" is not a whole number in [0, 255]"},
        {"one collision material, two flags",
         "<scene><material name=\"a\" surface=\"1\" flags=\"1\"/>\n<material name=\"b\" surface=\"33\" "
         "flags=\"2\"/></scene>",
         ":2: surface 33 shares its collision material 1 with \"a\" but its flags differ"},
        {"short colour", "<scene>\n<material name=\"m\" color=\"1 0 0\"/></scene>", ":2: color takes 4 numbers, not 3"},
        {"no size", "<scene><material name=\"m\"/>\n<box material=\"m\" centre=\"0 0 0\"/></scene>",
         ":2: <box> needs its 'size'"},
        {"flat box", "<scene><material name=\"m\"/>\n<box material=\"m\" centre=\"0 0 0\" size=\"1 0 1\"/></scene>",
         ":2: size \"1 0 1\" has a side outside (0, 1000000]"},
        {"centre not numbers", "<scene><material name=\"m\"/>\n<plane material=\"m\" centre=\"0 x 0\" size=\"1 1\"/>"
                               "</scene>",
         ":2: centre \"0 x 0\" is not a list of finite numbers"},
        {"two-sided cylinder", "<scene><material name=\"m\"/>\n<cylinder material=\"m\" centre=\"0 0 0\" radius=\"1\" "
                               "height=\"1\" sides=\"2\"/></scene>",
         ":2: sides \"2\" is not a whole number in [3, 256]"},
        {"no steps", "<scene><material name=\"m\"/>\n<stairs material=\"m\" centre=\"0 0 0\" size=\"1 1 1\" "
                     "steps=\"0\"/></scene>",
         ":2: steps \"0\" is not a whole number in [1, 256]"},
    };
    // 1020 triangles a cylinder: the 981st passes a million.
    std::string crowded = "<scene><material name=\"m\"/>";
    for (int i = 0; i < 1000; ++i)
        crowded += "\n<cylinder material=\"m\" centre=\"0 0 0\" radius=\"1\" height=\"1\" sides=\"256\"/>";
    crowded += "</scene>";
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The case keeps a bare pointer into the string, so it is added only after the last append,
    // which could have moved the text, and the string must stay alive until the loop ends.
    all.push_back({"too many triangles", crowded.c_str(), ":982: the scene has more than 1000000 triangles"});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so an "out" left by one case could not be blamed on the
        // next.
        testsupport::TempTree tree;
        tree.write("bad.scene.xml", c.text);
        const tooltest::ToolRun run = tooltest::runTool(MESHC_EXECUTABLE, {tree.path("bad.scene.xml"), tree.path("out")});
        EXPECT_EQ(run.status, 1);
        // Only the end of the path and the start of the message are compared; the folder's name
        // before them and the rest of the message are left open.
        EXPECT_NE(run.errors.find(std::string("bad.scene.xml") + c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(tree.exists("out"));
    }
}

// The tool's own run: every file of a scene in the folder named, the mesh naming its
// material and the shape its mesh by their ids in the bundle folder; --help and a wrong
// command line.
TEST(MeshScene, TheToolWritesAScenesFilesNamedForTheirBundleFolder)
{
    testsupport::TempTree tree;
    tree.write("hut.scene.xml", "<scene><material name=\"wood\"/><box material=\"wood\" centre=\"0 0 1\" "
                                "size=\"2 2 2\"/></scene>");
    // The two folders are independent: "out/huts" is where the files are written on disk, while
    // --folder gives the place in the bundle from which the ids are computed.
    const tooltest::ToolRun run = tooltest::runTool(
        MESHC_EXECUTABLE, {tree.path("hut.scene.xml"), tree.path("out/huts"), "--folder", "levels/huts"});
    ASSERT_EQ(run.status, 0) << run.errors;
    // The scene's name without ".scene.xml" begins every file name; the mesh and the material add
    // the name of the material, "wood".
    for (const char* file : {"hut.shape", "hut.kdt", "hut.wood.mesh", "hut.wood.mtl"})
        EXPECT_TRUE(tree.exists(std::string("out/huts/") + file)) << file;
    const testsupport::Bytes mesh = readBytes(tree.path("out/huts/hut.wood.mesh"));
    const testsupport::Bytes shape = readBytes(tree.path("out/huts/hut.shape"));
    // These sizes keep the copies below inside the buffers: 0x40 + 4 lies within 0x60, and 0x54 +
    // 4 is exactly 0x58.
    ASSERT_GE(mesh.size(), 0x60u);
    ASSERT_GE(shape.size(), 0x58u);
    uint32_t materialId = 0, partId = 0;
    std::memcpy(&materialId, mesh.data() + 0x40, 4);
    std::memcpy(&partId, shape.data() + 0x54, 4);
    // The ids come from the --folder path with its slash turned into a backslash, one more put in
    // front and ".prd" added, which is the form used for the room's ids at the top.
    EXPECT_EQ(materialId, tools::resourceIdOf("\\levels\\huts\\hut.wood.mtl.prd"));
    EXPECT_EQ(partId, tools::resourceIdOf("\\levels\\huts\\hut.wood.mesh.prd"));

    const tooltest::ToolRun help = tooltest::runTool(MESHC_EXECUTABLE, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: meshc"), std::string::npos);
    // A command line without its output folder ends with status 2, which sets it apart from the 1
    // of a bad scene.
    EXPECT_EQ(tooltest::runTool(MESHC_EXECUTABLE, {tree.path("hut.scene.xml")}).status, 2);
}

// Each feature set's mesh passes the engine's image check: its vertices are as wide as the
// layout of the format it names, and every index names one of them.
TEST(MeshScene, EveryFeatureSetsMeshPassesTheImageCheck)
{
    struct Case {
        const char* features;
        uint32_t format;
    };
    // An empty list and "Tex Lighting" end in the same format, so a material without either still
    // gets vertices of the common layout.
    const Case cases[] = {
        {"", 0x112},
        {"Tex Lighting", 0x112},
        {"Tex Lighting BumpMap", 0x10102},
        {"Tex VertexColor", 0x152},
        {"Tex SecondaryTex SecondaryBlendTex", 0x212},
        {"Tex LightMap Lighting BumpMap", 0x10202},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        // The cylinder names no sides and gets the default of 16. The vertex count at the end
        // relies on it: 64 for the sides, 32 for the caps, 12 and 6 for the ramp, 114 in all.
        const std::string text = std::string("<scene><material name=\"m\" features=\"") + c.features +
                                 "\"/><cylinder material=\"m\" centre=\"0 0 0\" radius=\"1\" height=\"2\"/>"
                                 "<ramp material=\"m\" centre=\"3 0 0\" size=\"2 2 1\"/></scene>";
        std::vector<tools::SceneFile> files;
        tools::SourceError error;
        ASSERT_TRUE(tools::compileMeshScene(text, "features", "s", "\\", files, error)) << error.message;
        // Stays null when no file has the expected name, which the assertion after the loop turns
        // into a failure.
        const tools::SceneFile* mesh = nullptr;
        for (const tools::SceneFile& file : files)
            mesh = file.name == "s.m.mesh" ? &file : mesh;
        ASSERT_NE(mesh, nullptr);
        MeshImage image;
        ASSERT_TRUE(readMeshImage(mesh->bytes.data(), uint32_t(mesh->bytes.size()), 20, image));
        EXPECT_EQ(image.vertexFormat, c.format);
        DX9VertexLayout layout;
        layout.compute(c.format, 20);
        // The stride stored in the image is held against the one the engine works out from the
        // format alone; if they differed, every vertex after the first would be read from the
        // wrong place.
        EXPECT_EQ(image.stride, uint32_t(layout.stride));
        // 16 side quads, two 14-triangle caps, a ramp's 3 quads and 2 triangles.
        EXPECT_EQ(image.vertexCount, 16u * 4 + 2 * 16 + 3 * 4 + 2 * 3);
    }
}

// The mesh is one strip whose odd triangles the device turns round: joined as it is, every
// face of a box and of a cylinder about the origin still faces outwards.
TEST(MeshScene, TheStripKeepsEveryFaceFacingOutwards)
{
    // Both solids are convex and hold the origin inside them, which is what lets the test tell
    // outwards from inwards by the sign of one dot product.
    const char text[] = "<scene><material name=\"m\"/><box material=\"m\" centre=\"0 0 0\" size=\"2 3 4\"/>"
                        "<cylinder material=\"m\" centre=\"0 0 0\" radius=\"1\" height=\"2\" sides=\"5\"/></scene>";
    std::vector<tools::SceneFile> files;
    tools::SourceError error;
    ASSERT_TRUE(tools::compileMeshScene(text, "strip", "s", "\\", files, error)) << error.message;
    ASSERT_EQ(files[1].name, "s.m.mesh");
    MeshImage image;
    ASSERT_TRUE(readMeshImage(files[1].bytes.data(), uint32_t(files[1].bytes.size()), 20, image));
    // The loop below reads two bytes for each index, so wider indices have to stop the test here.
    ASSERT_EQ(image.bitsPerIndex, 16u);
    // Takes the position from the first 12 bytes of a vertex; the copy avoids any demand on
    // alignment. The index is widened before the multiplication so that the offset cannot wrap at
    // 32 bits.
    auto position = [&](uint32_t index) {
        float p[3];
        std::memcpy(p, image.vertices + size_t(index) * image.stride, 12);
        return Point3(p[0], p[1], p[2]);
    };
    int faces = 0;
    // In a strip each index forms a triangle with the two after it. Writing the bound as i + 2
    // keeps the unsigned count from wrapping when there are fewer than two indices.
    for (uint32_t i = 0; i + 2 < image.indexCount; ++i) {
        uint16_t k[3];
        std::memcpy(k, image.indices + 2 * i, 6);
        // Triangles that repeat an index have no area; they only join one face to the next. They
        // are skipped but still advance i, because the device counts them when it alternates the
        // winding.
        if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2])
            continue;
        // Undoes the alternation: for the strip 0, 1, 2, 3 the triangle at 0 is (0, 1, 2) and the
        // one at 1 is read as (2, 1, 3).
        if (i % 2 == 1)
            std::swap(k[0], k[1]);
        const Point3 a = position(k[0]), b = position(k[1]), c = position(k[2]);
        const Point3 e1 = b - a, e2 = c - a;
        // The cross product of two edges; its direction depends on the order of the corners, so a
        // face wound the wrong way gives a normal pointing inwards. Its length does not matter for
        // the sign.
        const Point3 normal(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        const Point3 middle = (a + b + c) * (1.0f / 3.0f);
        EXPECT_GT(normal.x * middle.x + normal.y * middle.y + normal.z * middle.z, 0.0f) << "triangle at " << i;
        ++faces;
    }
    // 12 for the box, 5 * 2 for the cylinder's sides and 5 - 2 = 3 for each cap make 28. Without
    // the count, faces lost in joining the strip would go unnoticed.
    EXPECT_EQ(faces, 12 + 5 * 2 + 2 * 3);
}

} // namespace
