/*
 * Keeps world objects in a stack of 2D grids whose cells double in size from level to level, all
 * levels hashed into one shared table of buckets. Each shape is filed once, by the x and y of its
 * centre, at a level chosen from its bounding radius. A query first refiles the objects that
 * moved, then marks the buckets holding an entry that could pass, and then visits the levels from
 * the smallest cells up, opening marked buckets. The marks and their count belong to the grid
 * rather than to the query, so one query has to end before another starts on the same grid. Counts
 * and flag unions per level let whole levels be skipped, so they must follow each change to an
 * entry.
 */
#include "World/HGrid.h"

#include "World/SPFilter.h"
#include "World/WCollisionInfo.h"
#include "World/WorldObject.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Cell numbers are clamped to plus or minus 2^30, so a neighbour one cell further still fits an
// int32_t and a loop up to the last cell cannot overflow.
constexpr int32_t kCellLimit = 1 << 30;
constexpr float kNearReturn = 0.001f;
// Direction components this small count as zero: rayCast then searches by rectangle, as the cell
// walk divides by both components.
constexpr float kSignEpsilon = 1.0000001e-6f;
// Regions this far from the origin (or rays this long) mark every bucket: beyond it the
// rounding of the entry tests is no longer bounded by the slack the marking allows.
constexpr float kMarkedRegionLimit = 1.0e6f;
// A cell looked at costs about as much as this many entries run through the mirror.
constexpr double kCellCost = 16;
// A query whose region grown by the margins covers at most this many cells opens them all.
constexpr double kFewCells = 16;

// NaN fails both comparisons and gives 0.
int signOf(float value)
{
    if (value > kSignEpsilon)
        return 1;
    if (value < -kSignEpsilon)
        return -1;
    return 0;
}

// Level 0 has cells of 1 unit, level 3 cells of 8. As powers of two their inverses are exact, so
// multiplying by the inverse equals dividing by the size.
float cellSizeOf(int level)
{
    return static_cast<float>(1 << level);
}

void worldCentre(const WorldObject& object, const WCollisionInfo& info, float& x, float& y, float& z)
{
    Point3 centre;
    object.getTransform().transformPoint(info.getLocalCentre(), centre);
    x = centre.x;
    y = centre.y;
    z = centre.z;
}

// The three distance rejections of rays and sweeps: false when the entry's sphere, grown by
// the sweep's radius, lies beyond `limit`, behind an origin outside it, or off the line.
// Written to fail on NaN: a broken entry is never asked.
bool reachesRay(const HGridEntry& entry, const Point3& origin, const Point3& dir, float sweepRadius, float limit)
{
    const float reach = entry.radius + sweepRadius;
    const float dx = entry.x - origin.x, dy = entry.y - origin.y, dz = entry.z - origin.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float p = dx * dir.x + dy * dir.y + dz * dir.z;
    const float far = reach + limit;
    if (!(d2 <= far * far))
        return false;
    // A centre behind the origin is still kept when its sphere contains the origin, as the ray
    // then starts inside it.
    if (p < 0.0f && d2 > reach * reach)
        return false;
    // With a unit direction, d2 - p * p is the squared distance from the line. From the origin
    // along x, a centre at (3, 4, 0) gives 25 - 9 = 16: a reach of 2 rejects it (16 > 4), a reach
    // of 4 just keeps it.
    return !(d2 - p * p > reach * reach);
}

} // namespace

// Entries added when the built-in pool runs out. A block stays with the grid through reset() and
// is deleted in the destructor; its entries have no place in the mirror.
struct HGrid::PoolBlock {
    PoolBlock* next = nullptr;
    HGridEntry entries[kPoolEntries];
};

// One ray cast or sweep in progress.
struct HGrid::RayQuery {
    Point3 origin;
    Point3 dir;
    float sweepRadius = 0.0f;
    bool sweep = false;
    // Starts as the longest distance asked for and shrinks to the distance of each hit, so later
    // shapes are asked only for something nearer.
    float limit = 0.0f;
    // Must be set unless stopAtFirst is: testRayEntry reads the new limit back from it after a
    // hit.
    float* outDistance = nullptr;
    Point3* outCentre = nullptr;
    Point3* outNormal = nullptr;
    uint32_t* outSurface = nullptr;
    WorldObject** outObject = nullptr;
    SPFilter* filter = nullptr;
    uint32_t required = 0;
    uint32_t excluded = 0;
    bool stopAtFirst = false;
    bool nearReturn = false;
    WorldObject* hit = nullptr;
    // The entry of the last hit, for the walk's hit flag.
    const HGridEntry* hitEntry = nullptr;
};

HGrid::HGrid()
{
    reset();
}

HGrid::~HGrid()
{
    clear();
    while (extraBlocks_) {
        PoolBlock* block = extraBlocks_;
        extraBlocks_ = block->next;
        delete block;
    }
}

// Levels and cells ---------------------------------------------------------------------------

int HGrid::levelForRadius(float radius)
{
    // The smallest level whose cells are at least 4/3 of the diameter. Radius 1 has diameter 2:
    // 0.75 and 1.5 are too small, 3.0 holds it, so it goes to level 2 with cells of 4. Larger
    // shapes than any level allows, and a NaN radius, end at the top level. Below the top this
    // keeps a radius within 0.375 of a cell, which marginOf relies on.
    const float diameter = 2.0f * radius;
    for (int level = 0; level < kLevels - 1; ++level)
        if (0.75f * cellSizeOf(level) >= diameter)
            return level;
    return kLevels - 1;
}

// Floor rather than truncation, so -0.5 lies in cell -1 and not with 0.5 in cell 0. NaN goes to
// cell 0 and large values are clamped, because converting a float outside the integer's range is
// undefined.
int32_t HGrid::cellOf(float coordinate, float inverseSize)
{
    const float cell = std::floor(coordinate * inverseSize);
    if (std::isnan(cell))
        return 0;
    if (cell >= static_cast<float>(kCellLimit))
        return kCellLimit;
    if (cell <= -static_cast<float>(kCellLimit))
        return -kCellLimit;
    return static_cast<int32_t>(cell);
}

