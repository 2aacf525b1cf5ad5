/*
 * Drives the sound device through its public calls and checks both the state it reports and the
 * level it renders. Fixture tests share the global device: frame() renders and then updates by the
 * same time, while tick() updates without rendering, so fades can be stepped without a sound
 * running out. An event is held by a handle pairing a reusable record with a serial, and tests
 * often read the record after the handle has died. The tests at the end build devices of their
 * own, where settings come before init(), then the project is loaded, then events are created.
 */
#include "tests/Framework/SoundDeviceSupport.h"

#include "Framework/MemMgr.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace soundtest {
namespace {

TEST_F(SoundDeviceTest, AHandleKeptPastItsRecordsReuseIsInvalid)
{
    // "short" lasts 0.2 s and play() asks for release by default, so 0.3 s of rendering outlasts
    // it and frees its record.
    const SoundEventHandle first = play("short");
    frame(0.3);   // ends, and is released when stopped
    EXPECT_FALSE(first.isValid());

    const SoundEventHandle second = play("tone");
    ASSERT_EQ(second.instance, first.instance) << "the freed record is taken again";
    EXPECT_NE(second.serial, first.serial);
    EXPECT_FALSE(first.isValid());
    EXPECT_FALSE(gSoundDevice.isEventPlaying(first));

    // Both handles point at the same record; the serial is what keeps this stop from hitting the
    // second event.
    gSoundDevice.stopEvent(first, 0.0f);
    frame(0.05);
    EXPECT_TRUE(second.isValid());
    EXPECT_TRUE(gSoundDevice.isEventPlaying(second));
    EXPECT_GT(measure().mono(), 0.1);

    // A serial finds its event only while that event lives; the first one's serial gives an empty
    // handle although its record is in use.
    EXPECT_EQ(gSoundDevice.findEventBySerial(second.serial).instance, second.instance);
    EXPECT_EQ(gSoundDevice.findEventBySerial(first.serial).instance, nullptr);
}

TEST_F(SoundDeviceTest, TheNinthStreamStopsTheLeastAudibleFiniteStreamNeverAnInfiniteOne)
{
    // The infinite stream is the quietest of all, yet it is never the one stopped.
    const SoundEventHandle infinite = play("stream_loop");
    // Quieter than the 0.3 of finite[3], so a choice by audibility alone would pick this stream
    // and fail the test.
    infinite.instance->setVolume(0.05f);
    std::vector<SoundEventHandle> finite;
    for (int i = 0; i < 7; ++i) {
        finite.push_back(play("stream"));
        finite.back().instance->setVolume(i == 3 ? 0.3f : 1.0f);
    }
    // One infinite and seven finite streams make 8, exactly the limit, so nothing has been stopped
    // yet.
    frame(0.02);
    int live, peak, pool, streams, peakStreams, limit, starving;
    gSoundDevice.getStats(live, peak, pool, streams, peakStreams, limit, starving);
    EXPECT_EQ(streams, 8);
    EXPECT_EQ(limit, 8);
    EXPECT_EQ(pool, 64);

    // One stream over the limit: finite[3] at 0.3 goes, and the new stream takes its place within
    // the 8.
    const SoundEventHandle ninth = play("stream");
    EXPECT_TRUE(ninth.isValid());
    EXPECT_TRUE(infinite.isValid());
    EXPECT_FALSE(finite[3].isValid()) << "the least audible finite stream";
    for (int i = 0; i < 7; ++i) {
        if (i != 3) {
            EXPECT_TRUE(finite[size_t(i)].isValid()) << i;
        }
    }
    frame(0.02);
    gSoundDevice.getStats(live, peak, pool, streams, peakStreams, limit, starving);
    EXPECT_EQ(streams, 8);
}

TEST_F(SoundDeviceTest, AStreamStartedWithAFadeInIsItselfTheStreamLimitsCandidate)
{
    // Kept as the device has it: the new stream's audibility is 0 at the start of its
    // fade-in, so it is the least audible one and is stopped at once.
    std::vector<SoundEventHandle> streams;
    // Eight streams at full volume fill the limit, so whatever is started next forces a choice.
    for (int i = 0; i < 8; ++i)
        streams.push_back(play("stream"));
    // play() itself checks that the handle is valid after createEvent(), so a dead handle on
    // return means that startEvent() stopped the new stream.
    const SoundEventHandle faded = play("stream", true, 1.0f);
    EXPECT_FALSE(faded.isValid());
    for (const SoundEventHandle& handle : streams)
        EXPECT_TRUE(handle.isValid());
}

TEST_F(SoundDeviceTest, MusicPausedByNewMusicFadesBackInWhenTheNewMusicEnds)
{
    ASSERT_TRUE(gSoundDevice.setMusic("music_a", false, 0.0f));
    frame(0.1);
    // Looking for a null owner finds the music here because it is the sole live event and nobody
    // set an owner on it.
    const SoundEventHandle a = gSoundDevice.findEventByOwner(nullptr);
    ASSERT_TRUE(a.isValid());
    EXPECT_EQ(std::string(a.instance->eventName), "music_a");

    // The second argument asks to pause A instead of stopping it, and the third spreads A's
    // fade-out over 1 s.
    ASSERT_TRUE(gSoundDevice.setMusic("music_b", true, 1.0f));
    EXPECT_FALSE(gSoundDevice.setMusic("music_b", false, 0.0f)) << "B is on the stack";
    // Names are compared without regard to case, so "MUSIC_A" is still the paused entry.
    EXPECT_FALSE(gSoundDevice.setMusic("MUSIC_A", false, 0.0f)) << "A is on the stack, paused";
    // Half of the 1 s fade has gone: 1 - 0.5 / 1 = 0.5. A has to keep running until it reaches
    // silence.
    frame(0.5);
    EXPECT_NEAR(volumeOf(a), 0.5f, 1e-4);
    EXPECT_FALSE(pausedOf(a));
    frame(0.5);    // A reaches silence and pauses; B (1.5 s) plays on
    EXPECT_TRUE(pausedOf(a));
    EXPECT_NEAR(volumeOf(a), 0.0f, 1e-4);
    // B was the next event created after A, so its serial is A's plus 1.
    EXPECT_TRUE(gSoundDevice.isEventPlaying(gSoundDevice.findEventBySerial(a.serial + 1)));
    // B has now played 0.5 + 0.5 + 0.45 = 1.45 s of its 1.5 s, so A must still wait.
    frame(0.45);
    EXPECT_TRUE(pausedOf(a));

    frame(0.1);    // B ends: A resumes, and this update's step of 0.1 s already counts
    EXPECT_FALSE(pausedOf(a));
    // The fade back in takes the same 1 s as the fade-out, so 0.1 s gives 0.1; the next frames add
    // 0.4 and 0.5 to reach 1.
    EXPECT_NEAR(volumeOf(a), 0.1f, 1e-3);
    frame(0.4);
    EXPECT_NEAR(volumeOf(a), 0.5f, 1e-3);
    frame(0.5);
    EXPECT_NEAR(volumeOf(a), 1.0f, 1e-4);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(a));
    EXPECT_FALSE(gSoundDevice.resetMusic()) << "A plays and resumes nothing";
    EXPECT_TRUE(gSoundDevice.stopMusic(0.0f));
    // stopMusic() has emptied the stack, so there is no music left to pause.
    EXPECT_FALSE(gSoundDevice.pauseMusic(true, 0.0f));
}

