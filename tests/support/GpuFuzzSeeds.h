// Seed inputs of the GPU stand-in's fuzz targets (fuzz/corpus/EffectText and
// fuzz/corpus/ImageDecode), made by the fixture writers. A test checks that
// each seed is read or refused as it says, and writes them out on request.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct GpuSeed {
    std::string fileName;
    std::string bytes;
    bool valid; // parses (effect texts) or decodes (images)
};

std::vector<GpuSeed> effectTextFuzzSeeds();
std::vector<GpuSeed> imageDecodeFuzzSeeds();

} // namespace testsupport
