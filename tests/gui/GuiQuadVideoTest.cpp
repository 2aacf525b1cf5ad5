// A quad showing a real clip through the platform's video manager: the first frame sizes
// a quad without texture and shows red, later frames blue; pause, the shared video of a
// second quad that outlives the first, and a name that opens nothing.
#include "gui/GuiQuad.h"

#include "Framework/FileManager.h"
#include "Framework/FullMotionVideo.h"
#include "Framework/PC/video/Win32FullMotionVideoManager.h"
#include "Framework/PackageApp.h"
#include "graphics/GrScreenView.h"
#include "tests/gui/GuiWidgetTestSupport.h"
#include "tests/support/TempTree.h"
#include "tests/support/VideoClipWriter.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture that puts its own video manager into gVideoManager for the length of a test and serves
// the clip from a temporary search root. The quads are locals of the test body, so they are
// already destroyed when TearDown calls destroyAll, which runs before the previous manager comes
// back and the file manager stops.
class GuiQuadVideoTest : public guitest::GuiWidgetTest {
protected:
    void SetUp() override
    {
        GuiWidgetTest::SetUp();
        startFileManager();
        ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);
        app.language = 1;
        previous_ = gVideoManager;
        gVideoManager = &videos;
        testsupport::ClipSpec spec;
        spec.kind = testsupport::ClipSpec::Kind::Avi;
        // Two colours of six frames each: a twelve-frame clip that opens red and ends blue.
        spec.colours = {0xFF0000, 0x0000FF};
        spec.framesPerColour = 6;
        ASSERT_TRUE(testsupport::writeClip(tree.path("Clip.avi"), spec));
    }
    void TearDown() override
    {
        videos.destroyAll();
        gVideoManager = previous_;
        stopFileManager();
        GuiWidgetTest::TearDown();
    }

    // The colour at the quad's middle, drawn at (100, 100) in back-buffer pixels.
    uint32_t drawn(GuiQuad& quad)
    {
        beginCleared();
        pushScreenView();
        gDX9Device.pushTransformAt(Point3(100.0f, 100.0f, 0.0f));
        quad.draw(1.0f);
        gDX9Device.popTransform();
        popScreenView();
        // The quad takes the clip's 32 x 24 size, so drawn at (100, 100) its middle is (100 + 16,
        // 100 + 12). The pixel is read before endFrame, while the frame is still open.
        const uint32_t p = pixel(116, 112);
        gDX9Device.endFrame();
        return p;
    }
    // Ranges instead of exact values, so a decoded colour may be slightly off; an even mix such as
    // 0x800080 counts as neither red nor blue.
    static bool isRed(uint32_t p) { return red(p) > 200 && blue(p) < 60; }
    static bool isBlue(uint32_t p) { return blue(p) > 200 && red(p) < 60; }

    testsupport::TempTree tree;
    PackageApp app;
    Win32FullMotionVideoManager videos;

private:
    FullMotionVideoManager* previous_ = nullptr;
};

TEST_F(GuiQuadVideoTest, AClipSizesTheQuadPlaysAndIsSharedByName)
{
    // Held by pointer so that this quad can be destroyed halfway through while the second one
    // lives on.
    auto first = std::make_unique<GuiQuad>();
    first->setVideo("Clip.avi", false);
    FullMotionVideo* const video = first->getVideo();
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(first->status(), GuiQuad::kPlaying);
    EXPECT_FLOAT_EQ(first->width(), 32.0f);
    EXPECT_FLOAT_EQ(first->height(), 24.0f);
    const uint32_t start = drawn(*first);
    EXPECT_TRUE(isRed(start)) << std::hex << start;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            // Each poll updates the manager and then redraws, so the colour tested belongs to the
            // frame just reached.
            videos.updateAll();
            return isBlue(drawn(*first));
        },
        std::chrono::milliseconds(5)))
        << "the clip's second colour";

    first->pause();
    EXPECT_EQ(first->status(), GuiQuad::kPaused);
    // A second pause leaves the quad paused: pause is no toggle, and play is what resumes it.
    first->pause();
    EXPECT_EQ(first->status(), GuiQuad::kPaused);
    first->play();
    EXPECT_EQ(first->status(), GuiQuad::kPlaying);

    GuiQuad second;
    second.setVideo("Clip.avi", true);
    // The same name gives the same object although the second argument differs. The count goes 1,
    // 2 and back to 1 when the first quad dies, and the video survives because the second quad
    // still refers to it.
    EXPECT_EQ(second.getVideo(), video);
    EXPECT_EQ(video->refCount(), 2);
    first.reset();
    EXPECT_EQ(video->refCount(), 1);
    EXPECT_EQ(videos.videoCount(), 1);
    EXPECT_EQ(second.status(), GuiQuad::kPlaying);

    GuiQuad unknown;
    unknown.setVideo("Nothing.avi", false);
    EXPECT_EQ(unknown.getVideo(), nullptr);
    EXPECT_EQ(unknown.status(), GuiQuad::kNoVideo);
    EXPECT_EQ(unknown.quad().material().getTexture(), nullptr);
}

} // namespace
