/*
 * Implements the growable lists of record pointers that the passes draw from, and the order that
 * sorts them by depth.
 */
#include "World/WorldRenderPass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

WorldVisList::WorldVisList(WorldVisList&& other) noexcept
    : name(std::move(other.name)), named(other.named), sorted(other.sorted), requiredGroups(other.requiredGroups),
      excludedGroups(other.excludedGroups), items_(other.items_), capacity_(other.capacity_), count_(other.count_)
{
    // The moved-from list must hold no storage, or its destructor would free the array a second
    // time.
    other.items_ = nullptr;
    other.capacity_ = 0;
    other.count_ = 0;
}

WorldVisList::~WorldVisList()
{
    std::free(items_);
}

void WorldVisList::push(VisibleRecord* record)
{
    // The fifth record into a list of 4 grows it to 8; the records themselves are not owned.
    if (count_ == capacity_) {
        const int32_t capacity = capacity_ + 4;
        void* grown = std::realloc(items_, sizeof(VisibleRecord*) * size_t(capacity));
        if (!grown) {
            std::fputs("WorldVisList: out of memory\n", stderr);
            std::abort();
        }
        items_ = static_cast<VisibleRecord**>(grown);
        capacity_ = capacity;
    }
    items_[count_++] = record;
}

void WorldVisList::sortByDepth()
{
    if (count_ > 1)
        std::sort(items_, items_ + count_, isNearerRecord);
}

bool isNearerRecord(const VisibleRecord* a, const VisibleRecord* b)
{
    const bool aNumber = !std::isnan(a->depth);
    const bool bNumber = !std::isnan(b->depth);
    // A number goes before a NaN; compared by < alone, NaN would break the strict weak order that
    // std::sort requires.
    if (aNumber != bNumber)
        return aNumber;
    if (aNumber && a->depth != b->depth)
        return a->depth < b->depth;
    return std::less<const RenderObject*>()(a->node, b->node);
}