// Unsigned arithmetic wraps, so negative cells hash consistently. Cell (1, 2) at level 1 gives 130
// - 189 - 225 = -284, which is bucket 740 of 1024. As 65 is odd, 1024 successive cells of a column
// fall in 1024 different buckets. firstCellOf and walkMayOpenMarked invert this formula and must
// change together with it.
int HGrid::bucketOf(int32_t cx, int32_t cy, int level)
{
    const uint32_t hash = 65u * static_cast<uint32_t>(cy) - 189u * static_cast<uint32_t>(cx)
                        - 225u * static_cast<uint32_t>(level);
    return static_cast<int>(hash & (kBuckets - 1));
}

// How far a shape filed at this level can reach from its centre, and so how far a search must look
// beyond its own region. The top level takes shapes of any size, so there the largest radius filed
// since the last reset counts, even after that shape has gone.
float HGrid::marginOf(int level, float cellSize) const
{
    float reach = 0.375f * cellSize;
    if (level == kLevels - 1 && topLevelRadius_ > reach)
        reach = topLevelRadius_;
    return reach + 0.001f;
}

// Pool, chains and counts ------------------------------------------------------------------

void HGrid::chainFree(HGridEntry* entries, int count)
{
    // In pool order, the block's last entry ending at the old head.
    for (int i = count - 1; i >= 0; --i) {
        entries[i] = HGridEntry();
        entries[i].next = freeHead_;
        freeHead_ = &entries[i];
        // The entry has just been emptied, so this gives up the place it may still hold in the
        // mirror.
        mirrorEntry(entries[i]);
    }
}

void HGrid::reset()
{
    // Objects placed before the level object still point at their entries: they lose them
    // and, while in the world, are filed again at the next query.
    auto forget = [this](HGridEntry* entries) {
        for (int i = 0; i < kPoolEntries; ++i) {
            WorldObject* object = entries[i].object;
            if (!object)
                continue;
            object->gridEntry = nullptr;
            // WOF_MOVED tells that an object is already on the moved list, so it is not listed
            // twice.
            if (object->hasFlags(WOF_IN_WORLD) && !object->hasFlags(WOF_MOVED)) {
                object->setFlagsWord(object->getFlags() | WOF_MOVED);
                pushMoved(object);
            }
        }
    };
    forget(pool_);
    for (PoolBlock* block = extraBlocks_; block; block = block->next)
        forget(block->entries);

    for (int level = 0; level < kLevels; ++level) {
        entryCount_[level] = 0;
        for (int16_t& count : flagCounts_[level])
            count = 0;
        flagUnion_[level] = 0;
        inverseSize_[level] = 1.0f / cellSizeOf(level);
    }
    freeHead_ = nullptr;
    const float none = std::numeric_limits<float>::quiet_NaN();
    // The mirror is emptied before the entries are chained again, so that the mirrorEntry calls in
    // chainFree find no places to give up.
    for (int i = 0; i < kPoolEntries; ++i) {
        mirrorX_[i] = mirrorY_[i] = mirrorRadius_[i] = none;
        mirrored_[i] = nullptr;
        mirrorPlace_[i] = -1;
    }
    mirrorCount_ = 0;
    for (PoolBlock* block = extraBlocks_; block; block = block->next)
        chainFree(block->entries, kPoolEntries);
    // Chained last, so the built-in entries are at the head and are handed out before those of the
    // extra blocks: they are the ones the mirror can scan quickly.
    chainFree(pool_, kPoolEntries);
    for (int i = 0; i < kBuckets; ++i) {
        bucketHeads_[i] = nullptr;
        bucketStamps_[i] = 0;
    }
    queryStamp_ = 0;
    // One past the last level means an empty grid: the level loops of the queries then do not run
    // at all.
    smallestLevel_ = kLevels;
    smallestCellSize_ = 1.0f;
    occupied_ = 0;
    topLevelRadius_ = 0.0f;
}

HGridEntry* HGrid::takeFreeEntry()
{
    // The pool grows by a whole block when exhausted, so filing does not fail for lack of entries,
    // short of the allocation itself failing.
    if (!freeHead_) {
        auto* block = new PoolBlock;
        block->next = extraBlocks_;
        extraBlocks_ = block;
        chainFree(block->entries, kPoolEntries);
    }
    HGridEntry* entry = freeHead_;
    freeHead_ = entry->next;
    entry->next = nullptr;
    return entry;
}

int HGrid::freeEntryCount() const
{
    int count = 0;
    for (const HGridEntry* entry = freeHead_; entry; entry = entry->next)
        ++count;
    return count;
}

// The entry remembers its bucket, so it can be unlinked later even when its centre has been
// overwritten in the meantime.
void HGrid::pushOnBucket(HGridEntry& entry, int bucket)
{
    entry.bucket = static_cast<int16_t>(bucket);
    entry.next = bucketHeads_[bucket];
    bucketHeads_[bucket] = &entry;
}

// Walks the links rather than the entries, so removing the head needs no case of its own. The
// entry's bucket must still be the one it was pushed on.
void HGrid::unlinkFromBucket(HGridEntry& entry)
{
    HGridEntry** link = &bucketHeads_[entry.bucket];
    while (*link && *link != &entry)
        link = &(*link)->next;
    if (*link)
        *link = entry.next;
    entry.next = nullptr;
}

// Copies the object's present state into its entry and the mirror. The object must have collision
// info. The chain, the bucket and the level's counts are left to the caller, who has to bring them
// in line.
void HGrid::fillEntry(HGridEntry& entry, const WorldObject& object, float radius, int level)
{
    const WCollisionInfo& info = *object.getCollisionInfo();
    worldCentre(object, info, entry.x, entry.y, entry.z);
    entry.radius = radius;
    entry.level = static_cast<int16_t>(level);
    entry.flags = object.getFlags() & ~WOF_MOVED;
    if (level == kLevels - 1 && radius > topLevelRadius_)
        topLevelRadius_ = radius;
    mirrorEntry(entry);
}

