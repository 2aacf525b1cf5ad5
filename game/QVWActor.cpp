/*
 * Finds the actor's three script variables once, at initialisation, and keeps their member
 * indexes, so that later reads go by index and not by name. Before init the highlight lookup has
 * no index to read and gives null.
 */
#include "game/QVWActor.h"

#include "World/TObjectInterface.h"
#include "World/WorldScript.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"

TypedObjectClass QVWActor::sClass(static_cast<int32_t>(sizeof(QVWActor)), &constructTypedObject<QVWActor>, "QVWActor",
                                  "WActor");

namespace {

// In the order of the Member enum, which indexes members_.
constexpr const char* kMemberNames[QVWActor::kMemberCount] = {"bCanCharge", "fCharge", "altHighlightTarget"};

} // namespace

void QVWActor::init(const PropertySet* templateSet)
{
    WActor::init(templateSet);
    const PMethodIndexMap* map =
        gWorldScript ? gWorldScript->bindClassMembersOf(this, kMemberNames, kMemberCount, nullptr, nullptr) : nullptr;
    for (int i = 0; i < kMemberCount; ++i)
        members_[i] = map ? map->index(i) : -1;
}

RenderObject* QVWActor::getAltHighlightRenderObject() const
{
    const auto* instance = dynamic_cast<const PUserStructVariable*>(getScriptInstance());
    const int member = members_[kAltHighlightTarget];
    if (!instance || member < 0)
        return nullptr;
    // A held object that is no WorldObject casts to null and counts as no target.
    const auto* target = dynamic_cast<WorldObject*>(objectArgument(instance->getMember(member)));
    return target ? target->getRenderNode() : nullptr;
}
