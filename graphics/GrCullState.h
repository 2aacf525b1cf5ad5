// Cull states and the render-group pair of drawable content. The device keeps a stack of
// cull states: each says which render groups may be drawn and how strictly bounding
// spheres are tested against the current view.
#pragma once

#include <cstdint>

// Flags 0: no frustum test; bit 1: classify against the frustum; bit 0 without bit 1: a
// containment test. Bit 2 is the render content's own.
struct GrCullState {
    uint32_t flags = 0;
    uint32_t includeMask = 0;
    uint32_t excludeMask = 0;
};

// Content is drawn under a cull state only when its member groups meet the include mask
// and its exclusion-test groups miss the exclude mask.
struct ContentGroupMasks {
    uint32_t memberGroups = 0xFFFFFFFFu;
    uint32_t exclusionTestGroups = 0;
};

// The group test: the content may be drawn under the state.
inline bool groupsPass(const GrCullState& state, const ContentGroupMasks& groups)
{
    return (groups.memberGroups & state.includeMask) && !(groups.exclusionTestGroups & state.excludeMask);
}
