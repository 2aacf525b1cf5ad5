// The sound stand-in on its own: projects, instances, callbacks, memory and output,
// on a loopback device the test renders.
#include "platform/sound/Sound.h"

#include "tests/support/FakeCounter.h"
#include "tests/support/SoundTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace {

using testsupport::EventSpec;
using testsupport::GroupSpec;
using testsupport::ProjectSpec;
using testsupport::WaveSpec;

// Gives each test an initialised sound system whose memory goes through counting callbacks, and a
// half-second tone to play. Sound moves on only when a test renders it, either through `frame` or
// by calling the renderer itself.
class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The memory callbacks go in before the system is created, so that its own allocations
        // pass through them too.
        ASSERT_EQ(sound::memoryInitialize(nullptr, 0, countedAlloc, countedRealloc, countedFree, 0), sound::kOk);
        ASSERT_EQ(sound::System::create(&system), sound::kOk);
        ASSERT_EQ(system->init(64, 2, 2), sound::kOk);
        tone = rig.wave("tone.wav", WaveSpec{0.5, 440, 0.5});
    }

    void TearDown() override
    {
        // Still null when SetUp stopped before the system was created.
        if (system)
            system->release();
    }

    static void* countedAlloc(unsigned size)
    {
        ++allocations;
        return std::malloc(size);
    }
    static void* countedRealloc(void* block, unsigned size) { return std::realloc(block, size); }
    static void countedFree(void* block)
    {
        if (block)
            ++frees;
        std::free(block);
    }

    // Writes the description to a project file and loads it. A failure is recorded but does not
    // stop the test, and null comes back, so callers that go on to use the project should check
    // it. Tests that load several projects pass different file names.
    sound::Project* load(const ProjectSpec& spec, const std::string& file = "p.fev")
    {
        rig.project(file, spec);
        sound::Project* project = nullptr;
        EXPECT_EQ(system->loadProject(rig.tree.path(file).c_str(), &project), sound::kOk);
        return project;
    }

    // Looks up the group and the event by name and makes an instance. If the group is missing, the
    // failure is recorded and an empty event is returned instead of going through a null pointer.
    sound::Event create(sound::Project* project, const char* group, const char* name)
    {
        sound::Group* g = project->getGroup(group);
        EXPECT_NE(g, nullptr);
        sound::Event event;
        if (g) {
            EXPECT_EQ(g->createEvent(g->getEventDef(name), &event), sound::kOk);
        }
        return event;
    }

    // Renders first, then moves the fake clock by the same time, and only then updates, so that
    // update() finds the output and the clock in step.
    void frame(double seconds)
    {
        rig.renderSeconds(seconds);
        counter.advanceSeconds(seconds);
        system->update();
    }

    // Static because the memory callbacks are plain functions with no fixture object to reach. The
    // counts therefore carry over from test to test, and a test has to compare with a value it
    // took earlier.
    static inline int allocations = 0;
    static inline int frees = 0;
    FakeCounter counter;
    testsupport::SoundTestRig rig;
    sound::System* system = nullptr;
    std::string tone;
};

TEST_F(SoundSystemTest, AStartedEventIsHeardAndEndsWithItsCallbacks)
{
    EventSpec e;
    e.name = "beep";
    e.sounds = {{tone}};
    sound::Project* project = load(ProjectSpec{"p", {}, {}, {GroupSpec{"g", {e}, {}}}});
    ASSERT_NE(project, nullptr);
    const sound::Event event = create(project, "g", "beep");
    std::vector<int> types;
    // The callback is passed without captures, so it reaches the local list through this static
    // pointer, which is set again on each run.
    static std::vector<int>* seen;
    seen = &types;
    sound::eventSetCallback(event, [](sound::Event, int type, void*, void*, void*) {
        seen->push_back(type);
        return 0;
    }, nullptr);
    ASSERT_EQ(sound::eventStart(event), sound::kOk);
    EXPECT_GT(rig.measure().mono(), 0.2);
    uint32_t state = 0;
    sound::eventGetState(event, &state);
    EXPECT_TRUE(state & sound::kStatePlaying);
    // Longer than the 0.5 s tone, so the event runs out by itself within this frame.
    frame(0.6);
    sound::eventGetState(event, &state);
    EXPECT_FALSE(state & sound::kStatePlaying);
    EXPECT_LT(rig.measure().mono(), 1e-4);
    // The sound is chosen before the event reports that it has started, and the event finishes
    // only after its sound has ended.
    EXPECT_EQ(types, (std::vector<int>{sound::kCallbackSoundDefSelectIndex, sound::kCallbackStarted,
                                       sound::kCallbackSoundDefStart, sound::kCallbackSoundDefEnd,
                                       sound::kCallbackFinished}));
}


