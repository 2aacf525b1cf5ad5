// The game's actor ("QVWActor", base "WActor"): an actor whose script class may declare
// "bCanCharge" and "fCharge" for the flashlight's charge and "altHighlightTarget" for the
// object that glows in its place.
#pragma once

#include "World/WActor.h"

class RenderObject;

class QVWActor : public WActor {
public:
    enum Member { kCanCharge, kCharge, kAltHighlightTarget, kMemberCount };

    // 3. The actor's initialisation; then the member indexes of the three variables in
    // the script class, -1 for each it lacks.
    void init(const PropertySet* templateSet) override;

    // The member index of the variable, -1 when the script class has none (or before init).
    int memberIndex(Member member) const { return members_[member]; }
    // The render node of the object "altHighlightTarget" holds; null without the variable,
    // an object, or while the object is gone.
    RenderObject* getAltHighlightRenderObject() const;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }

private:
    int members_[kMemberCount] = {-1, -1, -1};
};
