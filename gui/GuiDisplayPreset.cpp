/*
 * Holds the built-in display presets of all families in one flat table and compares two presets
 * field by field.
 */
#include "gui/GuiDisplayPreset.h"

#include <cstring>

bool GuiDisplayPreset::operator==(const GuiDisplayPreset& o) const
{
    // Equal pointers, two nulls included, match at once; strcmp runs only when both names are
    // non-null.
    const bool sameName = name == o.name || (name && o.name && std::strcmp(name, o.name) == 0);
    return sameName && width == o.width && height == o.height && aspect == o.aspect && safeLeft == o.safeLeft &&
           safeTop == o.safeTop && safeWidth == o.safeWidth && safeHeight == o.safeHeight && flags == o.flags &&
           layoutWidth == o.layoutWidth && layoutHeight == o.layoutHeight;
}

// Rows are told apart by position, as names repeat: "HD 1280x720" is both row 10 and row 11.
const GuiDisplayPreset kGuiDisplayPresets[kGuiDisplayPresetRows] = {
    {"NTSC 640x448", 640, 448, 0.7f, 50, 43, 590, 405, 0, 0, 0},
    {"NTSC 640x448 16:9", 640, 448, 0.525205f, 42, 29, 598, 419, 1, 853, 448},
    {"PAL 640x480", 640, 480, 0.75f, 50, 43, 590, 405, 0, 0, 0},
    {"PAL 640x480 16:9", 640, 480, 0.56272f, 42, 29, 598, 419, 1, 853, 480},
    {"NTSC 640x448", 640, 480, 0.75f, 48, 36, 592, 444, 0, 0, 0},
    {"640x480", 640, 480, 0.75f, 0, 0, 640, 480, 0, 0, 0},
    {"640x480 16:9", 640, 480, 0.5625f, 0, 0, 640, 480, 1, 0, 0},
    {"Custom", 640, 480, 0.75f, 0, 0, 640, 480, 0, 0, 0},
    {"1280x1024", 1280, 1024, 0.8f, 0, 0, 1280, 1024, 0, 0, 0},
    {"480x272", 480, 272, 0.566667f, 0, 0, 480, 272, 0, 0, 0},
    {"HD 1280x720", 1280, 720, 0.5625f, 96, 54, 1184, 666, 1, 0, 0},
    {"HD 1280x720", 1280, 720, 0.5625f, 96, 54, 1184, 666, 1, 0, 0},
    {"NTSC 640x480 16:9", 640, 480, 0.5625f, 40, 30, 600, 450, 1, 0, 0},
    {"NTSC 640x480", 640, 480, 0.75f, 16, 46, 624, 434, 0, 0, 0},
};

// Each start is the previous start plus the previous row count, so adding a row shifts all later
// starts. Family 2 starts at 5 with 4 rows and covers rows 5 to 8.
const int kGuiDisplayFamilyStart[kGuiDisplayFamilies] = {0, 4, 5, 9, 10, 11};
const int kGuiDisplayFamilyRows[kGuiDisplayFamilies] = {4, 1, 4, 1, 1, 3};
