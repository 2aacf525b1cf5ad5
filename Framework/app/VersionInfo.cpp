/*
 * Turns the text of "Version.txt" into a version text and an info line, and draws them with live
 * performance figures as a stack of text lines. load() clears the old record, parses the file and
 * formats the numbers. drawDebugOverlay() is the per-frame entry: it loads when needed, creates
 * the lines once a font name and a GUI host exist, then updates and draws those that are switched
 * on. The lines take their height and place from their initial texts, so load() has to come before
 * createLines(), and a new load discards them.
 */
#include "Framework/app/VersionInfo.h"

#include "Framework/FileManager.h"
#include "Framework/MemMgr.h"
#include "Framework/PackageApp.h"
#include "Framework/Point3.h"
#include "Framework/SoundDevice.h"
#include "Framework/String.h"
#include "graphics/dx9/DX9Device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

VersionInfo gVersionInfo;

namespace {

// Indexed by the release number in the file, 0 for "Demo" to 6 for "Final", so the order is part
// of the file's format.
constexpr const char* kReleaseNames[] = {"Demo", "Prototype", "Milestone", "PreAlpha", "Alpha", "Beta", "Final"};
constexpr float kLineX = 64.0f;
constexpr uint32_t kLineColor = 0xFFF0F0F0;
constexpr double kMiB = 1.0 / (1024.0 * 1024.0);

// Indices into lines_ and lineY_. The order is also the stacking order, and initialTexts in
// createLines() has to follow it.
enum Line { kFrameRate, kSoundStats, kSoundMemory, kHeap, kSpare, kVersion, kInfo };

// The first CR or LF, whichever comes first, so that a file mixing line ends still
// reads line by line.
char* findLineEnd(char* text)
{
    return std::strpbrk(text, "\r\n");
}

void drawLine(GuiFrameworkText& line, float y)
{
    // The line is placed by the transform alone, so each push needs its pop or later drawing would
    // be shifted.
    gDX9Device.pushTransformAt(Point3(kLineX, y, 0.0f));
    line.draw(1.0f);
    gDX9Device.popTransform();
}

} // namespace

VersionInfo::~VersionInfo()
{
    release();
}

void VersionInfo::release()
{
    for (auto& line : lines_)
        line.reset();
    // Cleared with the lines so that the next overlay call can build them again.
    linesCreated_ = false;
    versionText_.clear();
    infoLine_.clear();
    releaseType = major = minor = build = 0;
    loaded_ = false;
}

void VersionInfo::load(const char* fontName)
{
    // Existing lines hold the old texts and font, so they go before anything new is read.
    release();
    loaded_ = true;
    fontName_ = fontName ? fontName : "";

    // The root is added just for this lookup and removed below whether or not the file opens.
    SearchRoot* root = gFileManager.addSearchRoot(".");
    OpenFile file;
    if (gFileManager.open("Version.txt", file)) {
        // The extra zero byte ends the text for parse(), which relies on string functions; an
        // empty file becomes an empty string.
        std::vector<char> text(size_t(file.size) + 1, '\0');
        if (file.size)
            std::memcpy(text.data(), file.data, file.size);
        parse(text.data());
    } else {
        loaded_ = false;
    }
    gFileManager.removeSearchRoot(root);

    if (releaseType || major || minor || build) {
        char version[64];
        if (releaseType == 1 && major == 0 && minor == 0) {
            std::snprintf(version, sizeof version, "Build #%d", build);
        } else if (releaseType >= 0 && releaseType < int32_t(std::size(kReleaseNames))) {
            std::snprintf(version, sizeof version, "%s %d.%d.%02d", kReleaseNames[releaseType], major, minor, build);
        } else {
            // A type without a name shows its number.
            std::snprintf(version, sizeof version, "%d %d.%d.%02d", releaseType, major, minor, build);
        }
        versionText_ = version;
    }
    if (versionText_.empty() && infoLine_.empty())
        versionText_ = "Version N/A";
}

