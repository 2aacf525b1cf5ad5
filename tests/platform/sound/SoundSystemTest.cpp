// The sound stand-in on its own: projects, instances, callbacks, memory and output,
// on a loopback device the test renders.
#include "platform/sound/Sound.h"

#include "tests/support/FakeCounter.h"
#include "tests/support/SoundTestRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::EventSpec;
using testsupport::GroupSpec;
using testsupport::ProjectSpec;
using testsupport::WaveSpec;

class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sound::memoryInitialize(nullptr, 0, countedAlloc, countedRealloc, countedFree, 0), sound::kOk);
        ASSERT_EQ(sound::System::create(&system), sound::kOk);
        ASSERT_EQ(system->init(64, 2, 2), sound::kOk);
        tone = rig.wave("tone.wav", WaveSpec{0.5, 440, 0.5});
    }

    void TearDown() override
    {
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

    sound::Project* load(const ProjectSpec& spec, const std::string& file = "p.fev")
    {
        rig.project(file, spec);
        sound::Project* project = nullptr;
        EXPECT_EQ(system->loadProject(rig.tree.path(file).c_str(), &project), sound::kOk);
        return project;
    }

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

    void frame(double seconds)
    {
        rig.renderSeconds(seconds);
        counter.advanceSeconds(seconds);
        system->update();
    }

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
    frame(0.6);
    sound::eventGetState(event, &state);
    EXPECT_FALSE(state & sound::kStatePlaying);
    EXPECT_LT(rig.measure().mono(), 1e-4);
    EXPECT_EQ(types, (std::vector<int>{sound::kCallbackSoundDefSelectIndex, sound::kCallbackStarted,
                                       sound::kCallbackSoundDefStart, sound::kCallbackSoundDefEnd,
                                       sound::kCallbackFinished}));
}

} // namespace