// Keeps x, y and radius of the filed built-in entries in dense arrays, without gaps, for the scan
// in markCandidates. An entry with an object gets or refreshes its place, one without gives it up.
// Entries outside pool_ are recognised by their address and ignored.
void HGrid::mirrorEntry(const HGridEntry& entry)
{
    const auto at = reinterpret_cast<uintptr_t>(&entry), first = reinterpret_cast<uintptr_t>(pool_);
    if (at < first || at >= first + sizeof(pool_))
        return;
    const size_t i = (at - first) / sizeof(HGridEntry);
    int place = mirrorPlace_[i];
    if (entry.object) {
        if (place < 0) {
            place = mirrorCount_++;
            mirrorPlace_[i] = static_cast<int16_t>(place);
            mirrored_[place] = &entry;
        }
        mirrorX_[place] = entry.x;
        mirrorY_[place] = entry.y;
        mirrorRadius_[place] = entry.radius;
        return;
    }
    if (place < 0)
        return;
    // The last place fills the freed one.
    const int last = --mirrorCount_;
    // With places 0 to 4 in use, freeing place 1 moves the contents of place 4 there and leaves 0
    // to 3 in use.
    mirrorX_[place] = mirrorX_[last];
    mirrorY_[place] = mirrorY_[last];
    mirrorRadius_[place] = mirrorRadius_[last];
    mirrored_[place] = mirrored_[last];
    mirrorPlace_[mirrored_[place] - pool_] = static_cast<int16_t>(place);
    // Must follow the line above: when the freed place is itself the last, that line has just
    // written the place back for this very entry.
    mirrorPlace_[i] = -1;
    // NaN fails the scan's comparisons, so the scan may run past the last used place up to a
    // multiple of eight.
    const float none = std::numeric_limits<float>::quiet_NaN();
    mirrorX_[last] = mirrorY_[last] = mirrorRadius_[last] = none;
    mirrored_[last] = nullptr;
}

// Does nothing for an object that is null, already filed or without a shape, so callers need not
// check.
void HGrid::fileObject(WorldObject* object)
{
    if (!object || object->gridEntry || !object->getCollisionInfo())
        return;
    const float radius = object->getCollisionInfo()->getBoundingRadius();
    const int level = levelForRadius(radius);
    HGridEntry* entry = takeFreeEntry();
    // Set before fillEntry, whose mirrorEntry call takes an entry without an object for a free
    // one.
    entry->object = object;
    fillEntry(*entry, *object, radius, level);
    const float inverse = inverseSize_[level];
    pushOnBucket(*entry, bucketOf(cellOf(entry->x, inverse), cellOf(entry->y, inverse), level));
    // The counts per flag tell when the last entry with a flag leaves the level; only then may the
    // bit leave the union.
    for (int bit = 0; bit < 32; ++bit)
        if (entry->flags & (1u << bit))
            ++flagCounts_[level][bit];
    flagUnion_[level] |= entry->flags;
    ++entryCount_[level];
    occupied_ |= 1u << level;
    if (level < smallestLevel_) {
        smallestLevel_ = level;
        smallestCellSize_ = cellSizeOf(level);
    }
    object->gridEntry = entry;
}

// The lowest occupied level, or kLevels and a cell size of 1 when nothing is filed.
void HGrid::recomputeSmallest()
{
    smallestLevel_ = kLevels;
    smallestCellSize_ = 1.0f;
    for (int level = 0; level < kLevels; ++level) {
        if (occupied_ & (1u << level)) {
            smallestLevel_ = level;
            smallestCellSize_ = cellSizeOf(level);
            return;
        }
    }
}

void HGrid::unfileObject(WorldObject* object)
{
    if (!object || !object->gridEntry)
        return;
    HGridEntry* entry = object->gridEntry;
    const int level = entry->level;
    if (--entryCount_[level] == 0) {
        occupied_ &= ~(1u << level);
        recomputeSmallest();
    }
    // Counted down by the flags stored in the entry, not the object's present ones: those may have
    // changed since, and the counts would drift.
    for (int bit = 0; bit < 32; ++bit)
        if ((entry->flags & (1u << bit)) && --flagCounts_[level][bit] == 0)
            flagUnion_[level] &= ~(1u << bit);
    // Before the entry is cleared, as unlinking needs its bucket and its next pointer.
    unlinkFromBucket(*entry);
    *entry = HGridEntry();
    mirrorEntry(*entry);
    entry->next = freeHead_;
    freeHead_ = entry;
    object->gridEntry = nullptr;
}

// `changed` holds the bits that differ. With entry flags 0110 and changed 0011, bit 0 is gained
// and bit 1 lost, leaving 0101. The stored flags are updated after the loop because they tell
// which way each bit goes.
void HGrid::changeEntryFlags(HGridEntry* entry, uint32_t changed)
{
    const int level = entry->level;
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t mask = 1u << bit;
        if (!(changed & mask))
            continue;
        if (entry->flags & mask) {
            if (--flagCounts_[level][bit] == 0)
                flagUnion_[level] &= ~mask;
        } else {
            ++flagCounts_[level][bit];
            flagUnion_[level] |= mask;
        }
    }
    entry->flags ^= changed;
}

void HGrid::insertObject(WorldObject* object)
{
    SpatialDataMgr::insertObject(object);
    // An object without a shape gets no entry here; processMoved files it if it has a shape when
    // it is next on the moved list.
    fileObject(object);
}

void HGrid::removeObject(WorldObject* object)
{
    SpatialDataMgr::removeObject(object);
    unfileObject(object);
}

// Brings the entries of the listed objects up to date. Overlaps, ray casts and sweeps call it
// first, so objects are not refiled at each move but once before the next search. An object may
// also have gained or lost its shape, which files or unfiles it.
void HGrid::processMoved()
{
    const PtrArray& moved = movedList();
    for (int i = 0; i < moved.count; ++i) {
        WorldObject* object = moved.at<WorldObject>(i);
        HGridEntry* entry = object->gridEntry;
        const WCollisionInfo* info = object->getCollisionInfo();
        if (entry && info) {
            int level = entry->level;
            const float radius = info->getBoundingRadius();
            if (radius != entry->radius)
                level = levelForRadius(radius);
            // Counts, flag union and occupancy are kept per level, so a change of level goes
            // through full removal and filing.
            if (level != entry->level) {
                unfileObject(object);
                fileObject(object);
                continue;
            }
            // Compared before fillEntry overwrites the entry's flags; afterwards no difference
            // would be left and the level's counts would go stale.
            const uint32_t changed = (object->getFlags() & ~WOF_MOVED) ^ entry->flags;
            if (changed)
                changeEntryFlags(entry, changed);
            fillEntry(*entry, *object, radius, level);
            const float inverse = inverseSize_[level];
            const int bucket = bucketOf(cellOf(entry->x, inverse), cellOf(entry->y, inverse), level);
            // Small moves mostly stay in the same cell, and then the chain is left as it is.
            if (bucket != entry->bucket) {
                unlinkFromBucket(*entry);
                pushOnBucket(*entry, bucket);
            }
        } else if (entry) {
            unfileObject(object);
        } else if (info) {
            fileObject(object);
        }
    }
    SpatialDataMgr::processMoved();
}

