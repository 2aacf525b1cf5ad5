// The world renderer without a device: the pass table and its lists, the order of the
// sorted lists, the life of render nodes, the cull states of the passes, the level's bounds,
// the fog, bloom and blur values of the value fields and the debug pick's text.
#include "World/WorldRenderer.h"

#include "fuzz/FuzzBook.h"
#include "Framework/ResourceManager.h"
#include "graphics/AfterFXMgr.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/ManagedLight.h"
#include "graphics/Material.h"
#include "graphics/ShadowMapMgr.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9VertexLayout.h"
#include "graphics/GrConfig.h"
#include "graphics/LightState.h"
#include "graphics/RenderContent.h"
#include "graphics/dx9/DX9Device.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PPoint3.h"
#include "parser/PUserStructType.h"
#include "World/SPFilter.h"
#include "World/ValueFieldMgr.h"
#include "World/WValueField.h"
#include "World/WorldScript.h"
#include "World/WorldStepInput.h"
#include "tests/World/SpatialWorld.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/graphics/dx9/DX9TestSquare.h"
#include "tests/support/BookFuzzSeeds.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace worldtest {
namespace {

using Writer = testsupport::PropertyBookWriter;

// What a recording node saw.
struct Event {
    int id;
    std::string what;  // "pre" or "draw"
    std::string pass;
    // The device's top cull state at the moment of the call, so it includes whatever the pass and
    // the node itself had pushed.
    GrCullState cull;
    uint32_t required;
    uint32_t excluded;
};

// The log is shared by all recording nodes and grows in call order. Tests clear it to look at
// particular frames, and the fixture clears it before each test.
std::vector<Event>& events()
{
    static std::vector<Event> log;
    return log;
}

// Logs the calls the renderer makes instead of drawing, so the order and the states of a frame can
// be checked without pixels.
class RecNode : public RenderObject {
public:
    // A pre-draw belongs to no pass, so the pass name stays empty and both group masks are 0.
    void preDraw() override { events().push_back({id, "pre", "", gDX9Device.topCullState(), 0, 0}); }
    void draw(const WorldRenderPass& pass) override
    {
        events().push_back({id, "draw", pass.name.c_str(), gDX9Device.topCullState(), pass.requiredGroups,
                            pass.excludedGroups});
    }
    void updateLighting(float elapsed) override { lighting.push_back(elapsed); }
    // The centre lies depth units along +Y, the way the test camera looks, so for a camera at the
    // origin depth is also the order in sorted passes.
    void getBoundingSphere(Point3* centre, float*) override { *centre = Point3(0.0f, depth, 0.0f); }

    int id = 0;
    float depth = 0.0f;
    std::vector<float> lighting;
};

// A renderable object whose node carries the groups, depth and id it is given.
class RecObj : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    // Called when the object needs a node. The fields are copied into it here, so a test has to
    // set them before the object is first seen; later changes do not reach a node that exists.
    bool createRenderObject() override
    {
        auto* node = new RecNode;
        node->owner = this;
        node->id = id;
        node->depth = depth;
        node->flags = nodeFlags;
        node->contentGroups = content;
        node->contentExcludedGroups = 0;
        node->overloadGroups = overload;
        setRenderNode(node);
        return true;
    }
    // The cast holds because createRenderObject makes no other kind of node. It gives null while
    // the object has none.
    RecNode* node() const { return static_cast<RecNode*>(getRenderNode()); }

    int id = 0;
    float depth = 0.0f;
    // 2 is the value of the Opaque group in the fixture's book, so by default an object is drawn
    // by passes that require Opaque.
    uint32_t content = 2;
    uint32_t overload = 0;
    uint32_t nodeFlags = 0;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass RecObj::sClass(int32_t(sizeof(RecObj)), &constructTypedObject<RecObj>, "TestRenderRecObj",
                                "WorldObject");

// Opens the world's protected counter and clock, so that tests can place it before, in or out of
// play without running steps.
class RenderWorld : public SpatialTestWorld {
public:
    void setSteps(uint32_t steps) { stepCounter_ = steps; }
    void setTime(float time) { worldTime_ = time; }
};

// The camera at the eye looking along +Y, Z up, as the camera manager writes it.
WorldViewRecord viewAlongY(const Point3& eye, float fov = 1.0f)
{
    WorldViewRecord record{};
    record.camera.setIdentity();
    // The eye goes into the fourth row, the translation, while the rows before it stay the
    // identity: right X, forward Y, up Z.
    record.camera.row[3] = eye;
    record.fieldOfView = fov;
    record.aspect = 0.75f;
    record.nearZ = 0.1f;
    record.farZ = 1000.0f;
    GrView view;
    view.setPerspective(fov, 0.1f, 1000.0f, 0.75f);
    view.lookAt(eye, eye + Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f));
    // Built from the same numbers as the record above. The renderer culls with this frustum and
    // draws with the record, so the two must agree.
    record.frustum.build(view, 0.1f, 1000.0f);
    return record;
}

class WorldRendererTest : public dx9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        reports().clear();
        // The pool comes before anything that allocates objects; the tests' add and the value
        // nodes take their objects from it.
        ASSERT_TRUE(gTypedObjectPool.init(nullptr));
        gSpatialDataMgr->clear();
        events().clear();
        // The groups that passes name in their strings, with their bits. The masks expected in the
        // tests are sums of these values, such as 6 for Opaque and Alpha.
        Writer groups;
        auto& list = groups.addSet("EnumList").addSet("RenderGroups");
        list.addSet("Opaque").addInt("Value", 2).addSet("properties").addInt("DefaultOpaque", 1);
        list.addSet("Alpha").addInt("Value", 4).addSet("properties").addInt("DefaultAlpha", 1);
        list.addSet("rg_Sky").addInt("Value", 0x40);
        list.addSet("rg_Reflection").addInt("Value", 0x80);
        list.addSet("rg_FakeReflection").addInt("Value", 0x100);
        list.addSet("rg_NoReflection").addInt("Value", 0x200);
        // Kept in a member because the book reads these bytes in place and must not outlive them.
        groupBytes_ = groups.build();
        groupBook_ = fuzzBook(groupBytes_);
        ASSERT_TRUE(groupBook_);
        ASSERT_TRUE(config_.readBook(*groupBook_));
        // The renderer and the configuration are reached through globals. The old values are saved
        // here and put back in TearDown, since both objects die with the fixture.
        previousConfig_ = gGrConfig;
        gGrConfig = &config_;
        previousRenderer_ = gWorldRenderer;
        gWorldRenderer = &renderer;
        world.setStepTime(1.0f / 60.0f);
        // The renderer draws nothing at step counter 0, so the world has to look as if one step
        // had been made.
        world.setSteps(1);
    }
    void TearDown() override
    {
        // The renderer lets go of its nodes first, then the world unloads its objects, and the
        // pool they live in is shut down last. In another order nodes would be released through
        // owners that no longer exist.
        renderer.onStopPlay();
        renderer.onLeaveWorld();
        world.unload();
        gWorldRenderer = previousRenderer_;
        gGrConfig = previousConfig_;
        gTypedObjectPool.shutdown();
        gSpatialDataMgr->clear();
        DeviceTest::TearDown();
    }

    // Loads the passes of a "WorldRenderPasses" set that the fill makes.
    void loadPasses(const std::function<void(Writer::Set&)>& fill)
    {
        Writer w;
        Writer::Set& table = w.addSet("WorldRenderPasses");
        table.keepOrder = true;  // the passes in the order the test gives
        fill(table);
        // Bytes and book are members because a loaded pass keeps a pointer to its set in the book,
        // which must stay alive while the passes are in use.
        passBytes_ = w.build();
        passBook_ = fuzzBook(passBytes_);
        ASSERT_TRUE(passBook_);
        renderer.loadPassesFrom(passBook_.get());
    }
    // Makes an object on the view axis at the given depth. Its node is created when it is first
    // collected, so the masks may still be changed until the next frame.
    RecObj* add(int id, float depth, uint32_t content = 2, uint32_t overload = 0)
    {
        auto* object = allocate<RecObj>();
        EXPECT_NE(object, nullptr);
        object->id = id;
        object->depth = depth;
        object->content = content;
        object->overload = overload;
        // The flag that makes the renderer collect the object; tests clear and set it to make an
        // object unseen or seen again.
        object->setFlagsWord(object->getFlags() | WOF_RENDERABLE);
        XForm3 t;
        t.setIdentity();
        t.row[3] = Point3(0.0f, depth, 0.0f);
        object->setTransform(t);
        object->setBounds(Point3(0.0f, 0.0f, 0.0f), 1.0f);
        world.addObject(object);
        return object;
    }
    // Update fills the lists for the view and renderFrame draws and empties them. A test that
    // wants to read the lists has to call update alone.
    void frame(int count = 1)
    {
        const WorldViewRecord view = viewAlongY(Point3(0.0f, 0.0f, 0.0f));
        for (int i = 0; i < count; ++i) {
            renderer.update(&view, 1, 1.0f / 60.0f);
            renderer.renderFrame();
        }
    }
    // The ids in the order they were drawn since the log was last cleared. Several frames follow
    // one another in the result.
    std::vector<int> drawsIn(const std::string& pass) const
    {
        std::vector<int> ids;
        for (const Event& e : events())
            if (e.what == "draw" && e.pass == pass)
                ids.push_back(e.id);
        return ids;
    }
    // A null name asks for the unnamed list, and the loop settles on the last one if there were
    // several. A name without a list gives an empty result.
    std::vector<int> listIds(const char* name)
    {
        WorldVisList* list = name ? renderer.findVisList(name) : nullptr;
        if (!name)
            for (int i = 0; i < renderer.visListCount(); ++i)
                if (!renderer.visList(i).named)
                    list = &renderer.visList(i);
        std::vector<int> ids;
        for (int i = 0; list && i < list->count(); ++i)
            ids.push_back(static_cast<RecNode*>(list->item(i)->node)->id);
        return ids;
    }

    RenderWorld world;
    WorldRenderer renderer;
    GrConfig config_;

