// Encodes small test clips with FFmpeg's own encoders: solid colours, each held for a
// number of frames, with a quiet tone as the sound (or a sound that tells its own time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ClipSpec {
    enum class Kind {
        Asf,  // wmv2 video and wmav2 sound, for ".wmv" names
        Avi,  // mpeg4 video and 16-bit PCM sound, for ".avi" names
    };
    Kind kind = Kind::Asf;
    int width = 32;
    int height = 24;
    int frameRate = 30;
    std::vector<uint32_t> colours;  // 0xRRGGBB, one after the other
    int framesPerColour = 4;
    bool sound = true;
    // Every picture's bytes written as zeros: no frame decodes, so the video stream's
    // pixel format stays unknown.
    bool zeroedPictures = false;
    // Instead of the tone, stereo whose level is 0.1 + 0.16 t at t seconds in both
    // channels (".avi" only: its sound is lossless), so that a test reads the position
    // heard from the mix.
    bool timedSound = false;
};
// The level of a timed sound at t seconds, and the time of a level.
constexpr double timedSoundLevel(double seconds)
{
    return 0.1 + 0.16 * seconds;
}
constexpr double timedSoundSeconds(double level)
{
    return (level - 0.1) / 0.16;
}

// Writes the clip to a host path; false (with the reason on stderr) when encoding fails.
bool writeClip(const std::string& hostPath, const ClipSpec& spec);

} // namespace testsupport