// Visiting ---------------------------------------------------------------------------------

void HGrid::nextStamp()
{
    // When the counter wraps to 0, the stamps are cleared and counting restarts at 1, so that a
    // stamp left from 2^32 queries ago cannot equal a new one.
    if (++queryStamp_ != 0)
        return;
    for (uint32_t& stamp : bucketStamps_)
        stamp = 0;
    queryStamp_ = 1;
}

// One bit per bucket in 64-bit words: bucket 740 is bit 36 of word 11.
void HGrid::markBucket(int bucket)
{
    marked_[bucket >> 6] |= uint64_t(1) << (bucket & 63);
}

bool HGrid::isMarked(int bucket) const
{
    return (marked_[bucket >> 6] >> (bucket & 63)) & 1u;
}

// Marks the buckets that hold an entry passing `near` and returns their number; 0 lets the caller
// end at once. Marking too much costs only time, marking too little loses results, so `near` must
// accept whatever the later test accepts. The region is the rectangle from x0, y0 to x1, y1, with
// `extra` the radius of a sweep. It looks either at the cells around the region or at all entries,
// whichever seems cheaper.
template <class Near>
int HGrid::markCandidates(float x0, float x1, float y0, float y1, float extra, float slack, uint32_t levels,
                          Near near)
{
    const float magnitude = std::fmax(std::fmax(std::fabs(x0), std::fabs(x1)), std::fmax(std::fabs(y0), std::fabs(y1)));
    auto markEvery = [this] {
        for (uint64_t& word : marked_)
            word = ~uint64_t(0);
        return markedCount_ = kBuckets;
    };
    // Written with negations so that NaN ends here too, as does the infinite slack beginRayQuery
    // passes for a direction off unit length.
    if (markEveryBucket_ || !(magnitude <= kMarkedRegionLimit)
        || !(extra >= 0.0f && extra + slack <= kMarkedRegionLimit))
        return markEvery();
    // An entry passing the query's test has its centre within its radius (at most the
    // level's margin) of the region, or twice that for a ray's far end and its sides; the
    // rest covers the rounding.
    const float tolerance = slack + 0.01f + 2.0e-6f * magnitude;
    // Counts the entries of all levels, wanted or not, since the scan over the entries would look
    // at each of them.
    int filed = 0;
    // Estimates, about a cell out on each axis: they only choose the cheaper way. Saturated,
    // as a top level of huge shapes spans up to 2^62 cells.
    double cellCount = 0, visitCount = 0;
    levels &= occupied_;
    const double wide = double(x1) - x0, high = double(y1) - y0;
    for (int level = 0; level < kLevels; ++level) {
        filed += entryCount_[level];
        if (!(levels & (1u << level)))
            continue;
        const double margin = marginOf(level, cellSizeOf(level)), inverse = inverseSize_[level];
        const double grow = 2.002 * (margin + extra) + tolerance;
        cellCount += ((wide + 2.0 * grow) * inverse + 1.0) * ((high + 2.0 * grow) * inverse + 1.0);
        // The cells the query itself would visit. With only level 0 occupied, a sphere of radius
        // 0.3 spans 0.6 + 2 * 0.376 = 1.352 units, so 2.352 cells an axis and about 5.5 in all:
        // under kFewCells, and marking is skipped.
        visitCount += ((wide + 2.0 * margin) * inverse + 1.0) * ((high + 2.0 * margin) * inverse + 1.0);
    }
    // A visit of a few cells costs less than marking.
    if (visitCount <= kFewCells)
        return markEvery();
    for (uint64_t& word : marked_)
        word = 0;

    int count = 0;
    auto consider = [&](const HGridEntry& entry) {
        // One passing entry is enough for a bucket, so the mark is checked first and the rest of
        // its entries are not tested.
        if (!isMarked(entry.bucket) && near(entry)) {
            markBucket(entry.bucket);
            ++count;
        }
    };
    // Looking at 40 cells is rated like 640 entries, so the cells are taken only when at least 640
    // are filed. An infinite estimate fails the comparison and leads to the entries.
    if (!(cellCount * kCellCost <= filed)) {
        // Cheaper than the cells: every filed entry looked at once, the pool's first through
        // their mirrored centres, within the same reach of the region.
        const float midX = 0.5f * (x0 + x1), midY = 0.5f * (y0 + y1);
        const float halfX = 0.5f * (x1 - x0) + 2.002f * extra + tolerance;
        const float halfY = 0.5f * (y1 - y0) + 2.002f * extra + tolerance;
        uint8_t close[kPoolEntries];
        // Rounded up to whole groups of eight, 13 places becoming 16; the added ones hold NaN and
        // come out as not close.
        const int end = (mirrorCount_ + 7) & ~7;
        for (int i = 0; i < end; ++i) {
            const float reach = 2.002f * mirrorRadius_[i];
            // The single & evaluates both sides without a branch, which keeps the loop simple
            // enough to run on several entries at once.
            close[i] = (std::fabs(mirrorX_[i] - midX) - reach <= halfX) & (std::fabs(mirrorY_[i] - midY) - reach <= halfY);
        }
        for (int i = 0; i < end; i += 8) {
            uint64_t eight;
            // Eight results read as one integer: zero means none of the eight is close, and the
            // group is skipped with one comparison.
            std::memcpy(&eight, close + i, sizeof(eight));
            if (!eight)
                continue;
            for (int k = i; k < i + 8; ++k)
                if (close[k])
                    consider(*mirrored_[k]);
        }
        // The extra blocks have no mirror, so their entries are tested one by one; those without
        // an object are free.
        for (const PoolBlock* block = extraBlocks_; block; block = block->next)
            for (const HGridEntry& entry : block->entries)
                if (entry.object)
                    consider(entry);
        return markedCount_ = count;
    }
    for (int level = 0; level < kLevels; ++level) {
        if (!(levels & (1u << level)))
            continue;
        const float grow = 2.002f * (marginOf(level, cellSizeOf(level)) + extra) + tolerance;
        const float inverse = inverseSize_[level];
        const int32_t cx0 = cellOf(x0 - grow, inverse), cx1 = cellOf(x1 + grow, inverse);
        const int32_t cy0 = cellOf(y0 - grow, inverse), cy1 = cellOf(y1 + grow, inverse);
        for (int32_t cx = cx0; cx <= cx1; ++cx) {
            for (int32_t cy = cy0; cy <= cy1; ++cy) {
                const int bucket = bucketOf(cx, cy, level);
                if (isMarked(bucket))
                    continue;
                for (const HGridEntry* entry = bucketHeads_[bucket]; entry && !isMarked(bucket); entry = entry->next)
                    consider(*entry);
            }
        }
    }
    return markedCount_ = count;
}

