/*
 * Holds the shared data of a skinned mesh and draws it through instances that add a pose and a
 * material reference. DX9SkinMesh::create fills buffers and subsets from a checked image; its
 * createInstance then makes a DX9SkinMeshInst that borrows them and holds a reference to the skin.
 * bindPose gives the instance its pose, and drawSubsets turns each subset's bones into a matrix
 * palette ahead of its indexed draw. draw uses the instance's own material, drawOverride the one
 * current on the device.
 */
#include "graphics/SkinMesh.h"

#include "Framework/SharedBodies.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/LightStateSet.h"
#include "graphics/Material.h"
#include "graphics/Mesh.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/SkinImage.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9VertexArray.h"

namespace {

// The palette of the subset being drawn: 4x4 matrices row by row. The draws run on the
// main thread one after another, so one buffer serves them all without allocation.
float gPalette[SkinImage::kMaxBones * 16];

// XForm3 has four rows of three, so a fourth column of 0, 0, 0, 1 completes the 4x4 matrix, with
// the translation in the last row. A null matrix writes the identity.
void writePaletteEntry(float* out, const XForm3* matrix)
{
    static const XForm3 kIdentity = [] {
        XForm3 m;
        m.setIdentity();
        return m;
    }();
    const XForm3& m = matrix ? *matrix : kIdentity;
    for (int r = 0; r < 4; ++r) {
        out[4 * r + 0] = m.row[r].x;
        out[4 * r + 1] = m.row[r].y;
        out[4 * r + 2] = m.row[r].z;
        out[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// SkinMesh

SkinMesh::SkinMesh()
{
    // A skin follows the nodes of its tree; users ask it for the tree by this bit.
    setContentFlags(kUsesNodeTree, 0);
}

SkinMesh::~SkinMesh() = default;

Material* SkinMesh::getMaterial()
{
    return material_.as<Material>();
}

VertexArray* SkinMesh::getVertexArray()
{
    return vertexArray_;
}

IndexArray* SkinMesh::getIndexArray()
{
    return indexArray_;
}

NodeTree* SkinMesh::getNodeTree()
{
    return static_cast<NodeTree*>(nodeTree_.get());
}

ContentGroupMasks& SkinMesh::getRenderGroups(ContentGroupMasks& out)
{
    const Material* material = getMaterial();
    const uint32_t groups = material ? material->renderGroups : 0xFFFFFFFFu;
    out = ContentGroupMasks{groups, groups};
    return out;
}

void SkinMesh::remapMaterials(Material* const* old, Material* const* replacement, uint32_t count)
{
    remapMaterialRef(material_, old, replacement, count);
}

void SkinMesh::replaceMaterialResource(ResourceBase* old, ResourceBase* replacement)
{
    replaceMaterialResourceIn(material_, old, replacement);
}

int32_t SkinMesh::collectLightParts(LightStateSet& set, int32_t parentIndex)
{
    // A skin is a leaf: its single record and the returned span of 1 match the one step by which
    // DX9SkinMeshInst::draw advances the cursor.
    const int32_t index = set.appendRecord(this, parentIndex);
    if (set.manager())
        set.record(index).lightState = set.getLightState(getLightPart());
    return 1;
}

// ---------------------------------------------------------------------------
// DX9SkinMesh

DX9SkinMesh::~DX9SkinMesh()
{
    ownVertices_.reset();
    ownIndices_.reset();
    ownSubsets_.reset();
    vertexArray_ = nullptr;
    indexArray_ = nullptr;
    subsets_ = nullptr;
    subsetCount_ = 0;
    nodeTree_.release();
    material_.release();
}

DX9SkinMesh* DX9SkinMesh::create(const SkinImage& image, ResourceBase* material, ResourceBase* nodeTree)
{
    const MeshImage& mesh = image.mesh;
    std::unique_ptr<DX9SkinMesh> skin(new DX9SkinMesh);
    skin->boundSphere = mesh.sphere;
    skin->bounds = mesh.bounds;
    skin->setContentFlags(kBoundsValid, 0);
    skin->material_.set(material);
    skin->lightPart_ = mesh.lightPart;
    skin->ownVertices_ = std::make_unique<DX9VertexArray>();
    skin->ownIndices_ = std::make_unique<DX9IndexArray>();
    skin->vertexArray_ = skin->ownVertices_.get();
    skin->indexArray_ = skin->ownIndices_.get();
    const bool vertices =
        skin->ownVertices_->initFromData(mesh.vertexCount, mesh.vertexFormat, mesh.stride, mesh.vertices);
    const bool indices = skin->ownIndices_->init(mesh.indexCount, mesh.bitsPerIndex, mesh.indices);
    skin->nodeTree_.set(nodeTree);
    const auto count = static_cast<uint32_t>(image.subsets.size());
    skin->ownSubsets_ = std::make_unique<SkinSubset[]>(count);
    skin->subsets_ = skin->ownSubsets_.get();
    skin->subsetCount_ = count;
    for (uint32_t i = 0; i < count; ++i) {
        const SkinSubsetImage& from = image.subsets[i];
        SkinSubset& to = skin->subsets_[i];
        to.boneCount = from.boneCount;
        to.baseVertex = from.baseVertex;
        to.triangleCount = from.triangleCount;
        // The bone indices are copied because the image's list points into a buffer that is freed
        // after loading.
        to.bones = std::make_unique<uint32_t[]>(from.boneCount);
        for (uint32_t b = 0; b < from.boneCount; ++b)
            to.bones[b] = from.bone(b);
    }
    // Tested once everything is filled in; on failure the unique_ptr frees the skin. 0xE covers
    // the position bits of an FVF code, so a format without a position is refused.
    if (!material || !nodeTree || !vertices || !indices || !(mesh.vertexFormat & 0xE))
        return nullptr;
    return skin.release();
}

ResourceType* DX9SkinMesh::getType() const
{
    return &gRTSkin;
}

void DX9SkinMesh::createInstance(uint32_t request, ResourceRef& out)
{
    if (request & (kOwnMaterial | kOwnPose)) {
        // The bits become the instance's content flags, so anything else in the request is masked
        // off first.
        const uint32_t bits = request & kOwnPose ? request & (kOwnMaterial | kOwnPose) : kOwnMaterial;
        out.set(new DX9SkinMeshInst(*this, bits, true));
    } else {
        out.set(this);
    }
}

// ---------------------------------------------------------------------------
// SkinMeshInst

SkinMeshInst::SkinMeshInst(SkinMesh& source)
{
    // Buffers and subsets are borrowed, not copied; the reference taken in source_ keeps them
    // alive as long as the instance. The material gets a reference of its own, so it can be
    // exchanged for this instance alone.
    vertexArray_ = source.vertexArray();
    indexArray_ = source.indexArray();
    subsetCount_ = source.subsetCount();
    subsets_ = const_cast<SkinSubset*>(source.subsets());
    lightPart_ = source.getLightPart();
    material_.set(source.getMaterial());
    source_.set(&source);
}

SkinMeshInst::~SkinMeshInst()
{
    // The borrowed pointers are cleared before source_ lets go, since that release may free what
    // they point to.
    vertexArray_ = nullptr;
    indexArray_ = nullptr;
    subsets_ = nullptr;
    subsetCount_ = 0;
    source_.release();
    material_.release();
}

ResourceType* SkinMeshInst::getType() const
{
    return &gRTSkinInst;
}

void SkinMeshInst::draw(ContentDrawCursor*)
{
    // Drawing is left to DX9SkinMeshInst, which overrides both draw methods.
    trapNoArgs();
}

void SkinMeshInst::drawOverride(ContentDrawCursor*)
{
    trapNoArgs();
}

void SkinMeshInst::reservedOperation()
{
    trapNoArgs();
}

NodeTree* SkinMeshInst::getNodeTree()
{
    SkinMesh* skin = source();
    return skin ? skin->getNodeTree() : nullptr;
}

ContentGroupMasks& SkinMeshInst::getRenderGroups(ContentGroupMasks& out)
{
    // Groups follow the source's material, even after the instance's own has been exchanged.
    if (SkinMesh* skin = source())
        return skin->getRenderGroups(out);
    return SkinMesh::getRenderGroups(out);
}

int32_t SkinMeshInst::getLightPart()
{
    SkinMesh* skin = source();
    return skin ? skin->getLightPart() : -1;
}

void SkinMeshInst::bindPose(NodePose* const* poses, uint32_t count)
{
    const NodeTree* tree = getNodeTree();
    for (uint32_t i = 0; i < count; ++i) {
        // The first match wins, and without one the earlier pose stays bound. The tree must exist,
        // or a pose with a null tree would compare equal to a missing one. The pose is not owned
        // here.
        if (poses[i] && tree && poses[i]->getNodeTree() == tree) {
            pose_ = poses[i];
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// DX9SkinMeshInst

DX9SkinMeshInst::DX9SkinMeshInst(SkinMesh& source, uint32_t request, bool takeBounds) : SkinMeshInst(source)
{
    setContentFlags(request & (kOwnMaterial | kOwnPose), 0);
    if (takeBounds && source.hasValidBounds()) {
        boundSphere = source.boundSphere;
        bounds = source.bounds;
        setContentFlags(kBoundsValid, 0);
    }
}

void DX9SkinMeshInst::createInstance(uint32_t request, ResourceRef& out)
{
    // An instance of an instance starts again from the shared skin: this one's pose and exchanged
    // material are not carried over, and passing false leaves the bounds out. Without a source the
    // instance hands out itself.
    SkinMesh* skin = source();
    out.set(skin ? new DX9SkinMeshInst(*skin, request, false) : this);
}

void DX9SkinMeshInst::drawSubsets(Material& material)
{
    if (!vertexArray_ || !indexArray_)
        return;
    gDX9Device.setVertexArray(vertexArray_);
    gDX9Device.setIndexArray(indexArray_);
    const XForm3* matrices = nullptr;
    int matrixCount = 0;
    // Without a usable pose the count stays 0, so each bone below falls back to the identity and
    // the mesh is drawn as stored.
    if (pose_ && pose_->getSkinningMatrixCount() > 0) {
        matrices = pose_->getSkinningMatrices();
        matrixCount = pose_->getSkinningMatrixCount();
    }
    const uint32_t vertexCount = vertexArray_->vertexCount;
    const uint32_t passes = material.begin();
    for (uint32_t pass = 0; pass < passes; ++pass) {
        material.beginPass(pass);
        // Restarts in each pass, since a pass draws all subsets again. After a subset of 10
        // triangles the next one starts at index 30.
        uint32_t startIndex = 0;
        for (uint32_t s = 0; s < subsetCount_; ++s) {
            const SkinSubset& subset = subsets_[s];
            // Palette slots are local to the subset: bones {5, 9} put matrix 5 at float 0 and
            // matrix 9 at float 16. Subsets overwrite one another's slots, so the palette is
            // refilled before each draw. boneCount may not exceed kMaxBones, a limit that
            // readSkinImage enforces.
            for (uint32_t b = 0; b < subset.boneCount; ++b) {
                const uint32_t node = subset.bones[b];
                const XForm3* m = node < static_cast<uint32_t>(matrixCount) ? &matrices[node] : nullptr;
                writePaletteEntry(&gPalette[16 * b], m);
            }
            gDX9EffectManager.setShared(DX9EffectManager::kBone, gPalette, subset.boneCount);
            // drawIndexed takes the total and subtracts the base vertex itself.
            gDX9Device.drawIndexed(kPrimTriangleList, 0, vertexCount, startIndex, subset.triangleCount,
                                   static_cast<int32_t>(subset.baseVertex));
            startIndex += 3 * subset.triangleCount;
        }
        material.endPass();
    }
    material.end();
}

void DX9SkinMeshInst::draw(ContentDrawCursor* cursor)
{
    LightState* lightState = nullptr;
    if (cursor) {
        // The record is read and stepped past before the cull test, so a culled skin still uses up
        // its record and the next content finds its own.
        if (ContentDrawRecord* record = cursor->current())
            lightState = record->lightState;
        cursor->advance(1);
    }
    ContentGroupMasks groups;
    getRenderGroups(groups);
    if (!groupsPass(gDX9Device.topCullState(), groups))
        return;
    // With no light state in the record, or no cursor, the device keeps the one it had.
    if (lightState)
        gDX9Device.setCurrentLightState(lightState);
    if (Material* material = getMaterial())
        drawSubsets(*material);
}

void DX9SkinMeshInst::drawOverride(ContentDrawCursor*)
{
    Material* current = gDX9Device.currentMaterial();
    if (!current)
        return;
    // The hook receives the instance's own material, because the current one takes its place for
    // the draw. Neither the cursor nor the render groups are consulted on this path.
    current->runPerDrawHook(getMaterial(), true);
    drawSubsets(*current);
}
