// charc: the walker the build made from tests/tools/data/characters/walker.char.xml
// (through game_data, charc and bundlepack) is a level's character that loads, stands in
// its clip's blended key poses, and walks while its state is active. And bad sources.
#include "ToolRun.h"

#include "tests/World/LevelWorld.h"

#include "character/ChAnimLayer.h"
#include "character/ChData.h"
#include "character/ChDataRecords.h"
#include "character/ChState.h"
#include "character/ChTrackInst.h"
#include "character/ChXFormTreeInst.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodeTree.h"
#include "graphics/SkinImage.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/TempTree.h"
#include "tools/book/BookXml.h"
#include "tools/character/CharacterXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Loads the built walker bundle into a test level and steps the world to check its poses and
// action changes, then runs the charc executable to check the files it writes and the errors it
// reports. The level fixture mounts the bundle, spawns the walker through a small book and starts
// play, so its tests begin with a running character and only call package.step and read the track,
// state and pose tree. The tool tests need no level: each works in a scratch directory and judges
// a run by its exit status, its text and the files left behind.
testsupport::Bytes readBytes(const std::string& path)
{
    // A file that can't be opened gives empty bytes, not an error, so callers have to check the
    // result before they rely on it.
    std::ifstream in(path, std::ios::binary);
    return testsupport::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Has no bounds check: the caller must know that at + 4 lies within the bytes.
uint32_t u32At(const testsupport::Bytes& bytes, size_t at)
{
    uint32_t v = 0;
    // Copying avoids a misaligned read, as the offset may come from the file itself. The value is
    // taken in the machine's own byte order.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Computed from the bundle name, so it has to follow the file: if the folder or the base name
// changes, the spawned object's xcfRes no longer matches the packed character.
const uint32_t kWalker = tools::resourceIdOf("\\characters\\walker.xcf.prd");

// The fixture owns the bundle; walker only points at an object of the level and must not be used
// once the world has been left. The order in SetUp matters: types, bundle, book, mount, enter,
// play.
class CharacterXmlLevel : public worldtest::LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        // The node tree types and the character system are set up before the bundle is opened and
        // mounted, because it lists resource kinds that the plain level fixture doesn't provide.
        gResourceTypeRegistry.provideType(gRTNodeTree);
        gResourceTypeRegistry.provideType(gRTNodeTreeAnim);
        initCharacterSystem();
        sample = std::make_unique<testsupport::RomBundle>(readBytes(SAMPLE_DATA_DIR "/Walker.bd9"));
        // A failed assertion here leaves SetUp and skips the test body, but TearDown still runs,
        // with walker null.
        ASSERT_TRUE(*sample);
        constexpr uint32_t kLevelId = 0x1281;
        addBook(kLevelId, levelBook([](Writer::Set& templates, Writer::Set& classInfo) {
            classInfo.addClassInfo("TestLevel", {"level"}, "WLevel");
            classInfo.addClassInfo("Walker", {"level"}, "CharacterBase");
            templates.addTemplate("TestLevel", "Level1");
            // The id is unsigned while the property is an int, so the cast passes on the same 32
            // bits even when the top one is set.
            testsupport::tagProperties(templates.addTemplate("Walker", "Spawn").addInt("xcfRes", int32_t(kWalker)));
        }));
        mount();
        ASSERT_TRUE(package.enterWorld(kLevelId));
        package.startPlay(true);
        // Keeps the last match. The book spawns one CharacterBase, so there is one to find, and
        // with none walker stays null and the next assertion stops the test.
        for (CharacterBase* c : objectsOf<CharacterBase>())
            walker = c;
        ASSERT_NE(walker, nullptr);
    }
    void TearDown() override
    {
        // walker is set only after the level was entered and play began, so a SetUp that failed
        // earlier doesn't stop play or leave a world it never reached.
        if (walker) {
            package.stopPlay();
            package.leaveWorld();
        }
        LevelWorld::TearDown();
        // Released after the base teardown, so the bundle stays in place while the level is being
        // taken down.
        sample.reset();
    }

    // Looks at layer 0 only. With no track or no action it gives an empty string, so a comparison
    // fails with readable text and doesn't crash on a null pointer.
    const char* currentAction() const
    {
        const ChTrackInst* track = walker->getLayers()[0].getCurrentTrack();
        return track && track->getAction() ? track->getAction()->name : "";
    }

    std::unique_ptr<testsupport::RomBundle> sample;
    CharacterBase* walker = nullptr;
};

} // namespace

