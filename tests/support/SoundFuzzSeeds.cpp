/*
 * Builds small sound projects as XML text in memory and writes the two waves that the generated
 * ones name. Event specs are filled in once and copied into a minimal and a full project, and
 * ProjectSpec::xml turns both into text. One further seed is hand-written, and another is the full
 * text cut short. The seed texts touch no disk, so the waves need their own call.
 */
#include "tests/support/SoundFuzzSeeds.h"

#include "tests/support/SoundProjectWriter.h"

#include <sys/stat.h>

namespace testsupport {

std::vector<SoundSeed> soundFuzzSeeds()
{
    EventSpec plain;
    plain.name = "plain";
    plain.sounds = {{"waves/mono.wav"}};

    EventSpec rich;
    rich.name = "rich";
    rich.category = "Sounds";
    rich.volume = 0.7f;
    rich.pitch = 1.5f;
    rich.loop = true;
    rich.is3D = true;
    rich.minDistance = 2;
    rich.maxDistance = 40;
    rich.fadeInMs = 100;
    rich.fadeOutMs = 50;
    rich.maxPlaybacks = 2;
    rich.steal = "quietest";
    rich.sounds = {{"waves/mono.wav", false, 2}, {"waves/stereo.wav", true, 1}};
    ParameterSpec speed;
    speed.name = "speed";
    speed.minimum = -1;
    speed.maximum = 3;
    speed.volume[1] = 0.2f;
    speed.pitch[0] = 0.5f;
    rich.parameters = {speed};
    rich.syncPoints = {{"rumble_50_1", 10}, {"mark", 0}};

    // Starts as a copy of plain, so whatever is not set below keeps plain's values; assigning
    // sounds replaces the copied list.
    EventSpec streamed = plain;
    streamed.name = "streamed";
    // Differs from waves/stereo.wav on disk in both letter case and separator.
    streamed.sounds = {{"WAVES\\Stereo.wav", true}};
    streamed.steal = "none";
    streamed.maxPlaybacks = 1;

    ProjectSpec small{"small", {}, {}, {GroupSpec{"g", {plain}, {}}}};
    ProjectSpec full{"full",
                     {CategorySpec{"Music", 0.5f, {CategorySpec{"Score"}}}, CategorySpec{"Sounds"}},
                     {ReverbSpec{"hall", {{"decayTime", "2.5"}, {"gain", "0.5"}, {"decayHFLimit", "0"}}},
                      ReverbSpec{"plain", {}}},
                     {GroupSpec{"a", {plain, rich}, {GroupSpec{"b", {streamed}, {GroupSpec{"c", {}, {}}}}}},
                      GroupSpec{"d", {}, {}}}};
    // The outside seed climbs above its folder with "..", and the truncated one keeps the first
    // 300 characters of full, so its project element is never closed.
    return {
        {"small.fev", small.xml()},
        {"full.fev", full.xml()},
        {"outside.fev", "<project name=\"o\"><group name=\"g\"><event name=\"e\"><sound file=\"../x.wav\"/>"
                        "</event></group></project>"},
        {"truncated.fev", full.xml().substr(0, 300)},
    };
}

// The folder itself must exist already, because mkdir makes one level only.
void writeSoundFuzzWaves(const std::string& folder)
{
    ::mkdir((folder + "/waves").c_str(), 0755);
    // 0.05 s at 22050 Hz rounds to 1103 frames, less than one block of writeWave; the stereo
    // wave's 14400 frames take four.
    writeWave(folder + "/waves/mono.wav", WaveSpec{0.05, 440, 0.5, 1, 22050});
    writeWave(folder + "/waves/stereo.wav", WaveSpec{0.3, 220, 0.5, 2, 48000});
}

} // namespace testsupport
