// How controller input drives a yaw and a pitch: the settings a yaw-pitch animation reads
// from its part's property set, handed to the controllers' analog-input query.
#pragma once

class PropertySet;

struct ChYawPitchInput {
    int source = 0;            // "YawPitchInput": 0-4 the pad inputs of the player controller
    float maxPitch = 0.0f;     // "MaxPitch" (radians)
    float minPitch = 0.0f;     // "MinPitch"
    float maxAbsYaw = 0.0f;    // "MaxAbsYaw"
    float pitchScale = 1.0f;   // "ControllerPitchScale"
    float yawScale = 1.0f;     // "ControllerYawScale"
    float pitchOffset = 0.0f;  // "ControllerPitchOffset"

    // Reads every setting from the set: an integer that is missing or not an integer reads
    // 0, a float that is missing or not a float takes its default. A null set gives the
    // defaults.
    void read(const PropertySet* set);
};
