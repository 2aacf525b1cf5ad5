/*
 * Draws indexed triangle strips and manages who owns their buffers and materials. A mesh from
 * create owns its arrays; a MeshInst borrows the pointers and holds a reference to its source to
 * keep them valid. Both draw paths cull first and then run drawStrip, one with the mesh's own
 * material, the other with the device's current one. Replacing a resource inside a material works
 * on a clone, so other users of that material see no change.
 */
#include "graphics/Mesh.h"

#include "Framework/SharedBodies.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/LightStateSet.h"
#include "graphics/Material.h"
#include "graphics/MeshImage.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9VertexArray.h"

namespace {

constexpr ContentGroupMasks kDefaultGroups{0xFFFFFFFFu, 0};

} // namespace

Mesh::Mesh()
{
    setContentFlags(kMeshBits, 0);
}

Mesh::~Mesh()
{
    // In an instance both owners are empty, so this frees nothing of the source's.
    ownVertices_.reset();
    ownIndices_.reset();
    vertexArray_ = nullptr;
    indexArray_ = nullptr;
    material_.release();
}

Mesh* Mesh::create(const MeshImage& image, ResourceBase* material)
{
    std::unique_ptr<Mesh> mesh(new Mesh);
    mesh->boundSphere = image.sphere;
    mesh->bounds = image.bounds;
    mesh->setContentFlags(kBoundsValid, 0);
    mesh->material_.set(material);
    mesh->lightPart_ = image.lightPart;
    mesh->ownVertices_ = std::make_unique<DX9VertexArray>();
    mesh->ownIndices_ = std::make_unique<DX9IndexArray>();
    mesh->vertexArray_ = mesh->ownVertices_.get();
    mesh->indexArray_ = mesh->ownIndices_.get();
    const bool vertices =
        mesh->ownVertices_->initFromData(image.vertexCount, image.vertexFormat, image.stride, image.vertices);
    const bool indices = mesh->ownIndices_->init(image.indexCount, image.bitsPerIndex, image.indices);
    // Any failure drops the half-built mesh through the unique_ptr, which also frees its arrays
    // and its material reference.
    if (!material || !vertices || !indices || !(image.vertexFormat & 2))
        return nullptr;
    return mesh.release();
}

void Mesh::shareFrom(const Mesh& source)
{
    // Plain pointers: the source has to outlive this mesh. The material is still shared at this
    // point and becomes separate only when it is remapped or replaced.
    vertexArray_ = source.vertexArray_;
    indexArray_ = source.indexArray_;
    lightPart_ = source.lightPart_;
    material_.set(source.material_.get());
    boundSphere = source.boundSphere;
    bounds = source.bounds;
    if (source.hasValidBounds())
        setContentFlags(kBoundsValid, 0);
}

ResourceType* Mesh::getType() const
{
    return &gRTMesh;
}

Material* Mesh::getMaterial()
{
    return material_.as<Material>();
}

VertexArray* Mesh::getVertexArray()
{
    return vertexArray_;
}

IndexArray* Mesh::getIndexArray()
{
    return indexArray_;
}

ContentGroupMasks& Mesh::getRenderGroups(ContentGroupMasks& out)
{
    const Material* material = getMaterial();
    const uint32_t groups = material ? material->renderGroups : 0xFFFFFFFFu;
    out = ContentGroupMasks{groups, groups};
    return out;
}

void Mesh::drawStrip(Material& material)
{
    // Also keeps the unsigned indexCount - 2 below from wrapping. A strip of n indices holds n - 2
    // triangles, so 6 indices draw 4.
    if (!vertexArray_ || !indexArray_ || indexArray_->indexCount < 3)
        return;
    gDX9Device.setVertexArray(vertexArray_);
    gDX9Device.setIndexArray(indexArray_);
    const uint32_t passes = material.begin();
    for (uint32_t pass = 0; pass < passes; ++pass) {
        material.beginPass(pass);
        gDX9Device.drawIndexed(kPrimTriangleStrip, 0, vertexArray_->vertexCount, 0, indexArray_->indexCount - 2, 0);
        material.endPass();
    }
    material.end();
}

void Mesh::draw(ContentDrawCursor* cursor)
{
    ContentGroupMasks groups;
    getRenderGroups(groups);
    ContentCullContext context;
    if (!cullForDraw(context, groups, cursor))
        return;
    if (Material* material = getMaterial())
        drawStrip(*material);
}

void Mesh::drawOverride(ContentDrawCursor* cursor)
{
    // Saved before culling and set again afterwards, even for a mesh that is not visible, so this
    // path leaves the light state as it found it.
    const LightState* lightState = gDX9Device.currentLightState();
    ContentCullContext context;
    const bool visible = cullForDraw(context, kDefaultGroups, cursor);
    gDX9Device.setCurrentLightState(lightState);
    Material* current = gDX9Device.currentMaterial();
    if (!visible || !current)
        return;
    // The hook runs before begin, so what it changes on the shared material applies to this strip.
    current->runPerDrawHook(getMaterial(), false);
    drawStrip(*current);
}

void Mesh::createInstance(uint32_t request, ResourceRef& out)
{
    if (request & kOwnMaterial)
        out.set(new MeshInst(*this));
    else
        out.set(this);
}

void remapMaterialRef(ResourceRef& material, Material* const* old, Material* const* replacement, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (material.get() == old[i]) {
            material.set(replacement[i]);
            // Stopping at the first match keeps pairs from chaining: with old {A, B} and
            // replacement {B, C}, A becomes B and not C.
            return;
        }
    }
}

void replaceMaterialResourceIn(ResourceRef& materialRef, ResourceBase* old, ResourceBase* replacement)
{
    Material* material = materialRef.as<Material>();
    if (!material || !material->referencesResource(old))
        return;
    ResourceRef copy;
    Material* clone = gDX9Device.cloneMaterial(*material, &copy);
    if (!clone)
        return;
    // The reference takes the clone before the local copy goes out of scope. The old material may
    // be released here, so it must not be used afterwards.
    materialRef.set(clone);
    clone->replaceResource(old, replacement);
}

void Mesh::remapMaterials(Material* const* old, Material* const* replacement, uint32_t count)
{
    remapMaterialRef(material_, old, replacement, count);
}

void Mesh::replaceMaterialResource(ResourceBase* old, ResourceBase* replacement)
{
    replaceMaterialResourceIn(material_, old, replacement);
}

int32_t Mesh::collectLightParts(LightStateSet& set, int32_t parentIndex)
{
    const int32_t index = set.appendRecord(this, parentIndex);
    // Without a manager the record is still appended, with its light state left alone, so the
    // count returned is 1 either way.
    if (set.manager())
        set.record(index).lightState = set.getLightState(lightPart_);
    return 1;
}

// ---------------------------------------------------------------------------
// MeshInst

MeshInst::MeshInst(Mesh& source)
{
    shareFrom(source);
    // This reference keeps the borrowed arrays alive for as long as the instance exists.
    source_.set(&source);
    setContentFlags(kOwnMaterial, 0);
}

MeshInst::~MeshInst()
{
    // The borrowed pointers are cleared before the source goes, since releasing it may free the
    // arrays.
    vertexArray_ = nullptr;
    indexArray_ = nullptr;
    source_.release();
    material_.release();
}

ResourceType* MeshInst::getType() const
{
    return &gRTMeshInst;
}

void MeshInst::createInstance(uint32_t, ResourceRef& out)
{
    trapNoArgs();
    out.set(this);
}