// Opens a marked bucket and runs all its entries through the test. A bucket mixes cells and
// levels, so the test has to judge an entry by its own values and may accept one of another level
// than the one being visited. kReturn means the test ended the query, kDone that no marked bucket
// is left.
template <class Test>
HGrid::Visit HGrid::visitBucket(int bucket, Test& test)
{
    // An unmarked bucket was opened already in this query, or nothing in it could pass.
    if (!isMarked(bucket))
        return Visit::kGoOn;
    // Unmarked before the tests, so another cell or level hashing to the same bucket does not open
    // it a second time and report its objects twice.
    marked_[bucket >> 6] &= ~(uint64_t(1) << (bucket & 63));
    bucketStamps_[bucket] = queryStamp_;
    for (const HGridEntry* entry = bucketHeads_[bucket]; entry; entry = entry->next)
        if (test(*entry, bucket) == Visit::kReturn)
            return Visit::kReturn;
    return --markedCount_ == 0 ? Visit::kDone : Visit::kGoOn;
}

template <class Test>
HGrid::Visit HGrid::visitEveryBucket(Test& test)
{
    // Only the marked ones do anything: taken lowest first, as opening them unmarks them.
    for (int word = 0; word < kBuckets / 64; ++word) {
        while (marked_[word]) {
            const int bucket = word * 64 + std::countr_zero(marked_[word]);
            if (const Visit visit = visitBucket(bucket, test); visit != Visit::kGoOn)
                return visit;
        }
    }
    return Visit::kGoOn;
}

// The place of the bucket's first cell in a rectangle counted column by column, or -1 if it has
// none. For bucket 740 at level 1 in columns 0 to 2 and rows 0 to 3, column 0 gives row 645,
// outside; column 1 gives 645 + 381 = 1026, that is row 2, inside. The result is 1 * 4 + 2 = 6,
// the cell (1, 2) from which bucketOf yields 740.
int64_t HGrid::firstCellOf(int bucket, int level, int32_t cx0, int32_t cx1, int32_t cy0, int32_t cy1)
{
    // In column cx the bucket's cells are those with 65 cy = bucket + 189 cx + 225 level
    // (mod 1024), that is cy = 961 (bucket + 189 cx + 225 level), as 65 x 961 = 1 (mod 1024).
    const int64_t height = int64_t(cy1) - cy0 + 1;
    uint32_t row = 961u * (static_cast<uint32_t>(bucket) + 189u * static_cast<uint32_t>(cx0)
                           + 225u * static_cast<uint32_t>(level));
    for (int64_t column = 0; column <= int64_t(cx1) - cx0; ++column, row += 961u * 189u) {
        // The distance upwards from cy0 to the next row of this bucket, modulo 1024; the unsigned
        // subtraction keeps it right for negative rows.
        const int64_t up = (row - static_cast<uint32_t>(cy0)) & (kBuckets - 1);
        if (up < height)
            return column * height + up;
    }
    return -1;
}

// Opens the marked buckets of the cells touched by a rectangle, column by column. The caller has
// already grown the rectangle by the level's margin. The order matters: it decides which objects
// fill a list of limited capacity.
template <class Test>
HGrid::Visit HGrid::visitRectangle(int level, float x0, float x1, float y0, float y1, Test& test)
{
    const float inverse = inverseSize_[level];
    const int32_t cx0 = cellOf(x0, inverse), cx1 = cellOf(x1, inverse);
    const int32_t cy0 = cellOf(y0, inverse), cy1 = cellOf(y1, inverse);
    // In 64 bits, as clamped cells still allow about 2^31 an axis and a product near 2^62.
    const int64_t width = int64_t(cx1) - cx0 + 1, height = int64_t(cy1) - cy0 + 1;
    if (width <= 0 || height <= 0)
        return Visit::kGoOn;
    // More cells than buckets would only hash to the same buckets again, so the marked ones are
    // taken directly.
    if (width * height > kBuckets)
        return visitEveryBucket(test);
    constexpr int kFewMarked = 32;
    // markedCount_ equals the number of set bits, so the first condition also keeps `firsts` from
    // overflowing.
    if (markedCount_ <= kFewMarked && markedCount_ < height) {
        // Few marked buckets against many cells: each marked bucket's first cell in the
        // visiting order, opened in that order (the cells between open nothing).
        struct First {
            int64_t cell;
            int bucket;
        } firsts[kFewMarked];
        int count = 0;
        for (int word = 0; word < kBuckets / 64; ++word) {
            for (uint64_t bits = marked_[word]; bits; bits &= bits - 1) {
                const int bucket = word * 64 + std::countr_zero(bits);
                const int64_t cell = firstCellOf(bucket, level, cx0, cx1, cy0, cy1);
                if (cell < 0)
                    continue;
                // Insertion into the sorted list, from the back.
                int at = count++;
                for (; at > 0 && firsts[at - 1].cell > cell; --at)
                    firsts[at] = firsts[at - 1];
                firsts[at] = {cell, bucket};
            }
        }
        for (int i = 0; i < count; ++i)
            if (const Visit visit = visitBucket(firsts[i].bucket, test); visit != Visit::kGoOn)
                return visit;
        return Visit::kGoOn;
    }
    for (int32_t cx = cx0; cx <= cx1; ++cx)
        for (int32_t cy = cy0; cy <= cy1; ++cy)
            if (const Visit visit = visitBucket(bucketOf(cx, cy, level), test); visit != Visit::kGoOn)
                return visit;
    return Visit::kGoOn;
}

// Overlaps -----------------------------------------------------------------------------------