// The numbers of the first line and the info line of the second; `text` ends with NUL.
void VersionInfo::parse(char* text)
{
    char* const lineEnd = findLineEnd(text);
    int32_t* const numbers[] = {&releaseType, &major, &minor, &build};
    char* piece = text;
    for (int i = 0; i < 4; ++i) {
        *numbers[i] = readClampedInt(piece);
        if (i == 3 || !*piece || !lineEnd)
            break;
        char* const dot = std::strchr(piece + 1, '.');
        // A dot past the line end belongs to the info line. For "1.2" followed by "v3.4", the
        // release type is 1 and major is 2, then the loop stops and the other numbers stay 0.
        if (!dot || dot >= lineEnd)
            break;
        piece = dot + 1;
    }
    if (!lineEnd)
        return;
    char* end = findLineEnd(piece);
    if (!end)
        return;
    *end++ = '\0';
    // Blank lines and control characters; bytes from 0x80 up belong to the text (UTF-8).
    while (*end && static_cast<unsigned char>(*end) < 0x20)
        ++end;
    // Anything after the second line is dropped.
    if (char* infoEnd = findLineEnd(end))
        *infoEnd = '\0';
    infoLine_ = end;
}

void VersionInfo::createLines()
{
    GuiFrameworkHost* host = guiFrameworkHost();
    // linesCreated_ stays false here, so the next overlay call tries again.
    if (!host)
        return;
    const char* const initialTexts[kLineCount] = {"FPS", "Sound", "Mem", "Mem", "Mem", versionText(), infoLine()};
    float y = float(gDX9Device.targetHeight() - 24);
    for (int i = 0; i < kLineCount; ++i) {
        // An absent version text or info line gets no object and takes no room in the stack.
        if (!initialTexts[i])
            continue;
        lines_[i] = host->createText(initialTexts[i], fontName_.c_str());
        if (!lines_[i])
            continue;
        lines_[i]->setJustify("left");
        lines_[i]->setTextColor(kLineColor);
        y -= lines_[i]->initialTextHeight();
        lineY_[i] = y;
    }
    linesCreated_ = true;
}

void VersionInfo::drawDebugOverlay()
{
    if (!loaded_)
        load(nullptr);
    if (!linesCreated_ && !fontName_.empty())
        createLines();
    const PackageApp* app = gApp;
    if (!app || !(app->overlayFrameRate || app->overlaySoundMemory || app->overlayVersion || app->overlaySoundStats))
        return;
    GuiFrameworkHost* host = guiFrameworkHost();
    // Nothing returns between this push and the pop at the end, which keeps the view stack
    // balanced.
    if (host)
        host->push2DView();

    if (app->overlayVersion) {
        for (int i : {kVersion, kInfo}) {
            if (lines_[i])
                drawLine(*lines_[i], lineY_[i]);
        }
    }
    if (app->overlayFrameRate && lines_[kFrameRate]) {
        lines_[kFrameRate]->setTextf("FPS %02.2f", double(app->frameRate));
        drawLine(*lines_[kFrameRate], lineY_[kFrameRate]);
    }
    GuiFrameworkText* const soundMemory = lines_[kSoundMemory].get();
    // Uses soundMemory unchecked, so both callers test the pointer first.
    auto drawSoundMemory = [&] {
        soundMemory->setTextf("Sound Memory: %.2fM", gSoundDevice.getFmodMemoryUsed() * kMiB);
        drawLine(*soundMemory, lineY_[kSoundMemory]);
    };
    if (app->overlaySoundStats) {
        if (GuiFrameworkText* stats = lines_[kSoundStats].get()) {
            int live, peakLive, poolSize, streams, peakStreams, limit, starving;
            gSoundDevice.getStats(live, peakLive, poolSize, streams, peakStreams, limit, starving);
            stats->setTextf("Sound Events: %d/%d/%d, Streams: %d/%d/%d, Starving: %d", live, peakLive, poolSize,
                            streams, peakStreams, limit, starving);
            drawLine(*stats, lineY_[kSoundStats]);
        }
        // With both sound switches on, the memory block below draws this line, so it is left out
        // here.
        if (!app->overlaySoundMemory && soundMemory)
            drawSoundMemory();
    }
    if (app->overlaySoundMemory && soundMemory && lines_[kHeap] && lines_[kSpare]) {
        MemStats stats;
        MemMgr::getStats(MemMgr::kHeap, stats);
        const double inUse = uint32_t(stats.fields[1]) * kMiB;
        const double total = uint32_t(stats.fields[4]) * kMiB;
        const double peak = uint32_t(stats.fields[2]) * kMiB;
        // The percentage is guarded against a total of 0; 64M in use of 256M shows 25.00%.
        lines_[kHeap]->setTextf("Default Heap Usage: %.2fM of %.2fM (%.2f%%) High: %.2fM", inUse, total,
                                total > 0.0 ? inUse / total * 100.0 : 0.0, peak);
        drawLine(*lines_[kHeap], lineY_[kHeap]);
        drawSoundMemory();
    }

    if (host)
        host->pop2DView();
}
