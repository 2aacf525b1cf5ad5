#include "World/WMover.h"

#include "World/WorldObject.h"

TypedObjectClass WMover::sClass(static_cast<int32_t>(sizeof(WMover)), nullptr, "WMover", "TScriptedObject");
TypedObjectClass LinkedMover::sClass(static_cast<int32_t>(sizeof(LinkedMover)), &constructTypedObject<LinkedMover>,
                                     "LinkedMover", "WMover");

void WMover::init(const PropertySet* templateSet)
{
    setObject(getParent().get());
    initFromTemplate(templateSet);
}

void LinkedMover::link(WorldObject* child, WorldObject* parent, int parentNode, int childNode, float blendTime,
                       const XForm3* extra)
{
    setObject(child);
    linkFlags_ = 0;
    parentNode_ = parentNode;
    childNode_ = childNode;
    linkParent_.set(parent);
    blendTime_ = blendTime;
    hasExtra_ = extra != nullptr;
    if (extra)
        extra_ = *extra;
}
