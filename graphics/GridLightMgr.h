// The light manager of levels. Lights are sorted into a grid of cells over the level's
// horizontal extent; a state meets only the lights of the cells under its square and the
// short list of big lights that cover much of the level (or lie where no grid is). Until
// the world bounds are set there is no grid and every light is big.
#pragma once

#include "Framework/String.h"
#include "graphics/LightMgr.h"

#include <cstdint>
#include <memory>

// Columns and rows of cells, inclusive; none is (-1, -1, -2, -2).
struct CellRange {
    int32_t firstColumn = -1, firstRow = -1, lastColumn = -2, lastRow = -2;

    bool isNone() const { return firstColumn > lastColumn || firstRow > lastRow; }
    bool contains(int32_t column, int32_t row) const
    {
        return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
    }
    bool overlaps(const CellRange& o) const
    {
        return !isNone() && !o.isNone() && firstColumn <= o.lastColumn && o.firstColumn <= lastColumn
            && firstRow <= o.lastRow && o.firstRow <= lastRow;
    }
    bool operator==(const CellRange&) const = default;
};

// An XY rectangle {min x, min y, max x, max y}.
struct LightRect {
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
};

class GLManagedLight final : public ManagedLight {
public:
    uint32_t visitStamp = 0;
    CellRange cells;
    LightRect rect;
    // The light groups at the update that last processed the light: a change of groups
    // concerns the states of the old groups too.
    uint32_t processedGroups = 0;
};

class LightGrid {
public:
    static constexpr uint32_t kVisitStampLimit = 0xFFFF0001u;
    static constexpr uint32_t kVisitStampRestart = 10;

    LightGrid() = default;
    LightGrid(const LightGrid&) = delete;
    LightGrid& operator=(const LightGrid&) = delete;

    // columns x rows empty cells over the rectangle; the visit stamp starts at 1.
    void build(float minX, float minY, float maxX, float maxY, int32_t columns, int32_t rows);
    // No cells.
    void release();
    bool hasCells() const { return cells_ != nullptr; }

    // The cells a rectangle covers; none when it lies outside the grid, is inverted, or
    // has a coordinate that is not finite.
    CellRange cellRange(float x0, float y0, float x1, float y1) const;

    // Starts a walk over the lights of a rectangle's cells, each light once.
    void beginQuery(float x0, float y0, float x1, float y1);
    // The next light of the walk, or null at its end.
    GLManagedLight* nextLight();

    // Moves the light to the cells of its rectangle, touching only the cells that change.
    void updateLight(GLManagedLight& light, const LightRect& rect);
    // Takes the light out of every cell; its range becomes none and its visit stamp 0.
    void removeLight(GLManagedLight& light);

    // The lights of one cell.
    const PtrArray& cell(int32_t column, int32_t row) const { return cells_[column + row * columns_]; }
    int32_t columns() const { return columns_; }
    int32_t rows() const { return rows_; }
    float cellWidth() const { return cellWidth_; }
    float cellHeight() const { return cellHeight_; }
    uint32_t visitStamp() const { return visitStamp_; }
    // For tests of the stamp's wrap.
    void setVisitStamp(uint32_t stamp) { visitStamp_ = stamp; }

private:
    PtrArray& cellAt(int32_t column, int32_t row) { return cells_[column + row * columns_]; }
    void join(GLManagedLight& light, int32_t column, int32_t row);
    void leave(GLManagedLight& light, int32_t column, int32_t row);
    void joinRange(GLManagedLight& light, const CellRange& range);
    void leaveRange(GLManagedLight& light, const CellRange& range);
    static int32_t cellIndex(float offset, float reciprocal, int32_t count);

    std::unique_ptr<PtrArray[]> cells_;
    float minX_ = 0.0f, minY_ = 0.0f, maxX_ = 0.0f, maxY_ = 0.0f;
    int32_t columns_ = 0, rows_ = 0;
    float extentX_ = 0.0f, extentY_ = 0.0f;
    float cellWidth_ = 0.0f, cellHeight_ = 0.0f;
    float reciprocalX_ = 0.0f, reciprocalY_ = 0.0f;
    uint32_t visitStamp_ = 0;

    // The walk in progress.
    CellRange query_;
    int32_t queryColumn_ = 0, queryRow_ = 0, queryIndex_ = 0;
};

class GridLightMgr final : public LightMgr {
public:
    static constexpr int32_t kCellsPerSide = 64;
    static constexpr float kBigShare = 0.33f;  // bits 0x3EA8F5C3

    GridLightMgr() = default;
    ~GridLightMgr() override;

    // Every big light, then the grid's lights under the state's square.
    void selectLights(LightState& state) override;
    // A grid over the bounds' XY rectangle; every light becomes big and pending, so the
    // next update sorts them into cells.
    void setWorldBounds(const Bounds3& bounds) override;
    void clear() override;
    // Pending lights are sorted into the cells or the big-light list, or deleted when
    // dead; nothing when none is pending.
    void update() override;

    const LightGrid& grid() const { return grid_; }
    const PtrArray& bigLights() const { return bigLights_; }
    uint32_t frameCounter() const { return frameCounter_; }
    uint32_t changedMask() const { return changedMask_; }
    float bigLightThreshold() const { return bigThreshold_; }

protected:
    ManagedLight* newLight() override;

private:
    void makeBig(GLManagedLight& light);

    uint32_t changedMask_ = 0xFFFFFFFFu;
    uint32_t frameCounter_ = 1;
    LightGrid grid_;
    PtrArray bigLights_;
    int32_t columns_ = kCellsPerSide, rows_ = kCellsPerSide;
    float bigThreshold_ = 0.0f;
};