template <class Test>
int HGrid::overlap(const Point3& centre, float reachX, float reachY, WorldObject** out, int capacity, uint32_t anyOf,
                   uint32_t excluded, Test listed)
{
    // Runs even when the output turns out to be empty or missing.
    processMoved();
    if (!out || capacity <= 0)
        return 0;
    nextStamp();
    uint32_t levels = 0;
    // Levels on which no entry has a wanted flag are left out of the marking and of the visits.
    for (int level = 0; level < kLevels; ++level)
        if (flagUnion_[level] & anyOf)
            levels |= 1u << level;
    auto passes = [&](const HGridEntry& entry) {
        return (entry.flags & anyOf) && !(entry.flags & excluded) && listed(entry);
    };
    if (markCandidates(centre.x - reachX, centre.x + reachX, centre.y - reachY, centre.y + reachY, 0.0f,
                       1.0e-5f * std::fmax(reachX, reachY), levels, passes)
        == 0)
        return 0;
    int count = 0;
    auto test = [&](const HGridEntry& entry, int) {
        if (!passes(entry) || !entry.object->getCollisionInfo())
            return Visit::kGoOn;
        out[count++] = entry.object;
        // A full list ends the search; further objects are dropped without notice to the caller,
        // who can only see that the count equals the capacity.
        return count == capacity ? Visit::kReturn : Visit::kGoOn;
    };
    float cellSize = smallestCellSize_;
    for (int level = smallestLevel_; level < kLevels; ++level, cellSize *= 2.0f) {
        if ((occupied_ >> level) == 0)
            break;
        if (!(occupied_ & (1u << level)) || !(flagUnion_[level] & anyOf))
            continue;
        const float margin = marginOf(level, cellSize);
        // Entries are filed by centre alone, so one from a cell outside the region can reach into
        // it. A sphere of radius 1 at x = 10 on level 2 has margin 1.501 and searches from 7.499
        // to 12.501, cells 1 to 3.
        const float gx = reachX + margin, gy = reachY + margin;
        if (visitRectangle(level, centre.x - gx, centre.x + gx, centre.y - gy, centre.y + gy, test) != Visit::kGoOn)
            break;
    }
    return count;
}

// Compares bounding spheres, not the shapes themselves; spheres that just touch count as
// overlapping.
int HGrid::overlapSphere(const Point3& centre, float radius, WorldObject** out, int capacity, uint32_t anyOf,
                         uint32_t excluded)
{
    return overlap(centre, radius, radius, out, capacity, anyOf, excluded, [&](const HGridEntry& entry) {
        const float dx = entry.x - centre.x, dy = entry.y - centre.y, dz = entry.z - centre.z;
        const float reach = radius + entry.radius;
        return dx * dx + dy * dy + dz * dz <= reach * reach;
    });
}

// Leaves z out, so it finds objects at any height above or below the circle.
int HGrid::overlapCircle(const Point3& centre, float radius, WorldObject** out, int capacity, uint32_t anyOf,
                         uint32_t excluded)
{
    return overlap(centre, radius, radius, out, capacity, anyOf, excluded, [&](const HGridEntry& entry) {
        const float dx = entry.x - centre.x, dy = entry.y - centre.y;
        const float reach = radius + entry.radius;
        return dx * dx + dy * dy <= reach * reach;
    });
}

int HGrid::overlapBox(const Bounds3& box, WorldObject** out, int capacity, uint32_t anyOf, uint32_t excluded)
{
    const Point3 centre = box.getCentre();
    const Point3 half = box.getHalfSize();
    return overlap(centre, half.x, half.y, out, capacity, anyOf, excluded, [&](const HGridEntry& entry) {
        // The box's point nearest the entry's centre, within the entry's radius.
        const float ox = entry.x - centre.x, oy = entry.y - centre.y, oz = entry.z - centre.z;
        // The offset is clamped to the box and subtracted: with half size 2, an offset of 5 leaves
        // 3 and an offset of 1 leaves 0. Inside the box all three are 0 and the entry passes.
        const float dx = ox - std::fmax(-half.x, std::fmin(half.x, ox));
        const float dy = oy - std::fmax(-half.y, std::fmin(half.y, oy));
        const float dz = oz - std::fmax(-half.z, std::fmin(half.z, oz));
        return dx * dx + dy * dy + dz * dz <= entry.radius * entry.radius;
    });
}

// Ray casts and sweeps -----------------------------------------------------------------------

HGrid::Visit HGrid::testRayEntry(const HGridEntry& entry, RayQuery& query)
{
    // Asks one object and records its hit. The shape's own test comes last, after the hidden flag,
    // the filter and the bounding sphere. The filter is asked before the sphere, so it also sees
    // objects the ray does not come near.
    WCollisionInfo* info = entry.object->getCollisionInfo();
    if (!info || (info->getCollisionFlags() & WCollisionInfo::kHiddenFromGridRays))
        return Visit::kGoOn;
    if (query.filter && !query.filter->passes(entry.object))
        return Visit::kGoOn;
    if (!reachesRay(entry, query.origin, query.dir, query.sweepRadius, query.limit))
        return Visit::kGoOn;
    const bool hit = query.sweep
                       ? info->sweepSphereTest(query.origin, query.dir, query.sweepRadius, query.limit,
                                               query.outDistance, query.outCentre, query.outNormal, query.outSurface,
                                               query.required, query.excluded, query.stopAtFirst)
                       : info->rayTest(query.origin, query.dir, query.limit, query.outDistance, query.outNormal,
                                       query.outSurface, query.required, query.excluded, query.stopAtFirst);
    if (!hit)
        return Visit::kGoOn;
    query.hit = entry.object;
    query.hitEntry = &entry;
    if (query.outObject)
        *query.outObject = entry.object;
    // With stopAtFirst any hit ends the query, so the object found need not be the nearest.
    if (query.stopAtFirst)
        return Visit::kReturn;
    // Without this a farther shape tested later could replace a nearer hit.
    query.limit = *query.outDistance;
    if (query.nearReturn && query.limit <= kNearReturn)
        return Visit::kReturn;
    return Visit::kGoOn;
}

