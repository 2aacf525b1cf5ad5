// The mover that keeps its object at the camera: each step the object takes the position
// and, when asked, the axes of the first camera view of the world's step block. The sky
// rides it. Without a view in the block the object stays where it is.
#pragma once

#include "World/WMover.h"

class FollowCamMover : public WMover {
public:
    // 11. Places the object, then 1.
    int process() override;
    // 12.
    virtual void bind(WorldObject* object, bool followRotation, bool followPosition);

    bool followsRotation() const { return followRotation_; }
    bool followsPosition() const { return followPosition_; }

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    bool followRotation_ = false;
    bool followPosition_ = false;
};
