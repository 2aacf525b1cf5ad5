// Sphere culling under the cull-state stack, the pushes for content found wholly inside,
// and the frustum cache that follows the current view.
#include "graphics/GrView.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dx9test;

namespace {

// As a state's include mask these bits let the default groups through, and as a content's own
// masks they meet every mask that has a bit set.
constexpr uint32_t kAll = 0xFFFFFFFFu;

// Runs each test with `view` current on the global device. Tests may leave extra records on the
// device's stacks when an assertion ends them early; TearDown takes those off again.
class CullTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        open();
        // Eye at the origin looking along +y, z up; slopes 1; near 1, far 100.
        view.setViewport(GrViewport{0, 0, 64, 64, 0.0f, 1.0f});
        // The angle is the full opening: half of pi/2 is 45 degrees, whose tangent is the slope of
        // 1. At y = 50 the side planes therefore stand 50 units from the axis.
        view.setPerspective(static_cast<float>(M_PI / 2), 1.0f, 100.0f, 1.0f);
        view.lookAt(Point3(0, 0, 0), Point3(0, 10, 0), Point3(0, 0, 1));
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(gDX9Device.setView(&view));
    }
    void TearDown() override
    {
        // Stops at depth 1, because the lowest record is the device's own default state and not
        // something a test pushed.
        while (gDX9Device.cullStateDepth() > 1)
            gDX9Device.popCullState();
        while (gDX9Device.transformDepth() > 1)
            gDX9Device.popTransform();
        // The device is global and keeps a pointer to the current view, while this view dies with
        // the fixture, so it is detached first.
        view.deactivate();
        DeviceTest::TearDown();
    }

    GrView view;
};

struct Sphere {
    Point3 centre;
    float radius;
};

// Spans y = 49 to 51, well between near 1 and far 100, and lies about 35 units from the side
// planes.
const Sphere kInside{{0, 50, 0}, 1.0f};
// Spans y = 0.5 to 1.5, so only the near plane at 1 cuts it: the side planes are about 0.71 away,
// more than the radius.
const Sphere kAcrossNear{{0, 1, 0}, 0.5f};
// Spans y = -21 to -19, wholly behind the eye.
const Sphere kOutside{{0, -20, 0}, 1.0f};

} // namespace

// The state under test is the one the device starts with, before any push. Flags 3 ask for the
// full three-way answer, and an empty exclude mask can reject nothing.
TEST_F(CullTest, TheDefaultStateClassifiesEveryGroup)
{
    const GrCullState& top = gDX9Device.topCullState();
    EXPECT_EQ(gDX9Device.cullStateDepth(), 1u);
    EXPECT_EQ(top.flags, 3u);
    EXPECT_EQ(top.includeMask, kAll);
    EXPECT_EQ(top.excludeMask, 0u);
}

