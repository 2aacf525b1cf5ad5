// Effect components. ChFx holds the effect definitions of its "FxDefGroup"; ChEmbFx is an
// effect embedded in the character: while active it is on the owner's attached-effect
// list, which the owner updates once a step, merges into its bounds and draws.
//
// The kinds: ChAttachedFx owns an effect instance placed at a node (every step with
// "FxFollowFlag", else at its start); ChFollowEffect spawns a world effect that the world
// runs, attached to the character's node with "FxFollowFlag"; ChSwooshFx keeps the sorted
// nodes of a trail and records its starts, drawing nothing.
//
// A start is mirrored when mirroring is not disabled and the owner's command-owner track
// is mirrored: the node's mirror partner is used then. A selected index that is negative,
// past the list or names a definition that did not load starts nothing. Main thread only.
#pragma once

#include "Framework/ResourceRefArray.h"
#include "World/TypedObject.h"
#include "character/ChComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

class EffectInst;
class WorldEffect;
struct Point3;
struct Sphere;
struct XForm3;

// Effect flags, from the integer properties of the same names (non-zero sets the bit).
inline constexpr uint32_t kFxFollow = 0x1;           // "FxFollowFlag"
inline constexpr uint32_t kFxIdRot = 0x2;            // "FxIdRotFlag"
inline constexpr uint32_t kFxObjXf = 0x4;            // "FxObjXfFlag"; also with no node
inline constexpr uint32_t kFxCamRot = 0x8;           // "FxCamRotFlag"
inline constexpr uint32_t kFxDisableMirroring = 0x10;  // "FxDisableMirroringFlag"
inline constexpr uint32_t kFxForceRestart = 0x40;    // "FxForceRestart"
inline constexpr uint32_t kFxStopped = 0x80;         // set by deactivation

class ChFx : public ChComponent {
public:
    static ChTypeRecord sType;
    explicit ChFx(const ChTypeRecord* type = &sType) : ChComponent(type) {}

    // 1. Loads the definitions named by the text entries of the nested set "FxDefGroup",
    //    in order. False at the first that does not load (or is no effect definition): its
    //    empty reference stays last. A missing set leaves the list empty; true.
    bool initProperties(const PropertySet* set) override;
    // 4. Releases every effect reference.
    void shutdown() override { effects_.clear(); }
    // 7. The selected index, or 0 when none is selected.
    virtual int getEffectIndex() const { return selectedIndex_ >= 0 ? selectedIndex_ : 0; }

    // Selects the first loaded definition whose resource name equals the name (case
    // ignored); none (-1) when no definition has it.
    void selectEffectByName(const char* name);
    void setSelectedIndex(int index) { selectedIndex_ = index; }
    int getSelectedIndex() const { return selectedIndex_; }
    int getCurrentIndex() const { return currentIndex_; }
    const ResourceRefArray& getEffects() const { return effects_; }

protected:
    // The definition at the index when it is in the list and loaded, else null.
    const ResourceRef* definitionAt(int index) const;
    // The mirror state of a start: the command-owner track's, unless disabled.
    bool takeMirrorState(bool disabled) const;
    // The owner's node named by the text property "AttachmentNode"; -1 when absent or
    // unknown.
    int readNode(const PropertySet* set) const;
    // The start transform: steps 1 to 3 of the attached effect's placement.
    void buildTransform(uint32_t flags, int node, bool mirrored, XForm3& out) const;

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

class ChAttachedFx : public ChEmbFx {
public:
    static ChTypeRecord sType;
    explicit ChAttachedFx(const ChTypeRecord* type = &sType);
    ~ChAttachedFx() override;

    // 1. The definitions, then "AttachmentNode" and the flags; an earlier instance goes.
    bool initProperties(const PropertySet* set) override;
    // 4. The definitions and the instance.
    void shutdown() override;
    // 5. Keeps a running instance unless a restart is wanted ("FxForceRestart", stopped or
    //    not active); another index or mirror state builds a new one. A started instance is
    //    restarted, then placed, and the effect joins the owner's list.
    void activate() override;
    // 6. While active: the emitters stop, the particles run out; stopped is set.
    void deactivate() override;
    // 8. The instance's sphere; all zeros without one.
    void getBoundingSphere(Sphere& out) const override;
    // 9. Placed again with "FxFollowFlag"; false without an instance or emitter, else
    //    advanced by the world's step length.
    bool update() override;
    // 10. The opaque emitters, then the alpha ones.
    void draw() override;
    // 11. The owner's transform ("FxObjXfFlag") or the node's (its partner when mirrored),
    //     identity axes ("FxIdRotFlag") or the first view's camera axes ("FxCamRotFlag"),
    //     to the instance.
    virtual void updateTransform();

    // On the instance when there is one: the root's position; its axes from the direction
    // (normalised; the first row). getPosition leaves `out` without an instance.
    void setPosition(const Point3& position);
    void setDirection(const Point3& direction);
    void getPosition(Point3& out) const;

    EffectInst* getInstance() const { return instance_.get(); }
    int getNode() const { return node_; }
    uint32_t getFlags() const { return flags_; }
    bool isMirrored() const { return mirrored_; }

private:
    std::unique_ptr<EffectInst> instance_;
    int node_ = -1;
    uint32_t flags_ = 0;
    bool mirrored_ = false;
};

class ChFollowEffect : public ChFx {
public:
    static ChTypeRecord sType;
    explicit ChFollowEffect(const ChTypeRecord* type = &sType) : ChFx(type) {}

    // 1. The definitions, then "AttachmentNode" and the flags.
    bool initProperties(const PropertySet* set) override;
    // 4. The definitions; a held world effect not on a living parent leaves the world and
    //    is freed.
    void shutdown() override;
    // 5. Stops the previous world effect, spawns one at the start transform and starts it;
    //    with "FxFollowFlag" it is attached to the owner at the node.
    void activate() override;
    // 6. Asks the held world effect to stop.
    void deactivate() override;

    // The held world effect while it lives, else null.
    WorldEffect* getWorldEffect() const;
    int getNode() const { return node_; }
    uint32_t getFlags() const { return flags_; }
    bool isMirrored() const { return mirrored_; }

private:
    WorldObjectRef worldEffect_;
    int node_ = -1;
    uint32_t flags_ = 0;
    bool mirrored_ = false;
};

class ChSwooshFx : public ChEmbFx {
public:
    static ChTypeRecord sType;
    explicit ChSwooshFx(const ChTypeRecord* type = &sType);
    ~ChSwooshFx() override;

    // 1. The definitions, then the nodes named by the texts of "AttachmentNodeGroup"
    //    (names the owner lacks left out), sorted, and its "FxDisableMirroringFlag".
    bool initProperties(const PropertySet* set) override;
    // 4. The definitions and any instance.
    void shutdown() override;
    // 5. Records the mirror state and the index; nothing is shown, nothing listed.
    void activate() override;
    // 8-10: no sphere, never over, nothing drawn.
    void getBoundingSphere(Sphere&) const override {}
    bool update() override { return true; }
    void draw() override {}

    const std::vector<int>& getNodes() const { return nodes_; }
    bool isMirroringDisabled() const { return disableMirroring_; }
    bool isMirrored() const { return mirrored_; }

private:
    std::unique_ptr<EffectInst> instance_;
    std::vector<int> nodes_;
    bool disableMirroring_ = false;
    bool mirrored_ = false;
};
