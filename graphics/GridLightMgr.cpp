/*
 * Files changed lights by position so that a light state need not look at all of them. Changed
 * lights wait on the pending list until update recomputes their rectangles, moves them between
 * cells or the big list, and puts them on the active list. selectLights then offers a state the
 * big lights and those in the cells under it. The frame counter and changed mask tie the two
 * together: they tell a state whether its last selection still holds. New world bounds discard all
 * cells, so an update has to follow before the grid holds lights again.
 */
#include "graphics/GridLightMgr.h"

#include "graphics/dx9/DX9Device.h"

#include <algorithm>
#include <cmath>

namespace {

bool finite4(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// An inverted (empty) rectangle covers nothing.
float areaOf(const LightRect& r)
{
    // The comparisons are negated so that a NaN edge counts as empty too.
    if (!(r.maxX >= r.minX) || !(r.maxY >= r.minY))
        return 0.0f;
    return (r.maxX - r.minX) * (r.maxY - r.minY);
}

GLManagedLight& gridLight(ManagedLight* light)
{
    // The unchecked cast relies on the lights in the manager's lists having come from newLight,
    // which creates this type.
    return *static_cast<GLManagedLight*>(light);
}

} // namespace

// ---- LightGrid ------------------------------------------------------------------

void LightGrid::build(float minX, float minY, float maxX, float maxY, int32_t columns, int32_t rows)
{
    release();
    minX_ = minX;
    minY_ = minY;
    maxX_ = maxX;
    maxY_ = maxY;
    // At least one cell each way, so the divisions below never have a zero count.
    columns_ = std::max(columns, 1);
    rows_ = std::max(rows, 1);
    extentX_ = maxX - minX;
    extentY_ = maxY - minY;
    cellWidth_ = extentX_ / static_cast<float>(columns_);
    cellHeight_ = extentY_ / static_cast<float>(rows_);
    // A rectangle without width gets reciprocal 0, which sends every offset to column 0.
    reciprocalX_ = cellWidth_ > 0.0f ? 1.0f / cellWidth_ : 0.0f;
    reciprocalY_ = cellHeight_ > 0.0f ? 1.0f / cellHeight_ : 0.0f;
    cells_ = std::make_unique<PtrArray[]>(static_cast<size_t>(columns_) * static_cast<size_t>(rows_));
    visitStamp_ = 1;
    query_ = CellRange();
}

void LightGrid::release()
{
    cells_.reset();
    columns_ = rows_ = 0;
    // Ends a walk in progress, so nextLight returns null instead of reading the freed cells.
    query_ = CellRange();
}

int32_t LightGrid::cellIndex(float offset, float reciprocal, int32_t count)
{
    // Clamped before the conversion: a quotient past the grid, or NaN (an offset that
    // overflowed, times a reciprocal of 0), never reaches the integer conversion.
    const float q = offset * reciprocal;
    if (!(q > 0.0f))
        return 0;
    // With 64 cells 10 units wide, offset 25 gives 2.5 and so cell 2, while offset 700 gives 70
    // and is held at cell 63.
    const float last = static_cast<float>(count - 1);
    return q >= last ? count - 1 : static_cast<int32_t>(q);
}

CellRange LightGrid::cellRange(float x0, float y0, float x1, float y1) const
{
    CellRange r;
    if (!hasCells() || !finite4(x0, y0, x1, y1))
        return r;
    const float ox0 = x0 - minX_, oy0 = y0 - minY_, ox1 = x1 - minX_, oy1 = y1 - minY_;
    // Strict comparisons: a rectangle that only touches the grid's edge still counts as covering
    // the edge cells.
    if (ox1 < 0.0f || oy1 < 0.0f || ox0 > extentX_ || oy0 > extentY_)
        return r;
    r.firstColumn = ox0 <= 0.0f ? 0 : cellIndex(ox0, reciprocalX_, columns_);
    r.firstRow = oy0 <= 0.0f ? 0 : cellIndex(oy0, reciprocalY_, rows_);
    // A right edge in or past the last column takes that column directly, without relying on the
    // rounding of the quotient.
    if (ox1 >= extentX_ - cellWidth_) {
        r.lastColumn = columns_ - 1;
        r.firstColumn = std::min(r.firstColumn, r.lastColumn);
    } else {
        r.lastColumn = cellIndex(ox1, reciprocalX_, columns_);
    }
    if (oy1 >= extentY_ - cellHeight_) {
        r.lastRow = rows_ - 1;
        r.firstRow = std::min(r.firstRow, r.lastRow);
    } else {
        r.lastRow = cellIndex(oy1, reciprocalY_, rows_);
    }
    // Edges that land in reversed cells become the standard empty range: with cells 10 wide, x
    // from 50 to 20 gives columns 5 to 2.
    if (r.isNone())
        return CellRange();
    return r;
}

void LightGrid::beginQuery(float x0, float y0, float x1, float y1)
{
    // Before stamps are reused, the lights in the cells go back to 0; otherwise a stamp left from
    // an earlier round could match the new one and hide its light. Without cells the count is 0
    // and the loop does nothing.
    if (++visitStamp_ == kVisitStampLimit) {
        const int32_t count = columns_ * rows_;
        for (int32_t i = 0; i < count; ++i)
            for (int32_t j = 0; j < cells_[i].count; ++j)
                cells_[i].at<GLManagedLight>(j)->visitStamp = 0;
        visitStamp_ = kVisitStampRestart;
    }
    query_ = cellRange(x0, y0, x1, y1);
    // The walk's position lives in the grid itself, so only one walk can run at a time; starting
    // another abandons the first.
    queryColumn_ = query_.firstColumn;
    queryRow_ = query_.firstRow;
    queryIndex_ = 0;
}

GLManagedLight* LightGrid::nextLight()
{
    if (query_.isNone())
        return nullptr;
    while (queryRow_ <= query_.lastRow) {
        const PtrArray& c = cellAt(queryColumn_, queryRow_);
        while (queryIndex_ < c.count) {
            GLManagedLight* light = c.at<GLManagedLight>(queryIndex_++);
            // A light is listed in every cell it covers; marking it with this walk's stamp returns
            // it from the first of them and skips the rest.
            if (light->visitStamp != visitStamp_) {
                light->visitStamp = visitStamp_;
                return light;
            }
        }
        queryIndex_ = 0;
        if (++queryColumn_ > query_.lastColumn) {
            queryColumn_ = query_.firstColumn;
            ++queryRow_;
        }
    }
    // Clearing the range makes further calls keep returning null.
    query_ = CellRange();
    return nullptr;
}

void LightGrid::join(GLManagedLight& light, int32_t column, int32_t row)
{
    pushPointer(cellAt(column, row), &light);
}

void LightGrid::leave(GLManagedLight& light, int32_t column, int32_t row)
{
    PtrArray& c = cellAt(column, row);
    for (int32_t i = 0; i < c.count; ++i) {
        if (c.data[i] == &light) {
            // The last entry fills the gap, so a cell's order is not kept. Doing this during a
            // walk over the same cell could make the walk miss the moved light.
            c.data[i] = c.data[--c.count];
            return;
        }
    }
}

void LightGrid::joinRange(GLManagedLight& light, const CellRange& range)
{
    if (range.isNone())
        return;
    for (int32_t row = range.firstRow; row <= range.lastRow; ++row)
        for (int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
            join(light, column, row);
}

void LightGrid::leaveRange(GLManagedLight& light, const CellRange& range)
{
    // A light may still carry a range from a grid that has been released, when there are no cells
    // to take it out of.
    if (range.isNone() || !hasCells())
        return;
    for (int32_t row = range.firstRow; row <= range.lastRow; ++row)
        for (int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
            leave(light, column, row);
}

void LightGrid::updateLight(GLManagedLight& light, const LightRect& rect)
{
    const CellRange next = cellRange(rect.minX, rect.minY, rect.maxX, rect.maxY);
    const CellRange old = light.cells;
    // Overlapping ranges are compared cell by cell over the rectangle that encloses both. Moving
    // from columns 2 to 4 to columns 3 to 5 in one row leaves column 2, joins column 5 and does
    // not touch 3 and 4.
    if (old.overlaps(next)) {
        const int32_t c0 = std::min(old.firstColumn, next.firstColumn);
        const int32_t c1 = std::max(old.lastColumn, next.lastColumn);
        const int32_t r0 = std::min(old.firstRow, next.firstRow);
        const int32_t r1 = std::max(old.lastRow, next.lastRow);
        for (int32_t row = r0; row <= r1; ++row) {
            for (int32_t column = c0; column <= c1; ++column) {
                const bool inOld = old.contains(column, row);
                const bool inNew = next.contains(column, row);
                if (inOld && !inNew)
                    leave(light, column, row);
                else if (inNew && !inOld)
                    join(light, column, row);
            }
        }
    } else {
        // With no cell in common, everything is left and joined anew; an empty range on either
        // side makes its call do nothing.
        leaveRange(light, old);
        joinRange(light, next);
    }
    // The stored range must match the cells that list the light, because later moves and removal
    // look only there.
    light.cells = next;
}

void LightGrid::removeLight(GLManagedLight& light)
{
    leaveRange(light, light.cells);
    light.cells = CellRange();
    light.visitStamp = 0;
}

// ---- GridLightMgr ---------------------------------------------------------------

GridLightMgr::~GridLightMgr() = default;

ManagedLight* GridLightMgr::newLight()
{
    return new GLManagedLight;
}

void GridLightMgr::makeBig(GLManagedLight& light)
{
    // Leaving the grid also empties the stored range, so if the light shrinks later, updateLight
    // joins all its new cells. Callers check kBig first, which keeps the light from being listed
    // twice.
    grid_.removeLight(light);
    pushPointer(bigLights_, &light);
    light.flags |= ManagedLight::kBig;
}

void GridLightMgr::setWorldBounds(const Bounds3& bounds)
{
    worldBounds_ = bounds;
    grid_.release();
    bigLights_.release();

    // The cells and the big list are released by now, so deleting dead lights leaves no pointers
    // to them in either. The survivors join the active list so that the next loop can requeue all
    // lights alike.
    while (ManagedLight* light = pending_.first) {
        pending_.remove(light);
        if (light->isDead())
            deleteLight(light);
        else
            active_.append(light);
    }

    grid_.build(bounds.min.x, bounds.min.y, bounds.max.x, bounds.max.y, columns_, rows_);

    while (ManagedLight* light = active_.first) {
        active_.remove(light);
        GLManagedLight& g = gridLight(light);
        // The old range refers to cells that no longer exist; it is emptied before updateLight
        // could use it against the new grid.
        g.cells = CellRange();
        g.visitStamp = 0;
        pushPointer(bigLights_, light);
        light->flags |= ManagedLight::kBig | ManagedLight::kQueued;
        pending_.append(light);
    }

    // The large step puts stamps from recent selections neither level with the counter nor one
    // behind it, so those states select afresh.
    frameCounter_ += 0x7FFFFFFu;
    changedMask_ = 0xFFFFFFFFu;
    // Bounds of 100 by 100 give a threshold of 3300 square units.
    bigThreshold_ = (bounds.max.y - bounds.min.y) * (bounds.max.x - bounds.min.x) * kBigShare;
}

void GridLightMgr::update()
{
    // Leaving the counter alone lets states that are already stamped with it skip their selection.
    if (pending_.isEmpty())
        return;
    ++frameCounter_;
    changedMask_ = 0;
    gDX9Device.resetLightUpload();

    while (ManagedLight* light = pending_.first) {
        pending_.remove(light);
        GLManagedLight& g = gridLight(light);
        // Read before processedGroups is overwritten below. A light that moves from group bit 1 to
        // group bit 2 adds 3, which reaches the states that must drop it and those that may gain
        // it.
        changedMask_ |= g.lightGroups | g.processedGroups;
        if (g.isDead()) {
            // A dead light leaves the cells and the big list before it is deleted, as both hold
            // plain pointers.
            grid_.removeLight(g);
            if (g.flags & ManagedLight::kBig)
                bigLights_.remove(&g);
            deleteLight(&g);
            continue;
        }
        g.flags &= ~ManagedLight::kQueued;
        active_.append(&g);
        g.processedGroups = g.lightGroups;
        g.rebuildBounds();
        Bounds3 box;
        g.bounds.getWorldBounds(box);
        g.rect = LightRect{box.min.x, box.min.y, box.max.x, box.max.y};

        // A NaN rectangle has area 0 and so goes to the grid, where its range is empty and no cell
        // lists it.
        if (areaOf(g.rect) > bigThreshold_ || !grid_.hasCells()) {
            if (!(g.flags & ManagedLight::kBig))
                makeBig(g);
        } else {
            grid_.updateLight(g, g.rect);
            if (g.flags & ManagedLight::kBig) {
                g.flags &= ~ManagedLight::kBig;
                bigLights_.remove(&g);
            }
        }
    }
}

void GridLightMgr::selectLights(LightState& state)
{
    if (state.stamp == frameCounter_)
        return;
    // The mask covers only the latest update, so it can excuse a state exactly one behind: stamp 7
    // at counter 8, but not stamp 6. The stamp is not advanced here, so after one more update the
    // state selects again.
    if (state.stamp + 1 == frameCounter_ && !(state.includeMask & changedMask_))
        return;
    state.clearSlots();
    state.stamp = frameCounter_;
    for (int32_t i = 0; i < bigLights_.count; ++i)
        state.considerLight(*bigLights_.at<ManagedLight>(i));
    if (grid_.hasCells()) {
        const Point3& p = state.position;
        const float r = state.radius;
        // The square lies in the XY plane; height plays no part in choosing cells.
        grid_.beginQuery(p.x - r, p.y - r, p.x + r, p.y + r);
        while (GLManagedLight* light = grid_.nextLight())
            state.considerLight(*light);
    }
    state.finishSelection();
}

void GridLightMgr::clear()
{
    changedMask_ = 0xFFFFFFFFu;
    frameCounter_ = 1;
    columns_ = rows_ = kCellsPerSide;
    bigThreshold_ = 0.0f;
    // The cells and the big list drop their pointers before the base class clears its own state.
    // With no grid left, lights updated from here on become big until new bounds are set.
    grid_.release();
    bigLights_.release();
    LightMgr::clear();
}
