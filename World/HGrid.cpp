#include "World/HGrid.h"

#include "World/SPFilter.h"
#include "World/WCollisionInfo.h"
#include "World/WorldObject.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int32_t kCellLimit = 1 << 30;
constexpr float kNearReturn = 0.001f;
constexpr float kSignEpsilon = 1.0000001e-6f;

int signOf(float value)
{
    if (value > kSignEpsilon)
        return 1;
    if (value < -kSignEpsilon)
        return -1;
    return 0;
}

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

} // namespace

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
    float limit = 0.0f;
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
    const float diameter = 2.0f * radius;
    for (int level = 0; level < kLevels - 1; ++level)
        if (0.75f * cellSizeOf(level) >= diameter)
            return level;
    return kLevels - 1;
}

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

int HGrid::bucketOf(int32_t cx, int32_t cy, int level)
{
    const uint32_t hash = 65u * static_cast<uint32_t>(cy) - 189u * static_cast<uint32_t>(cx)
                        - 225u * static_cast<uint32_t>(level);
    return static_cast<int>(hash & (kBuckets - 1));
}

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
    for (PoolBlock* block = extraBlocks_; block; block = block->next)
        chainFree(block->entries, kPoolEntries);
    chainFree(pool_, kPoolEntries);
    for (int i = 0; i < kBuckets; ++i) {
        bucketHeads_[i] = nullptr;
        bucketStamps_[i] = 0;
    }
    queryStamp_ = 0;
    smallestLevel_ = kLevels;
    smallestCellSize_ = 1.0f;
    occupied_ = 0;
    topLevelRadius_ = 0.0f;
}

HGridEntry* HGrid::takeFreeEntry()
{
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

void HGrid::pushOnBucket(HGridEntry& entry, int bucket)
{
    entry.bucket = static_cast<int16_t>(bucket);
    entry.next = bucketHeads_[bucket];
    bucketHeads_[bucket] = &entry;
}

void HGrid::unlinkFromBucket(HGridEntry& entry)
{
    HGridEntry** link = &bucketHeads_[entry.bucket];
    while (*link && *link != &entry)
        link = &(*link)->next;
    if (*link)
        *link = entry.next;
    entry.next = nullptr;
}

void HGrid::fillEntry(HGridEntry& entry, const WorldObject& object, float radius, int level)
{
    const WCollisionInfo& info = *object.getCollisionInfo();
    worldCentre(object, info, entry.x, entry.y, entry.z);
    entry.radius = radius;
    entry.level = static_cast<int16_t>(level);
    entry.flags = object.getFlags() & ~WOF_MOVED;
    if (level == kLevels - 1 && radius > topLevelRadius_)
        topLevelRadius_ = radius;
}

void HGrid::fileObject(WorldObject* object)
{
    if (!object || object->gridEntry || !object->getCollisionInfo())
        return;
    const float radius = object->getCollisionInfo()->getBoundingRadius();
    const int level = levelForRadius(radius);
    HGridEntry* entry = takeFreeEntry();
    entry->object = object;
    fillEntry(*entry, *object, radius, level);
    const float inverse = inverseSize_[level];
    pushOnBucket(*entry, bucketOf(cellOf(entry->x, inverse), cellOf(entry->y, inverse), level));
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
    for (int bit = 0; bit < 32; ++bit)
        if ((entry->flags & (1u << bit)) && --flagCounts_[level][bit] == 0)
            flagUnion_[level] &= ~(1u << bit);
    unlinkFromBucket(*entry);
    *entry = HGridEntry();
    entry->next = freeHead_;
    freeHead_ = entry;
    object->gridEntry = nullptr;
}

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
    fileObject(object);
}

void HGrid::removeObject(WorldObject* object)
{
    SpatialDataMgr::removeObject(object);
    unfileObject(object);
}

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
            if (level != entry->level) {
                unfileObject(object);
                fileObject(object);
                continue;
            }
            const uint32_t changed = (object->getFlags() & ~WOF_MOVED) ^ entry->flags;
            if (changed)
                changeEntryFlags(entry, changed);
            fillEntry(*entry, *object, radius, level);
            const float inverse = inverseSize_[level];
            const int bucket = bucketOf(cellOf(entry->x, inverse), cellOf(entry->y, inverse), level);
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
    if (++queryStamp_ != 0)
        return;
    for (uint32_t& stamp : bucketStamps_)
        stamp = 0;
    queryStamp_ = 1;
}

