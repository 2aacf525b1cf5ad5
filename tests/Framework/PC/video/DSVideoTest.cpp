// The player on real clips: the first frame in the front texture, frame numbers, the
// colours in order, completion with and without the loop flag, the bounded wait for the
// first frame, the manager's pause, the volume in hundredths of a decibel, the refusal of
// a clip that cannot be shown.
#include "Framework/PC/video/DSTextureRenderer.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "platform/system/System.h"
#include "tests/Framework/PC/video/VideoTestSupport.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace videotest;
using testsupport::ClipSpec;

TEST(DSVideoVolume, HundredthsOfADecibel)
{
    struct Case {
        float volume;
        long expected;
    };
    // 0.1 in float is a little above a tenth; in double it would truncate to -2499.
    for (const Case& c : {Case{0.0f, -10000}, Case{-1.0f, -10000}, Case{1.5f, 0}, Case{1.0f, 0},
                          Case{0.5f, -752}, Case{0.1f, -2500}, Case{0.0001f, -10000}})
        EXPECT_EQ(DSVideo::volumeFor(c.volume), c.expected) << c.volume;
}

struct Completions {
    static void count(void* user, void* video)
    {
        auto* self = static_cast<Completions*>(user);
        ++self->calls;
        self->video = video;
        self->stateAtCall = static_cast<FullMotionVideo*>(video)->getState();
    }
    int calls = 0;
    void* video = nullptr;
    int stateAtCall = -1;
};

class DSVideoPlayTest : public VideoTest, public testing::WithParamInterface<ClipSpec::Kind> {
protected:
    const char* name() const { return GetParam() == ClipSpec::Kind::Asf ? "Clip.wmv" : "Clip.avi"; }

    DSVideo* openClip(int32_t flags)
    {
        clip(name(), GetParam());
        auto* video = static_cast<DSVideo*>(manager.openShared(name(), flags, 0));
        EXPECT_NE(video, nullptr);
        return video;
    }

    // Updates the video until `done` or the deadline, recording each new front colour.
    bool updateUntil(DSVideo& video, const std::function<bool()>& done)
    {
        return testsupport::waitUntil(
            [&] {
                manager.updateAll();
                const uint32_t colour = frontPixel(video) & 0xFFFFFF;
                for (uint32_t c : kColours)
                    if (near(colour, c) && (seen.empty() || seen.back() != c))
                        seen.push_back(c);
                return done();
            },
            std::chrono::milliseconds(1));
    }

    // std::includes over the clip's colours, which are not sorted by value.
    static bool inClipOrder(uint32_t a, uint32_t b)
    {
        const auto place = [](uint32_t c) { return std::find(kColours.begin(), kColours.end(), c) - kColours.begin(); };
        return place(a) < place(b);
    }

    std::vector<uint32_t> seen;
    Completions completions;
};

TEST_P(DSVideoPlayTest, PlaysFromTheFirstFrameToTheEnd)
{
    start(60);
    manager.setCompletionCallback(&Completions::count, &completions);
    DSVideo* video = openClip(FullMotionVideo::kWaitForFirstFrame | 1);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(video->frontTexture(), nullptr);
    EXPECT_EQ(video->getTexture(), video->frontTexture());
    EXPECT_EQ(video->frontTexture()->getWidth(), 32u);
    EXPECT_EQ(video->frontTexture()->getFormat(), 21u);
    EXPECT_EQ(video->frontMaterial()->getFeatureFlags(), 1u);
    EXPECT_EQ(video->renderer()->stride(), 96);

    video->play();
    // The wait flag: play returns with a frame shown, and clears the flag. The clip runs on
    // meanwhile, so a loaded machine that kept this thread waiting past the first frame's
    // time shows a later one: the texture then holds the colour of the frame it numbers.
    EXPECT_EQ(video->getState(), FullMotionVideo::kPlaying);
    EXPECT_GE(video->frameNumber, 1);
    EXPECT_EQ(video->flags & FullMotionVideo::kWaitForFirstFrame, 0);
    const size_t shownColour =
        std::min(kColours.size() - 1, static_cast<size_t>(std::max(0, int(video->frameNumber) - 1) / 4));
    const uint32_t first = frontPixel(*video);
    EXPECT_TRUE(near(first & 0xFFFFFF, kColours[shownColour])) << std::hex << first << " at frame " << std::dec
                                                                << video->frameNumber;
    EXPECT_EQ(first >> 24, 0xFFu);
    seen.push_back(kColours[shownColour]);

    int highest = 0;
    ASSERT_TRUE(updateUntil(*video, [&] {
        highest = std::max(highest, int(video->frameNumber));
        return video->getState() != FullMotionVideo::kPlaying;
    }));
    EXPECT_EQ(video->getState(), FullMotionVideo::kStopped);
    // The player drops frames that come too late, so a loaded machine may miss a middle
    // colour; what it shows comes in the clip's order and ends with its last frame.
    EXPECT_TRUE(std::includes(kColours.begin(), kColours.end(), seen.begin(), seen.end(), inClipOrder))
        << testing::PrintToString(seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), kColours.back());
    EXPECT_GT(highest, 12);
    EXPECT_LE(highest, 16);
    EXPECT_EQ(completions.calls, 1);
    EXPECT_EQ(completions.video, video);
    EXPECT_EQ(completions.stateAtCall, FullMotionVideo::kPlaying);  // before the stop
    // No more events: the callback stays at one.
    for (int i = 0; i < 5; ++i)
        manager.updateAll();
    EXPECT_EQ(completions.calls, 1);
}

