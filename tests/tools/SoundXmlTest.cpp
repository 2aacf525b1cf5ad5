// soundc: sound projects from an XML list of events, loaded by the sound stand-in.
#include "ToolRun.h"

#include "platform/sound/Sound.h"
#include "tests/support/SoundProjectWriter.h"
#include "tests/support/TempTree.h"
#include "tools/sound/SoundXml.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A FLAC wave of `seconds` of a quiet sine.
bool writeFlac(const std::string& path, double seconds)
{
    // The structure is zeroed, then given the rate, the channels and the format, which libsndfile
    // needs before it can open a file for writing.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    // The container and the sample encoding are two parts of one value: FLAC with 16-bit samples.
    // The floats written below are converted by the library.
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Seconds times the rate: 0.75 s gives 36000 samples, which is where the 750 ms expected of
    // the "bird" event come from.
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.25 * std::sin(6.283185307179586 * 330.0 * double(i) / 48000.0));
    // The count is in frames, not samples; the two are equal here only because the wave has one
    // channel.
    sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
    // The encoder may still hold data that is written on closing, so the result of the close
    // decides whether the file is good.
    return sf_close(file) == 0;
}

// The wave paths are relative to the folder of the list, which is where the fixture puts them. One
// event loops and takes its pick of two waves, the other plays a single wave once, so the test can
// see both kinds of length. The groups are never declared: they arise from the paths in the event
// names.
const char kSounds[] = R"(<sounds name="game">
  <category name="Music" volume="0.5">
    <category name="Score"/>
  </category>
  <reverb name="hall" decayTime="2.5" gain="0.5"/>
  <event name="ambience/outdoor/wind" category="Score" volume="0.8" loop="yes" mode="3d"
         mindistance="2" maxdistance="60">
    <wave file="waves/wind.wav" weight="2"/>
    <wave file="waves/gust.flac"/>
    <parameter name="strength" min="0" max="10" volume="0.2 1"/>
    <syncpoint name="gust" ms="200"/>
  </event>
  <event name="ambience/bird" volume="1">
    <wave file="waves/gust.flac"/>
  </event>
</sounds>
)";

// Gives each test a folder of its own with one WAV and one FLAC file, so that both formats pass
// through the tool and the bad lists can point at waves that do exist.
class SoundXml : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to be there first, since opening a file for writing does not create the
        // folders of its path.
        tree.makeFolder("waves");
        ASSERT_TRUE(testsupport::writeWave(tree.path("waves/wind.wav"), testsupport::WaveSpec{0.25, 440, 0.5}));
        ASSERT_TRUE(writeFlac(tree.path("waves/gust.flac"), 0.75));
    }
    testsupport::TempTree tree;
};

TEST_F(SoundXml, AProjectLoadsWithItsGroupsEventsAndCategories)
{
    tree.write("sounds.xml", kSounds);
    const tooltest::ToolRun run =
        tooltest::runTool(SOUNDC_EXECUTABLE, {tree.path("sounds.xml"), tree.path("game.fev")});
    ASSERT_EQ(run.status, 0) << run.errors;

    // The allocator is set before the first system is created. The lambdas capture nothing, which
    // lets them convert to the plain function pointers a C-style interface takes.
    ASSERT_EQ(sound::memoryInitialize(
                  nullptr, 0, [](unsigned size) { return std::malloc(size); },
                  [](void* block, unsigned size) { return std::realloc(block, size); }, [](void* block) { std::free(block); },
                  0),
              sound::kOk);
    sound::System* system = nullptr;
    ASSERT_EQ(sound::System::create(&system), sound::kOk);
    ASSERT_EQ(system->init(64, 2, 2), sound::kOk);
    sound::Project* project = nullptr;
    // On failure the project file itself is printed, so the fault can be read from the test's log.
    ASSERT_EQ(system->loadProject(tree.path("game.fev").c_str(), &project), sound::kOk) << tree.read("game.fev");
    EXPECT_STREQ(project->getName(), "game");
    // "ambience" holds an event of its own and also the group "outdoor", so both a parent and a
    // nested group are looked up.
    sound::Group* ambience = project->getGroup("ambience");
    ASSERT_NE(ambience, nullptr);
    ASSERT_NE(project->getGroup("ambience/outdoor"), nullptr);
    sound::EventInfo info;
    // Checked by itself first, because the next line calls through the same pointer.
    ASSERT_NE(project->getGroup("ambience/outdoor")->getEventDef("wind"), nullptr);
    ASSERT_EQ(project->getGroup("ambience/outdoor")->getEventDef("wind")->getInfo(&info), sound::kOk);
    EXPECT_EQ(info.lengthMs, -1);  // looping
    ASSERT_NE(ambience->getEventDef("bird"), nullptr);
    ASSERT_EQ(ambience->getEventDef("bird")->getInfo(&info), sound::kOk);
    EXPECT_EQ(info.lengthMs, 750);  // the FLAC wave's length
    // The category is found by its bare name although it is nested, and its parent then shows that
    // the nesting was kept.
    sound::Category* score = system->getCategory("Score");
    ASSERT_NE(score, nullptr);
    ASSERT_NE(score->getParent(), nullptr);
    EXPECT_STREQ(score->getParent()->getName(), "Music");
    float volume = 0;
    score->getParent()->getVolume(&volume);
    // An exact comparison is sound here: 0.5 has an exact binary form, and the variable starts at
    // 0, so the value can only have come from the call.
    EXPECT_EQ(volume, 0.5f);
    sound::ReverbProperties hall{};
    EXPECT_EQ(system->getReverbPreset("hall", &hall), sound::kOk);
    system->release();
}

