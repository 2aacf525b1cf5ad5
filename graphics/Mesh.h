// The static mesh: one material, one vertex array and one index array drawn as an
// indexed triangle strip; MeshInst is its per-object instance with a material of its own.
// Meshes are made by the "Mesh" kind from the image of graphics/MeshImage.h.
#pragma once

#include "graphics/RenderContent.h"

#include <cstdint>
#include <memory>

class DX9IndexArray;
class DX9VertexArray;
struct MeshImage;

// The material handling meshes and skins share: points the reference at replacement[i]
// for the first old[i] it is; and when the material refers to `old`, a private copy takes
// its place, then the copy replaces old by replacement.
void remapMaterialRef(ResourceRef& material, Material* const* old, Material* const* replacement, uint32_t count);
void replaceMaterialResourceIn(ResourceRef& material, ResourceBase* old, ResourceBase* replacement);

class Mesh : public CullableContent {
public:
    // Flag bits 0x20-0x80; the bounds are not valid until set.
    Mesh();
    // Releases the arrays it owns, then the material.
    ~Mesh() override;

    // A mesh from a checked image and its loaded material: null unless both buffers were
    // made and the vertex format has bit 1 (a position).
    static Mesh* create(const MeshImage& image, ResourceBase* material);

    ResourceType* getType() const override;

    void prepare() override {}
    // Culled by the material's group word; then the strip under each of its passes.
    void draw(ContentDrawCursor* cursor) override;
    // Culled by the default pair; the strip under each pass of the device's current
    // material, after its per-draw hook. Nothing without a current material; no light
    // state is made current.
    void drawOverride(ContentDrawCursor* cursor) override;
    Material* getMaterial() override;
    VertexArray* getVertexArray() override;
    IndexArray* getIndexArray() override;
    VirtualBase* getAuxiliaryArray() override { return nullptr; }
    NodeTree* getNodeTree() override { return nullptr; }
    // {material group word, material group word}.
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override;
    int32_t getLightPart() override { return lightPart_; }
    uint32_t getInstanceFlags() override { return kOwnMaterial; }
    // With kOwnMaterial a new MeshInst over this mesh, else the mesh itself.
    void createInstance(uint32_t request, ResourceRef& out) override;
    // Points the material at replacement[i] for the first old[i] it is.
    void remapMaterials(Material* const* old, Material* const* replacement, uint32_t count) override;
    // When the material refers to `old`, a private copy takes its place, then the copy
    // replaces old by replacement.
    void replaceMaterialResource(ResourceBase* old, ResourceBase* replacement) override;
    // The default record, with the state of the light part index when the set has a
    // light manager.
    int32_t collectLightParts(LightStateSet& set, int32_t parentIndex) override;

    const ResourceRef& materialRef() const { return material_; }
    DX9VertexArray* vertexArray() const { return vertexArray_; }
    DX9IndexArray* indexArray() const { return indexArray_; }

protected:
    // Points at the source's arrays and takes its light part, bounds and material.
    void shareFrom(const Mesh& source);
    // The strip under each pass of the material; fewer than 3 indices draw nothing.
    void drawStrip(Material& material);

    ResourceRef material_;
    DX9VertexArray* vertexArray_ = nullptr;
    DX9IndexArray* indexArray_ = nullptr;
    int32_t lightPart_ = -1;

private:
    // Set in the mesh that made the arrays; instances only point at them.
    std::unique_ptr<DX9VertexArray> ownVertices_;
    std::unique_ptr<DX9IndexArray> ownIndices_;
};

class MeshInst : public Mesh {
public:
    explicit MeshInst(Mesh& source);
    // Releases the source, then its own material.
    ~MeshInst() override;

    ResourceType* getType() const override;
    // Not meant to be called on an instance; stores the instance itself.
    void createInstance(uint32_t request, ResourceRef& out) override;

    Mesh* source() const { return source_.as<Mesh>(); }

private:
    ResourceRef source_;
};
