// The per-object light states of a render object's content, and the draw records its
// draws consume. A render object binds the set once its content is set; per frame it
// moves the light parts with the object (updatePositions) and lets the states select
// again (refresh); each draw takes a cursor over the records (getLights).
#pragma once

#include "Framework/Point3.h"
#include "graphics/RenderContent.h"

#include <cstdint>
#include <vector>

class LightMgr;
class LightState;
struct XForm3;

// A point of a content that is lit as one: 32 bytes as shape images store it.
struct LightPart {
    Point3 position;
    float radius = 0.0f;
    uint32_t includeMask = 0;  // ORed with the set's first mask word
    uint32_t excludeMask = 0;  // ORed with the set's second mask word
    uint32_t reserved = 0;
};

static_assert(sizeof(LightPart) == 32);

class LightStateSet {
public:
    // The mask pair of a binding without one.
    static constexpr uint32_t kDefaultMasks[2] = {0, 0xFFFFFFFFu};

    LightStateSet() = default;
    LightStateSet(const LightStateSet&) = delete;
    LightStateSet& operator=(const LightStateSet&) = delete;
    ~LightStateSet() { clear(); }

    // Clears the set, keeps the manager (null: no light states are made) and the mask
    // pair (null: kDefaultMasks) and collects the content's records.
    void bind(RenderContent* content, LightMgr* manager, const uint32_t* masks);
    // The cursor over the records that a draw of the bound content takes.
    void getLights(ContentDrawCursor& out);
    // Moves each part's light state to the part's position under the object's matrix; a
    // state selects again only when its position changed.
    void updatePositions(const XForm3& matrix);
    // Lets the state of every record that is not culled by its hint (0) select again.
    void refresh();
    // The state of a light part index; null without a manager or for an index outside
    // the parts (the index comes from data).
    LightState* getLightState(int32_t index) const;
    // Makes the light state of part i (the array grows to i + 1 entries); nothing without
    // a manager. A state already at i is kept, owned by the set until clear: earlier
    // records may still point at it.
    LightState* addLightPart(int32_t index, const LightPart& part);
    // Releases every light state and empties both arrays.
    void clear();
    // Clears and frees the arrays.
    void destroy();

    // A record {content, no light state, span 1, parent, hint 4} at the end; its index.
    // Records may move as others are appended: fill a reserved one by index.
    int32_t appendRecord(RenderContent* content, int32_t parentIndex);
    ContentDrawRecord& record(int32_t index) { return records_[static_cast<size_t>(index)]; }
    int32_t recordCount() const { return static_cast<int32_t>(records_.size()); }
    int32_t lightPartCount() const { return static_cast<int32_t>(parts_.size()); }
    LightMgr* manager() const { return manager_; }
    uint32_t mask(int i) const { return masks_[i]; }

private:
    struct PartEntry {
        const LightPart* part = nullptr;
        LightState* state = nullptr;
    };

    std::vector<ContentDrawRecord> records_;
    std::vector<PartEntry> parts_;
    std::vector<LightState*> replaced_;
    LightMgr* manager_ = nullptr;
    uint32_t masks_[2] = {kDefaultMasks[0], kDefaultMasks[1]};
};
