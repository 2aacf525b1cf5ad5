/*
 * Moves an object along with the first camera view of the world's step input. bind chooses the
 * object and which rows to follow, and each process call copies those rows.
 */
#include "World/FollowCamMover.h"

#include "World/WorldBase.h"
#include "World/WorldObject.h"

TypedObjectClass FollowCamMover::sClass(static_cast<int32_t>(sizeof(FollowCamMover)),
                                        &constructTypedObject<FollowCamMover>, "FollowCamMover", "WMover");

void FollowCamMover::bind(WorldObject* object, bool followRotation, bool followPosition)
{
    setObject(object);
    followRotation_ = followRotation;
    followPosition_ = followPosition;
}

int FollowCamMover::process()
{
    auto* object = dynamic_cast<WorldObject*>(getObject().get());
    if (!object || !gWorld || gWorld->stepInput().viewCount == 0)
        return kProcessStay;
    const XForm3& camera = gWorld->stepInput().views[0].camera;
    XForm3& transform = object->transform();
    if (followRotation_)
        for (int i = 0; i < 3; ++i)
            transform.row[i] = camera.row[i];
    if (followPosition_)
        transform.row[3] = camera.row[3];
    // The rows were written straight into the transform, so the object is told once all are in
    // place.
    object->onTransformChanged(nullptr);
    return kProcessStay;
}
