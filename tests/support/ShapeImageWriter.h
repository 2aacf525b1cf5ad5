// Writes "Shape" images (graphics/ShapeImage.h) for tests, field by field from the format,
// and the seeds of the shape-image fuzz target (fuzz/corpus/ShapeImage).
#pragma once

#include "tests/support/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ShapePartSpec {
    int32_t node = -1;
    uint32_t contentId = 0;
};

struct ShapeLightPartSpec {
    float position[4] = {0, 0, 0, 0};
    float radius = 0.0f;
    uint32_t includeMask = 0;
    uint32_t excludeMask = 0;
};

struct ShapeImageSpec {
    uint32_t nodeTreeId = 0;
    uint32_t flags = 0;
    float centre[3] = {0, 0, 0};
    float radius = 1.0f;
    float boundsMin[3] = {-1, -1, -1};
    float boundsMax[3] = {1, 1, 1};
    std::vector<ShapePartSpec> parts;
    std::vector<ShapeLightPartSpec> lightParts;
    // When set, written instead of the counts the tables give.
    bool overrideCounts = false;
    uint32_t partCount = 0;
    uint32_t lightPartCount = 0;
};

Bytes shapeImage(const ShapeImageSpec& spec);

struct ShapeImageSeed {
    std::string fileName;
    Bytes bytes;
    bool reads;
};

std::vector<ShapeImageSeed> shapeImageFuzzSeeds();

} // namespace testsupport