TEST_P(DSVideoPlayTest, ALoopingVideoRewindsWithoutStopping)
{
    start(60);
    manager.setCompletionCallback(&Completions::count, &completions);
    DSVideo* video = openClip(FullMotionVideo::kWaitForFirstFrame | FullMotionVideo::kLoop | 1);
    ASSERT_NE(video, nullptr);
    video->play();
    bool left = false;
    int previous = video->frameNumber;
    bool rewound = false;
    ASSERT_TRUE(updateUntil(*video, [&] {
        left = left || video->getState() != FullMotionVideo::kPlaying;
        if (completions.calls > 0 && video->frameNumber < previous)
            rewound = true;
        previous = video->frameNumber;
        return rewound && video->frameNumber > 4;
    }));
    EXPECT_FALSE(left);
    EXPECT_EQ(completions.calls, 1);
    EXPECT_EQ(video->getState(), FullMotionVideo::kPlaying);
}

INSTANTIATE_TEST_SUITE_P(Containers, DSVideoPlayTest, testing::Values(ClipSpec::Kind::Asf, ClipSpec::Kind::Avi),
                         [](const auto& info) { return info.param == ClipSpec::Kind::Asf ? "Asf" : "Avi"; });

class DSVideoTest : public VideoTest {};

TEST_F(DSVideoTest, TheWaitForTheFirstFrameIsBounded)
{
    start(60);
    clip("Held.wmv");
    auto* video = static_cast<DSVideo*>(manager.openShared("Held.wmv", FullMotionVideo::kWaitForFirstFrame, 0));
    ASSERT_NE(video, nullptr);
    // The worker cannot hand a frame over while another thread holds the render mutex.
    std::atomic<bool> held{false}, letGo{false};
    std::thread holder([&] {
        std::lock_guard lock(DSVideo::renderMutex());
        held = true;
        while (!letGo)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held)
        std::this_thread::yield();
    const auto before = std::chrono::steady_clock::now();
    video->play();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    letGo = true;
    holder.join();
    EXPECT_EQ(video->getState(), FullMotionVideo::kPlaying);
    EXPECT_EQ(video->frameNumber, 0);
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 10.0);
}

TEST_F(DSVideoTest, DecodingWithoutUpdatesLeavesTheDeviceAlone)
{
    start(60);
    clip("Quiet.wmv");
    auto* video = static_cast<DSVideo*>(manager.openShared("Quiet.wmv", 0, 0));
    ASSERT_NE(video, nullptr);
    gDX9Device.d3dDevice()->setCallLog(&log);
    video->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(log.calls().empty()) << log.calls().front();
    // The first update uploads the back texture.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        video->update();
        return video->frameNumber != 0;
    }));
    EXPECT_NE(log.count("texture.lockRect"), 0u);
}

