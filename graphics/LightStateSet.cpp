/*
 * Gathers the draw records and lit points of one content and gives each point a light state made
 * by the manager. bind empties the set and has the content fill it again; after that,
 * updatePositions should run before refresh so that lights are chosen for the current position.
 * The set hands its states back through release, so their manager must still exist when the set is
 * cleared or destroyed.
 */
#include "graphics/LightStateSet.h"

#include "Framework/XForm3.h"
#include "graphics/LightMgr.h"
#include "graphics/LightState.h"

namespace {

// Grows a vector's capacity to a multiple of `step` that holds `size`: at least double
// the old capacity, so that appending n records copies O(n) of them.
template <class T>
void reserveInSteps(std::vector<T>& v, size_t size, size_t step)
{
    if (size <= v.capacity())
        return;
    // With step 4, capacity 4 and size 5, doubling gives 8; with step 8 and an empty vector, the
    // first record reserves 8.
    const size_t wanted = size > 2 * v.capacity() ? size : 2 * v.capacity();
    v.reserve((wanted + step - 1) / step * step);
}

} // namespace

void LightStateSet::bind(RenderContent* content, LightMgr* manager, const uint32_t* masks)
{
    clear();
    manager_ = manager;
    masks_[0] = masks ? masks[0] : kDefaultMasks[0];
    // The default word has all bits set, so a light with any exclusion group is turned away.
    masks_[1] = masks ? masks[1] : kDefaultMasks[1];
    if (content)
        content->collectLightParts(*this, -1);
}

void LightStateSet::getLights(ContentDrawCursor& out)
{
    // The cursor points into the vector, so appending or clearing records can leave it stale.
    out.next = records_.data();
    out.end = records_.data() + records_.size();
}

void LightStateSet::updatePositions(const XForm3& matrix)
{
    for (const PartEntry& entry : parts_) {
        if (!entry.state)
            continue;
        Point3 moved;
        // Starts from the part's stored position each time, so no error builds up. Only a pointer
        // to the part is kept, so the part must outlive the binding.
        matrix.transformPoint(entry.part->position, moved);
        entry.state->setPosition(moved);
    }
}

void LightStateSet::refresh()
{
    for (const ContentDrawRecord& record : records_)
        if (record.hint != 0 && record.lightState)
            record.lightState->refresh();
}

LightState* LightStateSet::getLightState(int32_t index) const
{
    if (!manager_ || index < 0 || static_cast<size_t>(index) >= parts_.size())
        return nullptr;
    return parts_[static_cast<size_t>(index)].state;
}

LightState* LightStateSet::addLightPart(int32_t index, const LightPart& part)
{
    if (!manager_ || index < 0)
        return nullptr;
    const size_t i = static_cast<size_t>(index);
    if (i >= parts_.size()) {
        reserveInSteps(parts_, i + 1, 4);
        // Skipped indices get entries with null part and state, which is why the loops test for a
        // state.
        parts_.resize(i + 1);
    }
    LightState* state = manager_->createLightState(4, part.includeMask | masks_[0], part.excludeMask | masks_[1],
                                                   nullptr, -1.0f);
    // createLightState would turn a negative radius into 1e10; setting it afterwards stores the
    // part's value unchanged.
    state->setRadius(part.radius);
    if (parts_[i].state) {
        reserveInSteps(replaced_, replaced_.size() + 1, 4);
        replaced_.push_back(parts_[i].state);
    }
    parts_[i] = PartEntry{&part, state};
    return state;
}

void LightStateSet::clear()
{
    for (PartEntry& entry : parts_)
        if (entry.state)
            entry.state->release();
    for (LightState* state : replaced_)
        state->release();
    parts_.clear();
    replaced_.clear();
    records_.clear();
}

void LightStateSet::destroy()
{
    clear();
    parts_.shrink_to_fit();
    replaced_.shrink_to_fit();
    records_.shrink_to_fit();
}

int32_t LightStateSet::appendRecord(RenderContent* content, int32_t parentIndex)
{
    reserveInSteps(records_, records_.size() + 1, 8);
    ContentDrawRecord record;
    record.content = content;
    record.parentIndex = parentIndex;
    records_.push_back(record);
    return static_cast<int32_t>(records_.size() - 1);
}
