// The grid light manager: cell ranges of rectangles, the cell lists as lights move, the
// big-light list, queries meeting each light once, selections skipped only when no
// changed light can concern a state, and agreement with the brute-force manager.
#include "graphics/GridLightMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "tests/graphics/LightTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

using lighttest::directionalLight;
using lighttest::pointLight;

namespace {

// These two serve as coordinates that ordinary range tests handle badly: a comparison with NaN is
// false, and infinity cannot be turned into a cell number.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A 64 x 64 grid over (0, 0) to (640, 640): cells of 10.
const Bounds3 kLevel{Point3(0, 0, -100), Point3(640, 640, 100)};

// The result is a copy, so a list taken before a move can be compared with the one after it. The
// entries are plain addresses, in list order.
std::vector<const void*> contents(const PtrArray& cell)
{
    return std::vector<const void*>(cell.data, cell.data + cell.count);
}

// Every cell's list, row-major.
std::vector<std::vector<const void*>> allCells(const LightGrid& grid)
{
    std::vector<std::vector<const void*>> out;
    for (int r = 0; r < grid.rows(); ++r)
        for (int c = 0; c < grid.columns(); ++c)
            out.push_back(contents(grid.cell(c, r)));
    return out;
}

// The cells holding the light, as a range (none when in none); fails on a hole.
CellRange cellsHolding(const LightGrid& grid, const void* light)
{
    // The start values lie beyond both ends of the grids used here, so the first hit replaces all
    // four of them.
    CellRange r{1 << 20, 1 << 20, -1, -1};
    int count = 0;
    for (int row = 0; row < grid.rows(); ++row)
        for (int c = 0; c < grid.columns(); ++c)
            for (const void* p : contents(grid.cell(c, row)))
                if (p == light) {
                    r.firstColumn = std::min(r.firstColumn, c);
                    r.firstRow = std::min(r.firstRow, row);
                    r.lastColumn = std::max(r.lastColumn, c);
                    r.lastRow = std::max(r.lastRow, row);
                    ++count;
                }
    // A default CellRange means "in no cell" throughout these tests, so both sides can be compared
    // directly.
    if (count == 0)
        return CellRange();
    // A light must fill its rectangle with one entry a cell: columns 2-4 and rows 2-3 need 3 x 2 =
    // 6 entries. A missing cell or a doubled entry changes the count.
    EXPECT_EQ(count, (r.lastColumn - r.firstColumn + 1) * (r.lastRow - r.firstRow + 1));
    return r;
}

// List and flag have to agree. A light found in the list gives the state of its flag, so a missing
// flag reads as not big; a light absent from the list must not carry the flag.
bool isBig(const GridLightMgr& mgr, const ManagedLight* light)
{
    for (int i = 0; i < mgr.bigLights().count; ++i)
        if (mgr.bigLights()[i] == light)
            return (light->flags & ManagedLight::kBig) != 0;
    EXPECT_FALSE(light->flags & ManagedLight::kBig);
    return false;
}

class GridLightMgrTest : public testing::Test {
protected:
    // The device is global while the manager belongs to the fixture. This runs before the members
    // are destroyed, so the device keeps no pointer to a state or light that dies with mgr.
    void TearDown() override
    {
        gDX9Device.setCurrentLightState(nullptr);
        gDX9Device.setLastUploadedLights(nullptr);
    }
    // A new light waits as pending until update() or setWorldBounds() sorts it in, so tests look
    // at cells and big lights after one of these. The cast relies on the grid manager creating
    // lights of this derived type.
    GLManagedLight* add(const LightDesc& d, uint32_t groups = 0)
    {
        return static_cast<GLManagedLight*>(mgr.createLight(&d, Color(), 0, groups, 0));
    }
    // The state comes back without a selection made for it; call refresh() before reading its
    // slots. The default include mask accepts all groups.
    LightState* stateAt(const Point3& p, float radius = 1.0f, uint32_t include = 0xFFFFFFFFu)
    {
        return mgr.createLightState(0, include, 0, &p, radius);
    }
    // All slots are searched, including slot 0, which is the place of the directional light.
    static bool holds(const LightState& s, const ManagedLight* light)
    {
        for (const ManagedLight* l : s.lights)
            if (l == light)
                return true;
        return false;
    }