TEST_F(DSVideoTest, AShortSampleIsDropped)
{
    start(60);
    clip("Five.wmv");
    auto* video = static_cast<DSVideo*>(manager.openShared("Five.wmv", 0, 0));
    ASSERT_NE(video, nullptr);
    DSTextureRenderer& renderer = *video->renderer();
    const size_t whole = static_cast<size_t>(renderer.stride()) * renderer.height();
    std::vector<uint8_t> sample(whole, 0x40);
    EXPECT_EQ(renderer.doRenderSample(sample.data(), whole - 1, 0), DSTextureRenderer::kFail);
    video->update();
    EXPECT_EQ(video->frameNumber, 0);
    EXPECT_EQ(renderer.doRenderSample(sample.data(), whole, 2.0 / 30), DSTextureRenderer::kOk);
    video->update();
    EXPECT_EQ(video->frameNumber, 3);
    EXPECT_EQ(frontPixel(*video), 0xFF404040u);
}

TEST_F(DSVideoTest, ThePauseOfTheManagerHoldsOnlyThePlayingVideos)
{
    start(60);
    clip("Playing.wmv");
    clip("Still.avi", ClipSpec::Kind::Avi);
    FullMotionVideo* playing = manager.openShared("Playing.wmv", FullMotionVideo::kLoop, 0);
    FullMotionVideo* still = manager.openShared("Still.avi", 0, 0);
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(still, nullptr);
    playing->play();
    ASSERT_EQ(playing->getState(), FullMotionVideo::kPlaying);

    manager.setPaused(true);
    EXPECT_TRUE(manager.isPaused());
    EXPECT_EQ(playing->getState(), FullMotionVideo::kPaused);
    EXPECT_NE(playing->flags & FullMotionVideo::kPausedByManager, 0);
    EXPECT_EQ(still->getState(), FullMotionVideo::kStopped);
    EXPECT_EQ(still->flags & FullMotionVideo::kPausedByManager, 0);

    // A video told to play while the manager is paused pauses at once.
    still->play();
    EXPECT_EQ(still->getState(), FullMotionVideo::kPaused);
    EXPECT_NE(still->flags & FullMotionVideo::kPausedByManager, 0);
    still->stop();

    manager.setPaused(false);
    EXPECT_EQ(playing->getState(), FullMotionVideo::kPlaying);
    EXPECT_EQ(playing->flags & FullMotionVideo::kPausedByManager, 0);
    EXPECT_EQ(still->getState(), FullMotionVideo::kStopped);
    EXPECT_EQ(still->flags & FullMotionVideo::kPausedByManager, 0);
}

TEST_F(DSVideoTest, TogglingPausesAndResumesAndStopStartsOver)
{
    start(60);
    clip("Toggle.wmv");
    FullMotionVideo* video = manager.openShared("Toggle.wmv", FullMotionVideo::kWaitForFirstFrame, 0);
    ASSERT_NE(video, nullptr);
    video->play();
    video->togglePause();
    EXPECT_EQ(video->getState(), FullMotionVideo::kPaused);
    video->togglePause();
    EXPECT_EQ(video->getState(), FullMotionVideo::kPlaying);
    video->stop();
    EXPECT_EQ(video->getState(), FullMotionVideo::kStopped);
    video->stop();
    EXPECT_EQ(video->getState(), FullMotionVideo::kStopped);
}

TEST_F(DSVideoTest, AClipWithoutAPixelFormatIsRefusedInOneLineNamingIt)
{
    start(60);
    ClipSpec spec;
    spec.kind = ClipSpec::Kind::Avi;
    spec.colours = kColours;
    spec.zeroedPictures = true;
    ASSERT_TRUE(testsupport::writeClip(tree.path("Blank.avi"), spec));
    std::string said;
    const auto previous = platform::setDebugSink([&](std::string_view text) { said.append(text); });
    FullMotionVideo* video = manager.openShared("Blank.avi", 0, 0);
    platform::setDebugSink(previous);
    EXPECT_EQ(video, nullptr);
    EXPECT_EQ(manager.findVideo("Blank.avi"), nullptr);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.back(), '\n');
    EXPECT_NE(said.find("no pixel format"), std::string::npos) << said;
    EXPECT_NE(said.find("Blank.avi"), std::string::npos) << said;
}

} // namespace