private:
    GrConfig* previousConfig_ = nullptr;
    WorldRenderer* previousRenderer_ = nullptr;
    std::vector<uint8_t> groupBytes_;
    std::unique_ptr<PropertyBook> groupBook_;
    std::vector<uint8_t> passBytes_;
    std::unique_ptr<PropertyBook> passBook_;
};

// A and B name one list in different case, with different groups, and B alone sorts. C sets
// nothing, which shows the defaults.
void threePasses(Writer::Set& t)
{
    t.addSet("A").addString("VisLIst", "Main").addString("RequiredGroups", "Opaque");
    t.addSet("B")
        .addString("VisLIst", "mAIN")
        .addString("RequiredGroups", "Alpha")
        .addString("ExcludedGroups", "rg_Sky")
        .addString("Sorting", "FrontToBack");
    t.addSet("C");
}

TEST_F(WorldRendererTest, PassesShareListsByNameIgnoringCase)
{
    // -1 before a load, so that a table not loaded can be told from one that is empty.
    EXPECT_EQ(renderer.passCount(), -1);
    EXPECT_EQ(renderer.visListCount(), -1);
    loadPasses(threePasses);
    ASSERT_EQ(renderer.passCount(), 3);
    // One list for A and B together and the unnamed one for C.
    ASSERT_EQ(renderer.visListCount(), 2);
    const WorldRenderPass& a = renderer.pass(0);
    const WorldRenderPass& b = renderer.pass(1);
    const WorldRenderPass& c = renderer.pass(2);
    EXPECT_EQ(std::string(a.name.c_str()), "A");
    EXPECT_EQ(a.requiredGroups, 2u);
    EXPECT_EQ(a.excludedGroups, 0u);
    EXPECT_EQ(a.sorting, WorldRenderPass::kNoSorting);
    EXPECT_EQ(b.visList, a.visList);
    EXPECT_EQ(b.requiredGroups, 4u);
    EXPECT_EQ(b.excludedGroups, 0x40u);
    EXPECT_EQ(b.sorting, WorldRenderPass::kFrontToBack);
    EXPECT_NE(c.visList, a.visList);
    // A pass without required groups has every bit set and so accepts content of whatever group.
    EXPECT_EQ(c.requiredGroups, ~0u);
    EXPECT_EQ(c.excludedGroups, 0u);
    ASSERT_NE(a.set, nullptr);
    EXPECT_STREQ(a.set->getName(), "A");

    WorldVisList* main = renderer.findVisList("MAIN");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, &renderer.visList(a.visList));
    // The list takes what either pass needs: 2 for Opaque with 4 for Alpha makes 6.
    EXPECT_EQ(main->requiredGroups, 6u);
    // B excludes 0x40 but A does not. The list may drop only what none of its passes draws, so
    // nothing is excluded here and B leaves those groups out itself.
    EXPECT_EQ(main->excludedGroups, 0u);
    // One sorting pass is enough for the shared list to be sorted, although A does not ask for it.
    EXPECT_TRUE(main->sorted);
    const WorldVisList& unnamed = renderer.visList(c.visList);
    EXPECT_FALSE(unnamed.named);
    EXPECT_EQ(unnamed.requiredGroups, 0xFFFFFFFFu);
    EXPECT_EQ(unnamed.excludedGroups, 0u);
    EXPECT_FALSE(unnamed.sorted);
    EXPECT_EQ(renderer.findPass("b"), &renderer.pass(1));
    EXPECT_EQ(renderer.findPass("D"), nullptr);
    EXPECT_EQ(renderer.findVisList("Other"), nullptr);

    // Content 0x40 meets neither of Main's groups: it joins the unnamed list only.
    add(1, 10.0f, 2);
    add(2, 12.0f, 0x40);
    add(3, 14.0f, 4);
    frame();  // fills the lists; the frame empties them again
    const WorldViewRecord view = viewAlongY(Point3(0.0f, 0.0f, 0.0f));
    renderer.update(&view, 1, 1.0f / 60.0f);
    EXPECT_EQ(listIds("Main"), (std::vector<int>{1, 3}));
    EXPECT_EQ(listIds(nullptr), (std::vector<int>{1, 2, 3}));
}

TEST_F(WorldRendererTest, SpecialPassesAndWhatABookWithoutTheSetLoads)
{
    struct Case {
        const char* names[3];
        int opaque, alpha, reflection;  // pass index or -1
    };
    // The rows show how the special passes are matched: Opaque and Alpha by their exact spelling,
    // the reflection pass in either case. A pass that does not match is still loaded as an
    // ordinary one.
    const Case cases[] = {
        {{"Pre", "Opaque", "Alpha"}, 1, 2, -1},
        {{"Pre", "opaque", "ALPHA"}, -1, -1, -1},
        {{"Pre", "REFLECTION", "Alpha"}, -1, 2, 1},
        {{"reflection", "Opaque", "x"}, 1, -1, 0},
    };
    for (const Case& c : cases) {
        loadPasses([&](Writer::Set& t) {
            for (const char* name : c.names)
                t.addSet(name);
        });
        // Turns a pass pointer into its place in the table by subtracting the first entry, and a
        // missing pass into -1.
        const auto index = [&](const WorldRenderPass* p) { return p ? int(p - &renderer.pass(0)) : -1; };
        EXPECT_EQ(index(renderer.opaquePass()), c.opaque) << c.names[1];
        EXPECT_EQ(index(renderer.alphaPass()), c.alpha) << c.names[1];
        EXPECT_EQ(index(renderer.reflectionPass()), c.reflection) << c.names[1];
    }
    Writer w;
    // A book that lacks the set loads as an empty table with counts of 0, while a null book
    // unloads the table and gives -1.
    w.addSet("Other").addSet("A");
    std::vector<uint8_t> bytes = w.build();
    std::unique_ptr<PropertyBook> book = fuzzBook(bytes);
    ASSERT_TRUE(book);
    renderer.loadPassesFrom(book.get());
    EXPECT_EQ(renderer.passCount(), 0);
    EXPECT_EQ(renderer.visListCount(), 0);
    renderer.loadPassesFrom(nullptr);
    EXPECT_EQ(renderer.passCount(), -1);
}