    GridLightMgr mgr;
};

TEST(LightGridTest, CellRanges)
{
    LightGrid grid;
    // Columns and rows differ in number here, 64 against 32, so mixing up the two axes gives wrong
    // ranges.
    grid.build(0, 0, 640, 320, 64, 32);  // cells of 10 x 10
    struct Case {
        const char* what;
        float x0, y0, x1, y1;
        CellRange want;
    } cases[] = {
        {"inside one cell", 12, 12, 18, 18, {1, 1, 1, 1}},
        {"across cells", 5, 15, 25, 35, {0, 1, 2, 3}},
        {"before the grid, reaching in", -50, -50, 5, 5, {0, 0, 0, 0}},
        {"up to the last cell but one", 600, 100, 629.9f, 109, {60, 10, 62, 10}},
        {"into the last cell: the last", 600, 100, 630, 109, {60, 10, 63, 10}},
        {"past the far edge", 635, 315, 1e30f, 1e30f, {63, 31, 63, 31}},
        {"past everything", -1e30f, -1e30f, 1e30f, 1e30f, {0, 0, 63, 31}},
        {"left of the grid", -20, 10, -1, 20, CellRange()},
        {"right of the grid", 641, 10, 700, 20, CellRange()},
        {"above the grid", 10, 321, 20, 400, CellRange()},
        {"inverted (a negative radius)", 30, 30, 10, 10, CellRange()},
        {"NaN", kNaN, 10, 20, 20, CellRange()},
        {"infinite", -kInf, 0, kInf, 10, CellRange()},
    };
    // Expected ranges read first column, first row, last column, last row. From x 5 to 25 and y 15
    // to 35 the cells are columns 0-2 and rows 1-3. Large finite coordinates are clamped to the
    // grid, whereas infinite ones give no range at all.
    for (const Case& c : cases)
        EXPECT_EQ(grid.cellRange(c.x0, c.y0, c.x1, c.y1), c.want) << c.what;
}

TEST(LightGridTest, CellRangesOfDegenerateGrids)
{
    // A grid without a positive extent has no cell width to divide by, so a rectangle either gets
    // the whole grid or nothing. The expected values fit the test x1 >= minX and x0 <= maxX: with
    // bounds 10 to 0, the rectangle 0 to 20 passes both, and 5 to 6 fails the first.
    struct Case {
        const char* what;
        float minX, minY, maxX, maxY;
        float x0, y0, x1, y1;
        CellRange want;
    } cases[] = {
        {"zero extent, covering the point", 5, 5, 5, 5, 0, 0, 10, 10, {0, 0, 63, 63}},
        {"zero extent, starting on it", 5, 5, 5, 5, 5, 5, 5, 5, {0, 0, 63, 63}},
        {"zero extent, beside it", 5, 5, 5, 5, 6, 0, 10, 10, CellRange()},
        {"negative extent", 10, 10, 0, 0, 0, 0, 20, 20, {0, 0, 63, 63}},
        {"negative extent, inside", 10, 10, 0, 0, 5, 5, 6, 6, CellRange()},
    };
    for (const Case& c : cases) {
        LightGrid grid;
        grid.build(c.minX, c.minY, c.maxX, c.maxY, 64, 64);
        EXPECT_EQ(grid.cellRange(c.x0, c.y0, c.x1, c.y1), c.want) << c.what;
    }
    // Offsets that overflow to infinity over a grid whose extent overflowed too: the
    // quotients are NaN (infinity times a reciprocal of 0) and give cell 0, never a
    // converted NaN.
    LightGrid huge;
    // The extent would be 6e38, above the largest float of about 3.4e38, so it becomes infinity
    // and its reciprocal 0.
    huge.build(-3e38f, -3e38f, 3e38f, 3e38f, 64, 64);
    EXPECT_EQ(huge.cellRange(3e38f, 3e38f, 3e38f, 3e38f), (CellRange{0, 0, 0, 0}));
    // At the lower corner the offset is 0, so cell 0 comes out by plain arithmetic, without a NaN
    // on the way.
    EXPECT_EQ(huge.cellRange(-3e38f, -3e38f, -3e38f, -3e38f), (CellRange{0, 0, 0, 0}));
    LightGrid none;
    // A grid that was never built has no cells to name.
    EXPECT_EQ(none.cellRange(0, 0, 1, 1), CellRange());
}

TEST(LightGridTest, MovesTouchOnlyTheCellsThatChange)
{
    LightGrid grid;
    grid.build(0, 0, 100, 100, 10, 10);
    GLManagedLight a, b, c;
    grid.updateLight(a, LightRect{12, 12, 38, 28});  // columns 1-3, rows 1-2
    // This light shares cell (2, 2) with a, and c below shares (3, 1) with it, so the order within
    // a cell can be observed.
    grid.updateLight(b, LightRect{22, 22, 24, 24});
    grid.updateLight(c, LightRect{35, 15, 36, 16});
    EXPECT_EQ(a.cells, (CellRange{1, 1, 3, 2}));
    EXPECT_EQ(contents(grid.cell(2, 2)), (std::vector<const void*>{&a, &b}));
    EXPECT_EQ(contents(grid.cell(3, 1)), (std::vector<const void*>{&a, &c}));

    // Within its cells: nothing changes, not even the order.
    const auto before = allCells(grid);
    // From 13 to 39 and 11 to 29 is still columns 1-3 and rows 1-2, so the lists must stay as they
    // are, order included.
    grid.updateLight(a, LightRect{13, 11, 39, 29});
    EXPECT_EQ(allCells(grid), before);

    // Overlapping move: the cells it leaves lose it (their last entry takes its place),
    // the new ones get it at the end.
    grid.updateLight(a, LightRect{22, 22, 48, 38});  // columns 2-4, rows 2-3
    EXPECT_EQ(cellsHolding(grid, &a), (CellRange{2, 2, 4, 3}));
    // Cell (3, 1) held a and then c. When a leaves, the last entry c moves into its place.
    EXPECT_EQ(contents(grid.cell(3, 1)), (std::vector<const void*>{&c}));
    // Cell (2, 2) belongs to both the old and the new range, so a keeps its place before b. Taking
    // a out everywhere and adding it again would give b, a.
    EXPECT_EQ(contents(grid.cell(2, 2)), (std::vector<const void*>{&a, &b}));
    EXPECT_EQ(contents(grid.cell(4, 2)), (std::vector<const void*>{&a}));
    EXPECT_TRUE(contents(grid.cell(1, 1)).empty());

    // Far away, then out of the grid, then back.
    grid.updateLight(a, LightRect{85, 85, 95, 95});
    EXPECT_EQ(cellsHolding(grid, &a), (CellRange{8, 8, 9, 9}));
    EXPECT_EQ(contents(grid.cell(2, 2)), (std::vector<const void*>{&b}));
    // A light outside the grid is in no cell but remains usable: a later update with a rectangle
    // inside puts it back.
    grid.updateLight(a, LightRect{200, 200, 300, 300});
    EXPECT_EQ(a.cells, CellRange());
    EXPECT_EQ(cellsHolding(grid, &a), CellRange());
    grid.updateLight(a, LightRect{kNaN, 0, 10, 10});
    EXPECT_EQ(cellsHolding(grid, &a), CellRange());
    grid.updateLight(a, LightRect{0, 0, 5, 5});
    EXPECT_EQ(cellsHolding(grid, &a), (CellRange{0, 0, 0, 0}));

    a.visitStamp = 7;
    grid.removeLight(a);
    EXPECT_EQ(a.cells, CellRange());
    // Removal also resets the visit stamp, so a light that is added again does not look as if a
    // query had already met it.
    EXPECT_EQ(a.visitStamp, 0u);
    EXPECT_EQ(cellsHolding(grid, &a), CellRange());
    // Taking out a light must not disturb the ones that shared its cells.
    EXPECT_EQ(cellsHolding(grid, &b), (CellRange{2, 2, 2, 2}));
}

TEST(LightGridTest, AQueryMeetsEachLightOnceAcrossTheStampWrap)
{
    LightGrid grid;
    grid.build(0, 0, 100, 100, 10, 10);
    std::vector<GLManagedLight> lights(6);
    for (size_t i = 0; i < lights.size(); ++i) {
        // The lights step along the diagonal and overlap: light i covers x from 10i to 10i + 35
        // and y from 10i to 10i + 25. Most therefore lie in cells they share with neighbours,
        // where a query could meet them twice.
        const float x = 10.0f * float(i);
        grid.updateLight(lights[i], LightRect{x, x, x + 35, x + 25});
    }
    auto meet = [&](float x0, float y0, float x1, float y1) {
        // A multiset keeps repeats, so a light met twice makes the size and its count wrong; a
        // plain set would hide that.
        std::multiset<const void*> met;
        grid.beginQuery(x0, y0, x1, y1);
        while (GLManagedLight* l = grid.nextLight())
            met.insert(l);
        return met;
    };
    // One start is far from the limit and two are just below it, so that the wrap falls on
    // different queries of the sequence.
    for (uint32_t start : {1u, LightGrid::kVisitStampLimit - 2, LightGrid::kVisitStampLimit - 1}) {
        SCOPED_TRACE(start);
        grid.setVisitStamp(start);
        // A corner square larger than the level: every cell, each light once.
        for (int round = 0; round < 3; ++round) {
            const std::multiset<const void*> met = meet(-1000, -1000, 1000, 1000);
            EXPECT_EQ(met.size(), lights.size());
            for (const GLManagedLight& l : lights)
                EXPECT_EQ(met.count(&l), 1u);
        }
        // This is column 0, row 8. Light 0 alone reaches column 0, and just in rows 0 to 2, so
        // nothing is met.
        EXPECT_TRUE(meet(0, 80, 5, 85).empty());
        EXPECT_TRUE(meet(200, 200, 300, 300).empty());
        // Cell (2, 2) is covered by lights 0, 1 and 2; light 3 starts at column 3.
        EXPECT_EQ(meet(22, 22, 23, 23).size(), 3u);
    }
    // The wrap restarts at 10, with every light's stamp reset.
    grid.setVisitStamp(LightGrid::kVisitStampLimit - 1);
    for (GLManagedLight& l : lights)
        l.visitStamp = 12;  // would hide them after the restart, were they not reset
    EXPECT_EQ(meet(0, 0, 100, 100).size(), lights.size());
    EXPECT_EQ(grid.visitStamp(), LightGrid::kVisitStampRestart);
    // Further queries are needed because a stamp of 12 left in place would not clash with the
    // restart value 10, but with a later query once the counter got there.
    EXPECT_EQ(meet(0, 0, 100, 100).size(), lights.size());
    EXPECT_EQ(meet(0, 0, 100, 100).size(), lights.size());
    // The vector is declared after the grid and so is destroyed first. Taking the lights out
    // leaves no cell pointing at a dead light.
    for (GLManagedLight& l : lights)
        grid.removeLight(l);
}

TEST_F(GridLightMgrTest, WithoutWorldBoundsEveryLightIsBig)
{
    GLManagedLight* a = add(pointLight(Point3(10, 10, 0), 1.0f, 5.0f));
    GLManagedLight* b = add(pointLight(Point3(500, 10, 0), 0.5f, 5.0f));
    mgr.update();
    EXPECT_FALSE(mgr.grid().hasCells());
    EXPECT_TRUE(isBig(mgr, a));
    EXPECT_TRUE(isBig(mgr, b));
    LightState* s = stateAt(Point3(12, 10, 0));
    s->refresh();
    // Slot 0 is kept for a directional light, so the first point light is in slot 1. Light b is
    // big too, yet it is 488 units away with a range of 5: being big gets a light considered by
    // the states, not necessarily selected.
    EXPECT_EQ(s->lights[1], a);
    EXPECT_EQ(s->lights[2], nullptr);
}

TEST_F(GridLightMgrTest, NewWorldBoundsMakeEveryLightBigUntilTheNextUpdate)
{
    GLManagedLight* a = add(pointLight(Point3(10, 10, 0), 1.0f, 5.0f));
    GLManagedLight* pending = add(pointLight(Point3(20, 10, 0), 1.0f, 5.0f));
    mgr.update();
    // Released before any update, this light is still pending when the bounds change, so
    // setWorldBounds() has to delete it rather than move it to the big lights.
    GLManagedLight* dead = add(pointLight(Point3(30, 10, 0), 1.0f, 5.0f));
    dead->release();
    // This light was active after the update and is now queued again, so the bounds change meets
    // one active and one queued light.
    pending->commit();
    const uint32_t counter = mgr.frameCounter();

    mgr.setWorldBounds(kLevel);
    EXPECT_EQ(mgr.frameCounter(), counter + 0x7FFFFFFu);
    // With all groups marked as changed, no state may skip its next selection.
    EXPECT_EQ(mgr.changedMask(), 0xFFFFFFFFu);
    // The bit pattern is that of 0.33f. The threshold is an area: 640 x 640 = 409600, times 0.33
    // is about 135168.
    EXPECT_EQ(mgr.bigLightThreshold(), 640.0f * 640.0f * std::bit_cast<float>(0x3EA8F5C3u));
    EXPECT_EQ(mgr.bigLights().count, 2);  // the dead one deleted
    for (GLManagedLight* l : {a, pending}) {
        EXPECT_TRUE(isBig(mgr, l));
        // Being queued is what brings the lights to the next update(), where they are sorted into
        // cells of the new grid.
        EXPECT_TRUE(l->flags & ManagedLight::kQueued);
        EXPECT_EQ(l->cells, CellRange());
    }
    // The lights are on the big list and queued now, so none may remain among the active ones as
    // well.
    EXPECT_TRUE(mgr.activeLights().isEmpty());
    EXPECT_EQ(mgr.grid().columns(), 64);
    EXPECT_FLOAT_EQ(mgr.grid().cellWidth(), 10.0f);
    // Until the next update the big lights reach the states as before.
    LightState* s = stateAt(Point3(15, 10, 0), 5.0f);
    s->refresh();
    EXPECT_TRUE(holds(*s, a));
    EXPECT_TRUE(holds(*s, pending));

    mgr.update();
    EXPECT_EQ(mgr.bigLights().count, 0);
    // Centre 10 and range 5 cover 5 to 15, which is cells 0 and 1 on both axes.
    EXPECT_EQ(a->cells, (CellRange{0, 0, 1, 1}));
    EXPECT_EQ(cellsHolding(mgr.grid(), a), a->cells);
    s->refresh();
    // The same state must still find both lights now that they are reached through the cells and
    // the big list is empty.
    EXPECT_TRUE(holds(*s, a));
    EXPECT_TRUE(holds(*s, pending));
}

TEST_F(GridLightMgrTest, ALightOverAThirdOfTheLevelIsBigAndReachesEveryState)
{
    mgr.setWorldBounds(kLevel);
    // The square around the light is what counts: a range of 190 gives 380 x 380 = 144400, above
    // the threshold of about 135168, while 180 below gives 129600.
    GLManagedLight* wide = add(pointLight(Point3(320, 320, 0), 1.0f, 190.0f));  // 380^2 > 0.33 x 640^2
    GLManagedLight* narrow = add(pointLight(Point3(320, 320, 0), 1.0f, 180.0f));  // 360^2 < it
    // A directional light has no position to place in a cell, so it belongs to the big lights at
    // any brightness.
    GLManagedLight* sun = add(directionalLight(Point3(0, 0, -1), 0.5f));
    mgr.update();
    EXPECT_TRUE(isBig(mgr, wide));
    EXPECT_TRUE(isBig(mgr, sun));
    EXPECT_FALSE(isBig(mgr, narrow));
    EXPECT_EQ(cellsHolding(mgr.grid(), wide), CellRange());
    // 320 - 180 = 140 and 320 + 180 = 500 give columns and rows 14 to 50.
    EXPECT_EQ(cellsHolding(mgr.grid(), narrow), (CellRange{14, 14, 50, 50}));
    for (const Point3& p : {Point3(320, 320, 0), Point3(200, 320, 0), Point3(-5000, 0, 0)}) {
        // A state created with radius -1 is not limited by distance. Even at x = -5000, far
        // outside the level, it gets the narrow light, which is stored in the cells. A negative
        // radius set later through setRadius() behaves differently.
        LightState* s = stateAt(p, -1.0f);
        s->refresh();
        EXPECT_EQ(s->lights[0], sun);
        EXPECT_TRUE(holds(*s, wide));
        EXPECT_TRUE(holds(*s, narrow));
    }

    // Shrunk, it moves into the cells; grown again, back to the big lights.
    wide->edit().setLinearFalloff(0, 50, 0);
    wide->commit();
    mgr.update();
    EXPECT_FALSE(isBig(mgr, wide));
    // A range of 50 covers 270 to 370, so cells 27 to 37, and the light has left the big list.
    EXPECT_EQ(cellsHolding(mgr.grid(), wide), (CellRange{27, 27, 37, 37}));
    wide->edit().setLinearFalloff(0, 300, 0);
    wide->commit();
    mgr.update();
    EXPECT_TRUE(isBig(mgr, wide));
    EXPECT_EQ(cellsHolding(mgr.grid(), wide), CellRange());

    // Released while big: gone from the big list at the next update.
    wide->release();
    // release() by itself does not take the light off the list; the pointer remains valid until
    // the update that deletes it.
    EXPECT_TRUE(isBig(mgr, wide));
    mgr.update();
    EXPECT_EQ(mgr.bigLights().count, 1);
    EXPECT_EQ(mgr.bigLights()[0], sun);
}

TEST_F(GridLightMgrTest, AMoveWithinTheSameCellsLeavesTheListsAlone)
{
    mgr.setWorldBounds(kLevel);
    // 105 - 12 = 93 and 105 + 12 = 117 give cells 9 to 11 on both axes.
    GLManagedLight* a = add(pointLight(Point3(105, 105, 0), 1.0f, 12.0f));
    // This second light shares cells with the first, so a needless removal and re-adding would
    // show up as a changed order.
    add(pointLight(Point3(110, 110, 0), 1.0f, 12.0f));
    mgr.update();
    const auto before = allCells(mgr.grid());
    // The light now covers 94 to 118 and 95 to 119, still cells 9 to 11, although its position and
    // its selection scores may differ.
    a->edit().position = Point3(106, 107, 0);
    a->commit();
    mgr.update();
    EXPECT_EQ(allCells(mgr.grid()), before);
    a->edit().position = Point3(125, 107, 0);
    a->commit();
    mgr.update();
    EXPECT_NE(allCells(mgr.grid()), before);
    // In x the light covers 113 to 137, so columns 11 to 13; the rows have not changed.
    EXPECT_EQ(cellsHolding(mgr.grid(), a), (CellRange{11, 9, 13, 11}));
}

TEST_F(GridLightMgrTest, ADroppedGroupReachesTheStatesOfThatGroup)
{
    mgr.setWorldBounds(kLevel);
    // The light is in groups 0x1 and 0x2, and the state below takes just 0x2. The other light, in
    // 0x4, has nothing in common with that state.
    GLManagedLight* light = add(pointLight(Point3(100, 100, 0), 1.0f, 20.0f), 0x3);
    GLManagedLight* other = add(pointLight(Point3(400, 400, 0), 1.0f, 20.0f), 0x4);
    mgr.update();
    LightState* s = stateAt(Point3(100, 100, 0), 1.0f, 0x2);
    s->refresh();
    ASSERT_EQ(s->lights[1], light);

    // Only a light of another group changed: the state keeps its selection.
    other->setAmbient(Color(1, 1, 1, 1));
    mgr.update();
    // Writing into the slot by hand makes a skipped selection visible; line by line the results of
    // a skipped and a repeated selection would otherwise be equal.
    s->lights[3] = other;  // a mark that a new selection would clear
    s->refresh();
    EXPECT_EQ(s->lights[3], other);
    s->lights[3] = nullptr;

    // The light leaves the state's group: its old groups count as changed.
    light->setMasks(0x1, 0);
    mgr.update();
    // The mask joins the old groups 0x3 with the new 0x1. With the new groups alone, the state of
    // group 0x2 would skip its selection and go on holding a light it must no longer have.
    EXPECT_EQ(mgr.changedMask(), 0x3u);
    s->refresh();
    EXPECT_FALSE(holds(*s, light));
}

TEST_F(GridLightMgrTest, ADeletedLightIsInNoStatesSlots)
{
    mgr.setWorldBounds(kLevel);
    GLManagedLight* doomed = add(pointLight(Point3(100, 100, 0), 1.0f, 20.0f));
    // A range of 400 makes this one big, so the test covers deletion from the cells and from the
    // big list together.
    GLManagedLight* big = add(pointLight(Point3(100, 100, 0), 0.5f, 400.0f));
    mgr.update();
    LightState* seen = stateAt(Point3(100, 100, 0));
    LightState* alsoSeen = stateAt(Point3(101, 100, 0));
    seen->refresh();
    alsoSeen->refresh();
    ASSERT_TRUE(holds(*seen, doomed) && holds(*seen, big));
    doomed->release();
    big->release();
    mgr.update();
    for (LightState* s : {seen, alsoSeen}) {
        // No refresh() runs between the update and this check: the update itself has to empty the
        // slots, as a slot still filled would point at freed memory. The released pointers are
        // just compared here, not followed.
        EXPECT_FALSE(holds(*s, doomed));
        EXPECT_FALSE(holds(*s, big));
        // Emptied slots leave an incomplete selection, and the stamp of 0 marks the state as
        // having no current one.
        EXPECT_EQ(s->stamp, 0u);
    }
    // New bounds delete the dead lights still pending the same way.
    seen->refresh();
    GLManagedLight* again = add(pointLight(Point3(100, 100, 0), 1.0f, 20.0f));
    mgr.update();
    seen->refresh();
    ASSERT_TRUE(holds(*seen, again));
    again->release();
    // The light is deleted inside this call, without an update(), so the slots must be cleared on
    // this path too.
    mgr.setWorldBounds(kLevel);
    EXPECT_FALSE(holds(*seen, again));
}

TEST_F(GridLightMgrTest, DegeneratePositionsAndRadii)
{
    mgr.setWorldBounds(kLevel);
    // A light at a NaN position is in neither place, cells nor big list, but it still exists and
    // can be moved to a real position later.
    GLManagedLight* lost = add(pointLight(Point3(kNaN, 10, 0), 1.0f, 5.0f));
    GLManagedLight* normal = add(pointLight(Point3(50, 50, 0), 1.0f, 5.0f));
    mgr.update();
    EXPECT_FALSE(isBig(mgr, lost));
    EXPECT_EQ(lost->cells, CellRange());
    EXPECT_EQ(cellsHolding(mgr.grid(), lost), CellRange());

    // A state of a negative radius meets no cell; at a NaN position neither.
    LightState* inverted = stateAt(Point3(50, 50, 0), 2.0f);
    // Around 50 a radius of -2 runs from 52 down to 48. Such an inverted rectangle has no cells,
    // as the cell range tests show, so the light at the very same point is not met.
    inverted->setRadius(-2.0f);
    inverted->refresh();
    EXPECT_FALSE(holds(*inverted, normal));
    LightState* nowhere = stateAt(Point3(kNaN, 50, 0), 2.0f);
    nowhere->refresh();
    EXPECT_FALSE(holds(*nowhere, normal));
    // Without a directional light slot 0 holds this shared black one instead of null, unlike the
    // other slots, which are null when empty.
    EXPECT_EQ(nowhere->lights[0], &BlackDirLight::instance());

    // Bounds of no extent: the big-light threshold is 0, so every light of some area is big.
    mgr.setWorldBounds(Bounds3{Point3(50, 50, 0), Point3(50, 50, 0)});
    mgr.update();
    // The light's square is 10 x 10 = 100, which exceeds a threshold of 0. It reaches the state
    // through the big list, so a level without extent is still lit.
    EXPECT_TRUE(isBig(mgr, normal));
    EXPECT_EQ(normal->cells, CellRange());
    LightState* s = stateAt(Point3(50, 50, 0), 1.0f);
    s->refresh();
    EXPECT_TRUE(holds(*s, normal));
}

TEST_F(GridLightMgrTest, ClearForgetsTheGrid)
{
    mgr.setWorldBounds(kLevel);
    add(pointLight(Point3(100, 100, 0), 1.0f, 20.0f));
    mgr.update();
    // The state is created so that clear() has one to remove, and the check for an empty state
    // list below means something.
    stateAt(Point3(0, 0, 0));
    mgr.clear();
    // Clearing also drops the bounds and the threshold, so call setWorldBounds() again before
    // expecting lights in cells.
    EXPECT_FALSE(mgr.grid().hasCells());
    EXPECT_EQ(mgr.bigLights().count, 0);
    EXPECT_EQ(mgr.frameCounter(), 1u);
    EXPECT_EQ(mgr.changedMask(), 0xFFFFFFFFu);
    EXPECT_EQ(mgr.bigLightThreshold(), 0.0f);
    EXPECT_TRUE(mgr.lightStates().isEmpty());
    EXPECT_FALSE(mgr.hasLiveLights());
    EXPECT_EQ(mgr.getWorldBounds().max.x, 1e10f);
    // An update with nothing pending changes nothing.
    mgr.update();
    EXPECT_EQ(mgr.frameCounter(), 1u);
}

// A scene of every kind of light, edited, moved and released over a few frames. Lights
// and states stay inside the level: outside it, only big lights reach (by design).
TEST_F(GridLightMgrTest, GridAndBruteForceSelectTheSameLights)
{
    BruteForceLightMgr brute;
    // A fixed seed repeats the same scene on each run with a given standard library, so a failure
    // can be reproduced.
    std::mt19937 random(36);
    // Ordinary ranges stay below 45, so positions from 50 to 590 keep those lights between 5 and
    // 635, inside the level of 640.
    std::uniform_real_distribution<float> coord(50.0f, 590.0f), unit(0.0f, 1.0f);
    mgr.setWorldBounds(kLevel);
    brute.setWorldBounds(kLevel);
    auto randomLight = [&] {
        LightDesc d;
        const float kind = unit(random);
        // One number picks the kind: below 0.05 directional, up to 0.1 a point light of range 300,
        // whose 600 x 600 square makes it big, above 0.7 a spot light, and an ordinary point light
        // between.
        if (kind < 0.05f) {
            d = directionalLight(Point3(unit(random) - 0.5f, unit(random) - 0.5f, -1), unit(random));
        } else {
            d = pointLight(Point3(coord(random), coord(random), 10 * unit(random)), unit(random),
                           kind < 0.1f ? 300.0f : 5.0f + 40.0f * unit(random));
            if (kind > 0.7f) {
                d.type = LightDesc::kSpot;
                d.setDirection(Point3(unit(random) - 0.5f, unit(random) - 0.5f, -unit(random)));
                d.Theta = unit(random) * 1.6f;
            }
            // Coarse colours make ties, which both must break the same way.
            d.diffuse.g = std::round(d.diffuse.g * 4.0f) / 4.0f;
            d.diffuse.r = d.diffuse.b = d.diffuse.g;
        }
        return d;
    };
    std::vector<ManagedLight*> grid, plain;
    for (int i = 0; i < 300; ++i) {
        // One description goes to both managers. Calling randomLight() for each would draw new
        // numbers and give two different scenes.
        const LightDesc d = randomLight();
        const uint32_t groups = 1u << (i % 3), caster = unit(random) < 0.2f ? uint32_t{ManagedLight::kShadowCaster} : 0u;
        grid.push_back(mgr.createLight(&d, Color(0, 0, unit(random) < 0.5f ? 0.1f : 0.2f, 1), caster, groups, 0));
        // The ambient colour is read back from the grid's light, since drawing it again could pick
        // the other value.
        plain.push_back(brute.createLight(&d, grid.back()->ambient, caster, groups, 0));
    }
    std::vector<LightState*> gridStates, plainStates;
    for (int i = 0; i < 150; ++i) {
        const Point3 p(coord(random), coord(random), 5 * unit(random));
        // The first state has the unlimited radius -1, so that the search over all cells is
        // compared as well.
        const float r = i == 0 ? -1.0f : 30.0f * unit(random);
        // A quarter of the states accept all groups; the others accept one of the three groups the
        // lights are spread over.
        const uint32_t include = i % 4 == 0 ? 0xFFFFFFFFu : 1u << (i % 3);
        gridStates.push_back(mgr.createLightState(0, include, 0, &p, r));
        plainStates.push_back(brute.createLightState(0, include, 0, &p, r));
    }
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        // Both managers take in their pending changes before any state is refreshed, so the two
        // sides select from the same scene.
        mgr.update();
        brute.update();
        int lit = 0;
        for (size_t i = 0; i < gridStates.size(); ++i) {
            gridStates[i]->refresh();
            plainStates[i]->refresh();
            for (int slot = 0; slot < LightPointers::kSlotCount; ++slot) {
                const ManagedLight* g = gridStates[i]->lights[slot];
                const ManagedLight* b = plainStates[i]->lights[slot];
                // The two managers own separate light objects, so pointers cannot be compared.
                // Lights are created in the same order on both sides and matched by serial, with 0
                // for an empty slot.
                EXPECT_EQ(g ? g->serial : 0, b ? b->serial : 0) << "state " << i << " slot " << slot;
                // Scores must match exactly, as a small difference could decide a tie one way on
                // one side and the other way on the other.
                EXPECT_EQ(gridStates[i]->scores[slot], plainStates[i]->scores[slot]);
                // Slot 0 is left out, because a light in it says nothing about the search by
                // position.
                lit += slot > 0 && g;
            }
        }
        // Two managers that both select nothing would agree too. With 150 states this asks for
        // more than one light a state on average.
        EXPECT_GT(lit, 150);
        // Change the scene alike in both.
        for (int k = 0; k < 20; ++k) {
            const size_t i = random() % grid.size();
            // Released lights leave null in both lists, and the same index can be drawn again
            // later.
            if (!grid[i])
                continue;
            const float what = unit(random);
            if (what < 0.2f) {
                grid[i]->release();
                plain[i]->release();
                // The pointers are dropped at once, since the next update may delete the lights
                // they name.
                grid[i] = plain[i] = nullptr;
            } else if (what < 0.4f) {
                const uint32_t groups = 1u << (random() % 3);
                // A new group mask has to reach the states of the old group as well as those of
                // the new one, with no move to trigger it.
                grid[i]->setMasks(groups, 0);
                plain[i]->setMasks(groups, 0);
            } else {
                const Point3 p(coord(random), coord(random), 0);
                // A position written through edit() takes part in the next update after commit();
                // both sides get the same point.
                grid[i]->edit().position = p;
                plain[i]->edit().position = p;
                grid[i]->commit();
                plain[i]->commit();
            }
        }
        for (int k = 0; k < 20; ++k) {
            const size_t i = random() % gridStates.size();
            const Point3 p(coord(random), coord(random), 0);
            // States move as well, so that a selection is also renewed when the lights around a
            // state have not changed.
            gridStates[i]->setPosition(p);
            plainStates[i]->setPosition(p);
        }
    }
}

} // namespace
