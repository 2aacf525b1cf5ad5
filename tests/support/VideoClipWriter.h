// Encodes small test clips with FFmpeg's own encoders: solid colours, each held for a
// number of frames, with a quiet tone as the sound.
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
};

// Writes the clip to a host path; false (with the reason on stderr) when encoding fails.
bool writeClip(const std::string& hostPath, const ClipSpec& spec);

} // namespace testsupport