TEST_F(SoundXml, BadListsNameTheirLineAndLeaveNoOutput)
{
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    };
    // A wave that is absent and one that is no sound file get the same message, while a path that
    // climbs out of the list's folder is refused with a reason of its own. Of two events with the
    // same name, the second is the one reported.
    const Case cases[] = {
        {"another document", "<project name=\"p\"/>", ":1: the document element is <project>, not <sounds>"},
        {"no group", "<sounds name=\"p\">\n<event name=\"wind\"><wave file=\"waves/wind.wav\"/></event></sounds>",
         ":2: an event is named by its group path and name"},
        {"missing wave", "<sounds name=\"p\">\n<event name=\"a/b\">\n<wave file=\"waves/none.wav\"/></event></sounds>",
         ":3: the wave \"waves/none.wav\" cannot be read"},
        {"wave outside", "<sounds name=\"p\">\n<event name=\"a/b\">\n<wave file=\"../x.wav\"/></event></sounds>",
         ":3: the wave \"../x.wav\" leaves the list's folder"},
        {"not a wave", "<sounds name=\"p\">\n<event name=\"a/b\">\n<wave file=\"sounds.txt\"/></event></sounds>",
         ":3: the wave \"sounds.txt\" cannot be read"},
        {"no waves", "<sounds name=\"p\">\n<event name=\"a/b\"/></sounds>", ":2: the event \"a/b\" has no <wave>"},
        {"unknown category",
         "<sounds name=\"p\">\n<event name=\"a/b\" category=\"Voices\"><wave file=\"waves/wind.wav\"/></event></sounds>",
         ":2: the category \"Voices\" is not declared"},
        {"bad pitch", "<sounds name=\"p\">\n<event name=\"a/b\" pitch=\"9\"><wave file=\"waves/wind.wav\"/></event></sounds>",
         ":2: pitch 9 lies outside"},
        {"bad reverb field", "<sounds name=\"p\">\n<reverb name=\"r\" loudness=\"2\"/></sounds>",
         ":2: <reverb> has no field 'loudness'"},
        {"two events", "<sounds name=\"p\">\n<event name=\"a/b\"><wave file=\"waves/wind.wav\"/></event>\n"
                       "<event name=\"a/b\"><wave file=\"waves/wind.wav\"/></event></sounds>",
         ":3: a second event \"a/b\""},
    };
    // Makes the "not a wave" case differ from the missing one: the file is there and can be
    // opened, but holds no sound.
    tree.write("sounds.txt", "not a wave");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is shared by all the cases and the list is overwritten each time, so the
        // checks for absent output also cover what earlier cases might have left.
        tree.write("bad.xml", c.text);
        const tooltest::ToolRun run = tooltest::runTool(SOUNDC_EXECUTABLE, {tree.path("bad.xml"), tree.path("bad.fev")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find(tree.path("bad.xml") + c.message), std::string::npos) << run.errors;
        EXPECT_FALSE(tree.exists("bad.fev"));
        // The temporary name is checked as well, since a failure halfway must not leave a partial
        // file under either name.
        EXPECT_FALSE(tree.exists("bad.fev.tmp"));
    }
    const tooltest::ToolRun help = tooltest::runTool(SOUNDC_EXECUTABLE, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage:"), std::string::npos);
}

} // namespace
