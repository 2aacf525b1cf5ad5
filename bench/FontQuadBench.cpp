// Text and screen quads (bench/BenchCompare.h: interleaved repetitions, medians and the
// ratio's range; below 1 the project is faster):
//   - glyph lookup and kerning over 10^5 characters of mixed UTF-8 (one to three bytes)
//     against std::unordered_map lookups of the same keys;
//   - 1000 quads rendered one by one (each its own material, the screen view, the
//     immediate batch) against one drawUP of the same vertices as a triangle list under
//     one material.
// Each side checks its result every run. Before timing, the project's side of each case
// runs under an allocation counter: an allocation beyond what the peer makes fails the
// program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "Framework/ResourceManager.h"
#include "graphics/GrFontData.h"
#include "graphics/GrQuad.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/StdMaterial.h"
#include "graphics/dx9/DX9Device.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"
#include "tests/support/FontFileWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace gpu = platform::gpu;

uint64_t allocationsOf(const std::function<bool()>& run)
{
    const uint64_t before = benchcompare::allocationCount();
    for (int i = 0; i < 1000; ++i)
        run();
    return benchcompare::allocationCount() - before;
}

std::string utf8(uint32_t codePoint)
{
    std::string s;
    if (codePoint < 0x80) {
        s += char(codePoint);
    } else if (codePoint < 0x800) {
        s += char(0xC0 | (codePoint >> 6));
        s += char(0x80 | (codePoint & 0x3F));
    } else {
        s += char(0xE0 | (codePoint >> 12));
        s += char(0x80 | ((codePoint >> 6) & 0x3F));
        s += char(0x80 | (codePoint & 0x3F));
    }
    return s;
}

struct TextCase {
    std::unique_ptr<GrFontData> font;
    std::string text;
    std::unordered_map<uint32_t, float> advances;  // by character key
    std::unordered_map<uint64_t, float> kerning;   // by previous key << 32 | key
    float expected = 0.0f;
};

