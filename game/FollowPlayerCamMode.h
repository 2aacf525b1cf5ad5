// The follow camera: it rides on an object (the player unless a script set one), at the
// object's position plus an offset with the world's axes, or at one of its nodes facing
// along the node's -Z. Its settings outlast activations; the followed object lasts until
// deactivation.
#pragma once

#include "World/CamController.h"
#include "World/TypedObject.h"

class WorldObject;

class FollowPlayerCamMode final : public CamControllerMode {
public:
    constexpr FollowPlayerCamMode() = default;

    // An empty or stale followed object becomes the player (none without one); the frame
    // is the controller's with an identity transform.
    void activate(CamController* controller) override;
    // Forgets the followed object.
    void deactivate() override;
    // Moves the frame with a valid followed object; always writes the frame.
    void update(float dt, CamController* controller, GrView* view, CamFrame& out) override;

    // {null, 0} for none.
    void setFollowObject(TypedObject* object) { followed.set(object); }
    // The followed object while it lives as a world object, else null.
    WorldObject* getFollowObject() const;

    CamFrame frame{};
    Point3 offset;
    int nodeIndex = -1;
    WorldObjectRef followed;
};

// The process-wide follow mode.
extern FollowPlayerCamMode gFollowPlayerCamMode;
