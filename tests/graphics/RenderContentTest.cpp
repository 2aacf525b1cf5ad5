// Culling at the start of a content draw: by the record's hint, by the bounding sphere
// under the top transform's scale, by the groups alone; the cursor that moves past a
// content or its whole subtree; the cull state pushed for children and popped again.
#include "Framework/XForm3.h"
#include "graphics/GrView.h"
#include "graphics/LightState.h"
#include "graphics/LightStateSet.h"
#include "tests/graphics/ContentTestSupport.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace dx9test;
using contenttest::DrawEntry;
using contenttest::TestContent;

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;

class RenderContentTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        // Eye at the origin looking along +y, z up; near 1, far 100.
        view.setViewport(GrViewport{0, 0, 64, 64, 0.0f, 1.0f});
        view.setPerspective(static_cast<float>(M_PI / 2), 1.0f, 100.0f, 1.0f);
        view.lookAt(Point3(0, 0, 0), Point3(0, 10, 0), Point3(0, 0, 1));
        ASSERT_TRUE(gDX9Device.setView(&view));
    }
    void TearDown() override
    {
        set.clear();
        while (gDX9Device.cullStateDepth() > 1)
            gDX9Device.popCullState();
        while (gDX9Device.transformDepth() > 1)
            gDX9Device.popTransform();
        gDX9Device.setCurrentLightState(nullptr);
        view.deactivate();
        DeviceTest::TearDown();
    }

    // Root R {A {A1}, B}: records R, A, A1, B.
    void makeTree()
    {
        for (auto* c : {&r, &a, &a1, &b})
            *c = std::make_unique<TestContent>(&log);
        r->children = {a.get(), b.get()};
        a->children = {a1.get()};
        set.bind(r.get(), nullptr, nullptr);
        ASSERT_EQ(set.recordCount(), 4);
    }
    std::vector<const TestContent*> drawnOf() const
    {
        std::vector<const TestContent*> out;
        for (const DrawEntry& e : log)
            out.push_back(e.content);
        return out;
    }
    ContentDrawCursor drawRoot()
    {
        ContentDrawCursor cursor;
        set.getLights(cursor);
        r->draw(&cursor);
        return cursor;
    }

    GrView view;
    LightStateSet set;
    std::vector<DrawEntry> log;
    std::unique_ptr<TestContent> r, a, a1, b;
};

} // namespace

TEST_F(RenderContentTest, WithoutBoundsOrCursorOnlyTheGroupTestDecides)
{
    struct Case {
        uint32_t include, exclude, member, exclusion;
        bool drawn;
    };
    const Case cases[] = {
        {kAll, 0, 1, 0, true}, {2, 0, 1, 0, false}, {kAll, 1, 1, 1, false}, {kAll, 2, 1, 1, true}, {4, 8, 6, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.include << " " << c.exclude << " " << c.member << " " << c.exclusion);
        log.clear();
        TestContent content(&log);
        content.groups = {c.member, c.exclusion};
        gDX9Device.pushCullState(GrCullState{3, c.include, c.exclude});
        content.draw(nullptr);
        EXPECT_EQ(log.size(), c.drawn ? 1u : 0u);
        gDX9Device.popCullState();
    }
    // Without bounds the frustum plays no part: not even an outside view position culls it.
    EXPECT_EQ(gDX9Device.cullStateDepth(), 1u);
}

TEST_F(RenderContentTest, AHintOfZeroSkipsTheContentAndItsSubtree)
{
    makeTree();
    set.record(1).hint = 0; // A
    ContentDrawCursor cursor = drawRoot();
    EXPECT_EQ(drawnOf(), (std::vector<const TestContent*>{r.get(), b.get()}));
    EXPECT_EQ(cursor.next, cursor.end);

    log.clear();
    set.record(0).hint = 0; // R: the cursor moves past all four at once
    cursor = drawRoot();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(cursor.next, cursor.end);
}