// Results read as follows: 0 is culled, 1 is wholly inside or not to be tested, 2 crosses a plane,
// 3 is drawn without a full classification.
TEST_F(CullTest, CullingUnderCullStates)
{
    struct Case {
        const char* what;
        GrCullState state;
        ContentGroupMasks groups;
        Sphere sphere;
        uint32_t transformFlags;  // pushed with the sphere's transform
        bool withView;
        int expected;
    };
    // Flags 3 classify fully. Flags 1 only separate wholly inside from the rest, so even the
    // sphere behind the eye gives 3. Flags 0 skip the planes and need no view. Groups come first:
    // exclude 0x10 against 0x30 shares 0x10 and culls; include 0x4 against members 0x3 shares
    // nothing and culls, against 0x6 it passes. The last row shows that order: bit 3 alone would
    // give 3, but include 0x1 misses members 0x2, so the answer is 0.
    const Case cases[] = {
        {"classify, inside", {3, kAll, 0}, {}, kInside, 0, true, 1},
        {"classify, across the near plane", {3, kAll, 0}, {}, kAcrossNear, 0, true, 2},
        {"classify, outside", {3, kAll, 0}, {}, kOutside, 0, true, 0},
        {"containment, inside", {1, kAll, 0}, {}, kInside, 0, true, 1},
        {"containment, across the near plane", {1, kAll, 0}, {}, kAcrossNear, 0, true, 3},
        {"containment, outside is drawn untested", {1, kAll, 0}, {}, kOutside, 0, true, 3},
        {"no test asked for", {0, kAll, 0}, {}, kOutside, 0, true, 1},
        {"no test and no view", {0, kAll, 0}, {}, kOutside, 0, false, 1},
        {"a test without a current view", {3, kAll, 0}, {}, kInside, 0, false, 0},
        {"exclusion groups meet the exclude mask", {3, kAll, 0x10}, {kAll, 0x30}, kInside, 0, true, 0},
        {"excluded whatever the members, without a test", {0, 0x4, 0x10}, {0x4, 0x10}, kInside, 0, true, 0},
        {"members miss the include mask", {3, 0x4, 0}, {0x3, 0}, kInside, 0, true, 0},
        {"members meet the include mask", {3, 0x4, 0x10}, {0x6, 0x20}, kInside, 0, true, 1},
        {"a transform with bit 3 is drawn untested", {3, kAll, 0}, {}, kOutside, 8, true, 3},
        {"bit 3 after the group test", {3, 0x1, 0}, {0x2, 0}, kOutside, 8, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set on every row, since a row without a view would otherwise leave none for the rows
        // after it.
        gDX9Device.setView(c.withView ? &view : nullptr);
        gDX9Device.pushCullState(c.state);
        XForm3 identity;
        identity.setIdentity();
        // The identity leaves the centre where it is; the push is there to put the row's flags on
        // the top transform.
        gDX9Device.pushTransform(identity, c.transformFlags, 1.0f);
        // A non-fatal check, so the two pops below run even when a row fails and the next row
        // starts from the same depths.
        EXPECT_EQ(gDX9Device.cullSphere(c.sphere.centre, c.sphere.radius, c.groups), c.expected);
        gDX9Device.popTransform();
        gDX9Device.popCullState();
    }
}

TEST_F(CullTest, TheCentreIsInTheTopTransformsObjectSpace)
{
    XForm3 moved;
    moved.setIdentity();
    // Row 3 holds the translation: the centre (0, -20, 0) moves to (0, 50, 0), which is wholly
    // inside.
    moved.row[3].set(0, 70, 0);
    gDX9Device.pushTransform(moved, 0, 1.0f);
    EXPECT_EQ(gDX9Device.cullSphere(kOutside.centre, kOutside.radius, ContentGroupMasks{}), 1);
    // Rotated half a turn about z: (0, -50, 0) lands in front of the eye.
    XForm3 turned;
    turned.setIdentity();
    turned.setRotationZ(static_cast<float>(M_PI));
    // Pushed with flag 1, this transform stands alone instead of adding to `moved` below it.
    // Combined with that shift, the turned centre would land at y = 120, past the far plane, and
    // the next check could not give 1.
    gDX9Device.pushTransform(turned, 1, 1.0f);
    EXPECT_EQ(gDX9Device.cullSphere(Point3(0, -50, 0), 1.0f, ContentGroupMasks{}), 1);
    // The same half turn takes y = 50 to -50, behind the eye.
    EXPECT_EQ(gDX9Device.cullSphere(Point3(0, 50, 0), 1.0f, ContentGroupMasks{}), 0);
}

// Both calls answer 1 when they pushed a state for content wholly inside, 0 when the content is
// culled, and -1 when it is to be drawn under the state already on top.
TEST_F(CullTest, PushesForSpheresAndHints)
{
    struct Case {
        const char* what;
        GrCullState state;
        ContentGroupMasks groups;
        bool byHint;
        // Takes the same values cullSphere returns, so an earlier result can stand in for a new
        // test.
        int hint;           // used by hint cases
        Sphere sphere;      // used by sphere cases
        int expected;
    };
    // A push needs a wholly inside result under a state that has bit 0 set. With flags 0, or with
    // bit 2 alone, no plane test is in force and the answer is -1. The hint path still checks
    // groups: exclude 0x1 meets the content's 0x1, so hint 1 gives 0.
    const Case cases[] = {
        {"wholly inside under classify", {3, 0x6, 0x8}, {0x2, 0}, false, 0, kInside, 1},
        {"wholly inside under containment", {1, 0x6, 0x8}, {0x2, 0}, false, 0, kInside, 1},
        {"crossing", {3, kAll, 0}, {}, false, 0, kAcrossNear, -1},
        {"not wholly inside under containment", {1, kAll, 0}, {}, false, 0, kAcrossNear, -1},
        {"outside", {3, kAll, 0}, {}, false, 0, kOutside, 0},
        {"inside but nothing tested", {0, kAll, 0}, {}, false, 0, kInside, -1},
        {"inside under bit 2 alone", {4, kAll, 0}, {}, false, 0, kInside, -1},
        {"hint inside", {3, 0x6, 0x8}, {0x2, 0}, true, 1, {}, 1},
        {"hint inside under containment", {1, 0x6, 0x8}, {0x2, 0}, true, 1, {}, 1},
        {"hint crossing", {3, kAll, 0}, {}, true, 2, {}, -1},
        {"hint untested", {3, kAll, 0}, {}, true, 3, {}, -1},
        {"hint outside", {3, kAll, 0}, {}, true, 0, {}, 0},
        {"hint inside, groups excluded", {3, kAll, 0x1}, {kAll, 0x1}, true, 1, {}, 0},
        {"hint inside, nothing tested", {0, kAll, 0}, {}, true, 1, {}, -1},
        {"hint inside under bit 2 alone", {4, kAll, 0}, {}, true, 1, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gDX9Device.pushCullState(c.state);
        // Taken after the row's own push, so a difference later can only come from the call under
        // test.
        const size_t depth = gDX9Device.cullStateDepth();
        const int result = c.byHint ? gDX9Device.pushCullForHint(c.hint, c.groups)
                                    : gDX9Device.pushCullForSphere(c.sphere.centre, c.sphere.radius, c.groups);
        EXPECT_EQ(result, c.expected);
        if (result == 1) {
            // Fatal, because without the extra record the checks and the pop below would act on
            // the row's own state.
            ASSERT_EQ(gDX9Device.cullStateDepth(), depth + 1);
            const GrCullState& pushed = gDX9Device.topCullState();
            // Cleared flags spare nested content the plane tests, while the masks are carried over
            // so that its groups are still filtered.
            EXPECT_EQ(pushed.flags, 0u);
            EXPECT_EQ(pushed.includeMask, c.state.includeMask);
            EXPECT_EQ(pushed.excludeMask, c.state.excludeMask);
            gDX9Device.popCullState();
        } else {
            // After 0 or -1 the caller owes no pop.
            EXPECT_EQ(gDX9Device.cullStateDepth(), depth);
        }
        gDX9Device.popCullState();
    }
}

TEST_F(CullTest, TheStackGrowsAndKeepsItsRecords)
{
    // Each record differs from its neighbours, so one lost or overwritten while the stack grows is
    // noticed. For i = 5 it holds flags 1, include 5 and exclude 0xFFFFFFFA.
    for (uint32_t i = 0; i < 200; ++i)
        gDX9Device.pushCullState(GrCullState{i & 3, i, ~i});
    EXPECT_EQ(gDX9Device.cullStateDepth(), 201u);
    // The decrement sits in the condition so that the unsigned counter visits 199 down to 0 and
    // then stops.
    for (uint32_t i = 200; i-- > 0;) {
        ASSERT_EQ(gDX9Device.topCullState().includeMask, i);
        ASSERT_EQ(gDX9Device.topCullState().excludeMask, ~i);
        gDX9Device.popCullState();
    }
    EXPECT_EQ(gDX9Device.topCullState().flags, 3u);
}

TEST_F(CullTest, TheFrustumFollowsTheCurrentView)
{
    // Asking for the frustum builds it when needed, which is why it is valid on the next line.
    const GrFrustum* frustum = &gDX9Device.getViewFrustum();
    EXPECT_TRUE(gDX9Device.isFrustumValid());
    EXPECT_NEAR(frustum->forward().y, 1.0f, 1e-5f);
    EXPECT_EQ(frustum->farZ(), 100.0f);

    // Cached while nothing changes.
    EXPECT_EQ(gDX9Device.cullSphere(kInside.centre, kInside.radius, ContentGroupMasks{}), 1);
    EXPECT_TRUE(gDX9Device.isFrustumValid());

    struct Change {
        const char* what;
        void (*apply)(GrView&);
    };
    // One entry for each kind of view setter. The changes pile up on the same view, so later
    // entries start from what the earlier ones left.
    const Change changes[] = {
        {"look-at", [](GrView& v) { v.lookAt(Point3(0, 0, 0), Point3(0, -10, 0), Point3(0, 0, 1)); }},
        {"perspective", [](GrView& v) { v.setPerspective(0.5f, 1.0f, 30.0f, 1.0f); }},
        {"viewport", [](GrView& v) { v.setViewport(GrViewport{0, 0, 32, 32, 0.0f, 1.0f}); }},
        {"offset", [](GrView& v) { v.setProjectionOffset(0.1f, 0.0f); }},
        {"orthographic rectangle", [](GrView& v) { v.setOrthoRect(Point2(-1, 1), Point2(1, -1), 0.0f, 10.0f); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Makes the cache valid first; otherwise the check after the change could pass on an
        // invalidation left from before.
        gDX9Device.getViewFrustum();
        c.apply(view);
        EXPECT_FALSE(gDX9Device.isFrustumValid());
        gDX9Device.getViewFrustum();
        EXPECT_TRUE(gDX9Device.isFrustumValid());
    }
    // Rebuilt from the moved view: looking along -y now, the sphere at +50 is behind.
    view.lookAt(Point3(0, 0, 0), Point3(0, -10, 0), Point3(0, 0, 1));
    // Needed after the table, whose last entry left an orthographic view only 10 deep; the sphere
    // at -50 would lie beyond it.
    view.setPerspective(static_cast<float>(M_PI / 2), 1.0f, 100.0f, 1.0f);
    // No getViewFrustum call comes between, so cullSphere itself has to rebuild the stale frustum.
    EXPECT_EQ(gDX9Device.cullSphere(kInside.centre, kInside.radius, ContentGroupMasks{}), 0);
    EXPECT_EQ(gDX9Device.cullSphere(Point3(0, -50, 0), 1.0f, ContentGroupMasks{}), 1);

    // A view that is not current changes nothing on the device; making it current does.
    GrView other;
    gDX9Device.getViewFrustum();
    other.lookAt(Point3(0, 0, 0), Point3(10, 0, 0), Point3(0, 0, 1));
    EXPECT_TRUE(gDX9Device.isFrustumValid());
    ASSERT_TRUE(gDX9Device.setView(&other));
    EXPECT_FALSE(gDX9Device.isFrustumValid());
    EXPECT_NEAR(gDX9Device.getViewFrustum().forward().x, 1.0f, 1e-5f);
    // `other` was never given a perspective, so this is the far distance in force without one.
    EXPECT_EQ(gDX9Device.getViewFrustum().farZ(), 100.0f);
    // `other` is a local, so the fixture's view takes its place before it goes out of scope.
    gDX9Device.setView(&view);
}

TEST_F(CullTest, ACurrentViewThatCopiesAnotherIsDeactivatedFirst)
{
    GrView other;
    other.setViewport(GrViewport{0, 0, 16, 16, 0.0f, 1.0f});
    other.lookAt(Point3(0, 0, 0), Point3(10, 0, 0), Point3(0, 0, 1));
    // Copying into the current view takes it off the device, so the device is not left with a
    // cached viewport and frustum that no longer match it.
    view.copyFrom(other);
    EXPECT_FALSE(view.isCurrent());
    EXPECT_EQ(gDX9Device.currentView(), nullptr);
    EXPECT_EQ(view.viewport().width, 16u);
    // Made current again, it sends what it took.
    ASSERT_TRUE(gDX9Device.setView(&view));
    // The viewport reaches the device only now, with setView and not with the copy.
    EXPECT_EQ(gDX9Device.viewportCache().width, 16u);
    EXPECT_NEAR(gDX9Device.getViewFrustum().forward().x, 1.0f, 1e-5f);
}
