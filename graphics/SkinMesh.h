// The skinned mesh: one material, a vertex array whose vertices carry blend weights and a
// bone index word, and subsets drawn as indexed triangle lists, each with its own bone
// palette taken from a NodePose. The skin itself only holds the buffers; every object
// draws a DX9SkinMeshInst that shares them and carries the pose binding and its own
// material. Skins are made by the "Skin" kind from the image of graphics/SkinImage.h.
#pragma once

#include "graphics/RenderContent.h"

#include <cstdint>
#include <memory>

class DX9IndexArray;
class DX9VertexArray;
class Material;
struct SkinImage;

struct SkinSubset {
    uint32_t boneCount = 0;
    std::unique_ptr<uint32_t[]> bones;  // node indices, one a bone
    uint32_t baseVertex = 0;
    uint32_t triangleCount = 0;
};

class SkinMesh : public CullableContent {
public:
    ~SkinMesh() override;

    void prepare() override {}
    // The skin itself draws nothing: its instances do.
    void draw(ContentDrawCursor*) override {}
    void drawOverride(ContentDrawCursor*) override {}
    // Skins are never drawn as instances of one transform list.
    void drawInstances(uint32_t, const XForm3*) override {}
    Material* getMaterial() override;
    VertexArray* getVertexArray() override;
    IndexArray* getIndexArray() override;
    VirtualBase* getAuxiliaryArray() override { return nullptr; }
    NodeTree* getNodeTree() override;
    // {material group word, material group word}.
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override;
    int32_t getLightPart() override { return lightPart_; }
    uint32_t getInstanceFlags() override { return kOwnMaterial | kOwnPose; }
    void remapMaterials(Material* const* old, Material* const* replacement, uint32_t count) override;
    void replaceMaterialResource(ResourceBase* old, ResourceBase* replacement) override;
    // The default record, with the state of the light part index when the set has a
    // light manager.
    int32_t collectLightParts(LightStateSet& set, int32_t parentIndex) override;

    uint32_t subsetCount() const { return subsetCount_; }
    const SkinSubset* subsets() const { return subsets_; }
    DX9VertexArray* vertexArray() const { return vertexArray_; }
    DX9IndexArray* indexArray() const { return indexArray_; }

protected:
    SkinMesh();

    ResourceRef material_;
    ResourceRef nodeTree_;
    DX9VertexArray* vertexArray_ = nullptr;
    DX9IndexArray* indexArray_ = nullptr;
    uint32_t subsetCount_ = 0;
    SkinSubset* subsets_ = nullptr;
    int32_t lightPart_ = -1;
};

// The skin the creator makes: it owns the arrays and the subset table.
class DX9SkinMesh : public SkinMesh {
public:
    DX9SkinMesh() = default;
    // Releases the arrays and the subsets, then the node tree and the material.
    ~DX9SkinMesh() override;

    // A skin from a checked image (its bones checked against the tree), its loaded material
    // and node tree: null unless both buffers were made and the vertex format has any of
    // the bits 0xE (a position).
    static DX9SkinMesh* create(const SkinImage& image, ResourceBase* material, ResourceBase* nodeTree);

    ResourceType* getType() const override;
    // With kOwnMaterial or kOwnPose a new DX9SkinMeshInst over this skin, else the skin.
    void createInstance(uint32_t request, ResourceRef& out) override;

private:
    std::unique_ptr<DX9VertexArray> ownVertices_;
    std::unique_ptr<DX9IndexArray> ownIndices_;
    std::unique_ptr<SkinSubset[]> ownSubsets_;
};

class SkinMeshInst : public SkinMesh {
public:
    // Releases its source, then its own material; the shared pointers only point.
    ~SkinMeshInst() override;

    ResourceType* getType() const override;
    // Not meant to be called on the base of an instance: traps.
    void draw(ContentDrawCursor* cursor) override;
    void drawOverride(ContentDrawCursor* cursor) override;
    NodeTree* getNodeTree() override;
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override;
    int32_t getLightPart() override;
    // Keeps the first pose whose node tree is the source's.
    void bindPose(NodePose* const* poses, uint32_t count) override;
    // A further operation that only traps.
    virtual void reservedOperation();                                                  // 25

    SkinMesh* source() const { return source_.as<SkinMesh>(); }
    NodePose* pose() const { return pose_; }

protected:
    // Shares the source's arrays, subsets and light part; takes its material.
    explicit SkinMeshInst(SkinMesh& source);

    ResourceRef source_;
    NodePose* pose_ = nullptr;
};

class DX9SkinMeshInst : public SkinMeshInst {
public:
    // request: its kOwnMaterial and kOwnPose bits enter the flags. takeBounds: the source's
    // valid bounds are copied.
    DX9SkinMeshInst(SkinMesh& source, uint32_t request, bool takeBounds);

    // Nothing to prepare: shapes forward prepare to every part each frame.
    void prepare() override {}
    // By the material's groups alone (no sphere test); the record's light state made
    // current; each subset under each pass of the material with its bone palette.
    void draw(ContentDrawCursor* cursor) override;
    // Under the passes of the device's current material after its per-draw hook (skinned),
    // without a group test or a light state; nothing without a current material.
    void drawOverride(ContentDrawCursor* cursor) override;
    // Always a new instance of the same source.
    void createInstance(uint32_t request, ResourceRef& out) override;

private:
    void drawSubsets(Material& material);
};