TEST_F(WorldRendererTest, MalformedEntriesLoadWhatTheyCan)
{
    loadPasses([](Writer::Set& t) {
        // Entries that are not sets, here an int and further down a string, make no pass, so three
        // passes come out of five entries.
        t.addInt("NotASet", 3);
        // Values of the wrong type count as not given: no list name and no sorting. In the groups
        // the unknown name is skipped and Opaque still gives 2.
        t.addSet("P1").addInt("VisLIst", 7).addFloat("Sorting", 1.0f).addString("RequiredGroups", "rg_Nothing Opaque");
        t.addString("Text", "x");
        // The sorting is read without regard to case. The unknown group adds nothing, and the text
        // after the two slashes is taken as a comment, so Opaque is not excluded.
        t.addSet("P2").addString("Sorting", "backtofront").addString("ExcludedGroups", "unknown // Opaque");
        // An unknown sorting word means no sorting, and an int in place of the group string leaves
        // the pass accepting all groups.
        t.addSet("P3").addString("Sorting", "Sideways").addInt("RequiredGroups", 5);
    });
    ASSERT_EQ(renderer.passCount(), 3);
    EXPECT_EQ(renderer.visListCount(), 1);  // an int "VisLIst" names no list
    EXPECT_EQ(renderer.pass(0).sorting, WorldRenderPass::kNoSorting);
    EXPECT_EQ(renderer.pass(0).requiredGroups, 2u);
    EXPECT_EQ(renderer.pass(1).sorting, WorldRenderPass::kBackToFront);
    EXPECT_EQ(renderer.pass(1).excludedGroups, 0u);
    EXPECT_EQ(renderer.pass(2).sorting, WorldRenderPass::kNoSorting);
    EXPECT_EQ(renderer.pass(2).requiredGroups, ~0u);

    // 300 passes, every tenth on a list of its own; a second load frees the first.
    loadPasses([](Writer::Set& t) {
        // Passes 0 to 9 share L0, and so on up to 290 to 299 on L29, which makes 30 lists for 300
        // passes.
        for (int i = 0; i < 300; ++i)
            t.addSet("P" + std::to_string(i)).addString("VisLIst", "L" + std::to_string(i / 10));
    });
    EXPECT_EQ(renderer.passCount(), 300);
    EXPECT_EQ(renderer.visListCount(), 30);
    add(1, 10.0f);
    frame(2);
    // One draw in each of the two frames. The first pass of the table draws nothing, as it is the
    // one that pre-draws.
    EXPECT_EQ(drawsIn("P299").size(), 2u);
    EXPECT_TRUE(drawsIn("P0").empty());
}

TEST_F(WorldRendererTest, SortedPassesDrawByDepthWithNoNumberLast)
{
    loadPasses([](Writer::Set& t) {
        t.addSet("Pre").addString("VisLIst", "Main");
        t.addSet("Near").addString("VisLIst", "Main").addString("Sorting", "FrontToBack");
        t.addSet("Far").addString("VisLIst", "Main").addString("Sorting", "BackToFront");
    });
    // Added out of depth order, so a sorted result cannot come from the order of creation.
    add(20, 20.0f);
    add(5, 5.0f);
    add(12, 12.0f);
    frame();
    EXPECT_EQ(drawsIn("Near"), (std::vector<int>{5, 12, 20}));
    EXPECT_EQ(drawsIn("Far"), (std::vector<int>{20, 12, 5}));

    // Depths that are no number go after every number, in a strict order.
    VisibleRecord records[6] = {{nullptr, 3.0f},
                                {reinterpret_cast<RenderObject*>(16), std::nanf("")},
                                {nullptr, -1.0f},
                                {reinterpret_cast<RenderObject*>(8), std::nanf("")},
                                {reinterpret_cast<RenderObject*>(32), 3.0f},
                                {nullptr, std::numeric_limits<float>::infinity()}};
    WorldVisList list;
    for (VisibleRecord& r : records)
        list.push(&r);
    // Six pushes end in a capacity of 8, so the list has grown beyond what it strictly holds.
    EXPECT_EQ(list.capacity(), 8);
    list.sortByDepth();
    // The two records at depth 3 are ordered by node address, null before 32, and so are the two
    // without a number, 8 before 16. Infinity is still a number and comes before those. The
    // made-up addresses are only compared.
    const VisibleRecord* expected[] = {&records[2], &records[0], &records[4], &records[5], &records[3], &records[1]};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.item(i), expected[i]) << i;
    for (const VisibleRecord& a : records) {
        // A sort needs an order in which nothing comes before itself and no two records each come
        // before the other. A plain comparison of floats does not give that once a value is not a
        // number.
        EXPECT_FALSE(isNearerRecord(&a, &a));
        for (const VisibleRecord& b : records)
            EXPECT_FALSE(isNearerRecord(&a, &b) && isNearerRecord(&b, &a));
    }
}

TEST_F(WorldRendererTest, NodesLiveFiveFramesUnseenAndThePrePassPreDrawsOnce)
{
    loadPasses([](Writer::Set& t) {
        t.addSet("Pre");
        t.addSet("Draw");
    });
    RecObj* kept = add(1, 10.0f);
    // Set before the first frame because the node copies it when it is made. The node with this
    // flag is the one whose lighting is brought forward below.
    kept->nodeFlags = 1;
    RecObj* seenOnce = add(2, 11.0f);
    // Frames 1 to 9 see only the kept object.
    seenOnce->setFlagsWord(seenOnce->getFlags() & ~WOF_RENDERABLE);
    frame(9);
    seenOnce->setFlagsWord(seenOnce->getFlags() | WOF_RENDERABLE);
    events().clear();
    frame();  // 10
    EXPECT_EQ(renderer.getFrameCounter(), 10u);
    int pre = 0;
    for (const Event& e : events())
        pre += e.what == "pre";
    // Each of the two nodes is pre-drawn once, though the table has more than one pass.
    EXPECT_EQ(pre, 2);
    EXPECT_EQ(drawsIn("Pre").size(), 0u);
    EXPECT_EQ(drawsIn("Draw"), (std::vector<int>{1, 2}));
    ASSERT_NE(seenOnce->node(), nullptr);
    // The node notes the frame it was last seen in, and its age is counted from there: frames 11
    // to 14 are ages 1 to 4, and at frame 15 the age of 5 frees it.
    EXPECT_EQ(seenOnce->node()->lastFrame, 10);
    seenOnce->setFlagsWord(seenOnce->getFlags() & ~WOF_RENDERABLE);
    frame(4);  // 11-14
    EXPECT_NE(seenOnce->getRenderNode(), nullptr);
    EXPECT_TRUE(seenOnce->hasFlags(WOF_HAS_RENDER_NODE));
    frame();   // 15
    EXPECT_EQ(seenOnce->getRenderNode(), nullptr);
    // The object's flag goes together with the node, so code that tests the flag alone does not
    // expect a node that was freed.
    EXPECT_FALSE(seenOnce->hasFlags(WOF_HAS_RENDER_NODE));

    // The kept node, seen again three frames on, is brought forward by three steps.
    kept->setFlagsWord(kept->getFlags() & ~WOF_RENDERABLE);
    // Frames 16 and 17 pass unseen. The node was last seen in frame 15 and is seen again in frame
    // 18.
    frame(2);
    kept->setFlagsWord(kept->getFlags() | WOF_RENDERABLE);
    kept->node()->lighting.clear();
    frame();
    // The missed time comes in a single call and not one call for each frame.
    ASSERT_EQ(kept->node()->lighting.size(), 1u);
    // Three frames of 1/60 make 0.05.
    EXPECT_FLOAT_EQ(kept->node()->lighting[0], 0.0500000045f);

    // Stopping play releases every node, however recent.
    renderer.onStopPlay();
    EXPECT_EQ(kept->getRenderNode(), nullptr);
    EXPECT_EQ(renderer.nodes().first, nullptr);
}

TEST_F(WorldRendererTest, ANodeKilledAfterTheUpdateIsNotDrawn)
{
    loadPasses([](Writer::Set& t) {
        t.addSet("Pre");
        t.addSet("Draw").addString("Sorting", "BackToFront");
    });
    add(1, 10.0f);
    RecObj* doomed = add(2, 20.0f);
    add(3, 30.0f);
    const WorldViewRecord view = viewAlongY(Point3(0.0f, 0.0f, 0.0f));
    // All three records are in the list now, and the object freed below is one of them.
    renderer.update(&view, 1, 1.0f / 60.0f);
    // As a GUI script would between the update and the frame.
    world.removeObject(doomed);
    gTypedObjectPool.free(doomed);
    renderer.renderFrame();
    // Freeing the object has taken its record out of the list. The others keep the back to front
    // order, 30 before 10, and the dead node is not touched.
    EXPECT_EQ(drawsIn("Draw"), (std::vector<int>{3, 1}));
}