TEST_F(RenderContentTest, AHintOfOneUnderATestingStatePushesAnUntestedStateForTheChildren)
{
    makeTree();
    set.record(0).hint = 1;
    gDX9Device.pushCullState(GrCullState{3, 0x0F, 0x10});
    drawRoot();
    ASSERT_EQ(log.size(), 4u);
    // R sees the state pushed for it; so do its children, which test themselves (hint 4)
    // against flags 0 and so push nothing more.
    for (const DrawEntry& e : log) {
        EXPECT_EQ(e.top.flags, 0u);
        EXPECT_EQ(e.top.includeMask, 0x0Fu);
        EXPECT_EQ(e.top.excludeMask, 0x10u);
    }
    EXPECT_EQ(gDX9Device.cullStateDepth(), 2u); // popped again
    gDX9Device.popCullState();

    // Hints 2 and 3, and 1 under a state that does not test, push nothing.
    for (int hint : {2, 3}) {
        log.clear();
        set.record(0).hint = static_cast<int8_t>(hint);
        drawRoot();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0].top.flags, 3u);
    }
    gDX9Device.pushCullState(GrCullState{0, kAll, 0});
    log.clear();
    set.record(0).hint = 1;
    drawRoot();
    EXPECT_EQ(gDX9Device.cullStateDepth(), 2u);
    ASSERT_EQ(log.size(), 4u);
}

TEST_F(RenderContentTest, BitTwoOfTheTopStateMakesEveryContentTestItself)
{
    makeTree();
    r->setBounds(Point3(0, 50, 0), 1.0f); // inside
    set.record(0).hint = 0;
    gDX9Device.pushCullState(GrCullState{4 | 2, kAll, 0});
    drawRoot();
    EXPECT_EQ(log.size(), 4u); // the hint was ignored

    log.clear();
    r->setBounds(Point3(0, -20, 0), 1.0f); // behind the eye
    set.record(0).hint = 1;
    drawRoot();
    EXPECT_TRUE(log.empty());
}

TEST_F(RenderContentTest, TheSphereIsScaledByTheTopTransformsScaleFactor)
{
    struct Case {
        float scale, radius;
        bool drawn, pushed;
    };
    // Centre (0, 51, 0): at scale 2 it lies at 102, beyond the far plane at 100; a radius
    // of 1 (2 scaled) still reaches across it, one of 0.4 (0.8) does not.
    const Case cases[] = {{1.0f, 1.0f, true, true}, {2.0f, 1.0f, true, false}, {2.0f, 0.4f, false, false},
                          {1.0f, 0.4f, true, true}};
    XForm3 identity;
    identity.setIdentity();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " radius " << c.radius);
        log.clear();
        TestContent content(&log);
        content.setBounds(Point3(0, 51, 0), c.radius);
        gDX9Device.pushTransform(identity, 0, c.scale);
        content.draw(nullptr);
        gDX9Device.popTransform();
        ASSERT_EQ(log.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(log[0].top.flags, c.pushed ? 0u : 3u);
        }
        EXPECT_EQ(gDX9Device.cullStateDepth(), 1u);
    }
}

TEST_F(RenderContentTest, ACursorAtTheEndDrawsAsWithoutOne)
{
    LightState state;
    TestContent bound(&log);
    set.bind(&bound, nullptr, nullptr);
    set.record(0).lightState = &state;
    set.record(0).hint = 0;
    ContentDrawCursor cursor;
    set.getLights(cursor);
    bound.draw(&cursor); // consumes the only record
    ASSERT_EQ(cursor.next, cursor.end);
    EXPECT_TRUE(log.empty());

    // Content changed after the binding: the draws past the end test themselves.
    TestContent outside(&log), unbounded(&log);
    outside.setBounds(Point3(0, -20, 0), 1.0f);
    outside.draw(&cursor);
    unbounded.draw(&cursor);
    EXPECT_EQ(drawnOf(), (std::vector<const TestContent*>{&unbounded}));
    EXPECT_EQ(log[0].light, nullptr);
    EXPECT_EQ(cursor.next, cursor.end);

    // An empty set gives a cursor that is at its end from the start.
    LightStateSet empty;
    empty.bind(nullptr, nullptr, nullptr);
    empty.getLights(cursor);
    log.clear();
    unbounded.draw(&cursor);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(RenderContentTest, AVisibleRecordMakesItsLightStateCurrent)
{
    makeTree();
    LightState first, second;
    set.record(0).lightState = &first;
    set.record(3).lightState = &second;
    drawRoot();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].light, &first);
    EXPECT_EQ(log[1].light, &first); // A has none: R's stays current
    EXPECT_EQ(log[3].light, &second);
    gDX9Device.setCurrentLightState(nullptr);
}

