// The display presets of the GUI: six families of rows (display size, aspect, safe area,
// widescreen flag, layout size), the chosen row of the current family being the preset
// in force. Family 2 is the personal-computer family, rebuilt from the window.
#pragma once

#include <cstdint>

struct GuiDisplayPreset {
    static constexpr uint32_t kWidescreen = 0x1;

    const char* name;
    int width, height;
    float aspect;   // display height / width
    int safeLeft, safeTop, safeWidth, safeHeight;
    uint32_t flags;
    float layoutWidth, layoutHeight;   // 0: derived from the aspect

    bool operator==(const GuiDisplayPreset& other) const;
};

constexpr int kGuiDisplayFamilies = 6;
constexpr int kGuiDisplayPresetRows = 14;
constexpr int kGuiPCFamily = 2;

// The table as built in: the rows of every family in order.
extern const GuiDisplayPreset kGuiDisplayPresets[kGuiDisplayPresetRows];
// Where each family starts in the table and how many rows it has.
extern const int kGuiDisplayFamilyStart[kGuiDisplayFamilies];
extern const int kGuiDisplayFamilyRows[kGuiDisplayFamilies];