// The hip's pose at the stand clip's half time is the two key poses' blend: half way up
// from 1 to 1.3 and half of the quarter turn about z.
TEST_F(CharacterXmlLevel, TheWalkerStandsInItsKeyPosesBlendAtHalfTime)
{
    EXPECT_STREQ(walker->getName(), "Walker");
    ASSERT_NE(walker->getData(), nullptr);
    // The two nodes are the root at index 0 and the hip at index 1, the order the pose checks
    // index by.
    EXPECT_EQ(walker->getData()->getNodeTree()->getNodeCount(), 2);
    ASSERT_STREQ(currentAction(), "Stand");
    const ChTrackInst* track = walker->getLayers()[0].getCurrentTrack();
    int steps = 0;
    // The small margin keeps rounding from costing an extra step: a phase of 0.49995 already ends
    // the loop. The limit of 100 steps turns a track that doesn't advance into a failed assertion
    // below, not a hang.
    while (track->getPhase() < 0.5f - 1e-4f && steps < 100) {
        package.step(world.getStepTime());
        ++steps;
    }
    // Steps needn't land exactly on one half, so the expected pose is worked out from the phase
    // really reached.
    const float phase = track->getPhase();
    // The stand clip lasts one second, so one step moves the phase by the step time, and that is
    // the most the loop can overshoot.
    ASSERT_NEAR(phase, 0.5f, world.getStepTime());
    Quat turn;
    // The full clip turns the hip by pi / 2; at phase 0.5 this gives pi / 4, or 45 degrees.
    turn.setAxisAngle(Point3(0, 0, 1), phase * 3.14159265f / 2);
    XForm3 expected;
    turn.toXForm3(expected);
    const XForm3* nodes = walker->getPoseTree()->getNodeMatrices();
    const XForm3 root = nodes[0];
    const XForm3& hip = nodes[1];
    // The root's position is taken off, so the result doesn't depend on where the level placed the
    // walker. At phase 0.5 the hip should be 1.15 above the root.
    EXPECT_NEAR(hip.row[3].z - root.row[3].z, 1.0f + 0.3f * phase, 1e-4f);
    EXPECT_NEAR(hip.row[3].x - root.row[3].x, 0.0f, 1e-4f);
    // The rotation rows are compared as they are, without taking off a turn of the root, so this
    // holds only while the root itself is unrotated.
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(hip.row[r].x, expected.row[r].x, 1e-4f) << r;
        EXPECT_NEAR(hip.row[r].y, expected.row[r].y, 1e-4f) << r;
        EXPECT_NEAR(hip.row[r].z, expected.row[r].z, 1e-4f) << r;
    }
}

// "Moving" active takes Stand to Walk; inactive again, Walk goes back to Stand, whose pose
// holds the walk clip's step aside until then.
TEST_F(CharacterXmlLevel, TheWalkerWalksWhileItsStateIsActive)
{
    ChState* moving = walker->findState("Moving");
    ASSERT_NE(moving, nullptr);
    // Steps with the state still inactive show that Stand isn't left merely because time passes.
    for (int i = 0; i < 3; ++i)
        package.step(world.getStepTime());
    EXPECT_STREQ(currentAction(), "Stand");
    // Raises the state by one; the matching adjust of -1 further down takes it back, so the two
    // calls have to balance.
    moving->adjust(1, 0);
    ASSERT_TRUE(moving->isActive());
    // A transition is carried out by stepping, not by the adjust call, so several steps are
    // allowed before the action and pose are read.
    for (int i = 0; i < 10; ++i)
        package.step(world.getStepTime());
    EXPECT_STREQ(currentAction(), "Walk");
    const XForm3* nodes = walker->getPoseTree()->getNodeMatrices();
    // Measured from the root, so any distance the walker has covered drops out and only the clip's
    // own hip offset of 0.5 remains.
    EXPECT_NEAR(nodes[1].row[3].y - nodes[0].row[3].y, 0.5f, 1e-4f);
    moving->adjust(-1, 0);
    for (int i = 0; i < 10; ++i)
        package.step(world.getStepTime());
    EXPECT_STREQ(currentAction(), "Stand");
}