// Shorter form of `create` that takes the first group and checks nothing. The project must have
// loaded, and the event has to be in group 0. When no instance can be made, the result is an empty
// event.
sound::Event eventAt(sound::Project* project, const char* name)
{
    sound::Group* group = project->getGroupByIndex(0);
    sound::Event event;
    group->createEvent(group->getEventDef(name), &event);
    return event;
}

TEST_F(SoundSystemTest, StaleIdsAnswerAnErrorAndTheirSlotGetsANewId)
{
    EventSpec e;
    e.name = "beep";
    e.sounds = {{tone}};
    sound::Project* project = load(ProjectSpec{"p", {}, {}, {GroupSpec{"g", {e}}}});
    const sound::Event first = eventAt(project, "beep");
    ASSERT_EQ(sound::eventRelease(first), sound::kOk);
    uint32_t state = 0;
    EXPECT_EQ(sound::eventGetState(first, &state), sound::kErrInvalidHandle);
    // The state is written even though the call fails, so a caller that ignores the result still
    // does not read the instance as ready or playing.
    EXPECT_EQ(state, sound::kStateError);
    const sound::Event second = eventAt(project, "beep");
    // The new instance must not take over the old id, or the calls through `first` below would act
    // on `second` without any error.
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(sound::eventStart(first), sound::kErrInvalidHandle);
    EXPECT_EQ(sound::eventSetVolume(first, 0.5f), sound::kErrInvalidHandle);
    EXPECT_EQ(sound::eventGetState(second, &state), sound::kOk);
    EXPECT_EQ(state, sound::kStateReady);
}

TEST_F(SoundSystemTest, MaxPlaybacksStealByTheEventsRule)
{
    // With a limit of 2, the third instance has to push one out or be refused. Turning the second
    // one down makes "oldest" and "quietest" pick different victims, so neither rule can pass for
    // the other.
    const struct {
        const char* steal;
        int victim;   // index of the instance stolen; -1: the new one is refused
    } cases[] = {{"oldest", 0}, {"quietest", 1}, {"none", -1}};
    for (const auto& c : cases) {
        EventSpec e;
        e.name = "limited";
        e.maxPlaybacks = 2;
        e.steal = c.steal;
        e.sounds = {{tone}};
        sound::Project* project = load(ProjectSpec{std::string("p_") + c.steal, {}, {}, {GroupSpec{"g", {e}}}},
                                       std::string(c.steal) + ".fev");
        ASSERT_NE(project, nullptr);
        sound::Event live[2] = {eventAt(project, "limited"), eventAt(project, "limited")};
        for (const sound::Event event : live)
            sound::eventStart(event);
        sound::eventSetVolume(live[1], 0.1f);
        sound::Group* group = project->getGroupByIndex(0);
        sound::Event third;
        const int result = group->createEvent(group->getEventDef("limited"), &third);
        uint32_t state = 0;
        if (c.victim < 0) {
            EXPECT_EQ(result, sound::kErrMaxPlaybacks);
            // A refused creation leaves the handle empty, and both running instances stay valid.
            EXPECT_FALSE(third);
            EXPECT_EQ(sound::eventGetState(live[0], &state), sound::kOk);
            EXPECT_EQ(sound::eventGetState(live[1], &state), sound::kOk);
        } else {
            EXPECT_EQ(result, sound::kOk) << c.steal;
            EXPECT_EQ(sound::eventGetState(live[c.victim], &state), sound::kErrInvalidHandle) << c.steal;
            // 1 - victim is the index of the other instance, which must survive the theft.
            EXPECT_EQ(sound::eventGetState(live[1 - c.victim], &state), sound::kOk) << c.steal;
        }
        project->release();
    }
}

