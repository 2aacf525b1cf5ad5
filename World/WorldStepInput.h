// The block handed to each world step: the controller state of the eight ports, the step
// time, the pause code and the camera's view records. The world package fills it, zeroes
// it after each world step, and the camera manager writes the view records right after,
// so they reach the next step and the renderer.
#pragma once

#include "Framework/XForm3.h"
#include "graphics/GrFrustum.h"

#include <cstdint>

// One pad's record at the start of its port record, written by the character system's
// controller manager and read by the controllers. The neutral record is all zeros.
struct ChPadInput {
    uint32_t buttons;      // bit (control code - 9) for the pad codes 9 to 26
    uint32_t flags;        // bit 0: reset since the last step
    float leftX, leftY;    // -1..1, y positive pushed up
    float rightX, rightY;
    float motionA[3];      // control codes 35, 36, 37
    float motionB[3];      // control codes 40, 41, 42
    float motionValueA;    // code 39
    float motionValueB;    // code 44
    float unused[4];       // always zero
};

// Fog red, green, blue, alpha, fog start, fog end and two further floats. The fog end
// also caps the culling distance of the view record's frustum.
struct CameraFogValues {
    float values[8];
};

// The camera's entry in the step block; up to two per block.
struct WorldViewRecord {
    XForm3 camera;
    float fieldOfView;
    float aspect;
    float nearZ;
    float farZ;
    const char* modeName;          // the controller's name for its current mode, or null
    const char* previousModeName;  // while a mode blends out, the remembered one's name
    int16_t reserved;
    GrFrustum frustum;
    CameraFogValues fog;
};

struct WorldStepInput {
    static constexpr int kPortCount = 8;
    static constexpr int kMaxViews = 2;
    // Pause codes.
    static constexpr uint8_t kPauseNone = 0;
    static constexpr uint8_t kHoldInput = 4;
    static constexpr uint8_t kReleaseInput = 5;

    ChPadInput ports[kPortCount];
    float stepTime;
    uint8_t pauseCode;
    uint8_t pauseArgument;
    uint8_t viewCount;
    WorldViewRecord views[kMaxViews];
};

// Zeroes the whole block (every member is a plain value).
void clearStepInput(WorldStepInput& block);
