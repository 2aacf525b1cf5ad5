// Display modes for start-up: the usable modes of the primary display scored
// against its desktop, one default windowed and one full-screen mode chosen from
// them, and the "VideoRes.csv" report that replays the choice for every display
// size as if it were the desktop.
#pragma once

#include "platform/gpu/Gpu.h"

#include <cstdint>
#include <vector>

// A growable list of display modes whose capacity grows 4 entries at a time.
class DX9DisplayModeList {
public:
    void clear() { items_.clear(); }
    void append(const platform::gpu::DisplayMode& mode);
    void removeAt(size_t index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index)); }

    size_t count() const { return items_.size(); }
    size_t capacity() const { return items_.capacity(); }
    bool empty() const { return items_.empty(); }
    platform::gpu::DisplayMode& operator[](size_t index) { return items_[index]; }
    const platform::gpu::DisplayMode& operator[](size_t index) const { return items_[index]; }

private:
    std::vector<platform::gpu::DisplayMode> items_;
};

class DX9VideoRes {
public:
    // The score of a mode for full screen (or a window) against a desktop.
    virtual int score(const platform::gpu::DisplayMode& mode, bool fullScreen, bool desktopIsWide,
                      bool desktopIsLandscape) const;
    virtual ~DX9VideoRes() = default;

    // Finds the desktop and the usable modes and chooses a windowed and a full-screen
    // mode, preferring the given sizes (null: no preference). False with empty lists
    // when there is no primary display or no usable mode.
    bool choose(const platform::gpu::DisplayMode* preferredWindowed,
                const platform::gpu::DisplayMode* preferredFullScreen);
    // Writes "VideoRes.csv" in the current folder; nothing when it cannot be created.
    void writeReport();

    const DX9DisplayModeList& windowedModes() const { return windowed_; }
    const DX9DisplayModeList& fullScreenModes() const { return fullScreen_; }
    const platform::gpu::DisplayMode& chosenWindowed() const { return chosenWindowed_; }
    // All zero when no full-screen mode qualified.
    const platform::gpu::DisplayMode& chosenFullScreen() const { return chosenFullScreen_; }
    // Width, height and refresh rate of the primary display (format 0).
    const platform::gpu::DisplayMode& desktop() const { return desktop_; }

    // A mode is wide from an aspect of 1.4 up.
    static bool isWide(const platform::gpu::DisplayMode& mode);
    // The default windowed mode of a desktop: 90% of its width plus 15 in multiples of
    // 16, and a height of 5/8 (wide) or 3/4 of that plus 7 in multiples of 8.
    static platform::gpu::DisplayMode defaultWindowedMode(const platform::gpu::DisplayMode& desktop, bool wide);

private:
    bool findDesktop();
    void mergeEqualSizes(DX9DisplayModeList& modes) const;
    void runPass(const DX9DisplayModeList& modes, bool fullScreen, const platform::gpu::DisplayMode* preferred);
    bool takesMode(const platform::gpu::DisplayMode& chosen, const platform::gpu::DisplayMode& mode,
                   bool fullScreen, bool firstQualified, const platform::gpu::DisplayMode* preferred) const;

    DX9DisplayModeList windowed_;
    DX9DisplayModeList fullScreen_;
    platform::gpu::DisplayMode chosenWindowed_;
    platform::gpu::DisplayMode chosenFullScreen_;
    platform::gpu::DisplayMode desktop_;
    bool desktopIsWide_ = false;
    bool desktopIsLandscape_ = false;
};