TEST_F(SoundDeviceTest, AReusedMusicRecordIsNotTakenForTheMusic)
{
    ASSERT_TRUE(gSoundDevice.setMusic("music_a", false, 0.0f));
    const SoundEventHandle a = gSoundDevice.findEventByOwner(nullptr);
    // Stopping through the device instead of stopMusic() leaves the stack with an entry whose
    // event is gone.
    gSoundDevice.stopEvent(a, 0.0f);
    const SoundEventHandle tone = play("tone");
    ASSERT_EQ(tone.instance, a.instance) << "the music's record now holds another event";

    // The stack's entry is dead: new music with pausePrevious must leave the tone alone.
    ASSERT_TRUE(gSoundDevice.setMusic("music_b", true, 0.0f));
    EXPECT_FALSE(pausedOf(tone));
    // The return value may be either; the check fails only if the call reports success and the
    // tone was what it paused.
    EXPECT_FALSE(gSoundDevice.pauseMusic(false, 0.0f) && pausedOf(tone));
    frame(0.1);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(tone));
    gSoundDevice.stopMusic(0.0f);
    frame(0.05);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(tone)) << "stopping the music stops only music";
}

TEST_F(SoundDeviceTest, FadesStepAtMostHalfASecondAndEndByPausingOrStopping)
{
    const SoundEventHandle paused = play("loop");
    // Started without release, so that the end of this event comes from stopEvent(). The ticks
    // below render nothing, so the 2 s tone cannot run out first.
    const SoundEventHandle stopped = play("tone", false);
    paused.instance->setPausedFaded(true, 2.0f);
    gSoundDevice.stopEvent(stopped, 2.0f);

    // The step of 1 s is cut to 0.5 s, and 0.5 / 2 = 0.25 of the fade is done: 1 - 0.25 = 0.75.
    tick(1.0);
    EXPECT_NEAR(volumeOf(paused), 0.75f, 1e-5);
    EXPECT_NEAR(volumeOf(stopped), 0.75f, 1e-5);
    // Two more capped steps bring the counted time to 1.5 s of 2 s, which leaves 0.25; a fade not
    // yet at silence must neither pause nor stop.
    tick(1.0);
    tick(1.0);
    EXPECT_NEAR(volumeOf(paused), 0.25f, 1e-5);
    EXPECT_FALSE(pausedOf(paused));
    // The fourth capped step completes the 2 s, so each fade now carries out its end action: one
    // event is paused and keeps its record, the other is stopped.
    tick(1.0);
    EXPECT_TRUE(paused.isValid());
    EXPECT_TRUE(pausedOf(paused));
    // 0 means that no end action is pending, so a later fade does not pause the event again.
    EXPECT_EQ(paused.instance->fadeEndAction, 0);
    EXPECT_FALSE(stopped.isValid()) << "stopped at silence, then released";

    // Resuming at once after a faded pause is heard at full volume.
    paused.instance->setPausedFaded(false, 0.0f);
    EXPECT_FALSE(pausedOf(paused));
    EXPECT_FLOAT_EQ(volumeOf(paused), 1.0f);
    EXPECT_GT(measure().mono(), 0.1);

    // A negative time takes the event's own fade-out (250 ms) when pausing.
    const SoundEventHandle own = play("fading", true, 0.0f);
    own.instance->setPausedFaded(true, -1.0f);
    // 0.125 s is half of the 250 ms fade-out, so the volume is 0.5.
    tick(0.125);
    EXPECT_NEAR(volumeOf(own), 0.5f, 1e-4);
}

