#include "character/ChLinkMode.h"

#include "World/WorldObject.h"

ChTypeRecord ChLinkMode::sType("ChLinkMode", "ChMoverMode", &constructChTyped<ChLinkMode>, sizeof(ChLinkMode));

void ChLinkMode::linkTo(WorldObject* object, int objectNode, int ownNode, float blendTime, const XForm3* offset)
{
    linkedObject_.set(object);
    objectNode_ = objectNode;
    ownNode_ = ownNode;
    if (offset)
        offset_ = *offset;
    else
        offset_.setIdentity();
    blendRamp_.set(1.0f);
    blendRamp_.start(0.0f, blendTime);
}

WorldObject* ChLinkMode::getLinkerObj() const
{
    return static_cast<WorldObject*>(linkedObject_.get());
}
