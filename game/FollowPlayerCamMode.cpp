#include "game/FollowPlayerCamMode.h"

#include "World/WorldBase.h"
#include "World/WorldObject.h"

constinit FollowPlayerCamMode gFollowPlayerCamMode;

namespace {

TypedObject* worldPlayer()
{
    return gWorld ? dynamic_cast<WorldObject*>(gWorld->getPortObject(0)) : nullptr;
}

} // namespace

WorldObject* FollowPlayerCamMode::getFollowObject() const
{
    return dynamic_cast<WorldObject*>(followed.get());
}

void FollowPlayerCamMode::activate(CamController* controller)
{
    if (!followed.isValid())
        followed.set(worldPlayer());
    frame = controller->getCameraFrame();
    frame.transform.setIdentity();
}

void FollowPlayerCamMode::deactivate()
{
    followed.set(nullptr);
}

void FollowPlayerCamMode::update(float, CamController*, GrView*, CamFrame& out)
{
    if (const WorldObject* object = getFollowObject()) {
        if (nodeIndex < 0) {
            frame.transform.row[3] = object->getPosition() + offset;
        } else {
            XForm3 node;
            node.setIdentity();
            object->getNodeWorldTransform(nodeIndex, node);
            // A forward along world X has no cross product with it: normalize's
            // near-zero case then gives X right, the up axis would be zero, and the
            // frame singular; world Y takes X's place there.
            const Point3 forward = -node.row[2];
            Point3 right = cross(forward, Point3(1.0f, 0.0f, 0.0f));
            if (right.length2() < 1e-6f)
                right = cross(forward, Point3(0.0f, 1.0f, 0.0f));
            right.normalize();
            frame.transform.row[0] = right;
            frame.transform.row[1] = forward;
            frame.transform.row[2] = cross(right, forward);
            frame.transform.row[3] = node.row[3] + offset;
        }
    }
    out = frame;
}
