// What a list box keeps for each of its items, in the item's list item slot: whether
// the item counts as enabled, its animated scale, and the scale and offset the item
// text measures and draws itself with. The list makes and deletes it; the node never
// sets, copies or deletes the slot itself.
#pragma once

struct ListItemRecord {
    // Only chooses the item's colour and whether a selected item is highlighted.
    bool enabled = true;
    float scale = 1.0f;
    float drawScale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};
