// Effect components. ChFx holds the effect definitions of its "FxDefGroup"; ChEmbFx is an
// effect embedded in the character: while active it is on the owner's attached-effect
// list, which the owner updates once a step, merges into its bounds and draws. The kinds
// of effect fill the bodies in without changing the owner's calls.
#pragma once

#include "Framework/ResourceRefArray.h"
#include "character/ChComponent.h"

struct Sphere;

class ChFx : public ChComponent {
public:
    static ChTypeRecord sType;
    explicit ChFx(const ChTypeRecord* type = &sType) : ChComponent(type) {}

    // 4. Releases every effect reference.
    void shutdown() override { effects_.clear(); }
    // 7. The selected index, or 0 when none is selected.
    virtual int getEffectIndex() const { return selectedIndex_ >= 0 ? selectedIndex_ : 0; }

protected:
    ResourceRefArray effects_;
    int currentIndex_ = -1;
    int selectedIndex_ = -1;
};

class ChEmbFx : public ChFx {
public:
    static ChTypeRecord sType;
    explicit ChEmbFx(const ChTypeRecord* type = &sType) : ChFx(type) {}

    // 8. The effect's world bounding sphere {centre, squared radius}; empty here.
    virtual void getBoundingSphere(Sphere& out) const;
    // 9. Advances the effect; false when it is over, and the owner takes it off its list.
    virtual bool update() { return false; }
    // 10. Draws the effect.
    virtual void draw() {}

    // On the owner's list: its first effect, or linked to another.
    bool isActive() const;

    // Links of the owner's attached-effect list.
    ChEmbFx* nextFx = nullptr;
    ChEmbFx* previousFx = nullptr;
};
