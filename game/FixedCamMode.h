// A camera frame that scripts place ("FixedCam"); the mode outputs it as it stands.
#pragma once

#include "World/CamController.h"

class FixedCamMode final : public CamControllerMode {
public:
    constexpr FixedCamMode() = default;

    void activate(CamController*) override {}
    void update(float, CamController*, GrView*, CamFrame& out) override { out = frame; }

    // Identity at the origin, pi/4, no offsets.
    void reset() { frame.setDefault(); }

    CamFrame frame{};
};

extern FixedCamMode gFixedCamMode;