// Follows the ray from cell to cell and opens the marked buckets around each point reached.
// Neither component of the direction may be zero, nor the limit, since both dx and dy are divided
// by; rayCast sends such rays to visitRectangle.
HGrid::Visit HGrid::walkLevel(int level, float cellSize, RayQuery& query)
{
    const float inverse = inverseSize_[level];
    const double s = cellSize;
    const double margin = marginOf(level, cellSize);
    const double ox = query.origin.x, oy = query.origin.y;
    const double dx = double(query.dir.x) * query.limit, dy = double(query.dir.y) * query.limit;
    const double endX = ox + dx, endY = oy + dy;
    const int sx = dx > 0.0 ? 1 : -1, sy = dy > 0.0 ? 1 : -1;

    int32_t cx = cellOf(query.origin.x, inverse), cy = cellOf(query.origin.y, inverse);
    const int32_t ex = cellOf(static_cast<float>(endX), inverse), ey = cellOf(static_cast<float>(endY), inverse);
    // A walk longer than the buckets would visit some of them twice: each once instead.
    const int64_t cells = std::llabs(int64_t(ex) - cx) + std::llabs(int64_t(ey) - cy) + 1;
    const double stepX = s / std::fabs(dx), stepY = s / std::fabs(dy);
    // Positions along the ray are fractions of its length, 0 at the origin and 1 at the end. With
    // cells of 1, ox = 0.25 and dx = 2, the first boundary is crossed at 0.75 / 2 = 0.375 and the
    // following ones 0.5 apart.
    double nextX = ((sx > 0 ? double(cx) + 1.0 : double(cx)) * s - ox) / dx;
    double nextY = ((sy > 0 ? double(cy) + 1.0 : double(cy)) * s - oy) / dy;

    bool levelHit = false;
    int32_t visitX = 0, visitY = 0;
    auto test = [&](const HGridEntry& entry, int) {
        const HGridEntry* before = query.hitEntry;
        const Visit visit = testRayEntry(entry, query);
        // Only a hit filed at this level in the very cell visited counts for the walk.
        if (query.hitEntry != before && entry.level == level && cellOf(entry.x, inverse) == visitX
            && cellOf(entry.y, inverse) == visitY)
            levelHit = true;
        return visit;
    };
    if (cells > kBuckets)
        return visitEveryBucket(test);
    // Skips the level when the few marked buckets left do not lie along the ray.
    if (!walkMayOpenMarked(level, s, margin, ox, oy, dx, dy))
        return Visit::kGoOn;

    double px = ox, py = oy;
    bool stop = false;
    // The bound ends the loop even if rounding kept the walk from reaching its end cell.
    for (int64_t guard = 0; guard <= cells + 1; ++guard) {
        const double low = double(cx) * s, lowY = double(cy) * s;
        // A neighbour is opened too when the point is within the margin of the shared side. With
        // cells of 4, margin 1.501 and a point at 0.5 in cell 0, cell -1 is included (0.5 <=
        // 1.501) and cell 1 is not (3.5 > 1.501).
        const int x0 = px - low <= margin ? cx - 1 : cx, x1 = low + s - px <= margin ? cx + 1 : cx;
        const int y0 = py - lowY <= margin ? cy - 1 : cy, y1 = lowY + s - py <= margin ? cy + 1 : cy;
        for (int32_t bx = x0; bx <= x1; ++bx) {
            for (int32_t by = y0; by <= y1; ++by) {
                visitX = bx;
                visitY = by;
                if (const Visit visit = visitBucket(bucketOf(bx, by, level), test); visit != Visit::kGoOn)
                    return visit;
            }
        }
        if (stop)
            break;
        // After a hit one more step is made before stopping, as a shape filed in the next cell may
        // reach back and be hit sooner.
        if (levelHit)
            stop = true;
        // Across the nearer boundary; an axis already at the end cell lets the other move.
        bool alongX = nextX <= nextY;
        if (alongX && cx == ex && cy != ey)
            alongX = false;
        else if (!alongX && cy == ey && cx != ex)
            alongX = true;
        // Both axes are at the end cell here, because the switch above would otherwise have chosen
        // the other one. The last round opens the cells around the end point of the ray.
        if (alongX ? cx == ex : cy == ey) {
            stop = true;
            px = endX;
            py = endY;
        } else if (alongX) {
            cx += sx;
            px = ox + dx * nextX;
            py = oy + dy * nextX;
            nextX += stepX;
        } else {
            cy += sy;
            px = ox + dx * nextY;
            py = oy + dy * nextY;
            nextY += stepY;
        }
    }
    return Visit::kGoOn;
}

// Tells whether the walk could open a marked bucket. True is the answer whenever in doubt and
// costs only the walk; false must be certain, or hits on this level would be lost.
bool HGrid::walkMayOpenMarked(int level, double s, double margin, double ox, double oy, double dx, double dy) const
{
    constexpr int kFewMarked = 8;
    if (markedCount_ > kFewMarked)
        return true;
    uint32_t buckets[kFewMarked];
    int count = 0;
    for (int word = 0; word < kBuckets / 64; ++word)
        for (uint64_t bits = marked_[word]; bits; bits &= bits - 1)
            buckets[count++] = static_cast<uint32_t>(word * 64 + std::countr_zero(bits));
    // The walk opens only cells whose square grown by the margin holds a point it reached on
    // the segment; a cell more covers the rounding of those points.
    const double reach = margin + s;
    const int64_t c0 = int64_t(std::floor((std::fmin(ox, ox + dx) - reach) / s));
    const int64_t c1 = int64_t(std::floor((std::fmax(ox, ox + dx) + reach) / s));
    // A ray this long meets too many cells for the check to pay, so the walk goes ahead.
    if (c1 - c0 >= kBuckets)
        return true;
    for (int64_t column = c0; column <= c1; ++column) {
        // The stretch of the ray that lies in this column widened by `reach`, cut to the part
        // between origin and end. The rows it passes there are the ones to check.
        double t0 = (double(column) * s - reach - ox) / dx, t1 = (double(column + 1) * s + reach - ox) / dx;
        if (t0 > t1)
            std::swap(t0, t1);
        t0 = std::fmax(t0, 0.0);
        t1 = std::fmin(t1, 1.0);
        if (t0 > t1)
            continue;
        const double ya = oy + dy * t0, yb = oy + dy * t1;
        const int64_t r0 = int64_t(std::floor((std::fmin(ya, yb) - reach) / s));
        const int64_t r1 = int64_t(std::floor((std::fmax(ya, yb) + reach) / s));
        // 1024 rows in a column contain each bucket once, so a marked one is certainly among them.
        if (r1 - r0 >= kBuckets - 1)
            return true;
        // The column's cells of a bucket lie 1024 rows apart (see firstCellOf).
        for (int i = 0; i < count; ++i) {
            // Solves bucketOf for the row, modulo 1024, and then checks whether that row falls
            // between r0 and r1.
            const uint32_t row = 961u * (buckets[i] + 189u * static_cast<uint32_t>(column)
                                         + 225u * static_cast<uint32_t>(level));
            if (((row - static_cast<uint32_t>(r0)) & (kBuckets - 1)) <= static_cast<uint32_t>(r1 - r0))
                return true;
        }
    }
    return false;
}