// Spans and parent indices are 32-bit: a subtree of more than 32767 records is skipped in
// one step, and parents past 255 keep their index.
TEST_F(RenderContentTest, LargeSubtreesKeepTheirSpansAndParents)
{
    std::vector<std::unique_ptr<TestContent>> chain;
    for (int i = 0; i < 300; ++i) {
        chain.push_back(std::make_unique<TestContent>(&log));
        if (i > 0)
            chain[i - 1]->children = {chain[i].get()};
    }
    TestContent leaf(&log); // one content under 40000 records
    chain.back()->children.assign(40000, &leaf);
    set.bind(chain[0].get(), nullptr, nullptr);
    ASSERT_EQ(set.recordCount(), 40300);
    EXPECT_EQ(set.record(0).span, 40300);
    EXPECT_EQ(set.record(0).parentIndex, -1);
    EXPECT_EQ(set.record(299).parentIndex, 298);
    EXPECT_EQ(set.record(299).span, 40001);
    EXPECT_EQ(set.record(40299).parentIndex, 299);

    set.record(1).hint = 0;
    ContentDrawCursor cursor;
    set.getLights(cursor);
    chain[0]->draw(&cursor);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(cursor.next, cursor.end);
}

TEST_F(RenderContentTest, DrawInstancesPushesEachTransformWithFlagsZeroAndScaleOne)
{
    struct Probe : TestContent {
        void draw(ContentDrawCursor* cursor) override
        {
            EXPECT_EQ(cursor, nullptr);
            const DX9TransformRecord& top = gDX9Device.topTransform();
            seen.push_back({top.world.m[3][0], top.scale, static_cast<float>(top.flags)});
        }
        std::vector<std::vector<float>> seen;
    } probe;
    XForm3 base;
    base.setIdentity();
    gDX9Device.pushTransform(base, 0, 3.0f);
    XForm3 at[2];
    at[0].setIdentity();
    at[1].setIdentity();
    at[0].row[3].x = 5.0f;
    at[1].row[3].x = 7.0f;
    probe.drawInstances(2, at);
    ASSERT_EQ(probe.seen.size(), 2u);
    EXPECT_EQ(probe.seen[0], (std::vector<float>{5.0f, 3.0f, 0.0f}));
    EXPECT_EQ(probe.seen[1], (std::vector<float>{7.0f, 3.0f, 0.0f}));
    EXPECT_EQ(gDX9Device.transformDepth(), 2u);
}

TEST_F(RenderContentTest, InstantiateAddsTheSourcesInstanceBitsAndMarksANewObjectDerived)
{
    TestContent source(&log);
    source.setFlags(RenderContent::kOwnPose | RenderContent::kUsesNodeTree, 0);
    ResourceRef out;
    source.instantiate(0, out);
    EXPECT_EQ(source.lastRequest, RenderContent::kOwnPose);
    EXPECT_EQ(out.get(), &source);
    EXPECT_FALSE(source.isDerived());

    source.instantiate(RenderContent::kOwnMaterial, out);
    EXPECT_EQ(source.lastRequest, RenderContent::kOwnMaterial | RenderContent::kOwnPose);
    ASSERT_NE(out.get(), &source);
    EXPECT_TRUE(out->isDerived());
    ResourceBase* made = out.release();
    delete made;
}

TEST_F(RenderContentTest, IsVisibleTestsTheSphereWithEveryGroup)
{
    TestContent content;
    content.setBounds(Point3(0, 50, 0), 1.0f);
    gDX9Device.pushCullState(GrCullState{3, 0x1, 0});
    EXPECT_TRUE(content.isVisible());
    content.setBounds(Point3(0, -50, 0), 1.0f);
    EXPECT_FALSE(content.isVisible());
}