// The files of one description, named for their bundle folder: the skin passes the image
// check over the tree's bones and names the tree and its material; each clip has 30 keys
// a second; --help and a wrong command line.
TEST(CharacterXml, TheToolWritesACharactersFilesNamedForTheirBundleFolder)
{
    testsupport::TempTree tree;
    const testsupport::Bytes walker = readBytes(tooltest::sourcePath("tests/tools/data/characters/walker.char.xml"));
    ASSERT_FALSE(walker.empty());
    // The copy gets another base name, so the checks show that output names come from the source
    // file's name and not from the original walker.
    tree.write("hero.char.xml", std::string(walker.begin(), walker.end()));
    // The output directory says where files go on disk, while --folder gives the folder used in
    // resource names such as \people\hero.mtl.prd.
    const tooltest::ToolRun run = tooltest::runTool(
        CHARC_EXECUTABLE, {tree.path("hero.char.xml"), tree.path("out/people"), "--folder", "people"});
    // Stops here on failure, since everything below reads files that this run should have written.
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const char* file : {"hero.tree", "hero.skin", "hero.mtl", "hero.Stand.anim", "hero.Walk.anim", "hero.xcf"})
        EXPECT_TRUE(tree.exists(std::string("out/people/") + file)) << file;

    const testsupport::Bytes skin = readBytes(tree.path("out/people/hero.skin"));
    SkinImage image;
    ASSERT_TRUE(readSkinImage(skin.data(), uint32_t(skin.size()), 20, image));
    EXPECT_TRUE(skinBonesFitTree(image, 2));
    // The skin refers to its material and tree by id, so each id is recomputed from the expected
    // bundle name; a wrong folder or base name would change it.
    EXPECT_EQ(image.mesh.materialId, tools::resourceIdOf("\\people\\hero.mtl.prd"));
    EXPECT_EQ(image.nodeTreeId, tools::resourceIdOf("\\people\\hero.tree.prd"));
    // A capsule (7 bands of 12 quads) and a box (6 quads) on the two bones.
    EXPECT_EQ(image.mesh.vertexCount, (7 * 12 * 2 + 12) * 3u);

    // One channel each (the hip's): 30 segments for the 1-second clip, 15 for the half.
    const struct {
        const char* file;
        uint32_t segments;
    } clips[] = {{"hero.Stand.anim", 30}, {"hero.Walk.anim", 15}};
    for (const auto& c : clips) {
        const testsupport::Bytes anim = readBytes(tree.path(std::string("out/people/") + c.file));
        // The last header field read is the four bytes at 0x44, which end at 0x48.
        ASSERT_GE(anim.size(), 0x48u) << c.file;
        EXPECT_EQ(u32At(anim, 0x3C), 1u) << c.file;
        // The channel record is found through an offset stored in the file, so its end is checked
        // before its fields are read.
        const uint32_t record = u32At(anim, 0x44);
        ASSERT_GE(anim.size(), record + 36u) << c.file;
        EXPECT_EQ(u32At(anim, record), 1u) << c.file;  // the hip
        // Both fields must hold the segment count: 30 for Stand and 15 for Walk.
        EXPECT_EQ(u32At(anim, record + 8), c.segments) << c.file;
        EXPECT_EQ(u32At(anim, record + 12), c.segments) << c.file;
    }

    const tooltest::ToolRun help = tooltest::runTool(CHARC_EXECUTABLE, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: charc"), std::string::npos);
    // Leaving out the output directory is a command line error with status 2, distinct from the
    // status 1 a bad source gives.
    EXPECT_EQ(tooltest::runTool(CHARC_EXECUTABLE, {tree.path("hero.char.xml")}).status, 2);
}