// ASCII, Latin-1 and three-byte characters, each letter kerned after six others.
TextCase makeTextCase()
{
    TextCase c;
    std::vector<std::string> characters;
    for (uint32_t cp = 0x21; cp < 0x7F; ++cp)
        characters.push_back(utf8(cp));
    for (uint32_t cp = 0xC0; cp < 0x100; ++cp)
        characters.push_back(utf8(cp));
    for (uint32_t cp = 0x4E00; cp < 0x4E40; ++cp)
        characters.push_back(utf8(cp));
    testsupport::FdxFont f;
    for (size_t i = 0; i < characters.size(); ++i) {
        testsupport::FdxGlyph g;
        g.character = testsupport::fdxCharacter(characters[i]);
        g.advance = float(5 + i % 7);
        g.height = 12.0f;
        f.glyphs.push_back(g);
        c.advances[utf8CharKey(characters[i].c_str())] = g.advance;
    }
    for (size_t i = 0; i < characters.size(); ++i) {
        for (size_t k = 1; k <= 6; ++k) {
            const std::string& first = characters[(i + k * 13) % characters.size()];
            const float adjustment = -float(k) * 0.25f;
            f.kerning.push_back({testsupport::fdxCharacter(first), testsupport::fdxCharacter(characters[i]), adjustment});
            c.kerning[uint64_t(utf8CharKey(first.c_str())) << 32 | utf8CharKey(characters[i].c_str())] = adjustment;
        }
    }
    const std::vector<uint8_t> bytes = testsupport::writeFdx(f);
    c.font = std::make_unique<GrFontData>();
    c.font->unlinkDynamic();
    c.font->read(bytes.data(), bytes.size());

    uint32_t seed = 12345;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        c.text += characters[(seed >> 8) % characters.size()];
    }
    // The expected sum, in the order both sides add.
    uint32_t previous = 0;
    for (const char* p = c.text.c_str(); *p; p = utf8NextChar(p)) {
        const uint32_t key = utf8CharKey(p);
        c.expected += c.advances[key];
        if (previous) {
            const auto k = c.kerning.find(uint64_t(previous) << 32 | key);
            c.expected += k != c.kerning.end() ? k->second : 0.0f;
        }
        previous = key;
    }
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("font and quad bench", 320, 240))
        return 1;
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
        if (!gDX9Device.loadSharedResources()) {
            std::fprintf(stderr, "no standard-material effect\n");
            return 1;
        }

        TextCase text = makeTextCase();
        auto lookUp = [&text]() {
            GrFontData& font = *text.font;
            float sum = 0.0f;
            const GrGlyph* previous = nullptr;
            for (const char* p = text.text.c_str(); *p; p = utf8NextChar(p)) {
                const GrGlyph* g = font.findGlyph(p);
                sum += g->advance + font.getKerning(previous, *g);
                previous = g;
            }
            return sum == text.expected;
        };
        auto maps = [&text]() {
            float sum = 0.0f;
            uint32_t previous = 0;
            for (const char* p = text.text.c_str(); *p; p = utf8NextChar(p)) {
                const uint32_t key = utf8CharKey(p);
                sum += text.advances.find(key)->second;
                if (previous) {
                    const auto k = text.kerning.find(uint64_t(previous) << 32 | key);
                    sum += k != text.kerning.end() ? k->second : 0.0f;
                }
                previous = key;
            }
            return sum == text.expected;
        };

        constexpr int kQuads = 1000;
        std::vector<GrQuad> quads(kQuads);
        for (int i = 0; i < kQuads; ++i) {
            const float x = float(i % 40) * 8.0f, y = float(i / 40) * 8.0f;
            quads[i].setRect(x, y, x + 6.0f, y + 6.0f);
        }
        for (GrQuad& q : quads)
            q.material().setFeatureFlags(StdMaterialFeatures::VertexColor);
        GrQuadMaterial& material = quads[0].material();
        // The same triangles as one list: x, y, z, colour per vertex.
        std::vector<uint32_t> list;
        for (const GrQuad& q : quads) {
            for (int i : {0, 1, 2, 0, 2, 3}) {
                const Point3 p = q.getCorner(i);
                for (float f : {p.x, p.y, p.z})
                    list.push_back(std::bit_cast<uint32_t>(f));
                list.push_back(q.getCornerColor(i));
            }
        }
        gDX9Device.beginFrame();
        // Each quad as the GUI draws it: its own material, in the screen view.
        auto batched = [&]() {
            bool ok = true;
            for (GrQuad& q : quads)
                ok = q.render(true) && ok;
            return ok;
        };
        auto oneDraw = [&]() {
            if (!material.beginDraw(true))
                return false;
            material.beginPass(0);
            const bool ok = gDX9Device.drawUP(kPrimTriangleList, 2 * kQuads, 0x42, list.data(), 16) == gpu::Result::Ok;
            material.endDraw();
            return ok;
        };

        std::vector<benchcompare::Case> cases = {{"glyphs and kerning, 1e5", lookUp, maps},
                                                 {"1000 quads", batched, oneDraw}};
        for (const benchcompare::Case& c : cases) {
            allocationsOf(c.ours); // warm-up
            const uint64_t ours = allocationsOf(c.ours);
            const uint64_t peer = allocationsOf(c.peer);
            std::printf("%-24s %llu heap allocations in 1000 runs (peer %llu)\n", c.name.c_str(),
                        static_cast<unsigned long long>(ours), static_cast<unsigned long long>(peer));
            if (ours > peer)
                status = 1;
        }
        status |= benchcompare::run("Glyph lookup against hash maps; quads through the batch against one draw",
                                    "peer", cases, options);
        gDX9Device.endFrame();
        quads.clear();
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
    }
    gDX9Device.shutdown();
    return status;
}