template <class Test>
HGrid::Visit HGrid::visitBucket(int bucket, Test& test)
{
    if (bucketStamps_[bucket] == queryStamp_)
        return Visit::kGoOn;
    bucketStamps_[bucket] = queryStamp_;
    for (const HGridEntry* entry = bucketHeads_[bucket]; entry; entry = entry->next)
        if (test(*entry, bucket) == Visit::kReturn)
            return Visit::kReturn;
    return Visit::kGoOn;
}

template <class Test>
HGrid::Visit HGrid::visitRectangle(int level, float x0, float x1, float y0, float y1, Test& test)
{
    const float inverse = inverseSize_[level];
    const int32_t cx0 = cellOf(x0, inverse), cx1 = cellOf(x1, inverse);
    const int32_t cy0 = cellOf(y0, inverse), cy1 = cellOf(y1, inverse);
    const int64_t width = int64_t(cx1) - cx0 + 1, height = int64_t(cy1) - cy0 + 1;
    if (width <= 0 || height <= 0)
        return Visit::kGoOn;
    if (width * height > kBuckets) {
        for (int bucket = 0; bucket < kBuckets; ++bucket)
            if (visitBucket(bucket, test) == Visit::kReturn)
                return Visit::kReturn;
        return Visit::kGoOn;
    }
    for (int32_t cx = cx0; cx <= cx1; ++cx)
        for (int32_t cy = cy0; cy <= cy1; ++cy)
            if (visitBucket(bucketOf(cx, cy, level), test) == Visit::kReturn)
                return Visit::kReturn;
    return Visit::kGoOn;
}

// Overlaps -----------------------------------------------------------------------------------

template <class Test>
int HGrid::overlap(const Point3& centre, float reachX, float reachY, WorldObject** out, int capacity, uint32_t anyOf,
                   uint32_t excluded, Test listed)
{
    processMoved();
    if (!out || capacity <= 0)
        return 0;
    nextStamp();
    int count = 0;
    auto test = [&](const HGridEntry& entry, int) {
        if (!(entry.flags & anyOf) || (entry.flags & excluded) || !entry.object->getCollisionInfo())
            return Visit::kGoOn;
        if (!listed(entry))
            return Visit::kGoOn;
        out[count++] = entry.object;
        return count == capacity ? Visit::kReturn : Visit::kGoOn;
    };
    float cellSize = smallestCellSize_;
    for (int level = smallestLevel_; level < kLevels; ++level, cellSize *= 2.0f) {
        if ((occupied_ >> level) == 0)
            break;
        if (!(occupied_ & (1u << level)) || !(flagUnion_[level] & anyOf))
            continue;
        const float margin = marginOf(level, cellSize);
        const float gx = reachX + margin, gy = reachY + margin;
        if (visitRectangle(level, centre.x - gx, centre.x + gx, centre.y - gy, centre.y + gy, test) == Visit::kReturn)
            break;
    }
    return count;
}

int HGrid::overlapSphere(const Point3& centre, float radius, WorldObject** out, int capacity, uint32_t anyOf,
                         uint32_t excluded)
{
    return overlap(centre, radius, radius, out, capacity, anyOf, excluded, [&](const HGridEntry& entry) {
        const float dx = entry.x - centre.x, dy = entry.y - centre.y, dz = entry.z - centre.z;
        const float reach = radius + entry.radius;
        return dx * dx + dy * dy + dz * dz <= reach * reach;
    });
}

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
        const float dx = ox - std::fmax(-half.x, std::fmin(half.x, ox));
        const float dy = oy - std::fmax(-half.y, std::fmin(half.y, oy));
        const float dz = oz - std::fmax(-half.z, std::fmin(half.z, oz));
        return dx * dx + dy * dy + dz * dz <= entry.radius * entry.radius;
    });
}

// Ray casts and sweeps -----------------------------------------------------------------------

