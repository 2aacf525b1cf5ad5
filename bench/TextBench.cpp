// Text (bench/BenchCompare.h: interleaved repetitions, medians and the ratio's range):
// a screen of 2000 characters of wrapped text with kerning and a drop shadow, laid out
// and drawn (and, separately, laid out and measured) per frame, against the glyph
// lookups and kerning alone over the same text. Before timing, the project's side runs
// under an allocation counter: layout and drawing must not allocate.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "Framework/ResourceManager.h"
#include "graphics/GrFont.h"
#include "graphics/GrFontData.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/dx9/DX9Device.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"
#include "tests/support/FontFileWriter.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/TextureImageWriter.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace gpu = platform::gpu;

// Builds a font, its texture and a fixed text in memory, opens a 640 by 480 device and loads the
// font through the resource manager. Three closures over that one font and text do the work:
// drawing, measuring, and the bare glyph and kerning loop that serves as the baseline for both.
// Each project closure first goes through the counter here, which takes the difference of the
// global allocation count around 100 runs and ignores what the runs return. The timed comparison
// follows inside a single device frame, and teardown then goes from the frame to the resources to
// the device.
uint64_t allocationsOf(const std::function<bool()>& run)
{
    const uint64_t before = benchcompare::allocationCount();
    for (int i = 0; i < 100; ++i)
        run();
    return benchcompare::allocationCount() - before;
}

// Printable ASCII, 6 to 9 wide, each letter kerned after three others; a white texture.
testsupport::Bytes fontBundle()
{
    testsupport::FdxFont f;
    // Must equal the id of the texture added to the bundle below, since the font refers to its
    // texture by this number.
    f.textureId = 0x901;
    f.lineHeight = 14.0f;
    f.spaceAdvance = 4.0f;
    f.shadowX = 1.0f;
    f.shadowY = 1.0f;
    // Covers 0x21 to 0x7E; the space has no glyph here and takes its width from spaceAdvance. For
    // 'a' the kerning loop picks 'h', 'o' and 'v' (offsets 7, 14, 21) with -0.5, -1.0 and -1.5.
    for (uint32_t c = 0x21; c < 0x7F; ++c) {
        testsupport::FdxGlyph g;
        g.character = c;
        g.u1 = g.v1 = 1.0f;
        g.advance = float(6 + c % 4);
        g.height = 12.0f;
        f.glyphs.push_back(g);
        if (c >= 'a' && c <= 'z')
            for (uint32_t k = 1; k <= 3; ++k)
                f.kerning.push_back({'a' + (c - 'a' + 7 * k) % 26, c, -0.5f * float(k)});
    }
    testsupport::BundleWriter writer;
    writer.addType("Texture", 13);
    writer.addType("Font", 4102);
    writer.addResource(testsupport::textureEntry(0x901, "Texture", testsupport::textureDescription(21, 4, 4, 0, 1),
                                                 testsupport::writePng(4, 4, std::vector<uint8_t>(64, 0xFF))));
    writer.addResource(0x902, "Font", testsupport::writeFdx(f));
    return writer.build();
}

// The seed is fixed and unsigned arithmetic wraps, so each run gets the same text. The first step
// gives 7 * 1664525 + 1013904223 = 1025555898; shifted right by 8 and taken modulo 10 that is 7,
// "dogs". The shift drops the low bits, which repeat quickly in such a generator.
std::string screenText()
{
    const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dogs", "and", "away"};
    std::string text;
    uint32_t seed = 7;
    while (text.size() < 2000) {
        seed = seed * 1664525u + 1013904223u;
        text += words[(seed >> 8) % 10];
        text += ' ';
    }
    // The last word can overshoot, so the text is cut to exactly 2000 characters, possibly inside
    // a word.
    text.resize(2000);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("text bench", 640, 480))
        return 1;
    // The block makes the font, the bundles and the resource scope end before the last flush and
    // the device shutdown after it.
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
        testsupport::RomBundle fonts(fontBundle());
        if (!gDX9Device.loadSharedResources()) {
            std::fprintf(stderr, "no standard-material effect\n");
            return 1;
        }
        GrFont font;
        font.constructFromId(0x902);
        // A zero shadowX would mean the values from fontBundle did not arrive, and the draw case
        // would then not be timing a shadow.
        if (!font.fontData() || font.shadowX == 0) {
            std::fprintf(stderr, "no font\n");
            return 1;
        }
        // Set before the reference measurement, because the measure case later compares against a
        // size taken with this wrapping.
        font.wrapWidth = 600.0f;
        const std::string text = screenText();
        float width = 0.0f, height = 0.0f;
        font.measureText(text.c_str(), &width, &height);

        auto draw = [&]() {
            font.drawText(text.c_str());
            return true;
        };
        // Exact float comparison is intended: the same text and settings must give the same size
        // on each run.
        auto measure = [&]() {
            float w = 0.0f, h = 0.0f;
            font.measureText(text.c_str(), &w, &h);
            return w == width && h == height;
        };
        auto lookUp = [&]() {
            GrFontData& data = *font.fontData();
            float sum = 0.0f;
            const GrGlyph* previous = nullptr;
            for (const char* p = text.c_str(); *p; p = utf8NextChar(p)) {
                const GrGlyph* g = data.findGlyph(p);
                sum += g->advance + data.getKerning(previous, *g);
                previous = g;
            }
            return sum > 0.0f;
        };
        gDX9Device.beginFrame();
        std::vector<benchcompare::Case> cases = {{"draw 2000 characters", draw, lookUp},
                                                 {"measure 2000 characters", measure, lookUp}};
        for (const benchcompare::Case& c : cases) {
            allocationsOf(c.ours); // warm-up
            const uint64_t ours = allocationsOf(c.ours);
            std::printf("%-26s %llu heap allocations in 100 runs\n", c.name.c_str(),
                        static_cast<unsigned long long>(ours));
            // An allocation marks the run as failed but the timing still goes ahead; the |= below
            // keeps that failure.
            if (ours > 0)
                status = 1;
        }
        status |= benchcompare::run("Wrapped text laid out and drawn against the glyph lookups alone", "lookups",
                                    cases, options);
        gDX9Device.endFrame();
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
    }
    gResourceManager.flush();
    gDX9Device.shutdown();
    return status;
}
