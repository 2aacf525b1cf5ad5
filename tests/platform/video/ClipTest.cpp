// The clip player on real clips the test encodes: frames arrive bottom-up in BGR24 with
// their time stamps, completion is queued once, a rewind plays the clip again.
#include "platform/sound/Sound.h"
#include "platform/system/System.h"
#include "platform/video/Video.h"
#include "tests/support/SoundTestRig.h"
#include "tests/support/TempTree.h"
#include "tests/support/VideoClipWriter.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::video;
using testsupport::ClipSpec;

struct Shown {
    uint32_t centre;  // 0xRRGGBB of the middle pixel
    uint32_t topLeft;
    double seconds;
};

class RecordingSink : public FrameSink {
public:
    RecordingSink(int width, int height) : width_(width), height_(height) {}

    bool renderSample(const uint8_t* data, size_t size, double seconds) override
    {
        std::lock_guard lock(mutex);
        sizes.push_back(size);
        shown.push_back({pixel(data, width_ / 2, height_ / 2), pixel(data, 0, 0), seconds});
        return true;
    }

    // A top-down pixel of the bottom-up sample.
    uint32_t pixel(const uint8_t* data, int x, int y) const
    {
        const uint8_t* p = data + static_cast<size_t>(height_ - 1 - y) * sampleStride(width_) + x * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    std::vector<Shown> snapshot()
    {
        std::lock_guard lock(mutex);
        return shown;
    }

    std::mutex mutex;
    std::vector<Shown> shown;
    std::vector<size_t> sizes;

private:
    int width_, height_;
};

bool near(uint32_t a, uint32_t b, int tolerance = 8)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The distinct colours in the order they were shown.
std::vector<uint32_t> colourRuns(const std::vector<Shown>& shown, const std::vector<uint32_t>& palette)
{
    std::vector<uint32_t> runs;
    for (const Shown& s : shown)
        for (uint32_t colour : palette)
            if (near(s.centre, colour) && (runs.empty() || runs.back() != colour))
                runs.push_back(colour);
    return runs;
}

class ClipTest : public testing::TestWithParam<ClipSpec::Kind> {
protected:
    void SetUp() override
    {
        spec.kind = GetParam();
        spec.colours = {0xFF0000, 0x00FF00, 0x0000FF};
        path = tree.path(spec.kind == ClipSpec::Kind::Asf ? "clip.wmv" : "clip.avi");
        ASSERT_TRUE(testsupport::writeClip(path, spec));
    }

    std::unique_ptr<Clip> open()
    {
        std::string error;
        auto clip = Clip::open(path, 4096, error);
        EXPECT_NE(clip, nullptr) << error;
        return clip;
    }

    bool waitForEvent(Clip& clip, int& code)
    {
        return testsupport::waitUntil([&] { return clip.takeEvent(code); });
    }

    testsupport::TempTree tree;
    ClipSpec spec;
    std::string path;
};

TEST_P(ClipTest, PlaysEveryColourInOrderThenCompletesOnce)
{
    auto clip = open();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->info().width, 32);
    EXPECT_EQ(clip->info().height, 24);
    EXPECT_TRUE(clip->info().hasSound);
    EXPECT_NEAR(clip->info().durationSeconds, 0.4, 0.1);
    RecordingSink sink(32, 24);
    clip->setSink(&sink);
    ASSERT_TRUE(clip->run());
    EXPECT_EQ(clip->state(), State::Running);
    int code = 0;
    ASSERT_TRUE(waitForEvent(*clip, code));
    EXPECT_EQ(code, kEventComplete);

    const std::vector<Shown> shown = sink.snapshot();
    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(shown.front().seconds, 0.0, 1e-6);
    EXPECT_TRUE(near(shown.front().centre, 0xFF0000)) << std::hex << shown.front().centre;
    EXPECT_TRUE(near(shown.front().topLeft, 0xFF0000)) << std::hex << shown.front().topLeft;
    EXPECT_EQ(colourRuns(shown, spec.colours), spec.colours);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GT(shown[i].seconds, shown[i - 1].seconds);
    EXPECT_EQ(sink.sizes.front(), size_t(sampleStride(32) * 24));
    // Nothing more after the end until a rewind.
    EXPECT_FALSE(clip->takeEvent(code));
}