TEST_F(SoundSystemTest, SyncPointsFireOnceAsThePositionPassesThemAndAgainOnEveryLoop)
{
    EventSpec e;
    e.name = "marks";
    e.loop = true;
    e.sounds = {{tone}};   // 500 ms
    e.syncPoints = {{"start", 0}, {"middle", 250}, {"late", 450}};
    sound::Project* project = load(ProjectSpec{"p", {}, {}, {GroupSpec{"g", {e}}}});
    const sound::Event event = eventAt(project, "marks");
    static std::vector<std::pair<std::string, int>>* fired;
    std::vector<std::pair<std::string, int>> seen;
    fired = &seen;
    sound::eventSetCallback(event, [](sound::Event, int type, void* name, void* ms, void*) {
        // The position arrives as the pointer's own value, not as the address of a number, so it
        // is converted and never dereferenced.
        if (type == sound::kCallbackSyncPoint)
            fired->emplace_back(static_cast<const char*>(name), int(reinterpret_cast<intptr_t>(ms)));
        return 0;
    }, nullptr);
    sound::eventStart(event);
    // A point at 0 counts as passed as soon as playback leaves the start.
    frame(0.1);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"start", 0}}));
    // Now at 300 ms: past "middle" at 250 and short of "late" at 450. "start" must not be reported
    // a second time.
    frame(0.2);
    EXPECT_EQ(seen.size(), 2u);
    frame(0.3);   // past 450, round to 100 of the next loop: "late", then "start" again
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"start", 0}, {"middle", 250}, {"late", 450}, {"start", 0}}));
}

TEST_F(SoundSystemTest, CategoriesMergeByNameAcrossProjectsAndStopReachesSubcategories)
{
    EventSpec inner;
    inner.name = "inner";
    inner.category = "score";
    inner.sounds = {{tone}};
    load(ProjectSpec{"one", {testsupport::CategorySpec{"Music", 0.5f, {testsupport::CategorySpec{"Score"}}}}, {},
                     {GroupSpec{"g", {inner}}}},
         "one.fev");
    // The second project names "MUSIC" again (elsewhere, with another volume) and adds one.
    sound::Project* two = load(ProjectSpec{"two", {testsupport::CategorySpec{"Effects", 1, {testsupport::CategorySpec{"MUSIC", 0.9f}}}},
                                           {}, {GroupSpec{"g", {}}}},
                               "two.fev");
    ASSERT_NE(two, nullptr);
    sound::Category* music = system->getCategory("music");
    ASSERT_NE(music, nullptr);
    float volume = 0;
    music->getVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.5f) << "a known category keeps its volume";
    // "Music" also keeps its place. The second project lists it under "Effects", but its parent is
    // still the master category.
    EXPECT_EQ(music->getParent(), system->getCategory("MASTER"));
    ASSERT_NE(system->getCategory("effects"), nullptr);
    EXPECT_EQ(system->getCategory("Score")->getParent(), music);

    const sound::Event event = eventAt(system->getProject("one"), "inner");
    sound::eventStart(event);
    sound::EventInfo info;
    sound::eventGetInfo(event, &info);
    // Only "Music" lowers the level: 0.5 for it times 1 for "Score" and for the event itself.
    EXPECT_NEAR(info.audibility, 0.5f, 1e-6) << "the chain's volumes";
    // The event belongs to "Score", a child of "Music", so it stops only if the call goes down the
    // tree.
    music->stop();
    uint32_t state = 0;
    sound::eventGetState(event, &state);
    EXPECT_FALSE(state & sound::kStatePlaying);
}