TEST_F(SoundDeviceTest, CategoryVolumesCarryTheBaseVolumes)
{
    SoundCategory* master = gSoundDevice.getCategory("master");
    SoundCategory* sounds = gSoundDevice.getCategoryByIndex(SoundDevice::kSounds);
    ASSERT_TRUE(master && sounds);
    // Lookup by name and by index must give the same object, because the base volume is kept on
    // the wrapper; a second wrapper would have a base of its own.
    EXPECT_EQ(master, gSoundDevice.getCategoryByIndex(SoundDevice::kMaster)) << "one wrapper a category";

    play("tone");
    // The level at full volumes, against which the scaled level is compared below.
    const double full = measure().mono();
    ASSERT_GT(full, 0.1);

    // The base of "Master" carries into the other category: 0.8 * 0.5 = 0.4 is the raw volume of
    // "Sounds", while getVolume() gives back the 0.5 that was set.
    EXPECT_TRUE(master->setBaseVolume(0.8f));
    sounds->setVolume(0.5f);
    float raw = 0;
    sounds->category->getVolume(&raw);
    EXPECT_NEAR(raw, 0.4f, 1e-6);
    EXPECT_NEAR(sounds->getVolume(), 0.5f, 1e-6);
    // What is heard drops to 0.4 as well, so the base counts once and not again on the way through
    // "Master".
    EXPECT_NEAR(measure().mono() / full, 0.4, 0.01);

    // Values above 1, zero and negative values are refused, and a refusal keeps the earlier base
    // of 0.8.
    for (const float refused : {1.5f, 0.0f, -0.5f}) {
        EXPECT_FALSE(master->setBaseVolume(refused)) << refused;
        EXPECT_FLOAT_EQ(master->baseVolume, 0.8f);
    }
    // "Master" itself is not scaled by its own base twice.
    master->setVolume(0.5f);
    master->category->getVolume(&raw);
    EXPECT_NEAR(raw, 0.4f, 1e-6);
    EXPECT_NEAR(master->getVolume(), 0.5f, 1e-6);
}

TEST_F(SoundDeviceTest, RumbleSyncPointsCallTheRumbleFunctionScaledByAudibility)
{
    // Static so that the callback, which captures nothing, can reach it. It outlives the test body
    // and is therefore cleared first.
    static std::vector<std::pair<int, float>> calls;
    calls.clear();
    gSoundDevice.setRumbleCallback([](int motor, float strength) { calls.emplace_back(motor, strength); });
    play("rumble");
    play("rumble_bad");
    frame(0.05);
    EXPECT_TRUE(calls.empty()) << "the sync point is at 100 ms";
    // Playback passes from 50 to 150 ms and crosses both sync points, but only the name with a
    // motor part leads to a call.
    frame(0.1);
    ASSERT_EQ(calls.size(), 1u) << "\"rumble_50\" has no motor and calls nothing";
    // "rumble_50_1" reads as strength 50 for motor 1: at full audibility the callback gets 50 /
    // 100 = 0.5.
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_NEAR(calls[0].second, 0.5f, 1e-4);

    // Half as audible: half the strength.
    calls.clear();
    const SoundEventHandle quiet = play("rumble");
    quiet.instance->setVolume(0.5f);
    // The first events may still be playing, but they are past 100 ms, so the single call belongs
    // to the quiet one: 0.5 * 0.5 = 0.25.
    frame(0.15);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0].second, 0.25f, 1e-4);
}

TEST_F(SoundDeviceTest, QueuedSoundsPlayInTurnAndDestroyAllEmptiesTheQueue)
{
    SoundEventHandle queued[3];
    for (SoundEventHandle& handle : queued) {
        handle = gSoundDevice.createEvent("short", nullptr, nullptr, nullptr);
        gSoundDevice.queueEvent(handle, -1.0f);
        // The event that starts at once also counts as queued, so this holds for the first handle
        // too.
        EXPECT_TRUE(handle.instance->isQueued());
    }
    // queueEvent() starts the first sound itself; no update has run yet.
    EXPECT_TRUE(gSoundDevice.isEventPlaying(queued[0]));
    EXPECT_FALSE(gSoundDevice.isEventPlaying(queued[1]));
    frame(0.1);
    EXPECT_FALSE(gSoundDevice.isEventPlaying(queued[1]));
    frame(0.15);   // the first ends: its finish flags the advance
    EXPECT_FALSE(queued[0].isValid());
    frame(0.01);   // the next update starts the second
    EXPECT_TRUE(gSoundDevice.isEventPlaying(queued[1]));
    EXPECT_FALSE(gSoundDevice.isEventPlaying(queued[2]));
    // Outlasts the second sound's 0.2 s; as before, ending and starting the next take two updates,
    // hence the short frame after it.
    frame(0.25);
    frame(0.01);
    EXPECT_FALSE(queued[1].isValid());
    EXPECT_TRUE(gSoundDevice.isEventPlaying(queued[2]));

    // Three more, then everything goes.
    SoundEventHandle more[3];
    for (SoundEventHandle& handle : more) {
        handle = gSoundDevice.createEvent("short", nullptr, nullptr, nullptr);
        gSoundDevice.queueEvent(handle, 0.0f);
    }
    // The third sound is still playing while the new ones wait, so this covers both started and
    // waiting events.
    gSoundDevice.destroyAllEvents(0.0f);
    for (const SoundEventHandle& handle : more) {
        EXPECT_FALSE(handle.isValid());
        // The record outlives its event, so its queue state can be read through the dead handle. A
        // record left marked as queued would spoil its next use.
        EXPECT_FALSE(handle.instance->isQueued());
    }
    // Gives anything left in the queue the time and the updates to start before the live events
    // are counted.
    frame(0.5);
    frame(0.5);
    int live, peak, pool, streams, peakStreams, limit, starving;
    gSoundDevice.getStats(live, peak, pool, streams, peakStreams, limit, starving);
    EXPECT_EQ(live, 0);
    EXPECT_LT(measure().mono(), 1e-4);
}

TEST_F(SoundDeviceTest, ThreeDimensionalEventsPanAndFollowTheInverseClampedDistance)
{
    Point3 position(1, 0, 0);   // right of a listener facing +Y with up +Z
    const SoundEventHandle handle = gSoundDevice.createEvent("tone3d", &position, nullptr, nullptr);
    // The event keeps the address of position, so the variable must stay alive for as long as
    // updates read it.
    handle.instance->set3DAttributePointers(&position, nullptr, nullptr);
    gSoundDevice.startEvent(handle, true, -1.0f);
    const testsupport::Level right = measure();
    EXPECT_GT(right.right, right.left * 2.0) << right.left << " / " << right.right;

    // Straight ahead at distance 1, which is the event's minimum distance, so there is no
    // attenuation and audibility is 1.
    position.set(0, 1, 0);
    frame(0.02);
    const double near = measure().mono();
    float audibility = 0;
    handle.instance->getPlaybackInfo(&audibility, nullptr, nullptr);
    EXPECT_NEAR(audibility, 1.0f, 1e-4);

    position.set(0, 4, 0);   // the pointer is followed by every update
    frame(0.02);
    // Distance 4 with a minimum of 1 gives 1 / 4 = 0.25, in the rendered level as well as in the
    // reported audibility.
    EXPECT_NEAR(measure().mono() / near, 0.25, 0.01);
    handle.instance->getPlaybackInfo(&audibility, nullptr, nullptr);
    EXPECT_NEAR(audibility, 0.25f, 1e-4);
}