TEST(CharacterXml, BadSourcesNameTheirLineAndLeaveNoOutput)
{
    struct Case {
        const char* what;
        const char* text;
        const char* message;  // ":<line>: <part of the message>"
    };
    const Case cases[] = {
        {"not XML", "<character>\n<bone name=\"R\">\n</character>\n", ":3: mismatched tag"},
        {"another root", "<scene/>", ":1: a character description is a <character> element, not <scene>"},
        {"no bones", "<character>\n</character>", ":1: the character has no bones"},
        {"unknown element", "<character><bone name=\"R\"/>\n<sphere/></character>",
         ":2: a character holds <bone>, <capsule>"},
        {"unknown attribute", "<character>\n<bone name=\"R\" size=\"1\"/></character>", ":2: <bone> has no attribute 'size'"},
        {"two roots", "<character><bone name=\"R\"/>\n<bone name=\"S\"/></character>",
         ":2: only the first bone is the root"},
        {"parent declared later", "<character><bone name=\"R\"/>\n<bone name=\"S\" parent=\"T\"/></character>",
         ":2: no bone \"T\" is declared before this line"},
        {"bone twice", "<character><bone name=\"R\"/>\n<bone name=\"R\" parent=\"R\"/></character>",
         ":2: the bone \"R\" is declared twice (first on line 1)"},
        {"bad bone name", "<character>\n<bone name=\"a b\"/></character>", ":2: the name \"a b\" is not"},
        {"position not numbers", "<character>\n<bone name=\"R\" position=\"0 x 0\"/></character>",
         ":2: position \"0 x 0\" is not a list of finite numbers"},
        {"rotation about nothing", "<character>\n<bone name=\"R\" rotation=\"0 0 0 90\"/></character>",
         ":2: rotation turns about an axis of no length"},
        {"capsule on no bone", "<character><bone name=\"R\"/>\n<capsule bone=\"S\"/></character>",
         ":2: no bone \"S\" is declared"},
        {"inside-out box", "<character><bone name=\"R\"/>\n<box bone=\"R\" min=\"0 0 0\" max=\"1 0 1\"/></character>",
         ":2: a box's min lies below its max on every axis"},
        {"zero radius", "<character><bone name=\"R\"/>\n<capsule bone=\"R\" radius=\"0\"/></character>",
         ":2: radius 0 lies outside"},
        {"key outside the clip", "<character><bone name=\"R\"/><clip name=\"C\" length=\"1\">\n<key time=\"2\"/>"
                                 "</clip></character>",
         ":2: a key's time lies in the clip"},
        {"two poses at one time",
         "<character><bone name=\"R\"/><clip name=\"C\"><key time=\"0\"><pose bone=\"R\"/></key><key time=\"0\">\n"
         "<pose bone=\"R\"/></key></clip></character>",
         ":2: the bone \"R\" has two poses at time 0"},
        {"pose of no bone", "<character><bone name=\"R\"/><clip name=\"C\"><key time=\"0\">\n<pose bone=\"X\"/>"
                            "</key></clip></character>",
         ":2: no bone \"X\" is declared"},
        {"action without a layer", "<character><bone name=\"R\"/><clip name=\"C\"/>\n<action name=\"A\" clip=\"C\"/>"
                                   "</character>",
         ":2: an action plays on a layer, and the character has none"},
        {"action of no clip", "<character><bone name=\"R\"/><layer name=\"L\"/>\n<action name=\"A\" clip=\"C\"/>"
                              "</character>",
         ":2: no clip \"C\" is declared"},
        {"transition to no action",
         "<character><bone name=\"R\"/><clip name=\"C\"/><layer name=\"L\"/><action name=\"A\" clip=\"C\">\n"
         "<transition to=\"B\"/></action></character>",
         ":2: no action \"B\" is declared"},
        {"transition on no state",
         "<character><bone name=\"R\"/><clip name=\"C\"/><layer name=\"L\"/><action name=\"A\" clip=\"C\">\n"
         "<transition to=\"A\" when=\"S\"/></action></character>",
         ":2: no state \"S\" is declared"},
        {"initial action unknown", "<character><bone name=\"R\"/>\n<layer name=\"L\" action=\"A\"/></character>",
         ":2: no action \"A\" is declared"},
        {"layer of no bone", "<character><bone name=\"R\"/>\n<layer name=\"L\" bones=\"R Q\"/></character>",
         ":2: no bone \"Q\" is declared"},
        {"variable type", "<character><bone name=\"R\"/>\n<variable name=\"V\" type=\"list\"/></character>",
         ":2: a variable's type is \"value\" or \"vector\""},
        {"controller type", "<character><bone name=\"R\"/>\n<controller name=\"C\" type=\"robot\"/></character>",
         ":2: a controller's type is \"player\" or \"ai\""},
        {"loop word", "<character><bone name=\"R\"/><clip name=\"C\"/><layer name=\"L\"/>\n"
                      "<action name=\"A\" clip=\"C\" loop=\"maybe\"/></character>",
         ":2: loop is \"yes\" or \"no\""},
        {"backward window",
         "<character><bone name=\"R\"/><clip name=\"C\"/><layer name=\"L\"/><action name=\"A\" clip=\"C\">\n"
         "<transition to=\"A\" window=\"0.8 0.2\"/></action></character>",
         ":2: a window is two phases"},
    };
    // 65 shapes: a body of 64 capsules fills a skin's 65535 corners, and of 64 bones its
    // bone palette.
    std::string wide = "<character><bone name=\"b0\"/>";
    // Makes b1 to b65 children of b0, so there are bones enough for a separate one under every
    // box.
    for (int i = 1; i <= 65; ++i)
        wide += "<bone name=\"b" + std::to_string(i) + "\" parent=\"b0\"/>";
    for (int i = 0; i <= 64; ++i)
        wide += "\n<box bone=\"b" + std::to_string(i) + "\" min=\"0 0 0\" max=\"1 1 1\"/>";
    wide += "</character>";
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The case keeps only a pointer into wide, so the string must be finished by now and stay
    // unchanged until the loop ends.
    all.push_back({"65 shapes", wide.c_str(), ":66: a body holds at most 64 shapes"});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case keeps output from one run from hiding or causing a
        // failure in the next.
        testsupport::TempTree tree;
        tree.write("bad.char.xml", c.text);
        const tooltest::ToolRun run = tooltest::runTool(CHARC_EXECUTABLE, {tree.path("bad.char.xml"), tree.path("out")});
        EXPECT_EQ(run.status, 1);
        // The message follows the file name directly, so the text looked for reads like
        // "bad.char.xml:2: radius 0 lies outside", and the line number is checked along with the
        // wording.
        EXPECT_NE(run.errors.find(std::string("bad.char.xml") + c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(tree.exists("out"));
    }
}
