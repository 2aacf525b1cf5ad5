// The light-state set of a render object: binding with and without a light manager, the
// light parts and their states, moving them with the object and selecting again.
#include "Framework/XForm3.h"
#include "graphics/LightMgr.h"
#include "graphics/LightState.h"
#include "graphics/LightStateSet.h"
#include "tests/graphics/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using contenttest::TestContent;

namespace {

size_t stateCount(const LightMgr& manager)
{
    size_t n = 0;
    for (const LightState* s = manager.lightStates().first; s; s = s->next)
        ++n;
    return n;
}

// A root with light part 0 at (1, 2, 3) and a child without a light part.
struct Lit {
    Lit()
    {
        root.lightPartIndex = 0;
        root.lightPart.position = Point3(1, 2, 3);
        root.lightPart.radius = 2.5f;
        root.lightPart.includeMask = 0x10;
        root.lightPart.excludeMask = 0x20;
        child.lightPartIndex = -1;
        root.children = {&child};
    }
    TestContent root, child;
};

} // namespace

TEST(LightStateSet, WithoutAManagerRecordsHaveNoStatesAndNoPartsAreMade)
{
    Lit lit;
    LightStateSet set;
    set.bind(&lit.root, nullptr, nullptr);
    EXPECT_EQ(set.recordCount(), 2);
    EXPECT_EQ(set.lightPartCount(), 0);
    EXPECT_EQ(set.record(0).lightState, nullptr);
    EXPECT_EQ(set.record(0).span, 2);
    EXPECT_EQ(set.record(1).parentIndex, 0);
    EXPECT_EQ(set.record(1).hint, ContentDrawRecord::kHintSelfTest);
    EXPECT_EQ(set.getLightState(0), nullptr);
    EXPECT_EQ(set.mask(0), 0u);
    EXPECT_EQ(set.mask(1), 0xFFFFFFFFu);
}

TEST(LightStateSet, ALightPartMakesAStateOfTheManagerWithTheSetsMasks)
{
    BruteForceLightMgr manager;
    Lit lit;
    LightStateSet set;
    const uint32_t masks[2] = {0x1, 0x2};
    set.bind(&lit.root, &manager, masks);
    ASSERT_EQ(set.lightPartCount(), 1);
    LightState* state = set.getLightState(0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->manager, &manager);
    EXPECT_EQ(state->userValue, 4);
    EXPECT_EQ(state->includeMask, 0x11u);
    EXPECT_EQ(state->excludeMask, 0x22u);
    EXPECT_EQ(state->radius, 2.5f); // not the unbounded radius it was made with
    EXPECT_EQ(set.record(0).lightState, state);
    // An index from data that names no part gives none.
    for (int32_t index : {-1, 1, 5, 0x7FFFFFFF})
        EXPECT_EQ(set.getLightState(index), nullptr) << index;
    set.clear();
    EXPECT_EQ(stateCount(manager), 0u);
    EXPECT_EQ(set.recordCount(), 0);
}

// Nested shapes number their parts from 0: a later part at the same index takes the slot,
// and the state it replaces, which earlier records still point at, is released at clear.
TEST(LightStateSet, AReplacedStateStaysOwnedUntilClear)
{
    BruteForceLightMgr manager;
    Lit lit;
    TestContent inner;
    inner.lightPartIndex = 0;
    inner.lightPart.radius = 1.0f;
    lit.root.children.push_back(&inner);
    LightStateSet set;
    set.bind(&lit.root, &manager, nullptr);
    EXPECT_EQ(stateCount(manager), 2u);
    LightState* first = set.record(0).lightState;
    LightState* second = set.record(2).lightState;
    EXPECT_NE(first, second);
    EXPECT_EQ(set.getLightState(0), second);
    EXPECT_EQ(first->radius, 2.5f); // still alive, still the root's
    set.bind(&lit.root, &manager, nullptr);
    EXPECT_EQ(stateCount(manager), 2u);
    set.destroy();
    EXPECT_EQ(stateCount(manager), 0u);
}

TEST(LightStateSet, UpdatePositionsMovesTheStatesAndSelectsOnlyWhenMoved)
{
    BruteForceLightMgr manager;
    Lit lit;
    LightStateSet set;
    set.bind(&lit.root, &manager, nullptr);
    LightState* state = set.getLightState(0);
    XForm3 m;
    m.setIdentity();
    m.row[3] = Point3(10, 0, 0);
    set.updatePositions(m);
    EXPECT_EQ(state->getPosition().x, 11.0f);
    EXPECT_EQ(state->getPosition().z, 3.0f);
    set.refresh();
    const uint32_t selected = state->stamp;
    ASSERT_NE(selected, 0u);

    set.updatePositions(m); // unchanged
    EXPECT_EQ(state->stamp, selected);
    m.row[3] = Point3(12, 0, 0);
    set.updatePositions(m);
    EXPECT_EQ(state->stamp, 0u);
    EXPECT_EQ(state->getPosition().x, 13.0f);
}

TEST(LightStateSet, RefreshSkipsRecordsCulledByTheirHint)
{
    BruteForceLightMgr manager;
    Lit lit;
    LightStateSet set;
    set.bind(&lit.root, &manager, nullptr);
    LightState* state = set.getLightState(0);
    set.record(0).hint = 0;
    set.refresh();
    EXPECT_EQ(state->stamp, 0u);
    set.record(0).hint = 2;
    set.refresh();
    EXPECT_NE(state->stamp, 0u);
}

TEST(LightStateSet, TheCursorSpansTheRecords)
{
    Lit lit;
    LightStateSet set;
    set.bind(&lit.root, nullptr, nullptr);
    ContentDrawCursor cursor;
    set.getLights(cursor);
    EXPECT_EQ(cursor.next, &set.record(0));
    EXPECT_EQ(cursor.end - cursor.next, 2);
    EXPECT_EQ(cursor.current(), &set.record(0));
    cursor.advance(5); // never past the end
    EXPECT_EQ(cursor.next, cursor.end);
    EXPECT_EQ(cursor.current(), nullptr);
}