TEST_F(SoundDeviceTest, StoppingWithNoFadeSilencesAtOnceAndAPausedCategorySilencesOnlyItsEvents)
{
    const SoundEventHandle tone = play("tone");
    const double toneOnly = measure().mono();
    // "low" belongs to the Voices category and "tone" to Sounds, so pausing Voices can silence one
    // without the other.
    const SoundEventHandle voice = play("low");
    const double both = measure().mono();
    EXPECT_GT(both, toneOnly * 1.2);

    SoundCategory* voices = gSoundDevice.getCategoryByIndex(SoundDevice::kVoices);
    ASSERT_NE(voices, nullptr);
    voices->setPaused(true);
    EXPECT_TRUE(voices->getPaused());
    // With the voice paused the level must return to that of the tone alone.
    EXPECT_NEAR(measure().mono() / toneOnly, 1.0, 0.02);
    // Starts at 1 so that the 0 checked below has to come from the call.
    float audibility = 1;
    voice.instance->getPlaybackInfo(&audibility, nullptr, nullptr);
    EXPECT_EQ(audibility, 0.0f) << "paused: not audible";
    voices->setPaused(false);
    EXPECT_NEAR(measure().mono() / both, 1.0, 0.02);

    gSoundDevice.stopEvent(tone, 0.0f);
    gSoundDevice.stopEvent(voice, 0.0f);
    // A fade time of 0 ends the event inside stopEvent(), with no update needed.
    EXPECT_FALSE(tone.isValid());
    EXPECT_LT(measure().mono(), 1e-4);
}

TEST_F(SoundDeviceTest, AnUnknownReverbPresetTurnsTheReverbOffAndAPresetLeavesATailUnlessPaused)
{
    // Plays a short sound past its end and measures what remains: silence without reverb, a tail
    // with it.
    const auto tailAfterShortSound = [this] {
        play("short");
        frame(0.25);   // the dry sound (0.2 s) has ended
        return measure().mono();
    };
    EXPECT_LT(tailAfterShortSound(), 1e-4) << "no reverb at first";

    // The preset is named "hall" in the project; lookup ignores case.
    ASSERT_TRUE(gSoundDevice.startReverb("HALL"));
    EXPECT_GT(tailAfterShortSound(), 1e-3);

    EXPECT_TRUE(gSoundDevice.pauseReverb(true));
    EXPECT_TRUE(gSoundDevice.isReverbPaused());
    // The preset decays over 2.5 s, so 3 s of rendering clears the old tail and the next
    // measurement hears only what the new sound adds.
    testsupport::SoundTestRig::renderSeconds(3.0);
    EXPECT_LT(tailAfterShortSound(), 1e-4) << "paused";
    EXPECT_TRUE(gSoundDevice.pauseReverb(false));
    EXPECT_GT(tailAfterShortSound(), 1e-3);

    // The call fails and still changes the state: the preset that was running is dropped.
    EXPECT_FALSE(gSoundDevice.startReverb("no such room"));
    testsupport::SoundTestRig::renderSeconds(3.0);
    EXPECT_LT(tailAfterShortSound(), 1e-4) << "a failed lookup switches the reverb off";
    // Stopping succeeds even though the failed lookup has already switched the reverb off.
    EXPECT_TRUE(gSoundDevice.stopReverb());
}

TEST_F(SoundDeviceTest, SuspendPausesMasterAndReverbAndResumesOnlyWhatItPaused)
{
    SoundCategory* master = gSoundDevice.getCategoryByIndex(SoundDevice::kMaster);
    ASSERT_NE(master, nullptr);
    play("tone");
    // Suspending pauses "Master", which silences the tone, and the reverb as well.
    gSoundDevice.setSuspended(true);
    EXPECT_TRUE(gSoundDevice.isSuspended());
    EXPECT_TRUE(master->getPaused());
    EXPECT_TRUE(gSoundDevice.isReverbPaused());
    EXPECT_LT(measure().mono(), 1e-4);
    gSoundDevice.setSuspended(false);
    EXPECT_FALSE(master->getPaused());
    EXPECT_FALSE(gSoundDevice.isReverbPaused());
    EXPECT_GT(measure().mono(), 0.1);

    // Both are paused by the caller this time, so resuming must leave them so; simply unpausing
    // everything would override the caller's pause.
    master->setPaused(true);
    gSoundDevice.pauseReverb(true);
    gSoundDevice.setSuspended(true);
    gSoundDevice.setSuspended(false);
    EXPECT_TRUE(master->getPaused()) << "paused before the suspend";
    EXPECT_TRUE(gSoundDevice.isReverbPaused());
}

