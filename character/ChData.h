// A character's definition ("Character", version 7, one part: a ".xcf" image): the
// skeleton's bone count, collision shape, mirror table, layers, states, sequences, actions,
// transition groups, reaction tables, part definitions (components, variables,
// controllers), procedural animations, collision spheres and extra bones, and the
// embedded property book with their settings. Every character built from it reads these
// records; per-character state lives elsewhere.
//
// The image header (little-endian; offsets from the image's first byte; 0x114 bytes):
//   0x00 32 reserved bytes (ignored), 0x20 reserved, 0x24 bone count (the node tree's node
//   count), 0x28 transition delay, 0x2C reserved, 0x30 collision centre (3 floats), 0x3C
//   reserved, 0x40 collision height, 0x44 collision radius, 0x48 8 reserved bytes,
//   0x50 mirror table (offsets of the mirror records, the in-place records, the per-bone
//   partners, the per-bone mirror record indices and in-place record indices; 6 reserved
//   bytes; s16 bones covered at 0x6A), 0x6C render content id, 0x70 node tree id,
//   0x74 and 0x80 12 reserved bytes each (the references are held by the object),
//   0x8C centre bone name, 0x90 second reference bone name (string indices, -1 none),
//   0x94 embedded book offset (-1 none), 0x98 string table offset, 0x9C point table
//   offset (the book's point table: to the image end when 16-aligned, else empty), 0xA0
//   name, 0xA4 script module name, 0xA8 default script class (-1 none), then count and
//   offset pairs: 0xAC layers, 0xB4 script function names (string indices), 0xBC states,
//   0xC4 sequences, 0xCC actions, 0xD4 transition groups, 0xDC reaction tables (offset
//   arrays), 0xE4 components, 0xEC variables, 0xF4 controllers (12-byte part definitions
//   inline), 0xFC procedural animations (offset array), 0x104 collision spheres (48 bytes
//   inline), 0x10C extra bones (80 bytes inline).
// The string table is a u32 count and count u32 offsets from the table's start.
//
// The image is checked and decoded once, when the ChData is made (ChDataDecoder): a bad
// image makes no ChData. States, actions, components, variables, controllers,
// procedural animations and extra bones are sorted by name, case ignored (equal
// neighbours accepted), and have a binary-search lookup each.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceBase.h"
#include "Framework/ResourceImage.h"
#include "Framework/ResourceType.h"
#include "character/ChDataDecoder.h"
#include "character/ChDataRecords.h"
#include "character/ChSequence.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class NodeTree;
class PropertyBook;
class RenderContent;

class ChData : public ResourceBase {
public:
    static constexpr uint32_t kVersion = 7;
    static constexpr uint32_t kHeaderSize = 0x114;

    // The data over an image it keeps, or null when the image is bad. The node tree, the
    // render content and the sequences' animations are fetched by id.
    static ChData* createFromImage(ResourceImage image);
    // Releases the sequences' resources and both references; deletes the book.
    ~ChData() override;

    ResourceType* getType() const override;
    // Releases what the sequences hold, then the render content and the node tree.
    void releaseResources();
    // The decoding ran (a second fix-up is a no-op): always true for a made ChData.
    bool isFixedUp() const { return fixedUp_; }

    int32_t getBoneCount() const { return boneCount_; }
    float getTransitionDelay() const { return transitionDelay_; }
    const Point3& getCollisionCentre() const { return collisionCentre_; }
    float getCollisionHeight() const { return collisionHeight_; }
    float getCollisionRadius() const { return collisionRadius_; }
    const ChMirrorTable& getMirrorTable() const { return mirror_; }
    ResourceId getRenderContentId() const { return renderContentId_; }
    ResourceId getNodeTreeId() const { return nodeTreeId_; }
    // The character's skinned mesh; null when the id named no render content.
    RenderContent* getRenderContent() const;
    // Null when the id named no node tree.
    const NodeTree* getNodeTree() const;
    const char* getCentreBoneName() const { return centreBone_; }
    const char* getReferenceBoneName() const { return referenceBone_; }
    // Null without a book or with a book of another version.
    const PropertyBook* getPropertyBook() const { return book_.get(); }
    // A top-level set of the book, or null.
    const PropertySet* findSet(const char* name) const;
    const char* getName() const { return name_; }
    const char* getModuleName() const { return moduleName_; }
    const char* getClassName() const { return className_; }

    std::span<const ChLayerDef> getLayers() const { return layers_; }
    std::span<const char* const> getFunctionNames() const { return functionNames_; }
    std::span<const ChStateDef> getStates() const { return states_; }
    std::span<const std::unique_ptr<ChSequence>> getSequences() const { return sequences_; }
    std::span<const ChAction> getActions() const { return actions_; }
    std::span<const ChTransitionGroup> getTransitionGroups() const { return groups_; }
    std::span<const ChReactionTable> getReactionTables() const { return tables_; }
    std::span<const ChPartDef> getComponents() const { return components_; }
    std::span<const ChPartDef> getVariables() const { return variables_; }
    std::span<const ChPartDef> getControllers() const { return controllers_; }
    std::span<const ChProcAnimDef> getProcAnims() const { return procAnims_; }
    std::span<const ChCollisionSphere> getCollisionSpheres() const { return spheres_; }
    std::span<const ChExtraBone> getExtraBones() const { return extraBones_; }

    // Positions in the sorted arrays (case ignored), -1 when absent.
    int findState(const char* name) const;
    int findAction(const char* name) const;
    int findComponent(const char* name) const;
    int findVariable(const char* name) const;
    int findController(const char* name) const;
    int findProcAnim(const char* name) const;
    int findExtraBone(const char* name) const;

private:
    friend class ChDataDecoder;

    ChData() = default;

    ResourceImage image_;
    bool fixedUp_ = false;
    ChDataStore store_;

    int32_t boneCount_ = 0;
    float transitionDelay_ = 0.0f;
    Point3 collisionCentre_;
    float collisionHeight_ = 0.0f;
    float collisionRadius_ = 0.0f;
    ChMirrorTable mirror_;
    ResourceId renderContentId_ = 0;
    ResourceId nodeTreeId_ = 0;
    ResourceRef renderContent_;
    ResourceRef nodeTree_;
    const char* centreBone_ = nullptr;
    const char* referenceBone_ = nullptr;
    std::unique_ptr<PropertyBook> book_;
    const char* name_ = nullptr;
    const char* moduleName_ = nullptr;
    const char* className_ = nullptr;

    std::vector<ChLayerDef> layers_;
    std::vector<const char*> functionNames_;
    std::vector<ChStateDef> states_;
    std::vector<std::unique_ptr<ChSequence>> sequences_;
    std::vector<ChAction> actions_;
    std::vector<ChTransitionGroup> groups_;
    std::vector<ChReactionTable> tables_;
    std::vector<ChPartDef> components_;
    std::vector<ChPartDef> variables_;
    std::vector<ChPartDef> controllers_;
    std::vector<ChProcAnimDef> procAnims_;
    std::vector<ChCollisionSphere> spheres_;
    std::vector<ChExtraBone> extraBones_;
};

// The "Character" kind: one part, the image, kept by the ChData.
class RTCharacter final : public ResourceType {
public:
    RTCharacter() : ResourceType("Character", ChData::kVersion) {}
    ResourceBase* createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                 const BundleDependency* dependencies, int dependencyCount) override;
};

extern RTCharacter gRTCharacter;

// Links "Character" into the resource-type registry and builds the part registry when it
// is still empty; checks that every record of the character library is registered. Called
// once at start-up, before bundles mount.
void initCharacterSystem();
