// The sound device's test fixture: the global device initialised on a loopback output the
// test renders, a counter the test moves (so every update's dt is exact), and one project
// of short tones, loops, streams and music written by the project writer.
#pragma once

#include "Framework/FileManager.h"
#include "Framework/Point3.h"
#include "Framework/SoundDevice.h"
#include "platform/sound/Sound.h"
#include "tests/support/FakeCounter.h"
#include "tests/support/SoundTestRig.h"

#include <gtest/gtest.h>

#include <string>

namespace soundtest {

using testsupport::CategorySpec;
using testsupport::EventSpec;
using testsupport::GroupSpec;
using testsupport::ProjectSpec;
using testsupport::ReverbSpec;
using testsupport::SoundSpec;
using testsupport::WaveSpec;

inline EventSpec event(const std::string& name, const std::string& file, const std::string& category = "Sounds")
{
    EventSpec e;
    e.name = name;
    e.category = category;
    e.sounds = {SoundSpec{file}};
    return e;
}

inline EventSpec streamed(const std::string& name, const std::string& file, bool loop = false)
{
    EventSpec e = event(name, file);
    e.sounds[0].stream = true;
    e.loop = loop;
    return e;
}

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gFileManager.init();
        ASSERT_NE(gFileManager.addSearchRoot(rig.tree.enginePath("").c_str()), nullptr);
        writeProject();
        configure();
        ASSERT_TRUE(gSoundDevice.init(0));
        ASSERT_TRUE(gSoundDevice.loadProject("sounds\\game"));
        // The listener at the origin facing +Y with up +Z.
        gSoundDevice.setListenerAttributes(Point3(0, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(0, 0, 0));
    }

    void TearDown() override
    {
        gSoundDevice.shutdown();
        gSoundDevice.setRumbleCallback(nullptr);
        gFileManager.shutdown();
    }

    // Before init: switches of the stand-in or the device.
    virtual void configure() {}

    // The fixture's project lives in "sounds"; projects of single tests at the root. Both
    // find their waves in a "waves" folder beside them.
    std::string wave(const std::string& name, const WaveSpec& spec)
    {
        rig.tree.makeFolder("sounds/waves");
        testsupport::writeWave(rig.tree.path("sounds/waves/" + name), spec);
        return rig.wave(name, spec);
    }

    void writeProject()
    {
        const std::string tone = wave("tone.wav", WaveSpec{2.0, 440, 0.5});
        const std::string low = wave("low.wav", WaveSpec{2.0, 220, 0.5});
        const std::string shortTone = wave("short.wav", WaveSpec{0.2, 660, 0.5});
        const std::string half = wave("half.wav", WaveSpec{0.5, 330, 0.5});
        const std::string longTone = wave("long.wav", WaveSpec{3.0, 550, 0.5});
        const std::string middle = wave("middle.wav", WaveSpec{1.5, 495, 0.5});

        EventSpec loop = event("loop", tone);
        loop.loop = true;
        EventSpec tone3d = event("tone3d", tone);
        tone3d.is3D = true;
        tone3d.minDistance = 1;
        tone3d.maxDistance = 100;
        EventSpec rumble = event("rumble", half);
        rumble.syncPoints = {{"rumble_50_1", 100}};
        EventSpec rumbleNoMotor = event("rumble_bad", half);
        rumbleNoMotor.syncPoints = {{"rumble_50", 100}};
        EventSpec fading = event("fading", tone);
        fading.fadeInMs = 500;
        fading.fadeOutMs = 250;

        ProjectSpec project;
        project.name = "game";
        project.categories = {CategorySpec{"Music"}, CategorySpec{"Sounds"}, CategorySpec{"Voices"},
                              CategorySpec{"GUI"}};
        project.reverbs = {ReverbSpec{"hall", {{"decayTime", "2.5"}, {"gain", "1"}, {"lateReverbGain", "3"}}}};
        GroupSpec main{"main",
                       {event("tone", tone), event("low", low, "Voices"), event("short", shortTone),
                        event("half", half), loop, tone3d, rumble, rumbleNoMotor, fading},
                       {}};
        GroupSpec streams{"streams",
                          {streamed("stream", longTone), streamed("stream_loop", longTone, true),
                           streamed("music_a", longTone, true), streamed("music_b", middle)},
                          {}};
        streams.events[2].category = "Music";
        streams.events[3].category = "Music";
        project.groups = {main, streams};
        rig.project("sounds/game.fev", project);
    }

    // Renders the elapsed time, then updates with exactly that dt.
    void frame(double seconds)
    {
        testsupport::SoundTestRig::renderSeconds(seconds);
        counter.advanceSeconds(seconds);
        gSoundDevice.update();
    }
    // Updates with dt without rendering.
    void tick(double seconds)
    {
        counter.advanceSeconds(seconds);
        gSoundDevice.update();
    }

    static testsupport::Level measure() { return testsupport::SoundTestRig::measure(); }

    SoundEventHandle play(const char* name, bool release = true, float fadeIn = -1.0f)
    {
        const SoundEventHandle handle = gSoundDevice.createEvent(name, nullptr, nullptr, nullptr);
        EXPECT_TRUE(handle.isValid()) << name;
        gSoundDevice.startEvent(handle, release, fadeIn);
        return handle;
    }

    static float volumeOf(const SoundEventHandle& handle)
    {
        return handle.instance ? handle.instance->currentVolume() : -1.0f;
    }
    static bool pausedOf(const SoundEventHandle& handle)
    {
        bool paused = false;
        sound::eventGetPaused(sound::Event{handle.instance->eventId}, &paused);
        return paused;
    }

    FakeCounter counter;
    testsupport::SoundTestRig rig;
};

} // namespace soundtest