TEST_F(SoundDeviceTest, StealingRespectsARefusal)
{
    // Answers the device's question whether its event may be taken: false from onStolen() refuses.
    // It also counts the questions.
    struct Refuser final : SoundEventCallbacks {
        bool refuse = true;
        int asked = 0;
        bool onStolen(void*, int) override
        {
            ++asked;
            return !refuse;
        }
    };
    // A project of its own with a one-playback event.
    EventSpec single = event("single", "waves/tone.wav", "");
    // With a single playback allowed, creating a second event has to steal the first.
    single.maxPlaybacks = 1;
    rig.project("steal.fev", ProjectSpec{"steal", {}, {}, {GroupSpec{"g", {single}, {}}}});
    ASSERT_TRUE(gSoundDevice.loadProject("steal"));

    Refuser refuser;
    const SoundEventHandle first = play("single");
    first.instance->addCallbacks(&refuser, nullptr, 7);
    // The same object with the same arguments takes one slot; a second slot would also make one
    // steal ask twice and break the count below.
    first.instance->addCallbacks(&refuser, nullptr, 7);   // not repeated
    EXPECT_EQ(first.instance->callbacks[1].callbacks, nullptr);

    // The steal is decided in createEvent(): after a refusal the caller gets an empty handle and
    // the first event plays on.
    const SoundEventHandle refused = gSoundDevice.createEvent("single", nullptr, nullptr, nullptr);
    EXPECT_EQ(refused.instance, nullptr);
    EXPECT_EQ(refuser.asked, 1);
    EXPECT_TRUE(first.isValid());

    refuser.refuse = false;
    // With the refusal lifted, the same request succeeds at the cost of the first event.
    const SoundEventHandle second = play("single");
    EXPECT_TRUE(second.isValid());
    EXPECT_FALSE(first.isValid()) << "stolen";
}

TEST_F(SoundDeviceTest, PlayingSoundInfoNamesTheWaveWithinTheBuffer)
{
    const SoundEventHandle handle = play("tone");
    frame(0.5);
    // Filled beforehand to show that the old contents are overwritten and do not influence which
    // sound is reported.
    char name[64] = "filter text, not matched";
    int length = 0, position = 0;
    handle.instance->getPlayingSoundInfo(name, sizeof name, &length, &position);
    EXPECT_STREQ(name, "tone");
    // Times are in milliseconds: the 2 s wave gives 2000, and half a second of rendering puts the
    // position near 500.
    EXPECT_EQ(length, 2000);
    EXPECT_NEAR(position, 500, 30);

    // Three bytes hold two characters and the terminator, so "tone" is cut to "to".
    char small[3] = "xy";
    handle.instance->getPlayingSoundInfo(small, sizeof small, &length, &position);
    EXPECT_STREQ(small, "to");

    int remaining = 0;
    handle.instance->getPlaybackInfo(nullptr, &position, &remaining);
    // 2000 - 500 = 1500 ms are left.
    EXPECT_NEAR(remaining, 1500, 30);
    // A stopped event has no playing sound, so the name must be emptied and the length set to 0,
    // not left at the earlier answers.
    gSoundDevice.stopEvent(handle, 0.0f);
    handle.instance->getPlayingSoundInfo(name, sizeof name, &length, &position);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(length, 0);
}

TEST_F(SoundDeviceTest, OwnersFindTheirEvents)
{
    int owner = 0;
    SoundEventHandle handle = play("tone");
    // Not const, because setOwner() updates the handle's own copy of the owner as well as what
    // findEventByOwner() searches.
    handle.setOwner(&owner);
    EXPECT_EQ(handle.owner, &owner);
    EXPECT_EQ(gSoundDevice.findEventByOwner(&owner).instance, handle.instance);
    gSoundDevice.stopEvent(handle, 0.0f);
    EXPECT_EQ(gSoundDevice.findEventByOwner(&owner).instance, nullptr);
}

TEST_F(SoundDeviceTest, CreateStartUpdateAndStopAllocateNothingOnceLoaded)
{
    if (!testsupport::AllocationCounter::available())
        GTEST_SKIP() << "counts only in sanitized builds";
    Point3 position(0, 2, 0);
    // One whole life of an event, including a position followed by pointer, a fade step and an
    // immediate stop.
    const auto cycle = [&] {
        const SoundEventHandle handle = gSoundDevice.createEvent("tone3d", &position, nullptr, nullptr);
        handle.instance->set3DAttributePointers(&position, nullptr, nullptr);
        gSoundDevice.startEvent(handle, true, 0.5f);
        tick(1.0 / 60.0);
        gSoundDevice.stopEvent(handle, 0.0f);
        tick(1.0 / 60.0);
    };
    cycle();   // loads the group's data on first use
    // Counting starts after the warm-up cycle, so the loading of the wave data is left out.
    testsupport::AllocationCounter allocations;
    for (int i = 0; i < 10; ++i)
        cycle();
    EXPECT_EQ(allocations.count(), 0u);
}

// ---- Projects and groups ---------------------------------------------------------------

TEST_F(SoundDeviceTest, MalformedProjectsFailAndLeaveLoadedProjectsAlone)
{
    // 300 bytes that are no wave file, for the case where the sound exists but cannot be decoded.
    rig.file("garbage.wav", std::string(300, 'x'));
    const std::string tone = "waves/tone.wav";
    // Wraps each body in a project that also declares a category "Extra"; finding that category
    // later would show that a failed load left something behind.
    auto project = [&](const std::string& body) {
        return "<project name=\"bad\"><category name=\"Extra\"/><group name=\"g\">" + body + "</group></project>";
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"bad XML", "<project name=\"bad\"><group name=\"g\">"},
        {"not a project", "<group name=\"g\"/>"},
        {"unknown category", project("<event name=\"e\" category=\"Nowhere\"><sound file=\"" + tone + "\"/></event>")},
        {"sound outside the folder", project("<event name=\"e\"><sound file=\"../waves/tone.wav\"/></event>")},
        {"absolute sound", project("<event name=\"e\"><sound file=\"" + rig.tree.path("waves/tone.wav") + "\"/></event>")},
        {"missing wave", project("<event name=\"e\"><sound file=\"waves/none.wav\"/></event>")},
        {"undecodable wave", project("<event name=\"e\"><sound file=\"garbage.wav\"/></event>")},
        {"negative min distance",
         project("<event name=\"e\" mindistance=\"-1\"><sound file=\"" + tone + "\"/></event>")},
        {"negative max distance",
         project("<event name=\"e\" maxdistance=\"-5\"><sound file=\"" + tone + "\"/></event>")},
        {"no sound", project("<event name=\"e\"/>")},
        {"bad number", project("<event name=\"e\" volume=\"loud\"><sound file=\"" + tone + "\"/></event>")},
        {"unknown element", project("<event name=\"e\"><sound file=\"" + tone + "\"/><noise/></event>")},
        {"event outside a group", "<project name=\"bad\"><event name=\"e\"/></project>"},
    };
    // Taken once before the loop, so that even a small leak in one case would show in the cases
    // after it.
    unsigned before = gSoundDevice.getFmodMemoryUsed();
    for (const auto& c : cases) {
        rig.file("bad.fev", c.text);
        EXPECT_FALSE(gSoundDevice.loadProject("bad")) << c.what;
        EXPECT_EQ(gSoundDevice.getFmodMemoryUsed(), before) << c.what << ": nothing kept";
        EXPECT_EQ(gSoundDevice.getCategory("Extra"), nullptr) << c.what;
    }
    // The loaded project still plays; the bad one left no names behind.
    EXPECT_TRUE(play("tone").isValid());
    // The event name "e" is used throughout the bad projects, so one lookup covers them.
    EXPECT_EQ(gSoundDevice.createEvent("e", nullptr, nullptr, nullptr).instance, nullptr);
    EXPECT_FALSE(gSoundDevice.loadProject("sounds\\game")) << "loaded once";
    EXPECT_FALSE(gSoundDevice.loadProject("sounds\\nothing"));
}

