// GUI texts and quads drawn by the tree walk against the same drawing calls made bare,
// side by side in one run (bench/BenchCompare.h: interleaved repetitions, medians and the
// ratio's range; below 1 the project is faster; the goal is 1.1):
//   - 100 shadowed texts of 32 characters in the default font, drawn by drawTree, against
//     100 GrFont::drawText calls of the same texts under the same transforms;
//   - 100 textured quads drawn by drawTree against 100 GrQuad::render calls;
//   - setTextf of a text no longer than the one held against snprintf into a buffer and
//     a copy kept;
//   - 20 three-state buttons (a coloured quad and a caption a state) drawn by drawTree
//     against 20 GrQuad::render and GrFont::drawText calls of the shown states;
//   - 10 captioned, bordered rectangles drawn by drawTree against the GrQuad::render
//     calls of their background, corners and sides and the GrFont::drawText of the caption.
// Every run checks its draws and that the transform stack is back where it was. Before
// timing, each case's project side runs 1000 times under an allocation counter: any
// heap allocation fails the program.
//
// Runs the device on SDL's offscreen driver when no video driver is set.
#include "Framework/ResourceManager.h"
#include "graphics/GrFont.h"
#include "graphics/GrQuad.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrScreenView.h"
#include "graphics/Texture.h"
#include "graphics/dx9/DX9Device.h"
#include "gui/GuiAssetProvider.h"
#include "gui/GuiManager.h"
#include "gui/GuiInterface.h"
#include "gui/GuiQuad.h"
#include "gui/GuiRect.h"
#include "gui/GuiText.h"
#include "gui/GuiXref.h"
#include "tests/support/DefaultFontBundle.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/TextureImageWriter.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kCount = 100;
constexpr int kButtons = 20;
constexpr int kRects = 10;
constexpr uint32_t kTextureId = 0x7C01;
constexpr const char* kText = "The quick brown fox jumps over 1";  // 32 characters

Point3 placeOf(int i)
{
    return Point3(float(i % 10) * 30.0f, float(i / 10) * 20.0f, 0.0f);
}

testsupport::Bytes textureBundle()
{
    testsupport::BundleWriter w;
    w.addType("Texture", 13);
    testsupport::BundleResource entry = testsupport::textureEntry(
        kTextureId, "Texture", testsupport::textureDescription(21, 16, 16, 0, 1),
        testsupport::writePng(16, 16, std::vector<uint8_t>(16 * 16 * 4, 0xC0)));
    entry.folder = "gui";
    entry.name = "tile";
    entry.extension = "tif";
    w.addResource(entry);
    return w.build();
}