TEST_P(ClipTest, ARewindPlaysTheClipAgainAndAStopStartsOver)
{
    auto clip = open();
    ASSERT_NE(clip, nullptr);
    RecordingSink sink(32, 24);
    clip->setSink(&sink);
    clip->run();
    int code = 0;
    ASSERT_TRUE(waitForEvent(*clip, code));
    const size_t firstPass = sink.snapshot().size();
    ASSERT_TRUE(clip->rewind());
    ASSERT_TRUE(waitForEvent(*clip, code));
    EXPECT_EQ(code, kEventComplete);
    std::vector<Shown> shown = sink.snapshot();
    ASSERT_GT(shown.size(), firstPass);
    EXPECT_NEAR(shown[firstPass].seconds, 0.0, 1e-6);
    EXPECT_TRUE(near(shown[firstPass].centre, 0xFF0000));

    clip->stop();
    EXPECT_EQ(clip->state(), State::Stopped);
    const size_t beforeRestart = sink.snapshot().size();
    clip->run();
    ASSERT_TRUE(waitForEvent(*clip, code));
    shown = sink.snapshot();
    ASSERT_GT(shown.size(), beforeRestart);
    EXPECT_NEAR(shown[beforeRestart].seconds, 0.0, 1e-6);
    EXPECT_TRUE(near(shown[beforeRestart].centre, 0xFF0000));
}

TEST_P(ClipTest, APausedClipHoldsItsFrame)
{
    auto clip = open();
    ASSERT_NE(clip, nullptr);
    RecordingSink sink(32, 24);
    clip->setSink(&sink);
    clip->run();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sink.snapshot().empty(); }));
    clip->pause();
    EXPECT_EQ(clip->state(), State::Paused);
    const size_t atPause = sink.snapshot().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // At most the frame being handed over when the pause came.
    EXPECT_LE(sink.snapshot().size(), atPause + 1);
    int code = 0;
    EXPECT_FALSE(clip->takeEvent(code));
    clip->run();
    ASSERT_TRUE(waitForEvent(*clip, code));
    EXPECT_EQ(code, kEventComplete);
}

INSTANTIATE_TEST_SUITE_P(Containers, ClipTest, testing::Values(ClipSpec::Kind::Asf, ClipSpec::Kind::Avi),
                         [](const auto& info) { return info.param == ClipSpec::Kind::Asf ? "Asf" : "Avi"; });

// Without a sound device nothing drains the clip's sound: it plays silent and still ends.
TEST_P(ClipTest, WithoutASoundDeviceTheClipPlaysSilentToItsEnd)
{
    sound::setOutputMode(sound::OutputMode::NoDevice);
    auto clip = open();
    sound::setOutputMode(sound::OutputMode::Default);
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->info().hasSound);
    RecordingSink sink(32, 24);
    clip->setSink(&sink);
    ASSERT_TRUE(clip->run());
    int code = 0;
    ASSERT_TRUE(waitForEvent(*clip, code));
    EXPECT_EQ(code, kEventComplete);
    EXPECT_EQ(colourRuns(sink.snapshot(), spec.colours), spec.colours);
}