TEST_F(SoundDeviceTest, LoadingAProjectCallsTheReadNotifierBeforeAndAfter)
{
    // Counts the reads announced by the file manager; returning true lets them go on.
    struct Counter final : FMReadNotifier {
        int calls = 0;
        bool onRead() override
        {
            ++calls;
            return true;
        }
    } notifier;
    rig.project("extra.fev", ProjectSpec{"extra", {}, {}, {GroupSpec{"g", {event("extra_tone", "waves/tone.wav", "")}}}});
    gFileManager.notifier = &notifier;
    EXPECT_TRUE(gSoundDevice.loadProject("EXTRA.fev")) << "the name itself is tried first";
    EXPECT_EQ(notifier.calls, 2);
    // "other\extra" ends in the name of a project already loaded, so it is refused before any read
    // and the count stays at 2.
    EXPECT_FALSE(gSoundDevice.loadProject("other\\extra")) << "the project is known by its last name part";
    EXPECT_EQ(notifier.calls, 2);
    // The file manager is global and the notifier is a local, so the pointer must be cleared
    // before this test returns.
    gFileManager.notifier = nullptr;
    EXPECT_TRUE(play("extra_tone").isValid());
}

TEST_F(SoundDeviceTest, UnloadingAProjectRemovesOnlyItsOwnNames)
{
    // A different wave for the second project makes it possible to tell from the playing sound
    // which "dup" was found.
    const std::string other = rig.wave("other.wav", WaveSpec{2.0, 880, 0.5});
    rig.project("first.fev", ProjectSpec{"first", {}, {}, {GroupSpec{"g", {event("dup", "waves/tone.wav", "")}, {}}}});
    rig.project("second.fev", ProjectSpec{"second", {}, {}, {GroupSpec{"g", {event("dup", other, "")}, {}}}});
    ASSERT_TRUE(gSoundDevice.loadProject("first"));
    ASSERT_TRUE(gSoundDevice.loadProject("second"));

    // Plays whichever "dup" is found and returns the name of its wave, stopping it again so that
    // calls do not affect each other.
    const auto playingName = [this] {
        const SoundEventHandle handle = play("dup");
        char name[32] = {};
        if (handle.instance)
            handle.instance->getPlayingSoundInfo(name, sizeof name, nullptr, nullptr);
        gSoundDevice.stopEvent(handle, 0.0f);
        return std::string(name);
    };
    EXPECT_EQ(playingName(), "other") << "the later registration is found first";
    // Removing by name alone would take the second project's "dup" away too; "other" must still be
    // found.
    gSoundDevice.unloadProject("first");
    EXPECT_EQ(playingName(), "other");
    gSoundDevice.unloadProject("second");
    // No "dup" is left, while the fixture's own project is untouched.
    EXPECT_EQ(gSoundDevice.createEvent("dup", nullptr, nullptr, nullptr).instance, nullptr);
    EXPECT_TRUE(play("tone").isValid());
}

TEST_F(SoundDeviceTest, GroupDataLoadsExplicitlyOrOnFirstUseAndUnloadsImplicitGroups)
{
    // Only the project's records are loaded at this point, no wave data; unloading has to come
    // back to exactly this figure.
    const unsigned baseline = gSoundDevice.getFmodMemoryUsed();
    EXPECT_GT(baseline, 0u) << "the project's own records are counted";

    // With these flags the load stays pending until the next update, which is when
    // isGroupLoading() turns false.
    gSoundDevice.loadGroupEvents("game/main", true, true, true);
    EXPECT_TRUE(gSoundDevice.isGroupLoading("game/main"));
    frame(0.01);
    EXPECT_FALSE(gSoundDevice.isGroupLoading("game/main"));
    const unsigned loaded = gSoundDevice.getFmodMemoryUsed();
    // The bound is 2 * 48000 * 4 = 384000 bytes above the baseline.
    EXPECT_GT(loaded, baseline + 2 * 48000 * 4) << "decoded waves";

    gSoundDevice.unloadGroupEvents("game/main");
    EXPECT_EQ(gSoundDevice.getFmodMemoryUsed(), baseline);

    // First use loads implicitly; unloading another group frees implicit ones.
    const SoundEventHandle handle = play("tone");
    EXPECT_GT(gSoundDevice.getFmodMemoryUsed(), baseline);
    // "game/main" is not the group named here, yet it is freed because it was loaded only by
    // playing the tone; the event using it ends as well.
    gSoundDevice.unloadGroupEvents("game/streams");
    EXPECT_EQ(gSoundDevice.getFmodMemoryUsed(), baseline);
    EXPECT_FALSE(handle.isValid()) << "its data went";

    // Under the load lock nothing loads.
    gSoundDevice.setLoadLock(true);
    gSoundDevice.loadGroupEvents("game/main", true, true, false);
    EXPECT_EQ(gSoundDevice.getFmodMemoryUsed(), baseline);
    // The lock also holds back unloading a project, so the tone can still be found afterwards.
    gSoundDevice.unloadProject("game");
    gSoundDevice.setLoadLock(false);
    EXPECT_TRUE(play("tone").isValid()) << "the project stayed";

    const char* projects[] = {"sounds\\game"};
    const char* groups[] = {"game/main"};
    // Projects are given by path and groups as project/group. After this call the project's names
    // are gone, not just its data.
    gSoundDevice.unloadLevelSounds(projects, 1, groups, 1);
    EXPECT_EQ(gSoundDevice.createEvent("tone", nullptr, nullptr, nullptr).instance, nullptr);
    // Brings back both the project and the group's data, so memory is up before anything is
    // played.
    gSoundDevice.loadLevelSounds(projects, 1, groups, 1);
    EXPECT_GT(gSoundDevice.getFmodMemoryUsed(), baseline + 2 * 48000 * 4);
    EXPECT_TRUE(play("tone").isValid());
}