TEST_F(WorldRendererTest, ViewsDrawingStepsAndTheCameraMatrix)
{
    loadPasses([](Writer::Set& t) {
        t.addSet("Pre");
        t.addSet("Draw");
    });
    add(1, 10.0f);
    // Before any view record nothing is collected.
    renderer.update(nullptr, 0, 1.0f / 60.0f);
    // Without a view there is no frustum to test against, so even an object that is in range is
    // not collected.
    EXPECT_EQ(renderer.visibleRecords().count(), 0);
    renderer.renderFrame();
    EXPECT_TRUE(drawsIn("Draw").empty());
    // Record frames are Z up: the view's rows Y and Z are the frame's Z and Y.
    const WorldViewRecord view = viewAlongY(Point3(1.0f, 2.0f, 3.0f), 0.9f);
    renderer.update(&view, 1, 1.0f / 60.0f);
    const XForm3& camera = renderer.renderView().cameraMatrix();
    EXPECT_FLOAT_EQ(camera.row[1].z, 1.0f);
    EXPECT_FLOAT_EQ(camera.row[2].y, 1.0f);
    EXPECT_FLOAT_EQ(camera.row[3].x, 1.0f);
    EXPECT_FLOAT_EQ(renderer.renderView().fieldOfView(), 0.9f);
    EXPECT_FLOAT_EQ(renderer.renderView().farZ(), 1000.0f);
    // A count of 0 keeps the last view and frustum.
    renderer.renderFrame();
    renderer.update(&view, 0, 1.0f / 60.0f);
    // The object is found again although no view was given, so the old frustum is still used for
    // the test and not just the old matrix for drawing.
    EXPECT_EQ(renderer.visibleRecords().count(), 1);
    EXPECT_FLOAT_EQ(renderer.renderView().cameraMatrix().row[3].y, 2.0f);
    renderer.renderFrame();
    // One draw for the update with a view and one for the update without. The frame before the
    // first view added nothing.
    EXPECT_EQ(drawsIn("Draw").size(), 2u);
    // Nothing is drawn before the first step, nor while the world idles.
    for (const uint32_t steps : {0u, WorldBase::kStepCounterIdle}) {
        // Cleared for each counter value, so that a draw at one of them cannot be hidden by the
        // other.
        events().clear();
        world.setSteps(steps);
        frame();
        EXPECT_TRUE(events().empty()) << steps;
    }
}

TEST_F(WorldRendererTest, PassesPushTheirCullStatesOverTheBase)
{
    loadPasses([](Writer::Set& t) {
        t.addSet("Pre");
        t.addSet("P").addString("RequiredGroups", "Opaque Alpha").addString("ExcludedGroups", "rg_Sky");
        t.addSet("Reflection").addString("RequiredGroups", "Opaque rg_Reflection");
    });
    // The three objects have the same content and differ in the last argument, the overload
    // groups: none, 4, which P requires, and 0x20, which the base state excludes.
    add(1, 10.0f, 2, 0);
    add(2, 11.0f, 2, 4);
    add(3, 12.0f, 2, 0x20);
    // A base state that the passes have to build on. Its exclude bit 0x20 must show up in what
    // they push.
    gDX9Device.pushCullState(GrCullState{3, ~0u, 0x20});
    frame();
    gDX9Device.popCullState();
    struct Seen {
        int id;
        uint32_t flags, include, exclude;
    };
    // Object 1 gets P's required groups 2 + 4 = 6 and the exclusions of base and pass together,
    // 0x20 + 0x40 = 0x60. Object 2, overloaded with a required group, is drawn with nothing
    // masked. Object 3 is missing because the base excludes its overload.
    const Seen expected[] = {{1, 3, 6, 0x60}, {2, 3, ~0u, 0}};
    std::vector<Event> drawn;
    for (const Event& e : events())
        if (e.what == "draw" && e.pass == "P")
            drawn.push_back(e);
    ASSERT_EQ(drawn.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(drawn[i].id, expected[i].id);
        EXPECT_EQ(drawn[i].cull.flags, expected[i].flags) << i;
        EXPECT_EQ(drawn[i].cull.includeMask, expected[i].include) << i;
        EXPECT_EQ(drawn[i].cull.excludeMask, expected[i].exclude) << i;
    }
    // The reflection draws its whole list, under the reflection bit, with its own groups.
    int reflected = 0;
    for (const Event& e : events()) {
        if (e.what != "draw" || e.pass != "Reflection")
            continue;
        ++reflected;
        // The base flags 3 with the reflection bit 0x10 added.
        EXPECT_EQ(e.cull.flags, 0x13u);
        EXPECT_EQ(e.cull.includeMask, ~0u);
        EXPECT_EQ(e.cull.excludeMask, 0x20u);
        // Not the groups written in the set, which would be 2 + 0x80. The reflection puts in
        // Opaque with rg_Sky, 2 + 0x40.
        EXPECT_EQ(e.required, 0x42u);
        // The three reflection groups together: 0x80 + 0x100 + 0x200.
        EXPECT_EQ(e.excluded, 0x380u);
    }
    // Even object 3, which P left out, is drawn here.
    EXPECT_EQ(reflected, 3);
    // What the passes pushed has been popped again, and so has the test's own base, leaving the
    // one state the device began with.
    EXPECT_EQ(gDX9Device.cullStateDepth(), 1u);
}

// Ground content with nothing to draw. Only its box and sphere matter to the renderer here.
class GroundShape : public CullableContent {
public:
    GroundShape(const Point3& min, const Point3& max)
    {
        bounds.min = min;
        bounds.max = max;
        // The middle of the box along X, from -10 to 30. The centre and radius expected below are
        // read from this sphere and not worked out from the box.
        boundSphere.x = 10.0f;
        boundSphere.radius = 30.0f;
        setContentFlags(kBoundsValid, 0);
    }
    ResourceType* getType() const override { return nullptr; }
    void prepare() override {}
    void draw(ContentDrawCursor*) override {}
    void drawOverride(ContentDrawCursor*) override {}
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override { return out; }
};

TEST_F(WorldRendererTest, LevelBoundsAndItsLightState)
{
    const GroundShape ground(Point3(-10.0f, -20.0f, -1.0f), Point3(30.0f, 20.0f, 3.0f));
    renderer.setLevelBounds(&ground);
    const Bounds3& box = renderer.levelBounds();
    // The box grows on each side by a fortieth of its size: 40 wide gives 1 along X, and 4 high
    // gives 0.1 along Z.
    EXPECT_FLOAT_EQ(box.min.x, -11.0f);
    EXPECT_FLOAT_EQ(box.min.y, -21.0f);
    EXPECT_FLOAT_EQ(box.min.z, -1.0999999f);
    EXPECT_FLOAT_EQ(box.max.x, 31.0f);
    EXPECT_FLOAT_EQ(box.max.y, 21.0f);
    EXPECT_FLOAT_EQ(box.max.z, 3.0999999f);
    // The light manager has been handed the grown box too, so lights and renderer work with the
    // same bounds.
    EXPECT_FLOAT_EQ(renderer.lightMgr().getWorldBounds().max.x, 31.0f);
    EXPECT_FLOAT_EQ(renderer.levelCentre().x, 10.0f);
    EXPECT_FLOAT_EQ(renderer.levelRadius(), 30.0f);
    ASSERT_NE(renderer.levelLightState(), nullptr);

    renderer.afterStartPlay();
    // Play starts in a world without a level object here, and the bounds open up to a box so large
    // that it holds whatever is placed.
    EXPECT_FLOAT_EQ(renderer.levelBounds().min.x, -1e10f);
    EXPECT_FLOAT_EQ(renderer.levelBounds().max.z, 1e10f);
    EXPECT_FLOAT_EQ(renderer.levelRadius(), 1e10f);
    ASSERT_NE(renderer.levelLightState(), nullptr);
    EXPECT_EQ(renderer.lightMgr().getWorldBounds().max.y, 1e10f);
    LightState* first = renderer.levelLightState();
    renderer.afterStartPlay();
    // Starting again replaces the level's light state instead of adding a second one: it is the
    // first in the manager's list and has no successor.
    EXPECT_EQ(renderer.lightMgr().lightStates().first, renderer.levelLightState());
    EXPECT_EQ(renderer.levelLightState()->next, nullptr);
    (void)first;
    renderer.onStopPlay();
    EXPECT_EQ(renderer.levelLightState(), nullptr);
    EXPECT_EQ(renderer.lightMgr().lightStates().first, nullptr);
}

// Script classes of the world script whose instances carry the fog, bloom and blur values,
// and one value-field node of each, a sphere about the camera.
class ValueScript {
public:
    using Spec = PUserStructType::Spec;

