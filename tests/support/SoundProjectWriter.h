// Writes sound-event projects in the stand-in's XML form (platform/sound/ProjectFormat.md)
// and the waves they name (with libsndfile), so the reader and the writer check each other.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct WaveSpec {
    double seconds = 1.0;
    double frequency = 440.0; // a sine; 0 writes silence
    double amplitude = 0.5;
    int channels = 1;
    int rate = 48000;
    bool ogg = false;         // Ogg Vorbis instead of 16-bit WAV
};

// Writes the wave file; false when libsndfile cannot.
bool writeWave(const std::string& hostPath, const WaveSpec& spec);

struct SoundSpec {
    std::string file;
    bool stream = false;
    float weight = 1.0f;
};

struct ParameterSpec {
    std::string name;
    float minimum = 0, maximum = 1;
    float volume[2] = {1, 1};
    float pitch[2] = {1, 1};
};

struct EventSpec {
    std::string name;
    std::string category;   // empty: "Master"
    float volume = 1, pitch = 1;
    bool loop = false;
    bool is3D = false;
    float minDistance = 1, maxDistance = 10000;
    int fadeInMs = 0, fadeOutMs = 0;
    int maxPlaybacks = 0;   // 0: not written
    std::string steal;      // empty: not written
    std::vector<SoundSpec> sounds;
    std::vector<ParameterSpec> parameters;
    std::vector<std::pair<std::string, int>> syncPoints;
};

struct GroupSpec {
    std::string name;
    std::vector<EventSpec> events = {};
    std::vector<GroupSpec> groups = {};
};

struct CategorySpec {
    std::string name;
    float volume = 1;
    std::vector<CategorySpec> children = {};
};

struct ReverbSpec {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields = {};
};

struct ProjectSpec {
    std::string name;
    std::vector<CategorySpec> categories = {};
    std::vector<ReverbSpec> reverbs = {};
    std::vector<GroupSpec> groups = {};

    std::string xml() const;
};

} // namespace testsupport