TEST_F(SoundDeviceTest, ParametersShapeVolumeAndTheFilterRefusesOtherNames)
{
    EventSpec shaped = event("shaped", "waves/tone.wav", "");
    testsupport::ParameterSpec speed;
    speed.name = "speed";
    speed.minimum = 0;
    speed.maximum = 10;
    // Volume runs from 1 at the minimum of 0 to 0 at the maximum of 10, so a value of 5 gives 0.5
    // and 10 gives silence.
    speed.volume[0] = 1;
    speed.volume[1] = 0;
    shaped.parameters = {speed};
    rig.project("shaped.fev", ProjectSpec{"shaped", {}, {}, {GroupSpec{"g", {shaped}, {}}}});
    ASSERT_TRUE(gSoundDevice.loadProject("shaped"));
    const SoundEventHandle handle = play("shaped");
    const double full = measure().mono();
    handle.instance->setParameter(nullptr, 5.0f);   // the primary parameter
    EXPECT_NEAR(measure().mono() / full, 0.5, 0.01);
    // Parameter names ignore case too.
    handle.instance->setParameter("SPEED", 10.0f);
    EXPECT_LT(measure().mono(), 1e-4);
    gSoundDevice.stopEvent(handle, 0.0f);

    // The filter matches part of an event name without regard to case: "TON" lets "tone" through
    // and refuses "shaped".
    std::strcpy(gSoundDevice.nameFilter, "TON");
    EXPECT_EQ(gSoundDevice.createEvent("shaped", nullptr, nullptr, nullptr).instance, nullptr);
    EXPECT_NE(gSoundDevice.createEvent("tone", nullptr, nullptr, nullptr).instance, nullptr);
    // The global device outlives this test, so a filter left set would refuse events in later
    // ones.
    gSoundDevice.nameFilter[0] = '\0';
}

// ---- Streams -----------------------------------------------------------------------------

class SoundDeviceStreamTest : public SoundDeviceTest {
protected:
    // Called before init. With buffers refilled in update(), rendering without an update runs a
    // stream dry at a predictable moment.
    void configure() override { sound::setRefillInUpdate(true); }
};

TEST_F(SoundDeviceStreamTest, AStarvedStreamIsMutedCountedAndRestored)
{
    const SoundEventHandle handle = play("stream");
    frame(0.05);
    EXPECT_GT(measure().mono(), 0.1);
    testsupport::SoundTestRig::renderSeconds(0.5);   // past every queued buffer, no refill
    // This update notices the empty stream: it sets the volume to 0 and keeps the old volume in
    // savedVolume.
    tick(0.01);
    int live, peak, pool, streams, peakStreams, limit, starving;
    gSoundDevice.getStats(live, peak, pool, streams, peakStreams, limit, starving);
    EXPECT_EQ(starving, 1);
    EXPECT_EQ(volumeOf(handle), 0.0f);
    EXPECT_FLOAT_EQ(handle.instance->savedVolume, 1.0f);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(handle)) << "starving, not ended";

    tick(0.01);   // refilled
    gSoundDevice.getStats(live, peak, pool, streams, peakStreams, limit, starving);
    EXPECT_EQ(starving, 0);
    EXPECT_FLOAT_EQ(volumeOf(handle), 1.0f);
    // -1 means that no volume is saved, so the record does not look muted any more.
    EXPECT_FLOAT_EQ(handle.instance->savedVolume, -1.0f);
    EXPECT_GT(measure().mono(), 0.1);
}

TEST_F(SoundDeviceStreamTest, AStreamPlaysToItsEnd)
{
    const SoundEventHandle handle = play("music_b");   // 1.5 s, refilled by every update
    // 35 * 0.04 = 1.4 s, just short of the end; the 10 further frames bring it to 1.8 s, past the
    // 1.5 s of the wave.
    for (int i = 0; i < 35; ++i)
        frame(0.04);
    EXPECT_TRUE(gSoundDevice.isEventPlaying(handle));
    int live, peak, pool, streams, peakStreams, limit, starving;
    gSoundDevice.getStats(live, peak, pool, streams, peakStreams, limit, starving);
    EXPECT_EQ(starving, 0);
    EXPECT_GT(measure().mono(), 0.1);
    for (int i = 0; i < 10; ++i)
        frame(0.04);
    EXPECT_FALSE(handle.isValid());
}

// ---- Life --------------------------------------------------------------------------------