// A button whose interface holds a "StatesGroup" of three 24 x 16 quads, each with a
// caption.
GuiButton* threeStateButton()
{
    auto* ui = new GuiInterface();
    auto* group = new GuiObject();
    group->setName("StatesGroup");
    ui->addChild(group, nullptr, false);
    for (int s = 0; s < 3; ++s) {
        auto* quad = new GuiQuad("tile");
        quad->setDimensions(24.0f, 16.0f);
        quad->addChild(new GuiText("Go", "genericfont.fdx"), nullptr, false);
        group->addChild(quad, nullptr, false);
    }
    auto* button = new GuiButton();
    button->setInterface(ui);
    return button;
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("gui widget bench", 320, 240))
        return 1;
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
        testsupport::RomBundle font(testsupport::defaultFontBundle());
        testsupport::RomBundle textures(textureBundle());
        if (!gDX9Device.loadSharedResources()) {
            std::fprintf(stderr, "no standard-material effect\n");
            return 1;
        }
        GuiManager manager;
        GuiManager* const saved = gGuiMgr;
        gGuiMgr = &manager;
        manager.init();
        {
            // The tree's side: texts and quads under one root each.
            GuiObject texts, quads;
            for (int i = 0; i < kCount; ++i) {
                auto* text = new GuiText(kText, "genericfont.fdx");
                text->getFontObject()->setShadow(2, 2, 0xFF000000);
                text->setPositionXYZ(placeOf(i).x, placeOf(i).y, 0.0f);
                texts.addChild(text, nullptr, false);
                auto* quad = new GuiQuad("tile");
                quad->setDimensions(24.0f, 16.0f);
                quad->setPositionXYZ(placeOf(i).x, placeOf(i).y, 0.0f);
                quads.addChild(quad, nullptr, false);
            }
            // The bare side: the same fonts and quads.
            std::vector<std::unique_ptr<GrFont>> fonts;
            std::vector<std::unique_ptr<GrQuad>> bareQuads;
            ResourceRef tile;
            Texture* const texture = asTexture(manager.getAssetProvider()->fetchTexture("tile", tile));
            for (int i = 0; i < kCount; ++i) {
                fonts.push_back(std::make_unique<GrFont>());
                fonts.back()->constructFromId(testsupport::kDefaultFontId);
                fonts.back()->setShadow(2, 2, 0xFF000000);
                bareQuads.push_back(std::make_unique<GrQuad>());
                bareQuads.back()->setImage(texture, false);
                bareQuads.back()->setRect(0.0f, 0.0f, 24.0f, 16.0f);
            }
            if (!texture || !fonts[0]->fontData() ||
                !static_cast<GuiText*>(texts.getFirstChild())->getFontObject()) {
                std::fprintf(stderr, "the font or the texture did not load\n");
                return 1;
            }
            GuiText formatted(kText, "genericfont.fdx");

            // Buttons and rectangles, and their bare quads: a 24 x 16 state and a caption
            // font each; a rectangle's background, four corners, the top, both sides and the
            // bottom's two pieces around the caption.
            GuiObject buttons, rects;
            for (int i = 0; i < kButtons; ++i) {
                GuiButton* const button = threeStateButton();
                button->setPositionXYZ(placeOf(i).x, placeOf(i).y, 0.0f);
                buttons.addChild(button, nullptr, false);
            }
            for (int i = 0; i < kRects; ++i) {
                auto* rect = new GuiRect("tile", "tile", "tile");
                rect->setFont("genericfont.fdx");
                rect->setText("Title");
                rect->setOuterSize(60.0f, 40.0f);
                rect->setBorderWidth(4.0f);
                rect->setPositionXYZ(placeOf(i * 3).x, placeOf(i * 3).y, 0.0f);
                rects.addChild(rect, nullptr, false);
            }
            constexpr int kRectQuads = 10;
            std::vector<std::unique_ptr<GrQuad>> stateQuads, rectQuads;
            std::vector<std::unique_ptr<GrFont>> captions;
            for (int i = 0; i < kButtons + kRects; ++i) {
                captions.push_back(std::make_unique<GrFont>());
                captions.back()->constructFromId(testsupport::kDefaultFontId);
            }
            for (int i = 0; i < kButtons; ++i) {
                stateQuads.push_back(std::make_unique<GrQuad>());
                stateQuads.back()->setImage(texture, false);
                stateQuads.back()->setRect(0.0f, 0.0f, 24.0f, 16.0f);
            }
            for (int i = 0; i < kRects * kRectQuads; ++i) {
                rectQuads.push_back(std::make_unique<GrQuad>());
                rectQuads.back()->setImage(texture, false);
                rectQuads.back()->setRect(0.0f, 0.0f, 4.0f, 4.0f);
            }

            gDX9Device.beginFrame();
            pushScreenView();
            const size_t depth = gDX9Device.transformDepth();
            auto drawnBy = [&](GuiObject& root) {
                const int before = manager.drawnCount;
                root.drawTree(1.0f);
                return manager.drawnCount - before == kCount && gDX9Device.transformDepth() == depth;
            };
            const std::vector<benchcompare::Case> cases = {
                {"100 shadowed texts", [&] { return drawnBy(texts); },
                 [&] {
                     for (int i = 0; i < kCount; ++i) {
                         gDX9Device.pushTransformAt(placeOf(i));
                         fonts[size_t(i)]->drawText(kText);
                         gDX9Device.popTransform();
                     }
                     return gDX9Device.transformDepth() == depth;
                 }},
                {"100 textured quads", [&] { return drawnBy(quads); },
                 [&] {
                     bool ok = true;
                     for (int i = 0; i < kCount; ++i) {
                         gDX9Device.pushTransformAt(placeOf(i));
                         ok = bareQuads[size_t(i)]->render(false) && ok;
                         gDX9Device.popTransform();
                     }
                     return ok && gDX9Device.transformDepth() == depth;
                 }},
                {"setTextf, 32 characters",
                 [&] {
                     formatted.setTextf("The quick brown fox jumps over %d", 1);
                     return formatted.getText()[31] == '1';
                 },
                 [&] {
                     // Formatted, then kept, as the text keeps its copy.
                     static char buffer[GuiText::kFormatBufferSize], held[64];
                     const int n = std::snprintf(buffer, sizeof buffer, "The quick brown fox jumps over %d", 1);
                     std::memcpy(held, buffer, std::strlen(buffer) + 1);
                     benchcompare::doNotOptimize(held);
                     return n == 32 && held[31] == '1';
                 }},
                {"20 three-state buttons",
                 [&] {
                     const int before = manager.drawnCount;
                     buttons.drawTree(1.0f);  // each button, its shown quad and caption
                     return manager.drawnCount - before == kButtons * 3 && gDX9Device.transformDepth() == depth;
                 },
                 [&] {
                     bool ok = true;
                     for (int i = 0; i < kButtons; ++i) {
                         gDX9Device.pushTransformAt(placeOf(i));
                         ok = stateQuads[size_t(i)]->render(false) && ok;
                         captions[size_t(i)]->drawText("Go");
                         gDX9Device.popTransform();
                     }
                     return ok && gDX9Device.transformDepth() == depth;
                 }},
                {"10 captioned, bordered rectangles", [&] {
                     const int before = manager.drawnCount;
                     rects.drawTree(1.0f);
                     return manager.drawnCount - before == kRects && gDX9Device.transformDepth() == depth;
                 },
                 [&] {
                     bool ok = true;
                     for (int i = 0; i < kRects; ++i) {
                         gDX9Device.pushTransformAt(placeOf(i * 3));
                         for (int q = 0; q < kRectQuads; ++q)
                             ok = rectQuads[size_t(i * kRectQuads + q)]->render(false) && ok;
                         gDX9Device.pushTransformAt(Point3(13.0f, 34.0f, 0.0f));
                         captions[size_t(kButtons + i)]->drawText("Title");
                         gDX9Device.popTransform();
                         gDX9Device.popTransform();
                     }
                     return ok && gDX9Device.transformDepth() == depth;
                 }},
            };
            status |= benchcompare::printAllocations(cases, 1000);
            status |= benchcompare::run("GUI texts and quads by the tree walk against bare draws", "bare", cases,
                                        options);
            popScreenView();
            gDX9Device.endFrame();
        }
        manager.shutdown();
        gGuiMgr = saved;
        gResourceManager.flush();
        gDX9Device.releaseSharedResources();
    }
    gDX9Device.shutdown();
    return status;
}
