// What sound tests share: a temporary tree of waves and projects, the stand-in's
// loopback output rendered by the test, and levels measured as RMS. The stand-in's
// switches (platform/sound/SoundSwitches.h) come with it: tests, benches and fuzz targets
// reach them here.
#pragma once

#include "platform/sound/SoundSwitches.h"
#include "tests/support/SoundProjectWriter.h"
#include "tests/support/TempTree.h"

#include <string>

namespace testsupport {

struct Level {
    double left = 0, right = 0;
    double mono() const { return (left + right) * 0.5; }
};

class SoundTestRig {
public:
    SoundTestRig();
    ~SoundTestRig();
    SoundTestRig(const SoundTestRig&) = delete;
    SoundTestRig& operator=(const SoundTestRig&) = delete;

    // Writes waves/<name> and returns the name a project gives it ("waves/<name>").
    std::string wave(const std::string& name, const WaveSpec& spec);
    // Writes the project under its file name (relative to the tree).
    void project(const std::string& fileName, const ProjectSpec& spec);
    void file(const std::string& fileName, const std::string& bytes);

    // Mixes frames of output and throws them away.
    static void render(int frames);
    static void renderSeconds(double seconds);
    // The RMS per channel of `frames` frames, after `settle` frames that are not measured
    // (the mixer ramps gain changes).
    static Level measure(int frames = 4800, int settle = 1024);

    TempTree tree;
};

} // namespace testsupport