TEST_F(SoundSystemTest, ReverbPresetsTakeGenericValuesForWhatTheyLeaveOut)
{
    // Only two properties are given. The others have to come from the generic preset, and
    // `density` and `lateReverbGain` are sampled to show it. The lookup below also ignores the
    // case of the name.
    load(ProjectSpec{"p", {}, {testsupport::ReverbSpec{"cave", {{"decayTime", "7"}, {"gainHF", "0.25"}}}}, {}});
    sound::ReverbProperties cave;
    ASSERT_EQ(system->getReverbPreset("CAVE", &cave), sound::kOk);
    const sound::ReverbProperties generic = sound::reverbGeneric();
    EXPECT_FLOAT_EQ(cave.decayTime, 7.0f);
    EXPECT_FLOAT_EQ(cave.gainHF, 0.25f);
    EXPECT_FLOAT_EQ(cave.density, generic.density);
    EXPECT_FLOAT_EQ(cave.lateReverbGain, generic.lateReverbGain);
    EXPECT_EQ(system->getReverbPreset("none", &cave), sound::kErrNotFound);

    // A decay time of 50 is out of range. The whole project is refused, rather than the value
    // being clamped, and the output pointer stays null.
    rig.project("range.fev", ProjectSpec{"r", {}, {testsupport::ReverbSpec{"x", {{"decayTime", "50"}}}}, {}});
    sound::Project* refused = nullptr;
    EXPECT_NE(system->loadProject(rig.tree.path("range.fev").c_str(), &refused), sound::kOk);
    EXPECT_EQ(refused, nullptr);
}

// The loopback device's reverb cross-fades for 128 frames after its parameters change;
// a render that leaves the fade a few frames short of its end made the next one loop
// without end inside the library (the game crashed on start and on close this way).
// Renders of any size, through changes, stay finite and keep the output continuous.
TEST_F(SoundSystemTest, RendersOfAnySizeThroughReverbChangesKeepTheOutputWhole)
{
    EventSpec e;
    e.name = "hum";
    e.loop = true;
    e.sounds = {{tone}};
    sound::Project* project = load(ProjectSpec{"p", {}, {}, {GroupSpec{"g", {e}, {}}}});
    ASSERT_NE(project, nullptr);
    const sound::Event event = create(project, "g", "hum");
    ASSERT_EQ(sound::eventStart(event), sound::kOk);

    // Differs from `room` in density and both delays, so switching between them changes the
    // parameters on every round and starts a new cross-fade.
    sound::ReverbProperties hall = sound::reverbGeneric();
    hall.density = 0.5f;
    hall.reflectionsDelay = 0.02f;
    hall.lateReverbDelay = 0.03f;
    const sound::ReverbProperties room = sound::reverbGeneric();
    // Two channels, with room for the largest render below, 1023 frames.
    std::vector<float> samples(2 * 1024);
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(system->setReverbProperties(round % 2 ? hall : room), sound::kOk);
        // 125 leaves the fade 3 frames short; the others walk every remainder.
        for (const int frames : {125, 100, 1, 2, 3, 5, 7, 250, 1023, 6})
            ASSERT_TRUE(sound::renderOutput(samples.data(), frames));
    }

    // One render and the same frames taken in odd pieces meet without a seam: a frame
    // lost or doubled between pieces would break the steady tone's waveform.
    ASSERT_EQ(system->setReverbProperties(sound::reverbOff()), sound::kOk);
    // Lets the change to no reverb settle, well beyond the 128 frames of the cross-fade, before
    // the waveform is judged.
    rig.render(4800);
    std::vector<float> pieces(2 * 2400);
    // Piece sizes run 1, 2, ... 7 and start over, 28 frames a cycle. 85 cycles give 2380 frames
    // and the sizes 1 to 5 bring that to 2395, so the last piece, due to be 6, is cut to the 5
    // frames that remain.
    for (int done = 0, size = 1; done < 2400; done += size, size = size % 7 + 1)
        ASSERT_TRUE(sound::renderOutput(pieces.data() + 2 * done, std::min(size, 2400 - done)));
    double peak = 0, step = 0;
    // Looks at the first channel only, hence the index times 2, and finds the loudest sample and
    // the largest jump between neighbouring frames.
    for (int i = 0; i < 2400; ++i) {
        peak = std::max(peak, double(std::fabs(pieces[size_t(i) * 2])));
        if (i > 0)
            step = std::max(step, double(std::fabs(pieces[size_t(i) * 2] - pieces[size_t(i - 1) * 2])));
    }
    // Silence would pass the step check with no jumps at all, so the tone must be present first.
    // The bound below comes to about 0.0605 of the peak, 5% above the sine's own 0.0576.
    ASSERT_GT(peak, 0.05);
    // A 440 Hz sine moves at most 2 pi 440 / 48000 of its peak from one frame to the next.
    EXPECT_LT(step, peak * 2 * 3.14159265 * 440 / 48000 * 1.05);
}

