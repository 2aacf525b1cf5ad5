/*
 * Copies a fixed set of raw byte fields between the working profile and the checkpoint. Both
 * directions walk the same field list, so a field added there is stored and restored alike. The
 * `used` flag is not on the list, so neither call touches it.
 */
#include "game/QVCheckpoint.h"

#include <cstring>

namespace {

// Each field of the checkpoint and where it lies in the profile, in one list so both
// directions copy the same fields.
template <typename Checkpoint, typename Visit>
void forEachField(Checkpoint& checkpoint, Visit visit)
{
    visit(checkpoint.transform, QVProfile::kCheckpointTransform);
    visit(checkpoint.levelPath, QVProfile::kLevelPath);
    visit(checkpoint.storyQuestWords, QVProfile::kStoryQuestWords);
    visit(checkpoint.stateVariables, QVProfile::kStateVariables);
    visit(checkpoint.activeQuest, QVProfile::kActiveQuest);
    visit(checkpoint.ingotPositions, QVProfile::kIngotPositions);
    visit(checkpoint.museumsRevealed, QVProfile::kMuseumsRevealed);
    visit(checkpoint.museumsCompleted, QVProfile::kMuseumsCompleted);
    visit(checkpoint.ingots, QVProfile::kIngots);
}

} // namespace

void QVCheckpoint::store(const QVProfile& profile)
{
    // The field arrives by reference to keep its array type: sizeof then gives the full byte count
    // and not a pointer's size.
    forEachField(*this, [&](auto& field, uint32_t offset) {
        static_assert(sizeof field <= QVProfile::kSize);
        std::memcpy(field, profile.bytes() + offset, sizeof field);
    });
}

void QVCheckpoint::restore(QVProfile& profile) const
{
    forEachField(*this, [&](const auto& field, uint32_t offset) {
        std::memcpy(profile.bytes() + offset, field, sizeof field);
    });
}
