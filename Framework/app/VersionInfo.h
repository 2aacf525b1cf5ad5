// The version record read from "Version.txt" and the debug overlay that draws it with
// the frame rate, the sound statistics and the memory figures in the bottom left corner,
// as the application's four overlay switches ask. One global record, `gVersionInfo`.
//
// "Version.txt": a first line of up to four numbers "release.major.minor.build" and a
// second line of free text, the info line; lines end with CR, LF or CRLF.
#pragma once

#include "Framework/GuiPopup.h"

#include <cstdint>
#include <memory>
#include <string>

class VersionInfo {
public:
    static constexpr int kLineCount = 7;

    VersionInfo() = default;
    ~VersionInfo();
    VersionInfo(const VersionInfo&) = delete;
    VersionInfo& operator=(const VersionInfo&) = delete;

    // Reads "Version.txt" through the search root "."; the overlay's lines use the font
    // (null: none, so no lines are made). Always leaves a version text or an info line.
    void load(const char* fontName);
    // Deletes the overlay lines and forgets the record.
    void release();
    // Draws the lines the overlay switches ask for. Reloads first when the record is not
    // loaded (a missing file is retried every call, without a font).
    void drawDebugOverlay();

    bool isLoaded() const { return loaded_; }
    // Null when absent.
    const char* versionText() const { return versionText_.empty() ? nullptr : versionText_.c_str(); }
    const char* infoLine() const { return infoLine_.empty() ? nullptr : infoLine_.c_str(); }

    int32_t releaseType = 0;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;

private:
    void parse(char* text);
    void createLines();

    bool loaded_ = false;
    std::string versionText_;
    std::string infoLine_;
    std::string fontName_;
    // Frame rate, sound statistics, sound memory, heap, spare, version, info.
    std::unique_ptr<GuiFrameworkText> lines_[kLineCount];
    float lineY_[kLineCount] = {};
    bool linesCreated_ = false;
};

extern VersionInfo gVersionInfo;
