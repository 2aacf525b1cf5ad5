// The records of the level's render passes and of the visibility lists they draw from.
// Passes that name the same list (ignoring ASCII case) share it: a list holds the visible
// records that any of its passes may want, sorted once by depth when one of them sorts.
#pragma once

#include "Framework/String.h"
#include "World/VisibleRecord.h"

#include <cstdint>

class PropertySet;

struct WorldRenderPass {
    enum Sorting : int32_t { kNoSorting = 0, kBackToFront = 1, kFrontToBack = 2 };

    const PropertySet* set = nullptr;  // the pass's own set of the render configuration
    String name;
    int32_t visList = 0;
    uint32_t requiredGroups = ~0u;
    uint32_t excludedGroups = 0;
    int32_t sorting = kNoSorting;
    // A pass out of use is skipped whole by the frame (nothing begun, drawn or ended).
    bool inUse = true;
};

// The visible records of a frame that some pass of the list may draw. The items are the
// renderer's records; their storage grows by 4 and stays from frame to frame.
class WorldVisList {
public:
    WorldVisList() = default;
    WorldVisList(const WorldVisList&) = delete;
    WorldVisList& operator=(const WorldVisList&) = delete;
    WorldVisList(WorldVisList&& other) noexcept;
    WorldVisList& operator=(WorldVisList&&) = delete;
    ~WorldVisList();

    void push(VisibleRecord* record);
    void clear() { count_ = 0; }
    // Ascending depth; equal depths by the node's address; depths that are no number last,
    // by address among themselves.
    void sortByDepth();

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    VisibleRecord* item(int i) const { return items_[i]; }

    String name;  // empty for the list of the passes that name none
    bool named = false;
    bool sorted = false;
    uint32_t requiredGroups = 0;     // the OR of its passes' required groups
    uint32_t excludedGroups = ~0u;   // the AND of their excluded groups

private:
    VisibleRecord** items_ = nullptr;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
};

// The front-to-back order of the lists: a strict weak order even over depths that are no
// number, which go after every number.
bool isNearerRecord(const VisibleRecord* a, const VisibleRecord* b);