TEST_F(SoundSystemTest, TheSelectCallbackReplacesTheWeightedChoiceAndPitchShortensTheEvent)
{
    const std::string other = rig.wave("other.wav", WaveSpec{1.0, 880, 0.5});
    EventSpec e;
    e.name = "pair";
    e.pitch = 2.0f;
    // The weights make the first sound all but certain, at about a million to one, so hearing the
    // second one later can only be the callback's doing.
    e.sounds = {{tone, false, 1000.0f}, {other, false, 0.001f}};
    sound::Project* project = load(ProjectSpec{"p", {}, {}, {GroupSpec{"g", {e}}}});
    const sound::Event event = eventAt(project, "pair");
    sound::EventInfo info;
    sound::eventGetInfo(event, &info);
    EXPECT_EQ(info.lengthMs, 500) << "the longest sound (1 s) at pitch 2";

    sound::eventStart(event);
    char name[16];
    sound::eventGetPlayingSound(event, name, sizeof name, nullptr, nullptr);
    // The name reported is the file's name without its extension.
    EXPECT_STREQ(name, "tone") << "by weight";

    sound::eventSetCallback(event, [](sound::Event, int type, void* index, void*, void*) {
        // The index pointer works both ways: the value written here replaces the choice already
        // made by weight.
        if (type == sound::kCallbackSoundDefSelectIndex)
            *static_cast<int*>(index) = 1;
        return 0;
    }, nullptr);
    // Starting the same instance again makes a new choice, this time with the callback in place.
    sound::eventStart(event);
    int length = 0;
    sound::eventGetPlayingSound(event, name, sizeof name, &length, nullptr);
    EXPECT_STREQ(name, "other");
    // The length of the playing sound is that of the file, 1000 ms, and is not divided by the
    // pitch as the event's length above is.
    EXPECT_EQ(length, 1000);
    // At pitch 2 the 1 s sound lasts 0.5 s: still playing at 0.45 s, over at 0.55 s.
    frame(0.45);
    uint32_t state = 0;
    sound::eventGetState(event, &state);
    EXPECT_TRUE(state & sound::kStatePlaying);
    frame(0.1);   // 1 s of sound at twice the speed
    sound::eventGetState(event, &state);
    EXPECT_FALSE(state & sound::kStatePlaying);
}

TEST_F(SoundSystemTest, ProjectDataAndWavesAreCountedAndGoThroughTheCallbacks)
{
    // Taken as a starting point because the system already holds memory of its own and the
    // fixture's counter runs on through all its tests.
    int before = 0;
    sound::memoryGetStats(&before, nullptr);
    const int allocationsBefore = allocations;
    EventSpec e;
    e.name = "beep";
    e.sounds = {{tone}};
    sound::Project* project = load(ProjectSpec{"p", {}, {}, {GroupSpec{"g", {e}}}});
    int loaded = 0;
    sound::memoryGetStats(&loaded, nullptr);
    EXPECT_GT(loaded, before);
    EXPECT_GT(allocations, allocationsBefore);

    ASSERT_EQ(project->getGroupByIndex(0)->loadEventData(false), sound::kOk);
    int decoded = 0;
    sound::memoryGetStats(&decoded, nullptr);
    // Half a second at 48000 samples a second is 24000 samples, at 4 bytes each 96000 bytes. "At
    // least" leaves room for bookkeeping.
    EXPECT_GE(decoded - loaded, 24000 * 4) << "0.5 s of float samples";
    unsigned used = 0;
    system->getMemoryUsed(&used);
    EXPECT_EQ(int(used), decoded);

    project->release();
    int after = 0;
    sound::memoryGetStats(&after, nullptr);
    EXPECT_LE(after - before, 64) << "at most the system's own lists keep their room";

    // Loading and releasing again leaves nothing more behind.
    load(ProjectSpec{"p", {}, {}, {GroupSpec{"g", {e}}}})->release();
    // The first round may leave lists that keep their room, so the second is compared with the
    // figure after the first and must match it exactly. Any growth here would be a leak per load.
    int again = 0;
    sound::memoryGetStats(&again, nullptr);
    EXPECT_EQ(again, after);
}