TEST(SoundDeviceLifeTest, BeforeInitEveryOperationIsANoOp)
{
    // Created here and not initialised, so each call has to cope without an event system and
    // report failure, null or zero.
    SoundDevice device;
    Point3 origin;
    EXPECT_EQ(device.createEvent("tone", &origin, nullptr, nullptr).instance, nullptr);
    EXPECT_FALSE(device.loadProject("anything"));
    EXPECT_FALSE(device.setMusic("music", true, 1.0f));
    EXPECT_FALSE(device.resetMusic());
    EXPECT_FALSE(device.pauseMusic(true, 0.0f));
    EXPECT_FALSE(device.stopMusic(0.0f));
    EXPECT_FALSE(device.startReverb("hall"));
    EXPECT_FALSE(device.stopReverb());
    EXPECT_FALSE(device.pauseReverb(true));
    EXPECT_FALSE(device.isReverbPaused());
    EXPECT_EQ(device.getCategory("master"), nullptr);
    EXPECT_EQ(device.getCategoryByIndex(0), nullptr);
    EXPECT_FALSE(device.isGroupLoading("a/b"));
    EXPECT_EQ(device.getFmodMemoryUsed(), 0u);
    // The request is not remembered either: the device stays unsuspended.
    device.setSuspended(true);
    EXPECT_FALSE(device.isSuspended());
    device.update();
    device.destroyAllEvents(0.0f);
    device.setListenerAttributes(origin, origin, origin, origin);
    // Filled with 1 so that the zeros must have been written by getStats().
    int stats[7] = {1, 1, 1, 1, 1, 1, 1};
    device.getStats(stats[0], stats[1], stats[2], stats[3], stats[4], stats[5], stats[6]);
    for (const int value : stats)
        EXPECT_EQ(value, 0);
    EXPECT_FALSE(device.init(1)) << "a non-zero flag";
    EXPECT_FALSE(device.isInitialised());
}

TEST(SoundDeviceLifeTest, InitFailsUnlessTheOutputRetrySucceeds)
{
    testsupport::SoundTestRig rig;
    // Each row gives the error of the first attempt, that of the second, and the expected result.
    // The last row shows that a memory error is not retried: a second attempt would have
    // succeeded.
    const struct {
        int error, retryError;
        bool initialised;
    } cases[] = {
        {sound::kOk, sound::kOk, true},
        {sound::kErrOutputCreateBuffer, sound::kOk, true},
        {sound::kErrOutputCreateBuffer, sound::kErrMemory, false},
        {sound::kErrMemory, sound::kOk, false},
    };
    for (const auto& c : cases) {
        SoundDevice device;
        sound::failNextInit(c.error, c.retryError);
        EXPECT_EQ(device.init(0), c.initialised) << c.error << " / " << c.retryError;
        EXPECT_EQ(device.isInitialised(), c.initialised);
        // Also called after a failed init, which shutdown() has to tolerate.
        device.shutdown();
    }
}

TEST(SoundDeviceLifeTest, WithoutAnOutputDeviceEventsStillEndAndTheQueueAdvances)
{
    testsupport::SoundTestRig rig;
    // Has to be set before init(), which then succeeds by falling back to the loopback output.
    sound::setOutputMode(sound::OutputMode::NoDevice);
    FakeCounter counter;
    gFileManager.init();
    ASSERT_NE(gFileManager.addSearchRoot(rig.tree.enginePath("").c_str()), nullptr);
    const std::string shortTone = rig.wave("short.wav", WaveSpec{0.2, 660, 0.5});
    rig.project("q.fev", ProjectSpec{"q", {}, {}, {GroupSpec{"g", {event("short", shortTone, "")}, {}}}});

    SoundDevice device;
    ASSERT_TRUE(device.init(0));
    EXPECT_TRUE(sound::outputIsLoopback());
    ASSERT_TRUE(device.loadProject("q"));
    const SoundEventHandle a = device.createEvent("short", nullptr, nullptr, nullptr);
    const SoundEventHandle b = device.createEvent("short", nullptr, nullptr, nullptr);
    device.queueEvent(a, -1.0f);
    device.queueEvent(b, -1.0f);
    EXPECT_TRUE(device.isEventPlaying(a));
    // Nothing is rendered here; three updates of 0.1 s have to carry the 0.2 s sound to its end
    // and start the next one.
    for (int i = 0; i < 3; ++i) {
        counter.advanceSeconds(0.1);
        device.update();
    }
    EXPECT_FALSE(a.isValid());
    EXPECT_TRUE(device.isEventPlaying(b));
    for (int i = 0; i < 3; ++i) {
        counter.advanceSeconds(0.1);
        device.update();
    }
    EXPECT_FALSE(b.isValid());
    device.shutdown();
    gFileManager.shutdown();
}

TEST(SoundDeviceLifeTest, AFixedMemoryPoolServesTheEventSystem)
{
    testsupport::SoundTestRig rig;
    FakeCounter counter;
    gFileManager.init();
    ASSERT_NE(gFileManager.addSearchRoot(rig.tree.enginePath("").c_str()), nullptr);
    const std::string tone = rig.wave("tone.wav", WaveSpec{1.0, 440, 0.5});
    rig.project("m.fev", ProjectSpec{"m", {}, {}, {GroupSpec{"g", {event("tone", tone, "")}, {}}}});

    SoundDevice device;
    // The size is read by init(), so it must be set first. 1 << 20 is 1048576 bytes, ample for the
    // 192000 checked below.
    device.fixedMemoryPoolSize = 1 << 20;
    ASSERT_TRUE(device.init(0));
    ASSERT_TRUE(device.loadProject("m"));
    const SoundEventHandle handle = device.createEvent("tone", nullptr, nullptr, nullptr);
    EXPECT_TRUE(handle.isValid());
    EXPECT_GT(device.getFmodMemoryUsed(), 48000u * 4);
    device.shutdown();

    // A pool too small for the wave: the event cannot be made, nothing breaks.
    SoundDevice small;
    // 65536 bytes hold the project's records but not the wave, so loadProject() succeeds and the
    // failure comes when createEvent() needs the data.
    small.fixedMemoryPoolSize = 64 * 1024;
    ASSERT_TRUE(small.init(0));
    ASSERT_TRUE(small.loadProject("m"));
    EXPECT_EQ(small.createEvent("tone", nullptr, nullptr, nullptr).instance, nullptr);
    small.shutdown();
    gFileManager.shutdown();
}

} // namespace
} // namespace soundtest
