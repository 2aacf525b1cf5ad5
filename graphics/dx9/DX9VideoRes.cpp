// Display-mode listing and probes of the device, the mode scores, the start-up
// choice of a windowed and a full-screen mode, and the "VideoRes.csv" report.
#include "graphics/dx9/DX9VideoRes.h"

#include "graphics/dx9/DX9Device.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace platform::gpu;

namespace {

// One usable format is enough: listDisplayModes tries them in this order and stops asking at the
// first success.
constexpr Format kDepthFormats[] = {Format::D24S8, Format::D24X8, Format::D24X4S4};
constexpr MultisampleType kSampleTypes[] = {MultisampleType::Samples2, MultisampleType::Samples3,
                                            MultisampleType::Samples4};

// Dividing as float keeps the fraction, so 1280 x 1024 gives 1.25. The height must not be 0, which
// isWide and findDesktop check for themselves.
float aspectOf(const DisplayMode& mode)
{
    return static_cast<float>(mode.width) / static_cast<float>(mode.height);
}

bool sameSize(const DisplayMode& a, const DisplayMode& b)
{
    return a.width == b.width && a.height == b.height;
}

// Both differences are tested, so the order of the arguments does not matter, and a difference of
// exactly the tolerance still counts as within.
bool within(float a, float b, float tolerance)
{
    return a - b <= tolerance && b - a <= tolerance;
}

// The casts come before the subtraction because an unsigned 59 - 60 would wrap to a huge value
// instead of giving a distance of 1.
int distance(uint32_t a, uint32_t b)
{
    return std::abs(static_cast<int>(a) - static_cast<int>(b));
}

// unique_ptr calls its deleter for a non-null pointer only, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

// ---- The device's part --------------------------------------------------------------

bool DX9Device::listDisplayModes(DX9DisplayModeList& list, Format format, uint32_t refreshRate)
{
    // Cleared before the first early return, so a failed call leaves an empty list and not the
    // modes of an earlier one.
    list.clear();
    const Ref<Direct3D> d3d = queryDirect3D();
    if (!d3d || d3d->adapterCount() == 0)
        return false;
    bool depthUsable = false;
    for (Format depth : kDepthFormats)
        depthUsable = depthUsable || succeeded(d3d->checkDeviceFormat(0, DevType::Hal, Format::X8R8G8B8,
                                                                      usage::DepthStencil, platform::gpu::ResourceType::Surface,
                                                                      depth));
    if (!depthUsable)
        return false;
    const uint32_t count = d3d->adapterModeCount(0, Format::X8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        DisplayMode mode;
        if (failed(d3d->enumAdapterModes(0, Format::X8R8G8B8, i, mode)))
            continue;
        // A refresh rate of 0 accepts every rate, so one size can be listed several times;
        // mergeEqualSizes folds these together for choose.
        if (mode.format == format && (refreshRate == 0 || mode.refreshRate == refreshRate))
            list.append(mode);
    }
    // Success means at least one entry, which lets writeReport read modes[0] without a check of
    // its own.
    return !list.empty();
}

// The mode itself is not looked at: the answer depends on the adapter and on windowed alone, so
// within one runPass it is the same for each mode. A null canMultisample skips the sample probes.
bool DX9Device::checkDisplaySupport(const DisplayMode&, bool windowed, bool* canMultisample)
{
    if (canMultisample)
        *canMultisample = false;
    const Ref<Direct3D> d3d = queryDirect3D();
    if (!d3d || d3d->adapterCount() == 0)
        return false;
    // "No samples" is always accepted, so only real multisampling sets the flag.
    if (canMultisample)
        for (MultisampleType type : kSampleTypes)
            if (succeeded(d3d->checkDeviceMultiSampleType(0, DevType::Hal, Format::X8R8G8B8, windowed, type, nullptr))) {
                *canMultisample = true;
                break;
            }
    return succeeded(d3d->checkDeviceType(0, DevType::Hal, Format::X8R8G8B8, Format::X8R8G8B8, windowed));
}

// ---- Mode list ----------------------------------------------------------------------

void DX9DisplayModeList::append(const DisplayMode& mode)
{
    // Reserving by hand sets the growth step of 4 entries. Growth moves the entries, so a
    // reference taken through operator[] must not be used after an append.
    if (items_.size() == items_.capacity())
        items_.reserve(items_.capacity() + 4);
    items_.push_back(mode);
}

// ---- Scores and the choice ----------------------------------------------------------

bool DX9VideoRes::isWide(const DisplayMode& mode)
{
    return mode.height != 0 && aspectOf(mode) >= 1.4f;
}

// Adding 15 or 7 before masking the low bits rounds up to the next multiple. A wide desktop of
// 1680 gives 1512, rounded to 1520, and then a height of 950, rounded to 952. The desktop's own
// height plays no part.
DisplayMode DX9VideoRes::defaultWindowedMode(const DisplayMode& desktop, bool wide)
{
    // The factors are single-precision constants multiplied in double precision: a
    // desktop 1690 wide gives 1520, where a float product would give 1536.
    const int width = static_cast<int>(static_cast<double>(desktop.width) * 0.9f + 15) & ~15;
    const int height = static_cast<int>(static_cast<double>(width) * (wide ? 0.625f : 0.75f) + 7) & ~7;
    return {static_cast<uint32_t>(width), static_cast<uint32_t>(height), desktop.refreshRate, Format::X8R8G8B8};
}

// Against a 1920 x 1080 desktop, 1920 x 1080 at 60 Hz scores 5 + 4 + 1 + 5 = 15 for full screen
// and 1 + 4 + 1 = 6 for a window. 1280 x 720 at 60 Hz scores 11 and 7. The desktop size comes from
// desktop_, not from an argument, so findDesktop has to run first.
int DX9VideoRes::score(const DisplayMode& mode, bool fullScreen, bool desktopIsWide, bool desktopIsLandscape) const
{
    const uint64_t area = static_cast<uint64_t>(mode.width) * mode.height;
    int total = 0;
    if (isWide(mode) == desktopIsWide)
        total += fullScreen ? 5 : 1;
    if (mode.refreshRate == 60)
        total += 4;
    // Both area bounds are inclusive: 640 x 480 is exactly 307200 and 1280 x 1024 exactly 1310720,
    // so each of these sizes earns both points.
    if (area >= 307200)
        total += 1;
    if (area <= 1310720)
        total += 1;
    if (fullScreen && mode.width == desktop_.width && mode.height == desktop_.height)
        total += 5;
    if (mode.width < mode.height)
        total -= 4;
    // The full-screen points above add up to 16 at most, so this pushes every score below 0.
    // runPass then finds no threshold and lists no full-screen mode.
    if (fullScreen && !desktopIsLandscape)
        total -= 100;
    return total;
}

bool DX9VideoRes::findDesktop()
{
    const Ref<Direct3D> d3d = gDX9Device.queryDirect3D();
    DisplayMode mode;
    if (!d3d || d3d->adapterCount() == 0 || failed(d3d->getAdapterDisplayMode(0, mode)))
        return false;
    desktop_ = {mode.width, mode.height, mode.refreshRate, Format::Unknown};
    // Width and height are overridden separately, and 0 keeps the display's real value. The
    // refresh rate always stays that of the display.
    if (gDX9Device.desktopOverrideWidth() != 0)
        desktop_.width = gDX9Device.desktopOverrideWidth();
    if (gDX9Device.desktopOverrideHeight() != 0)
        desktop_.height = gDX9Device.desktopOverrideHeight();
    // A height of 0 is refused here because takesMode divides by it.
    return desktop_.height != 0;
}

void DX9VideoRes::mergeEqualSizes(DX9DisplayModeList& modes) const
{
    // The first entry of a size keeps its place and takes the rate nearest to 60: 75, 60 and 85 Hz
    // become one entry at 60. On a tie, such as 59 and 61, the earlier rate stays.
    for (size_t i = 0; i < modes.count(); ++i)
        for (size_t j = i + 1; j < modes.count();) {
            if (!sameSize(modes[i], modes[j])) {
                ++j;
                continue;
            }
            if (distance(modes[j].refreshRate, 60) < distance(modes[i].refreshRate, 60))
                modes[i].refreshRate = modes[j].refreshRate;
            // j is not advanced, since the next entry has just moved into its place.
            modes.removeAt(j);
        }
}

bool DX9VideoRes::takesMode(const DisplayMode& chosen, const DisplayMode& mode, bool fullScreen, bool firstQualified,
                            const DisplayMode* preferred) const
{
    // The full-screen choice starts as all zeros, so the first listed mode must replace it before
    // any aspect is computed from its zero height. The windowed choice starts as the default mode
    // and needs no such step.
    if (fullScreen && firstQualified)
        return true;
    if (preferred && sameSize(mode, *preferred))
        return true;
    // Once the preferred size is chosen nothing later displaces it, so this test must stay ahead
    // of the aspect rules.
    if (preferred && sameSize(chosen, *preferred))
        return false;
    const float desktopAspect = aspectOf(desktop_);
    const float chosenAspect = aspectOf(chosen);
    const float aspect = aspectOf(mode);
    // The current choice is compared exactly but the candidate within 0.01. While the choice only
    // comes near the desktop's aspect, a later near match replaces it whatever its width.
    if (chosenAspect != desktopAspect && within(aspect, desktopAspect, 0.01f))
        return true;
    if (chosenAspect == desktopAspect && !within(aspect, desktopAspect, 0.01f))
        return false;
    // The candidate wins when its width is at least as close to 1280 as to the current choice.
    // With 1920 chosen, 1600 is taken (320 against 320), but 1680 is not (240 against 400).
    return isWide(mode) == desktopIsWide_ && distance(mode.width, chosen.width) >= distance(mode.width, 1280);
}

void DX9VideoRes::runPass(const DX9DisplayModeList& modes, bool fullScreen, const DisplayMode* preferred)
{
    // The threshold: the best score (never below 0), or the second-best when one mode
    // alone has the best and the second-best is above 0.
    int best = 0, second = 0, bestCount = 0;
    bool haveSecond = false;
    std::unique_ptr<int[]> scores(new int[modes.count()]);
    for (size_t i = 0; i < modes.count(); ++i)
        scores[i] = score(modes[i], fullScreen, desktopIsWide_, desktopIsLandscape_);
    for (size_t i = 0; i < modes.count(); ++i)
        if (scores[i] > best)
            best = scores[i];
    // Scores of 15, 11, 11 and 6 give a lone best of 15 and a second of 11, so the threshold is 11
    // and three modes pass. With 11, 11 and 6 the best is shared and stays the threshold.
    for (size_t i = 0; i < modes.count(); ++i) {
        if (scores[i] == best)
            ++bestCount;
        else if (!haveSecond || scores[i] > second) {
            second = scores[i];
            haveSecond = true;
        }
    }
    const int threshold = bestCount == 1 && haveSecond && second > 0 ? second : best;
    // No mode scored above 0. The list and the choice stay as choose prepared them: zeros for full
    // screen, the default mode for a window.
    if (threshold == 0)
        return;

    DX9DisplayModeList& list = fullScreen ? fullScreen_ : windowed_;
    DisplayMode& chosen = fullScreen ? chosenFullScreen_ : chosenWindowed_;
    bool firstQualified = true;
    for (size_t i = 0; i < modes.count(); ++i) {
        const DisplayMode& mode = modes[i];
        if (scores[i] < threshold || !gDX9Device.checkDisplaySupport(mode, !fullScreen, nullptr))
            continue;
        // A window has to be smaller than the desktop in both directions; an equal width or height
        // already rules it out.
        if (!fullScreen && (mode.width >= desktop_.width || mode.height >= desktop_.height))
            continue;
        list.append(mode);
        if (takesMode(chosen, mode, fullScreen, firstQualified, preferred))
            chosen = mode;
        // Cleared only after a mode was listed, so a skipped mode does not use up the first place.
        firstQualified = false;
    }
}

bool DX9VideoRes::choose(const DisplayMode* preferredWindowed, const DisplayMode* preferredFullScreen)
{
    windowed_.clear();
    fullScreen_.clear();
    chosenWindowed_ = {};
    chosenFullScreen_ = {};
    if (!findDesktop())
        return false;
    // Both flags feed the scores and takesMode, so they are set before either pass runs.
    desktopIsLandscape_ = desktop_.width > desktop_.height;
    desktopIsWide_ = isWide(desktop_);

    DX9DisplayModeList modes;
    if (!gDX9Device.listDisplayModes(modes, Format::X8R8G8B8, 0))
        return false;
    mergeEqualSizes(modes);

    chosenWindowed_ = defaultWindowedMode(desktop_, desktopIsWide_);
    // The default mode enters the list without being scored or checked, so the windowed list has
    // an entry even when no mode qualifies.
    windowed_.append(chosenWindowed_);
    runPass(modes, true, preferredFullScreen);
    runPass(modes, false, preferredWindowed);
    return !windowed_.empty() || !fullScreen_.empty();
}

// ---- The report ---------------------------------------------------------------------

namespace {

void writeModeCell(std::FILE* file, const char* format, const DX9DisplayModeList& list, size_t row,
                   const DisplayMode& chosen)
{
    // The two lists differ in length. Five commas match those in both formats and keep the
    // full-screen columns aligned when the windowed list runs out first.
    if (row >= list.count()) {
        std::fputs(",,,,,", file);
        return;
    }
    const DisplayMode& mode = list[row];
    // The format must take a string, a floating-point value and three ints, in that order. The
    // star compares sizes only, not refresh rates.
    std::fprintf(file, format, sameSize(mode, chosen) ? "*" : "", aspectOf(mode), static_cast<int>(mode.width),
                 static_cast<int>(mode.height), static_cast<int>(mode.refreshRate));
}

} // namespace

void DX9VideoRes::writeReport()
{
    DX9DisplayModeList modes;
    if (!gDX9Device.listDisplayModes(modes, Format::X8R8G8B8, 0))
        return;
    // Text mode: lines end in "\n" here.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen("VideoRes.csv", "w"));
    if (!file) {
        gDX9Device.setDesktopSizeOverride(0, 0);
        return;
    }
    std::FILE* out = file.get();
    DisplayMode previous = modes[0];
    for (size_t n = modes.count(); n-- > 0;) {
        const DisplayMode s = modes[n];
        // The walk goes from the last mode to the first and skips a size equal to the one before
        // it. Index 0 is never skipped, so a list with a single size still gets its section.
        if (n != 0 && sameSize(s, previous))
            continue;
        previous = s;

        // The override has to be set before choose, which reads it through findDesktop. The scores
        // written below depend on the desktop_ that this call leaves behind.
        gDX9Device.setDesktopSizeOverride(s.width, s.height);
        choose(nullptr, nullptr);
        const bool wide = aspectOf(s) >= 1.4f;
        std::fprintf(out, ",,,Report for primary display res of %d x %d  %dhz  %2.3f\n", static_cast<int>(s.width),
                     static_cast<int>(s.height), static_cast<int>(s.refreshRate), aspectOf(s));
        std::fputs("\n", out);
        std::fputs("Scoring of valid video resolutions\n", out);
        std::fputs("Aspect,Width,Height,HZ,,Win Score,FS Score\n", out);
        for (size_t i = 0; i < modes.count(); ++i) {
            const DisplayMode& m = modes[i];
            std::fprintf(out, "%2.3f,%d,%d,%d,,%d,%d\n", aspectOf(m), static_cast<int>(m.width),
                         static_cast<int>(m.height), static_cast<int>(m.refreshRate), score(m, false, wide, true), score(m, true, wide, true));
        }
        std::fputs("\n\n", out);
        std::fputs(",,Window,,,,,,Full Screen,,\n", out);
        std::fputs("Default,Aspect,Width,Height,HZ,,Default,Aspect,Width,Height,HZ\n", out);
        const size_t rows = std::max(windowed_.count(), fullScreen_.count());
        for (size_t row = 0; row < rows; ++row) {
            writeModeCell(out, "%s,%2.3f,%d,%d,%d,", windowed_, row, chosenWindowed_);
            std::fputs(",", out);
            writeModeCell(out, "%s, %2.3f,%d,%d,%d,", fullScreen_, row, chosenFullScreen_);
            std::fputs("\n", out);
        }
        std::fputs("\n\n", out);
    }
    file.reset();
    // Later calls of choose see the real desktop again. The lists and choices still hold the last
    // replayed size, so choose must run again before they are used for the real display.
    gDX9Device.setDesktopSizeOverride(0, 0);
}