HGrid::Visit HGrid::testRayEntry(const HGridEntry& entry, RayQuery& query)
{
    WCollisionInfo* info = entry.object->getCollisionInfo();
    if (!info || (info->getCollisionFlags() & WCollisionInfo::kHiddenFromGridRays))
        return Visit::kGoOn;
    if (query.filter && !query.filter->passes(entry.object))
        return Visit::kGoOn;
    const float reach = entry.radius + query.sweepRadius;
    const float dx = entry.x - query.origin.x, dy = entry.y - query.origin.y, dz = entry.z - query.origin.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float p = dx * query.dir.x + dy * query.dir.y + dz * query.dir.z;
    const float far = reach + query.limit;
    // Written to fail on NaN: a broken entry is never asked.
    if (!(d2 <= far * far))
        return Visit::kGoOn;
    if (p < 0.0f && d2 > reach * reach)
        return Visit::kGoOn;
    if (d2 - p * p > reach * reach)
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
    if (query.stopAtFirst)
        return Visit::kReturn;
    query.limit = *query.outDistance;
    if (query.nearReturn && query.limit <= kNearReturn)
        return Visit::kReturn;
    return Visit::kGoOn;
}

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
    if (cells > kBuckets) {
        for (int bucket = 0; bucket < kBuckets; ++bucket)
            if (visitBucket(bucket, test) == Visit::kReturn)
                return Visit::kReturn;
        return Visit::kGoOn;
    }

    double px = ox, py = oy;
    bool stop = false;
    for (int64_t guard = 0; guard <= cells + 1; ++guard) {
        const double low = double(cx) * s, lowY = double(cy) * s;
        const int x0 = px - low <= margin ? cx - 1 : cx, x1 = low + s - px <= margin ? cx + 1 : cx;
        const int y0 = py - lowY <= margin ? cy - 1 : cy, y1 = lowY + s - py <= margin ? cy + 1 : cy;
        for (int32_t bx = x0; bx <= x1; ++bx) {
            for (int32_t by = y0; by <= y1; ++by) {
                visitX = bx;
                visitY = by;
                if (visitBucket(bucketOf(bx, by, level), test) == Visit::kReturn)
                    return Visit::kReturn;
            }
        }
        if (stop)
            break;
        if (levelHit)
            stop = true;
        // Across the nearer boundary; an axis already at the end cell lets the other move.
        bool alongX = nextX <= nextY;
        if (alongX && cx == ex && cy != ey)
            alongX = false;
        else if (!alongX && cy == ey && cx != ex)
            alongX = true;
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

bool HGrid::beginRayQuery(WorldObject** outObject, float maxDistance)
{
    processMoved();
    if (outObject)
        *outObject = nullptr;
    // Below 0 or NaN the walk would never reach its end cell.
    if (!(maxDistance >= 0.0f))
        return false;
    nextStamp();
    return true;
}

bool HGrid::rayCast(const Point3& origin, const Point3& dir, float& outDistance, Point3* outNormal,
                    uint32_t* outSurface, WorldObject** outObject, float maxDistance, SPFilter* filter,
                    uint32_t required, uint32_t excluded, bool stopAtFirst)
{
    if (!beginRayQuery(outObject, maxDistance))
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
        if (!(occupied_ & (1u << level)) || (filter && !filter->passesFlags(flagUnion_[level])))
            continue;
        const float margin = marginOf(level, cellSize);
        Visit visit;
        // A top level holding shapes wider than its cells is searched by rectangle too.
        if (straight || margin > 0.375f * cellSize + 0.001f) {
            query.nearReturn = false;
            auto test = [&](const HGridEntry& entry, int) { return testRayEntry(entry, query); };
            const float endX = origin.x + dir.x * query.limit, endY = origin.y + dir.y * query.limit;
            visit = visitRectangle(level, std::fmin(origin.x, endX) - margin, std::fmax(origin.x, endX) + margin,
                                   std::fmin(origin.y, endY) - margin, std::fmax(origin.y, endY) + margin, test);
        } else {
            query.nearReturn = true;
            visit = walkLevel(level, cellSize, query);
        }
        if (visit == Visit::kReturn)
            return true;
    }
    return query.hit != nullptr;
}

bool HGrid::sweepSphere(const Point3& origin, const Point3& dir, float radius, float& outDistance, Point3* outCentre,
                        Point3* outNormal, uint32_t* outSurface, WorldObject** outObject, float maxDistance,
                        SPFilter* filter, uint32_t required, uint32_t excluded, bool stopAtFirst)
{
    if (!beginRayQuery(outObject, maxDistance))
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
        if (visitRectangle(level, x0 - margin, x1 + margin, y0 - margin, y1 + margin, test) == Visit::kReturn)
            return true;
    }
    return query.hit != nullptr;
}