// The common start of ray casts and sweeps. False means nothing can be hit: the object is then
// already set to null, while the distance has not been touched.
bool HGrid::beginRayQuery(const Point3& origin, const Point3& dir, float sweepRadius, WorldObject** outObject,
                          float maxDistance)
{
    processMoved();
    if (outObject)
        *outObject = nullptr;
    // Below 0 or NaN the walk would never reach its end cell.
    if (!(maxDistance >= 0.0f))
        return false;
    nextStamp();
    // Off unit length the distance rejections no longer bound where a passing entry lies.
    const bool unit = std::fabs(dir.length2() - 1.0f) <= 1.0e-6f;
    const float endX = origin.x + dir.x * maxDistance, endY = origin.y + dir.y * maxDistance;
    // A squared length off by 1e-6 lets an entry pass up to about a thousandth of the distance too
    // far to the side, 0.1 at 100 units. The slack of 0.2 there covers it.
    return markCandidates(std::fmin(origin.x, endX), std::fmax(origin.x, endX), std::fmin(origin.y, endY),
                          std::fmax(origin.y, endY), sweepRadius,
                          unit ? 2.0e-3f * maxDistance : std::numeric_limits<float>::infinity(), occupied_,
                          [&](const HGridEntry& entry) {
                              return reachesRay(entry, origin, dir, sweepRadius, maxDistance);
                          })
         > 0;
}

// Finds the nearest hit, or any hit with stopAtFirst. Levels are searched from the smallest cells
// up, and a hit on one shortens the ray for the next.
bool HGrid::rayCast(const Point3& origin, const Point3& dir, float& outDistance, Point3* outNormal,
                    uint32_t* outSurface, WorldObject** outObject, float maxDistance, SPFilter* filter,
                    uint32_t required, uint32_t excluded, bool stopAtFirst)
{
    if (!beginRayQuery(origin, dir, 0.0f, outObject, maxDistance))
        return false;
    RayQuery query{.origin = origin,
                   .dir = dir,
                   .limit = maxDistance,
                   .outDistance = &outDistance,
                   .outNormal = outNormal,
                   .outSurface = outSurface,
                   .outObject = outObject,
                   .filter = filter,
                   .required = required,
                   .excluded = excluded,
                   .stopAtFirst = stopAtFirst};
    const bool straight = signOf(dir.x) == 0 || signOf(dir.y) == 0 || maxDistance == 0.0f;

    float cellSize = smallestCellSize_;
    for (int level = smallestLevel_; level < kLevels; ++level, cellSize *= 2.0f) {
        if ((occupied_ >> level) == 0)
            break;
        // The filter is asked once with the flags of the whole level. Entries of a skipped level
        // can still turn up in shared buckets, where testRayEntry asks it again for the object.
        if (!(occupied_ & (1u << level)) || (filter && !filter->passesFlags(flagUnion_[level])))
            continue;
        // walkLevel opens at most one neighbour on each side, so it can only serve a margin
        // smaller than a cell.
        const float margin = marginOf(level, cellSize);
        Visit visit;
        // A top level holding shapes wider than its cells is searched by rectangle too.
        if (straight || margin > 0.375f * cellSize + 0.001f) {
            query.nearReturn = false;
            auto test = [&](const HGridEntry& entry, int) { return testRayEntry(entry, query); };
            // Measured with the current limit, so hits on smaller levels have already shrunk the
            // rectangle.
            const float endX = origin.x + dir.x * query.limit, endY = origin.y + dir.y * query.limit;
            visit = visitRectangle(level, std::fmin(origin.x, endX) - margin, std::fmax(origin.x, endX) + margin,
                                   std::fmin(origin.y, endY) - margin, std::fmax(origin.y, endY) + margin, test);
        } else {
            query.nearReturn = true;
            visit = walkLevel(level, cellSize, query);
        }
        if (visit == Visit::kReturn)
            return true;
        if (visit == Visit::kDone)
            break;
    }
    return query.hit != nullptr;
}

// Like rayCast, but with a moving sphere and by rectangle on every level searched, without a walk.
// The rectangles span the full distance even after a hit; the shortened limit only makes
// testRayEntry reject more entries.
bool HGrid::sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance, Point3* outCentre,
                        Point3* outNormal, uint32_t* outSurface, WorldObject** outObject, float maxDistance,
                        SPFilter* filter, uint32_t required, uint32_t excluded, bool stopAtFirst)
{
    if (!beginRayQuery(origin, dir, radius, outObject, maxDistance))
        return false;
    RayQuery query{.origin = origin,
                   .dir = dir,
                   .sweepRadius = radius,
                   .sweep = true,
                   .limit = maxDistance,
                   .outDistance = &outDistance,
                   .outCentre = outCentre,
                   .outNormal = outNormal,
                   .outSurface = outSurface,
                   .outObject = outObject,
                   .filter = filter,
                   .required = required,
                   .excluded = excluded,
                   .stopAtFirst = stopAtFirst,
                   .nearReturn = true};
    const float endX = origin.x + dir.x * maxDistance, endY = origin.y + dir.y * maxDistance;
    // The path's extent grown by the sphere; each level then adds its margin. From x = 0 to 10
    // with radius 1, level 0 searches from -1.376 to 11.376, cells -2 to 11.
    const float x0 = std::fmin(origin.x, endX) - radius, x1 = std::fmax(origin.x, endX) + radius;
    const float y0 = std::fmin(origin.y, endY) - radius, y1 = std::fmax(origin.y, endY) + radius;
    auto test = [&](const HGridEntry& entry, int) { return testRayEntry(entry, query); };

    float cellSize = smallestCellSize_;
    for (int level = smallestLevel_; level < kLevels; ++level, cellSize *= 2.0f) {
        if ((occupied_ >> level) == 0)
            break;
        if (!(occupied_ & (1u << level)) || (filter && !filter->passesFlags(flagUnion_[level])))
            continue;
        const float margin = marginOf(level, cellSize);
        const Visit visit = visitRectangle(level, x0 - margin, x1 + margin, y0 - margin, y1 + margin, test);
        if (visit == Visit::kReturn)
            return true;
        if (visit == Visit::kDone)
            break;
    }
    return query.hit != nullptr;
}