// Does not use the fixture, which would install its heap callbacks first; here the library has to
// live within the fixed pool from the start.
TEST(SoundMemoryTest, AGivenPoolServesFirstFitAndRefusesWhatDoesNotFit)
{
    // Static, so that the block is still there for as long as the library holds it as its pool.
    alignas(16) static uint8_t pool[256 * 1024];
    testsupport::SoundTestRig rig;
    FakeCounter counter;
    ASSERT_EQ(sound::memoryInitialize(pool, sizeof pool, nullptr, nullptr, nullptr, 0), sound::kOk);
    sound::System* system = nullptr;
    ASSERT_EQ(sound::System::create(&system), sound::kOk);
    ASSERT_EQ(system->init(64, 2, 2), sound::kOk);
    const std::string small = rig.wave("small.wav", WaveSpec{0.1, 440, 0.5});
    // 2 s at 48000 samples and 4 bytes each is 384000 bytes, more than the 262144 of the pool. The
    // small wave needs 19200 and fits.
    const std::string big = rig.wave("big.wav", WaveSpec{2.0, 440, 0.5});   // 384 KB decoded
    EventSpec a;
    a.name = "small";
    a.sounds = {{small}};
    EventSpec b;
    b.name = "big";
    b.sounds = {{big}};
    rig.project("p.fev", ProjectSpec{"p", {}, {}, {GroupSpec{"a", {a}}, GroupSpec{"b", {b}}}});
    sound::Project* project = nullptr;
    ASSERT_EQ(system->loadProject(rig.tree.path("p.fev").c_str(), &project), sound::kOk);
    EXPECT_EQ(project->getGroup("a")->loadEventData(false), sound::kOk);
    EXPECT_NE(project->getGroup("b")->loadEventData(false), sound::kOk) << "does not fit the pool";
    int current = 0;
    // Measured while the small wave is still loaded, for comparison after it is freed.
    sound::memoryGetStats(&current, nullptr);
    // Freeing and loading again reuses the same room (first fit, merged on release).
    project->getGroup("a")->freeEventData();
    int freed = 0;
    sound::memoryGetStats(&freed, nullptr);
    EXPECT_LT(freed, current);
    // 20 loads of 19200 bytes add up to 384000, more than the whole pool, so they succeed only if
    // the freed room is really used again.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(project->getGroup("a")->loadEventData(false), sound::kOk) << i;
        project->getGroup("a")->freeEventData();
    }
    project->release();
    system->release();
    int left = -1;
    sound::memoryGetStats(&left, nullptr);
    // With project and system both released, not a byte of the pool may still be counted as in
    // use.
    EXPECT_EQ(left, 0);
    // Neither a pool nor callbacks would leave the library with no source of memory, so this is
    // refused.
    EXPECT_EQ(sound::memoryInitialize(nullptr, 0, nullptr, nullptr, nullptr, 0), sound::kErrInvalidParam);
    // Puts heap callbacks in place of the pool, so that later tests are not confined to its 256
    // KB.
    ASSERT_EQ(sound::memoryInitialize(nullptr, 0, [](unsigned n) { return std::malloc(n); },
                                      [](void* p, unsigned n) { return std::realloc(p, n); },
                                      [](void* p) { std::free(p); }, 0),
              sound::kOk);
}