    // A class of data members, each a name and a type.
    PUserStructType* addClass(const char* name, const std::vector<std::pair<const char*, ParserType*>>& members)
    {
        Spec spec{name, &gTypePVariable, &gTypePVariable, int(members.size()), 0, 0, {}, {}, PUserStructType::kNone,
                  PUserStructType::kNone, PUserStructType::kNone, PUserStructType::kNone};
        for (const auto& [member, type] : members)
            spec.members.push_back({member, 0, type, {}, false, {}});
        std::string error;
        PUserStructType* made = PUserStructType::create(spec, error);
        EXPECT_NE(made, nullptr) << error;
        // Registration makes the class findable by name in the script table. The renderer looks
        // its value classes up by name when play starts.
        EXPECT_NE(made->registerClass(&script.table()), nullptr);
        return made;
    }
    // A node of the class whose instance holds the values; returns the instance.
    PUserStructVariable& addNode(PUserStructType* type)
    {
        // The instance stays owned by this object while the node gets a bare pointer to it. The
        // fields must therefore be cleared before the ValueScript goes.
        auto& value = instances.emplace_back(std::make_unique<PUserStructVariable>(type));
        auto* node = static_cast<WValueFieldNode*>(gTypedObjectPool.allocate(&WValueFieldNode::sClass));
        EXPECT_NE(node, nullptr);
        node->primitive.type = PrimitiveType::Sphere;
        // A radius of 100 about the origin, so a camera standing there is well inside, where the
        // node's value counts in full.
        node->primitive.size1 = 100.0f;
        node->joinField(value.get());
        return *value;
    }
    template <class T>
    static T& member(PUserStructVariable& value, const char* name)
    {
        // Finds the member by name and then reads it by index. The cast takes T on trust, so the
        // caller must ask for the type the class was declared with.
        const PMethodDescriptor* d = value.scriptClass()->findMethod(name);
        EXPECT_NE(d, nullptr) << name;
        return *static_cast<T*>(value.getMember(d->index));
    }

    WorldScript script;
    std::vector<std::unique_ptr<PUserStructVariable>> instances;
};

