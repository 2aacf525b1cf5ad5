/*
 * Puts the sound library into a mode where the test itself pulls the output, and offers helpers to
 * create inputs, advance the mix and measure it. The output mode and the refill switch are set
 * through free functions, not per rig, so a rig must be alive while the static render and measure
 * calls are used. Measuring also advances the output.
 */
#include "tests/support/SoundTestRig.h"

#include "platform/sound/Sound.h"

#include <cmath>
#include <vector>

namespace testsupport {

SoundTestRig::SoundTestRig()
{
    sound::setOutputMode(sound::OutputMode::CallerRenders);
    sound::setRefillInUpdate(false);
    tree.makeFolder("waves");
}

SoundTestRig::~SoundTestRig()
{
    // Sets fixed values rather than the earlier ones, so when two rigs overlap, the first to go
    // changes the mode under the other.
    sound::setOutputMode(sound::OutputMode::Default);
    sound::setRefillInUpdate(false);
}

std::string SoundTestRig::wave(const std::string& name, const WaveSpec& spec)
{
    writeWave(tree.path("waves/" + name), spec);
    return "waves/" + name;
}

void SoundTestRig::project(const std::string& fileName, const ProjectSpec& spec)
{
    tree.write(fileName, spec.xml());
}

void SoundTestRig::file(const std::string& fileName, const std::string& bytes)
{
    tree.write(fileName, bytes);
}

void SoundTestRig::render(int frames)
{
    // Room for 1024 stereo frames, reused by later calls. Longer requests are split: 2500 frames
    // become 1024, 1024 and 452.
    static std::vector<float> scratch(2 * 1024);
    while (frames > 0) {
        const int chunk = std::min(frames, 1024);
        sound::renderOutput(scratch.data(), chunk);
        frames -= chunk;
    }
}

void SoundTestRig::renderSeconds(double seconds)
{
    render(int(std::lround(seconds * 48000.0)));
}

Level SoundTestRig::measure(int frames, int settle)
{
    render(settle);
    // Left and right samples alternate, hence two floats per frame. The divisions below need
    // frames above 0. An unscaled sine of amplitude 0.5 would measure about 0.354.
    std::vector<float> samples(size_t(frames) * 2);
    sound::renderOutput(samples.data(), frames);
    double left = 0, right = 0;
    for (int i = 0; i < frames; ++i) {
        left += double(samples[size_t(i) * 2]) * samples[size_t(i) * 2];
        right += double(samples[size_t(i) * 2 + 1]) * samples[size_t(i) * 2 + 1];
    }
    return Level{std::sqrt(left / frames), std::sqrt(right / frames)};
}

} // namespace testsupport