TEST_F(SoundSystemTest, AWaveNameThatLeavesTheProjectsFolderIsRefused)
{
    // The project file goes one folder below the waves, so "../waves/tone.wav" names a wave that
    // does exist. It has to be refused for leaving the folder, not for being missing.
    rig.tree.makeFolder("inner");
    const std::string xmlTemplate = "<project name=\"x\"><group name=\"g\"><event name=\"e\"><sound file=\"%\"/></event></group></project>";
    const char* names[] = {"../waves/tone.wav", "..\\waves\\tone.wav", "/etc/passwd", "C:\\waves\\tone.wav", "a//b.wav",
                           ""};
    for (const char* name : names) {
        std::string xml = xmlTemplate;
        // The % in the template marks where the file name goes.
        xml.replace(xml.find('%'), 1, name);
        rig.file("inner/x.fev", xml);
        sound::Project* project = nullptr;
        EXPECT_NE(system->loadProject(rig.tree.path("inner/x.fev").c_str(), &project), sound::kOk) << name;
    }
    // Names match case-insensitively and take either separator below the folder.
    rig.file("x.fev", "<project name=\"x\"><group name=\"g\"><event name=\"e\"><sound file=\"WAVES\\Tone.WAV\"/></event></group></project>");
    // This project lies in the top folder, so the same wave is now below it and may be loaded.
    sound::Project* project = nullptr;
    EXPECT_EQ(system->loadProject(rig.tree.path("x.fev").c_str(), &project), sound::kOk);
}

// On a real-time output (OpenAL Soft's null backend here) the stream thread keeps a
// stream fed while the main thread is busy, as music must play on through blocking loads.
TEST(SoundStreamThreadTest, AStreamPlaysOnWhileNoUpdateRuns)
{
    testsupport::SoundTestRig rig;
    // A loopback device moves on only when the test renders. This test needs a device that plays
    // by itself during the sleep.
    sound::setOutputMode(sound::OutputMode::Default);
    // 4 s long, so that the music cannot run out during a wait of 1.2 s.
    const std::string music = rig.wave("music.wav", WaveSpec{4.0, 440, 0.5});
    EventSpec e;
    e.name = "music";
    e.sounds = {{music, true}};
    rig.project("p.fev", ProjectSpec{"p", {}, {}, {GroupSpec{"g", {e}}}});
    sound::System* system = nullptr;
    ASSERT_EQ(sound::System::create(&system), sound::kOk);
    ASSERT_EQ(system->init(64, 2, 2), sound::kOk);
    // Without a real-time device nothing would play while the test sleeps. The system is released
    // by hand first, since the skip leaves the function.
    if (sound::outputIsLoopback()) {
        system->release();
        GTEST_SKIP() << "no real-time output device";
    }
    sound::Project* project = nullptr;
    ASSERT_EQ(system->loadProject(rig.tree.path("p.fev").c_str(), &project), sound::kOk);
    sound::Group* group = project->getGroupByIndex(0);
    sound::Event event;
    ASSERT_EQ(group->createEvent(group->getEventDef("music"), &event), sound::kOk);
    ASSERT_EQ(sound::eventStart(event), sound::kOk);

    // A "blocking load" far longer than the queued buffers last (about 0.34 s).
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // The sleep may last longer than asked, so the upper limit below uses the time that really
    // passed.
    const double slept = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    system->update();
    uint32_t state = 0;
    sound::eventGetState(event, &state);
    EXPECT_TRUE(state & sound::kStatePlaying);
    // Still playing is not enough: a stream whose buffers ran dry would be marked as starving.
    EXPECT_FALSE(state & sound::kStateStarving);
    sound::EventInfo info;
    sound::eventGetInfo(event, &info);
    // Played on in real time (the wait may overrun on a loaded machine; the position
    // cannot pass the sound's end).
    EXPECT_GT(info.positionMs, 900);
    // After a sleep of exactly 1.2 s the limit is 1400 ms. The lower bound of 900 allows 300 ms
    // for playback to get going and is still far beyond what the queued buffers alone could play.
    EXPECT_LE(info.positionMs, std::min(4000, int(slept * 1000) + 200));
    system->release();
}

} // namespace
