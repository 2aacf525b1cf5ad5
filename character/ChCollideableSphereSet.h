// The sphere-set collideable: some of the owner's collision spheres (the mirrored list
// while mirrored), bounded by one sphere each step; characters are met by the spheres'
// swept pairs over the step, other objects by their collision info's sphere test.
#pragma once

#include "character/ChComponent.h"

#include <vector>

class ChCollideableSphereSet : public ChCollideable {
public:
    static ChTypeRecord sType;
    static constexpr int kQueryCapacity = 64;

    ChCollideableSphereSet() : ChCollideable(&sType) {}

    // "SphereSet" and "MirrorSphereSet": their unnamed integer entries that name one of the
    // owner's spheres, in order; "SphereScale" from the hit parameters (1 without).
    bool initProperties(const PropertySet* set) override;
    void shutdown() override;
    // Chooses the list: the mirror list while mirrored and it is not empty.
    void enable() override;
    void process() override;
    // The farthest horizontal reach of the listed spheres (radius included) over `steps`
    // samples of the sequence from start to end, as phases; 0 for none.
    float estimateReach(ChSequence* sequence, float startTime, float endTime, int steps) override;

    // The bound of this step's listed spheres: every sphere listed gives the owner's
    // collision sphere (its radius times the scale).
    void computeBound();
    const Point3& getBoundCentre() const { return boundCentre_; }
    float getBoundRadius() const { return boundRadius_; }
    const std::vector<int32_t>& getCurrentList() const { return *current_; }
    float getSphereScale() const { return sphereScale_; }

private:
    void testCharacter(CharacterBase& target);
    void testObject(WorldObject& target);

    std::vector<int32_t> spheres_;
    std::vector<int32_t> mirrorSpheres_;
    const std::vector<int32_t>* current_ = &spheres_;
    Point3 boundCentre_;
    float boundRadius2_ = 0.0f;
    float boundRadius_ = 0.0f;
    float sphereScale_ = 1.0f;
};