// The sound plays on a loopback output that the test renders at a third of its speed, 5 ms
// of sound every 15 ms, reading the position heard from the timed sound's level. The
// pictures keep to the sound, not to the clock: no frame shows more than a frame ahead of
// the position heard (by the clock they would run three times as fast), nor later than the
// frame the player may be late by, over five seconds of sound (fifteen by the clock).
// Between the worker's look at the clock and the hand-over the sound moves on if a loaded
// machine keeps the worker waiting: two frames of sound more, 200 ms by the clock, are
// allowed for that.
TEST(ClipSoundClock, TheFramesKeepToThePositionOfTheSoundHeard)
{
    testsupport::TempTree tree;
    ClipSpec spec;
    spec.kind = ClipSpec::Kind::Avi;
    spec.colours = {0xFF0000, 0x00FF00, 0x0000FF};
    spec.framesPerColour = 50;
    spec.timedSound = true;
    const std::string path = tree.path("timed.avi");
    ASSERT_TRUE(testsupport::writeClip(path, spec));

    sound::setOutputMode(sound::OutputMode::CallerRenders);
    std::string error;
    auto clip = Clip::open(path, 4096, error);
    ASSERT_NE(clip, nullptr) << error;
    ASSERT_TRUE(clip->info().hasSound);

    // The position heard, in seconds; negative before the sound starts.
    std::atomic<double> heard{-1.0};
    std::atomic<bool> rendering{true};
    std::thread renderer([&] {
        constexpr int kFrames = 240; // 5 ms at 48 kHz
        std::vector<float> mix(kFrames * 2);
        while (rendering) {
            if (sound::renderOutput(mix.data(), kFrames) && mix[(kFrames - 1) * 2] > 0.05f)
                heard = testsupport::timedSoundSeconds(mix[(kFrames - 1) * 2]);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    struct Sink : FrameSink {
        explicit Sink(std::atomic<double>& h) : heard(h) {}
        bool renderSample(const uint8_t*, size_t, double seconds) override
        {
            std::lock_guard lock(mutex);
            shown.push_back({seconds, heard.load()});
            return true;
        }
        std::atomic<double>& heard;
        std::mutex mutex;
        std::vector<std::pair<double, double>> shown; // the frame's time, the sound's then
    } sink(heard);
    clip->setSink(&sink);
    ASSERT_TRUE(clip->run());
    int code = 0;
    const bool ended = testsupport::waitUntil([&] { return clip->takeEvent(code); },
                                              std::chrono::milliseconds(10), std::chrono::seconds(90));
    rendering = false;
    renderer.join();
    clip.reset();
    sound::setOutputMode(sound::OutputMode::Default);
    ASSERT_TRUE(ended);
    EXPECT_EQ(code, kEventComplete);

    // Frames while the sound plays: after its start, before its last frame (the sound ends
    // at whole sound frames, a little before the pictures).
    const double frame = 1.0 / spec.frameRate;
    const double handOver = 2 * frame;
    int compared = 0;
    for (const auto& [seconds, soundThen] : sink.shown) {
        if (soundThen < 0 || seconds > 4.9)
            continue;
        ++compared;
        EXPECT_LE(seconds, soundThen + frame) << "frame at " << seconds << " ahead of the sound";
        EXPECT_GE(seconds, soundThen - frame - handOver) << "frame at " << seconds << " behind the sound";
    }
    EXPECT_GT(compared, 120) << "of " << sink.shown.size() << " frames shown";
}

// What the clip player writes on the debugger output, and that nothing else (FFmpeg's own
// messages) reaches stderr meanwhile.
class DamagedClip : public testing::Test {
protected:
    void SetUp() override
    {
        previous = platform::setDebugSink([this](std::string_view text) {
            std::lock_guard lock(mutex);
            lines.emplace_back(text);
        });
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        const std::string printed = testing::internal::GetCapturedStderr();
        platform::setDebugSink(previous);
        EXPECT_EQ(printed, "") << "nothing but our own lines";
    }

    std::vector<std::string> written()
    {
        std::lock_guard lock(mutex);
        return lines;
    }

    // A silent clip with `count` bytes from `at` (a fraction of its size) inverted.
    std::string damaged(const char* name, double at, size_t count)
    {
        ClipSpec spec;
        spec.colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        spec.framesPerColour = 8;
        spec.sound = false;
        const std::string path = tree.path(name);
        EXPECT_TRUE(testsupport::writeClip(path, spec));
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const size_t from = size_t(double(bytes.size()) * at);
        for (size_t i = from; i < bytes.size() && i < from + count; ++i)
            bytes[i] = char(~bytes[i]);
        tree.write(name, bytes);
        return path;
    }

    testsupport::TempTree tree;
    platform::DebugSink previous;
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The damage lands in the first pictures, which the decoder conceals and reports.
TEST_F(DamagedClip, ADamagedClipPlaysWithOneLineNamingIt)
{
    const std::string path = damaged("hurt.wmv", 0.2, 200);
    std::string error;
    std::unique_ptr<Clip> clip = Clip::open(path, 4096, error);
    ASSERT_NE(clip, nullptr) << error;
    RecordingSink sink(32, 24);
    clip->setSink(&sink);
    ASSERT_TRUE(clip->run());
    int code = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] { return clip->takeEvent(code); }));
    clip.reset();
    const std::vector<std::string> seen = written();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("video: " + path + ": damaged data: ", 0), 0u) << seen[0];
    EXPECT_EQ(seen[0].find('\n'), seen[0].size() - 1) << seen[0];
}

TEST_F(DamagedClip, AClipDamagedInItsHeaderIsRefusedWithOneErrorNamingIt)
{
    const std::string path = damaged("head.wmv", 0.05, 64);
    std::string error;
    EXPECT_EQ(Clip::open(path, 4096, error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(written().empty()) << "the caller writes the line";
}

TEST(ClipOpen, FilesThatCannotPlayDoNotOpenAndTheReasonNamesThem)
{
    testsupport::TempTree tree;
    tree.write("noise.wmv", std::string(4096, '\x5A'));
    ClipSpec spec;
    spec.colours = {0xFFFFFF};
    spec.sound = false;
    ASSERT_TRUE(testsupport::writeClip(tree.path("wide.wmv"), spec));
    // The decoder never gets a picture, so the stream's pixel format stays unknown: the
    // scaler must not be asked to convert it.
    spec.kind = ClipSpec::Kind::Avi;
    spec.zeroedPictures = true;
    ASSERT_TRUE(testsupport::writeClip(tree.path("blank.avi"), spec));

    const struct {
        const char* name;
        int maxSize;
        const char* reason;
    } cases[] = {
        {"missing.wmv", 4096, "cannot open"},
        {"noise.wmv", 4096, ""},
        {"wide.wmv", 31, "video size 32x24"},  // wider than the device could hold
        {"blank.avi", 4096, "no pixel format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(Clip::open(tree.path(c.name), c.maxSize, error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(tree.path(c.name)), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    std::string error;
    auto clip = Clip::open(tree.path("wide.wmv"), 32, error);
    ASSERT_NE(clip, nullptr) << error;
    EXPECT_FALSE(clip->info().hasSound);
}

} // namespace
