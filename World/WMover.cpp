#include "World/WMover.h"

#include "World/WorldObject.h"
#include "World/WorldScript.h"
#include "parser/PInvoke.h"
#include "parser/PSymbol.h"

TypedObjectClass WMover::sClass(static_cast<int32_t>(sizeof(WMover)), nullptr, "WMover", "TScriptedObject");
TypedObjectClass WScriptedMover::sClass(static_cast<int32_t>(sizeof(WScriptedMover)),
                                        &constructTypedObject<WScriptedMover>, "WScriptedMover", "WMover");
TypedObjectClass LinkedMover::sClass(static_cast<int32_t>(sizeof(LinkedMover)), &constructTypedObject<LinkedMover>,
                                     "LinkedMover", "WMover");

void WMover::init(const PropertySet* templateSet)
{
    setObject(getParent().get());
    initFromTemplate(templateSet);
}

void WMover::setObject(TypedObject* object)
{
    object_.set(dynamic_cast<WorldObject*>(object));
}

bool WMover::isActive() const
{
    const auto* object = static_cast<const WorldObject*>(object_.get());
    return object && object->getLinkData() == this;
}

void WMover::setActive(bool on)
{
    auto* object = static_cast<WorldObject*>(object_.get());
    if (!object || on == (object->getLinkData() == this))
        return;
    object->setLinkData(on ? this : nullptr);
}

// WScriptedMover --------------------------------------------------------------------------

namespace {

const char* const kScriptedMoverMembers[] = {"onUpdateObject"};

} // namespace

int WScriptedMover::process()
{
    if (!members_ && gWorldScript)
        members_ = gWorldScript->bindClassMembersOf(this, kScriptedMoverMembers, 1, nullptr, "ScriptedMover");
    PVariable* instance = getScriptInstance();
    const int index = members_ ? members_->index(0) : -1;
    if (!instance || index < 0 || !gWorldScript)
        return 0;
    // The script may end this mover (setActive(0) on a mover the link owns): the free
    // waits for the call, and the result is all that is read afterwards.
    const ScriptCall call(*this);
    return pvInvokeInt(instance, index, gWorldScript->context(), 0);
}

// LinkedMover ------------------------------------------------------------------------------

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