TEST_F(WorldRendererTest, FogBloomAndBlurComeFromTheFieldsAtTheCamera)
{
    const WorldViewRecord view = viewAlongY(Point3(0.0f, 0.0f, 0.0f));
    // No field: bloom at its defaults, blur as it was, no fog.
    gAfterFXMgr.bloomThreshold = gAfterFXMgr.bloomIntensity = gAfterFXMgr.gaussianDeviation = 7.0f;
    gAfterFXMgr.gaussianScale = gAfterFXMgr.luminanceMix = 7.0f;
    gAfterFXMgr.blurAmount = 3.0f;
    gAfterFXMgr.radialCenter[0] = 0.25f;
    renderer.onStartPlay();
    renderer.afterStartPlay();
    renderer.update(&view, 1, 1.0f / 60.0f);
    EXPECT_EQ(gAfterFXMgr.bloomThreshold, 1.0f);
    EXPECT_EQ(gAfterFXMgr.bloomIntensity, 0.5f);
    EXPECT_EQ(gAfterFXMgr.gaussianDeviation, 0.5f);
    EXPECT_EQ(gAfterFXMgr.gaussianScale, 0.5f);
    EXPECT_EQ(gAfterFXMgr.luminanceMix, 1.0f);
    EXPECT_EQ(gAfterFXMgr.blurAmount, 3.0f);
    EXPECT_EQ(gAfterFXMgr.radialCenter[0], 0.25f);
    // With both masks at 0 the world's render state sets nothing, so no fog is applied and none is
    // switched off either.
    EXPECT_EQ(renderer.renderState().groupMask, 0u);
    EXPECT_EQ(renderer.renderState().flagMask, 0u);
    renderer.onStopPlay();

    ValueScript values;
    // Some members have the wrong type on purpose: clrFog is a float here and the bloom's
    // fIntensity is a colour. The checks below show that such members are passed over.
    PUserStructType* fog = values.addClass(
        "FogValue", {{"fFogStart", &gTypePFloat}, {"fFogEnd", &gTypePFloat}, {"fMaxFogDensity", &gTypePFloat},
                     {"clrFog", &gTypePFloat}});
    PUserStructType* bloom = values.addClass(
        "BloomValue", {{"fLuminanceMix", &gTypePFloat}, {"fThreshold", &gTypePFloat}, {"fIntensity", &gTypePColor}});
    PUserStructType* blur = values.addClass(
        "BlurValue", {{"fAmount", &gTypePFloat}, {"fRadialStretch", &gTypePFloat}, {"cRadialColor", &gTypePColor},
                      {"ptRadialCenter", &gTypePPoint3}});
    PUserStructVariable& f = values.addNode(fog);
    ValueScript::member<PFloat>(f, "fFogStart").value = 10.0f;
    ValueScript::member<PFloat>(f, "fFogEnd").value = 50.0f;
    ValueScript::member<PFloat>(f, "fMaxFogDensity").value = 0.5f;
    ValueScript::member<PFloat>(f, "clrFog").value = 9.0f;
    PUserStructVariable& b = values.addNode(bloom);
    ValueScript::member<PFloat>(b, "fThreshold").value = 0.8f;
    ValueScript::member<PFloat>(b, "fLuminanceMix").value = 0.3f;
    PUserStructVariable& r = values.addNode(blur);
    ValueScript::member<PFloat>(r, "fAmount").value = 0.6f;
    ValueScript::member<PFloat>(r, "fRadialStretch").value = 0.4f;
    ValueScript::member<PColor>(r, "cRadialColor").set(Color(0.1f, 0.2f, 0.3f, 0.4f));
    PPoint3& centre = ValueScript::member<PPoint3>(r, "ptRadialCenter");
    centre.x.value = 0.5f;
    centre.y.value = 0.75f;

    renderer.onStartPlay();
    renderer.afterStartPlay();
    // The class was found by its name when play started, and the field is the one the node made by
    // joining.
    EXPECT_EQ(renderer.valueType(WorldRenderer::kBloom), bloom);
    EXPECT_EQ(renderer.valueField(WorldRenderer::kBloom), gValueFieldMgr.findField(bloom));
    ASSERT_NE(renderer.value(WorldRenderer::kBloom), nullptr);
    // Set just before the update to a value that is neither the default 0.5 nor one from the
    // field, so an ignored member shows as unchanged.
    gAfterFXMgr.bloomIntensity = 0.125f;
    renderer.update(&view, 1, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(gAfterFXMgr.bloomThreshold, 0.8f);
    EXPECT_FLOAT_EQ(gAfterFXMgr.luminanceMix, 0.3f);
    EXPECT_EQ(gAfterFXMgr.bloomIntensity, 0.125f);  // a colour member is ignored
    EXPECT_FLOAT_EQ(gAfterFXMgr.blurAmount, 0.6f);
    EXPECT_FLOAT_EQ(gAfterFXMgr.radialStretch, 0.4f);
    EXPECT_FLOAT_EQ(gAfterFXMgr.radialColor[2], 0.3f);
    EXPECT_FLOAT_EQ(gAfterFXMgr.radialColor[3], 0.4f);
    EXPECT_FLOAT_EQ(gAfterFXMgr.radialCenter[0], 0.5f);
    EXPECT_FLOAT_EQ(gAfterFXMgr.radialCenter[1], 0.75f);
    const GrRenderState& state = renderer.renderState();
    EXPECT_EQ(state.FogStart, 10.0f);
    EXPECT_EQ(state.FogEnd, 50.0f);
    // The largest density travels in the alpha of the fog colour.
    EXPECT_EQ(state.FogColor.a, 0.5f);
    EXPECT_EQ(state.FogColor.r, 0.0f);  // a float "clrFog" is ignored
    EXPECT_EQ(state.stateFlags & GrRenderState::kFogFlags, uint32_t(GrRenderState::FogModeLinear));
    // The mask has to cover the whole group of fog flags, or a mode bit set by an earlier state
    // would stay on beside the linear mode.
    EXPECT_EQ(state.flagMask & GrRenderState::kFogFlags, GrRenderState::kFogFlags);
    EXPECT_TRUE(state.groupMask & GrRenderState::GroupFogEnd);
    renderer.onStopPlay();
    // After play the renderer holds no field values any more, so the fields can be cleared without
    // leaving it a stale pointer.
    EXPECT_EQ(renderer.value(WorldRenderer::kFog), nullptr);
    // These values are global and would carry over into the next test.
    gAfterFXMgr.resetValues();
    // The nodes go with the pool; the fields first.
    gValueFieldMgr.clear();
}

// The pool built again during play frees the fields with their nodes; the renderer, which
// found its fields at the start of play, neither reads a freed one nor loses the fields the
// new pool's nodes make.
TEST_F(WorldRendererTest, APoolBuiltAgainDuringPlayLeavesNoFieldBehindAndFindsTheNewOnes)
{
    ValueScript values;
    PUserStructType* fog = values.addClass(
        "FogValue", {{"fFogStart", &gTypePFloat}, {"fFogEnd", &gTypePFloat}, {"fMaxFogDensity", &gTypePFloat}});
    PUserStructType* bloom = values.addClass("BloomValue", {{"fThreshold", &gTypePFloat}});
    // Two nodes in two fields, both alive when the pool is built again. The instances belong to
    // the script object and survive that.
    ValueScript::member<PFloat>(values.addNode(fog), "fFogEnd").value = 50.0f;
    ValueScript::member<PFloat>(values.addNode(bloom), "fThreshold").value = 0.8f;
    const WorldViewRecord view = viewAlongY(Point3(0.0f, 0.0f, 0.0f));
    renderer.onStartPlay();
    renderer.afterStartPlay();
    renderer.update(&view, 1, 1.0f / 60.0f);
    renderer.renderFrame();
    EXPECT_EQ(renderer.renderState().FogEnd, 50.0f);
    EXPECT_FLOAT_EQ(gAfterFXMgr.bloomThreshold, 0.8f);

    // Built again: no field is left; no fog, bloom at its defaults, frame after frame.
    ASSERT_TRUE(gTypedObjectPool.init(nullptr));
    EXPECT_EQ(gValueFieldMgr.head(), nullptr);
    // The renderer's own lookup gives null instead of the field it found at the start of play.
    EXPECT_EQ(renderer.valueField(WorldRenderer::kFog), nullptr);
    EXPECT_EQ(renderer.valueField(WorldRenderer::kBloom), nullptr);
    // Two frames, since the first one after the rebuild could still pass on values worked out
    // before it.
    for (int frame = 0; frame < 2; ++frame) {
        renderer.update(&view, 1, 1.0f / 60.0f);
        renderer.renderFrame();
        EXPECT_EQ(renderer.renderState().groupMask, 0u);
        EXPECT_EQ(gAfterFXMgr.bloomThreshold, 1.0f);
    }

    // Nodes made in the new pool: their fields are found and evaluated.
    ValueScript::member<PFloat>(values.addNode(fog), "fFogEnd").value = 70.0f;
    // Play is not started again in between, so the renderer finds the new field from the class it
    // already knows.
    renderer.update(&view, 1, 1.0f / 60.0f);
    renderer.renderFrame();
    EXPECT_EQ(renderer.valueField(WorldRenderer::kFog), gValueFieldMgr.findField(fog));
    EXPECT_EQ(renderer.renderState().FogEnd, 70.0f);
    // Only the fog got a new node, so the bloom stays at its default.
    EXPECT_EQ(gAfterFXMgr.bloomThreshold, 1.0f);
    renderer.onStopPlay();
    gAfterFXMgr.resetValues();
    gValueFieldMgr.clear();
}

TEST_F(WorldRendererTest, AFieldWithoutNodesGivesItsClassDefault)
{
    ValueScript values;
    PUserStructType* bloom = values.addClass("BloomValue", {{"fThreshold", &gTypePFloat}});
    // Asking for a field makes it when there is none, and a second request returns the same one.
    // FindField merely looks.
    WValueField* field = gValueFieldMgr.fieldFor(bloom);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(gValueFieldMgr.fieldFor(bloom), field);
    EXPECT_EQ(gValueFieldMgr.findField(bloom), field);
    EXPECT_EQ(gValueFieldMgr.head(), field);
    renderer.onStartPlay();
    renderer.afterStartPlay();
    auto* value = static_cast<PUserStructVariable*>(renderer.value(WorldRenderer::kBloom));
    ASSERT_NE(value, nullptr);
    // Written into the renderer's working value and lost again: the update overwrites it with the
    // class default, which for a float member is 0. That also tells a field without nodes from no
    // field at all, where the threshold would be 1.
    ValueScript::member<PFloat>(*value, "fThreshold").value = 0.3f;
    const WorldViewRecord view = viewAlongY(Point3(0.0f, 0.0f, 0.0f));
    renderer.update(&view, 1, 1.0f / 60.0f);
    EXPECT_EQ(gAfterFXMgr.bloomThreshold, 0.0f);
    renderer.onStopPlay();
    gValueFieldMgr.clear();
    EXPECT_EQ(gValueFieldMgr.findField(bloom), nullptr);
    gAfterFXMgr.resetValues();
}

TEST_F(WorldRendererTest, TheDebugPickNamesTheCameraAndWhatItHits)
{
    renderer.renderView().setViewport(GrViewport{0, 0, 640, 480, 0.0f, 1.0f});
    // The eye is 10 behind the origin and 2 up, with a field of view of 45 degrees. The expected
    // text and the pixel scale below follow from these numbers.
    const WorldViewRecord view = viewAlongY(Point3(0.0f, -10.0f, 2.0f), 0.7853982f);
    renderer.update(&view, 1, 1.0f / 60.0f);
    world.setTime(0.1f);
    const std::string camera = "0.1 Cam: (0.00, -10.00, 2.00)\n   dir (0.000, 1.000, 0.000))\n";
    renderer.debugPick();
    EXPECT_EQ(renderer.pickText(), camera);
    EXPECT_EQ(renderer.pickedObjectId(), 0u);

    auto* target = allocate<SpatialObj>();
    ASSERT_NE(target, nullptr);
    target->setFlagsWord(target->getFlags() | WOF_SCENE_COLLIDABLE);
    target->place(Point3(0.0f, 10.0f, 2.0f));
    // From the eye at y -10, a hit 20 along the view lands on y 10, which is where the object
    // stands.
    target->giveInfo<RayInfo>()->distance = 20.0f;
    world.addObject(target);
    renderer.debugPick();
    const std::string text = renderer.pickText();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the camera lines and the hit.
    EXPECT_EQ(text.rfind(camera + "Hit at (0.000, 10.000, 2.000))\n", 0), 0u) << text;
    // A view of 45 degrees is 2 x 20 x 0.4142 = 16.57 high at a distance of 20. Spread over 480
    // lines that is 0.0345 each, printed as 0.035.
    EXPECT_NE(text.find("Pix scale: 0.035\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hit ground"), std::string::npos);
    EXPECT_EQ(renderer.pickedObjectId(), target->getId());
    // The pick leaves no view of its own set on the device.
    EXPECT_EQ(gDX9Device.currentView(), nullptr);

    // An object the camera's ray misses leaves nothing picked.
    target->setFlagsWord(target->getFlags() & ~WOF_SCENE_COLLIDABLE);
    renderer.debugPick();
    EXPECT_EQ(renderer.pickText(), camera);
    EXPECT_EQ(renderer.pickedObjectId(), 0u);
}

TEST_F(WorldRendererTest, TintsAreEnabledUnlessNeutral)
{
    RecNode node;
    struct Case {
        Color colour;
        bool neutralMultiply, neutralAdd;
    };
    // Neutral means exactly white with alpha 1 for the multiply and exactly black with alpha 1 for
    // the add. The third row misses that by 0.001 in alpha, so both tints are enabled.
    const Case cases[] = {
        {Color(1.0f, 1.0f, 1.0f, 1.0f), true, false},
        {Color(0.0f, 0.0f, 0.0f, 1.0f), false, true},
        {Color(1.0f, 1.0f, 1.0f, 0.999f), false, false},
        {Color(0.0f, 0.0f, 0.0f, 0.0f), false, false},
    };
    for (const Case& c : cases) {
        // The setter returns whether the colour is neutral, the opposite of the enabled flag it
        // leaves on the node. The colour is stored in both cases.
        EXPECT_EQ(node.setColorMultiply(c.colour), c.neutralMultiply);
        EXPECT_EQ(node.multiplyEnabled, !c.neutralMultiply);
        EXPECT_EQ(node.colourMultiply.a, c.colour.a);
        EXPECT_EQ(node.setColorAdd(c.colour), c.neutralAdd);
        EXPECT_EQ(node.addEnabled, !c.neutralAdd);
    }
}

TEST_F(WorldRendererTest, NestedNodesBlendTheSmallerIntoTheLarger)
{
    ValueScript values;
    PUserStructType* bloom = values.addClass("BloomValue", {{"fThreshold", &gTypePFloat}});
    PUserStructVariable& outer = values.addNode(bloom);
    PUserStructVariable& inner = values.addNode(bloom);
    ValueScript::member<PFloat>(outer, "fThreshold").value = 1.0f;
    ValueScript::member<PFloat>(inner, "fThreshold").value = 0.0f;
    WValueField* field = gValueFieldMgr.findField(bloom);
    ASSERT_NE(field, nullptr);
    // Spheres of radius 10 and 20 about the origin; the second node joined at the head.
    field->head->primitive.size1 = 10.0f;
    // The head is the node added last, so the value 0 gets the radius 10 and the value 1 gets the
    // radius 20.
    field->tail->primitive.size1 = 20.0f;
    PUserStructVariable out(bloom);
    const auto threshold = [&](const Point3& at) {
        // The result is written into the variable passed in, and its address comes back. It is
        // reused for all the points, so each call must overwrite the one before.
        PVariable* value = field->calcValue(at, &out);
        EXPECT_EQ(value, &out);
        return ValueScript::member<PFloat>(out, "fThreshold").value;
    };
    // 9.5 from the centre: the inner weighs 4 x 0.5 / 20 = 0.1.
    EXPECT_NEAR(threshold(Point3(9.5f, 0.0f, 0.0f)), 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ(threshold(Point3(0.0f, 15.0f, 0.0f)), 1.0f);   // in the outer only
    EXPECT_FLOAT_EQ(threshold(Point3(0.0f, 0.0f, 50.0f)), 1.0f);   // outside: the largest
    // At the centre the point is 10 deep, and 4 x 10 / 20 = 2 is past the full weight of 1. The
    // inner's 0 replaces the outer's value completely.
    EXPECT_FLOAT_EQ(threshold(Point3(0.0f, 0.0f, 0.0f)), 0.0f);    // the inner's core
    gValueFieldMgr.clear();
}

// A ray that meets the level's ground: a hit without an object.
class GroundRays : public SpatialDataMgr {
public:
    bool rayCast(const Point3&, const Point3&, float& outDistance, Point3* outNormal, uint32_t*,
                 WorldObject** outObject, float, SPFilter*, uint32_t, uint32_t, bool) override
    {
        // From the eye at y -10 used below, 12 along +Y gives the hit at (0, 2, 2) that the text
        // must name.
        outDistance = 12.0f;
        if (outNormal)
            *outNormal = Point3(0.0f, 0.0f, 1.0f);
        // The outputs are optional, so each is checked before it is written. A null object with a
        // true result is what makes this a hit on the ground.
        if (outObject)
            *outObject = nullptr;
        return true;
    }
};

TEST_F(WorldRendererTest, TheDebugPickCallsAHitWithoutAnObjectTheGround)
{
    GroundRays ground;
    SpatialDataMgr* const previous = gSpatialDataMgr;
    // The pick casts its ray through this global, so exchanging the manager is enough to choose
    // the answer.
    gSpatialDataMgr = &ground;
    const WorldViewRecord view = viewAlongY(Point3(0.0f, -10.0f, 2.0f), 0.7853982f);
    renderer.update(&view, 1, 1.0f / 60.0f);
    renderer.debugPick();
    // Restored right after the pick, before the local manager goes out of scope. The checks below
    // need just the text.
    gSpatialDataMgr = previous;
    const std::string text = renderer.pickText();
    EXPECT_NE(text.find("Hit at (0.000, 2.000, 2.000))\nHit ground"), std::string::npos) << text;
    // The scale line is for hits on objects, and the ground has no id to remember.
    EXPECT_EQ(text.find("Pix scale"), std::string::npos);
    EXPECT_EQ(renderer.pickedObjectId(), 0u);
}

// The seeds of the render-pass fuzz target all load and run a frame; they are written into
// <RENDER_PASS_FUZZ_SEED_DIR>/RenderPass/ when the variable names the corpus folder.
TEST_F(WorldRendererTest, RenderPassFuzzSeedsLoadAndDraw)
{
    // One object in the Opaque group and one in the Alpha group, so that a seed's passes have
    // something to draw.
    add(1, 10.0f, 2);
    add(2, 12.0f, 4);
    const char* folder = std::getenv("RENDER_PASS_FUZZ_SEED_DIR");
    for (testsupport::BookSeed& seed : testsupport::renderPassFuzzSeeds()) {
        SCOPED_TRACE(seed.fileName);
        // The book works on this copy, and the bytes written to the corpus further down are the
        // seed's own.
        std::vector<uint8_t> image = seed.bytes;  // read in place
        std::unique_ptr<PropertyBook> book = fuzzBook(image);
        ASSERT_TRUE(book);
        renderer.loadPassesFrom(book.get());
        EXPECT_EQ(renderer.passCount() > 0, seed.fileName != "no_passes.prd");
        events().clear();
        frame();
        if (seed.fileName == "passes.prd") {
            EXPECT_EQ(drawsIn("Alpha"), (std::vector<int>{2}));
        }
        // The passes point into the book, and both it and the image end with this turn of the
        // loop, so the table is dropped first.
        renderer.loadPassesFrom(nullptr);
        if (folder) {
            std::ofstream out(std::string(folder) + "/RenderPass/" + seed.fileName, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
            // The stream does not create folders, so a missing RenderPass folder shows up here as
            // a failure.
            EXPECT_TRUE(out.good());
        }
    }
}

// ---- Drawing on the device --------------------------------------------------

// A camera frame (Z up: rows right, forward, up) at the eye and its frustum.
WorldViewRecord viewRecord(const Point3& eye, const Point3& forward, const Point3& up)
{
    WorldViewRecord record = viewAlongY(eye);
    Point3 right;
    // Forward cross up gives right: looking down (0, 0, -1) with up (0, 1, 0) makes it (1, 0, 0).
    // The arguments the other way round would mirror the frame.
    crossVectors(forward, up, right);
    record.camera.row[0] = right;
    record.camera.row[1] = forward;
    record.camera.row[2] = up;
    GrView view;
    view.setPerspective(1.0f, 0.1f, 1000.0f, 0.75f);
    view.lookAt(eye, eye + forward, up);
    // Replaces the frustum that viewAlongY built for its own direction; the eye, depths and aspect
    // of that record still hold.
    record.frustum.build(view, 0.1f, 1000.0f);
    return record;
}

// The test square of half size h in the object's XY plane, at the object's transform.
void drawSquareWith(Material& m, const XForm3& transform, float h)
{
    // Push and pop stay paired around the draw, so the next object does not inherit this
    // transform.
    gDX9Device.pushTransform(transform, 0, 1.0f);
    dx9test::drawSquare(m, h, 0.0f);
    gDX9Device.popTransform();
}

// A square of one colour as a world object; lit squares draw under the test's light state,
// casters draw into the shadow maps too.
class SquareObj : public WorldObject {
public:
    class Node : public RenderObject {
    public:
        void draw(const WorldRenderPass&) override
        {
            // The node reads material, transform and size from its owner at each draw, so changes
            // to the object show at once, unlike the groups copied when the node is made.
            auto& o = *static_cast<SquareObj*>(owner);
            gDX9Device.resetLightUpload();
            gDX9Device.setCurrentLightState(o.lightState);
            drawSquareWith(o.material, o.getTransform(), o.half);
            // Taken off again so that the light state set for this square does not light what is
            // drawn after it.
            gDX9Device.setCurrentLightState(nullptr);
        }
        void drawShadowCaster() override
        {
            auto& o = *static_cast<SquareObj*>(owner);
            // Shadow casters are drawn with the material the shadow pass has bound and not with
            // the square's own. Other squares leave the shadow map alone.
            if (o.caster)
                drawSquareWith(*gDX9Device.currentMaterial(), o.getTransform(), o.half);
        }
    };

    SquareObj()
    {
        material.renderState.flagMask |= GrRenderState::kCullFlags;
        material.renderState.stateFlags |= GrRenderState::CullNone;
    }
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    bool createRenderObject() override
    {
        auto* node = new Node;
        node->owner = this;
        // Read once, when the node is created, so groups has to be set before the first frame that
        // sees the object.
        node->contentGroups = groups;
        node->contentExcludedGroups = 0;
        setRenderNode(node);
        return true;
    }

    DX9StdMaterial material;
    uint32_t groups = 2;
    float half = 1.0f;
    bool caster = false;
    // Borrowed from the test, which has to keep the light state alive for as long as frames are
    // drawn.
    const LightState* lightState = nullptr;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};

TypedObjectClass SquareObj::sClass(int32_t(sizeof(SquareObj)), &constructTypedObject<SquareObj>, "TestRenderSquare",
                                   "WorldObject");

class WorldRendererDrawTest : public WorldRendererTest {
protected:
    void SetUp() override
    {
        WorldRendererTest::SetUp();
        // The resource types are provided before the scope and the bundle, since loading needs to
        // know how to make them.
        provideGraphicsResourceTypes();
        resources_ = std::make_unique<testsupport::ResourceTestScope>();
        shaders_ = std::make_unique<testsupport::RomBundle>(testsupport::sharedShaderBundle(false, true, false, true));
        ASSERT_TRUE(*shaders_);
        ASSERT_TRUE(gDX9Device.loadSharedResources());
        // Set once more before the passes are loaded: their group names are resolved through this
        // configuration, and the loading above also deals with graphics settings.
        gGrConfig = &config_;
        loadPasses([](Writer::Set& t) {
            t.addSet("Pre");
            t.addSet("Opaque").addString("RequiredGroups", "Opaque");
        });
    }
    void TearDown() override
    {
        // Nodes and objects go while the device still has its shared resources. The base TearDown
        // repeats these calls, so they must bear being made twice.
        renderer.onStopPlay();
        renderer.onLeaveWorld();
        world.unload();
        gDX9Device.setView(nullptr);
        // The material is unbound before the resources it may draw with are released.
        gDX9Device.unbindCurrentMaterial();
        gDX9Device.releaseSharedResources();
        gGrConfig = &config_;
        shaders_.reset();
        WorldRendererTest::TearDown();
        // Flushed after the base has torn down the users of the resources, and before the scope
        // that holds the manager's state ends.
        gResourceManager.flush();
        resources_.reset();
    }
    // The placed square, pooled in the world.
    SquareObj* square(const Point3& at, const XForm3& axes, float half, const Color& colour)
    {
        auto* object = allocate<SquareObj>();
        EXPECT_NE(object, nullptr);
        object->half = half;
        object->material.setDiffuse(colour);
        object->setFlagsWord(object->getFlags() | WOF_RENDERABLE);
        // The corners lie 1.414 times the half size from the centre, so 1.5 times encloses the
        // square.
        object->setBounds(Point3(0.0f, 0.0f, 0.0f), half * 1.5f);
        XForm3 t = axes;
        // Overwrites the position in the axes passed in, so callers fill in just the three
        // direction rows.
        t.row[3] = at;
        object->setTransform(t);
        world.addObject(object);
        return object;
    }
    // One world frame on the device.
    void drawFrame(const WorldViewRecord& view)
    {
        ASSERT_TRUE(gDX9Device.beginFrame());
        // Both targets are cleared to known values, so the pixels read later come from this frame
        // alone.
        gDX9Device.clear(nullptr, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer, 0xff000000,
                         1.0f, 0);
        renderer.update(&view, 1, 1.0f / 60.0f);
        renderer.renderFrame();
        ASSERT_TRUE(gDX9Device.endFrame());
    }

private:
    std::unique_ptr<testsupport::ResourceTestScope> resources_;
    std::unique_ptr<testsupport::RomBundle> shaders_;
};

TEST_F(WorldRendererDrawTest, TheFogValueFadesAFarQuadIntoTheFogColour)
{
    // A red quad 60 ahead, facing the camera, filling the view.
    XForm3 facing;
    facing.setIdentity();
    // Stands the square upright with its face towards the camera. At 60 ahead the view reaches
    // about 33 to the side, far less than the half size of 200.
    facing.row[1] = Point3(0.0f, 0.0f, 1.0f);
    facing.row[2] = Point3(0.0f, -1.0f, 0.0f);
    square(Point3(0.0f, 60.0f, 0.0f), facing, 200.0f, Color(1.0f, 0.0f, 0.0f, 1.0f));
    const WorldViewRecord view = viewAlongY(Point3(0.0f, 0.0f, 0.0f));
    renderer.onStartPlay();
    renderer.afterStartPlay();
    drawFrame(view);
    // Read without fog first, to show that the quad is pure red before anything is mixed in.
    const uint32_t plain = backBufferPixel(kWidth / 2, kHeight / 2);
    EXPECT_EQ(plain & 0xFFFFFF, 0xFF0000u) << std::hex << plain;
    renderer.onStopPlay();

    ValueScript values;
    PUserStructType* fog = values.addClass(
        "FogValue", {{"fFogStart", &gTypePFloat}, {"fFogEnd", &gTypePFloat}, {"fMaxFogDensity", &gTypePFloat},
                     {"clrFog", &gTypePColor}});
    PUserStructVariable& f = values.addNode(fog);
    ValueScript::member<PFloat>(f, "fFogStart").value = 10.0f;
    ValueScript::member<PFloat>(f, "fFogEnd").value = 50.0f;
    ValueScript::member<PFloat>(f, "fMaxFogDensity").value = 0.5f;
    ValueScript::member<PColor>(f, "clrFog").set(Color(0.0f, 0.0f, 1.0f, 1.0f));
    // Play is started again because the renderer looks up the fog's class and field at that point,
    // and both were added after the first run.
    renderer.onStartPlay();
    renderer.afterStartPlay();
    drawFrame(view);
    const uint32_t fogged = backBufferPixel(kWidth / 2, kHeight / 2);
    const int red = int((fogged >> 16) & 0xFF), green = int((fogged >> 8) & 0xFF), blue = int(fogged & 0xFF);
    // At 60 the quad is beyond the fog's end of 50, so fog is at its limit of 0.5. Half red and
    // half blue is 127.5, which may round to either neighbour.
    EXPECT_GE(red, 127);
    EXPECT_LE(red, 128);
    EXPECT_GE(blue, 127);
    EXPECT_LE(blue, 128);
    EXPECT_EQ(green, 0);
    renderer.onStopPlay();
    // The node's instance belongs to the local script object, so the field has to go before it
    // does.
    gValueFieldMgr.clear();
}

TEST_F(WorldRendererDrawTest, AShadowCastingLightDarkensThePlaneUnderASquare)
{
    // Entering the world sets up the shadow maps, which the light made below needs. The
    // counterpart near the end takes them down again.
    renderer.onEnterWorld();
    ASSERT_TRUE(gShadowMapMgr.isInitialised());
    LightDesc sun;
    sun.type = LightDesc::kDirectional;
    // Straight down, so the shadow lies directly beneath the caster with the same size.
    sun.direction = Point3(0, 0, -1);
    sun.diffuse = Color(1.0f, 1.0f, 1.0f, 1.0f);
    ManagedLight* light = renderer.lightMgr().createLight(&sun, Color(0, 0, 0, 1), 0x200, 0, 0);
    ASSERT_NE(light, nullptr);
    // Holds the light for the plane's own draw; the caster has no light state.
    LightState lit;
    lit.lights[0] = light;

    XForm3 flat;
    flat.setIdentity();
    SquareObj* plane = square(Point3(0.0f, 0.0f, 0.0f), flat, 20.0f, Color(1.0f, 1.0f, 1.0f, 1.0f));
    plane->material.setFeatureFlags(StdMaterialFeatures::Lighting);
    plane->lightState = &lit;
    // A half size of 1.05 at height 5, between the plane and the eye at 10, so it shades the
    // middle of the picture and would also hide it if a pass drew it.
    SquareObj* caster = square(Point3(0.0f, 0.0f, 5.0f), flat, 1.05f, Color(1.0f, 1.0f, 1.0f, 1.0f));
    caster->caster = true;
    caster->groups = 0x40;  // casts, but no pass draws it: the plane under it shows
    renderer.onStartPlay();
    renderer.afterStartPlay();
    // From above, looking down with +Y up on the screen.
    const WorldViewRecord view =
        viewRecord(Point3(0.0f, 0.0f, 10.0f), Point3(0.0f, 0.0f, -1.0f), Point3(0.0f, 1.0f, 0.0f));
    drawFrame(view);
    EXPECT_EQ(renderer.shadowLight(), light);
    // The plane is white and so is the light, so one colour channel is enough as a measure of
    // brightness.
    auto green = [](uint32_t argb) { return static_cast<int>((argb >> 8) & 0xFF); };
    EXPECT_LT(green(backBufferPixel(kWidth / 2, kHeight / 2)), 40);
    // The picture reaches at least 4 units to each side on the plane, while the shadow ends at
    // 1.05. The points near the left and right edges are therefore in full light.
    EXPECT_GT(green(backBufferPixel(4, kHeight / 2)), 200);
    EXPECT_GT(green(backBufferPixel(kWidth - 5, kHeight / 2)), 200);
    renderer.onStopPlay();
    renderer.onLeaveWorld();
    EXPECT_FALSE(gShadowMapMgr.isInitialised());
    // The renderer had set itself up as the source of casters, and after leaving the world the
    // manager keeps no pointer to it.
    EXPECT_EQ(gShadowMapMgr.casterSource(), nullptr);
}

} // namespace
} // namespace worldtest
