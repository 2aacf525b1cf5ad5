// Times two things a skinned character costs a frame. First a frame of skinned meshes, 50 instances of a 40-bone skin of two subsets (24 bones
// each, overlapping) drawn with the standard material's skinning, against the same draws
// with each subset's palette built once beforehand (bench/BenchCompare.h: interleaved
// repetitions, medians and the ratio's range). Both sides upload a palette per subset
// and pass and draw the same triangles, so the difference is the palette's building from
// the pose. Both end by reading one pixel back, so the GPU's work is in the time. Before
// timing, each side runs 200 frames under an allocation counter; the skinned side may
// allocate no more than the prebuilt one (what both allocate is the effect runtime's).
// Second ShapeBase::update of a 30-part shape posed on a 30-node tree, against the 30 bare
// sphere and box transforms and merges it comes down to (the virtual calls, the pose
// lookups and the parts' own checks are the difference); it must allocate nothing.
//
// Runs the device on SDL's offscreen driver when no video driver is set; build with the
// release preset for figures that mean something.
#include "Framework/ResourceManager.h"
#include "Framework/Sphere.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/ShapeBase.h"
#include "graphics/SkinImage.h"
#include "graphics/SkinMesh.h"
#include "graphics/XFormTreeInst.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9EffectManager.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "graphics/dx9/DX9StdMaterialLib.h"
#include "graphics/dx9/DX9Surface.h"
#include "graphics/dx9/DX9VertexArray.h"
#include "platform/gpu/Gpu.h"
#include "platform/window/Window.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/MaterialImageWriter.h"
#include "tests/support/MeshImageWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/RomBundle.h"
#include "tests/support/ShapeImageWriter.h"
#include "tests/support/SharedShaderBundle.h"
#include "tests/support/SkinImageWriter.h"

#include "bench/BenchAllocations.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDevice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace gpu = platform::gpu;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kBones = 40;
constexpr int kSubsetBones = 24;
constexpr int kInstances = 50;
constexpr int kGrid = 20;  // kGrid x kGrid vertices

// A chain of kBones nodes, each with an inverse bind, so poses have skinning matrices.
std::unique_ptr<NodeTree> boneTree()
{
    testsupport::NodeTreeWriter w;
    for (int i = 0; i < kBones; ++i) {
        Quat q;
        q.setAxisAngle(Point3(0.0f, 0.6f, 0.8f), 0.02f * float(i % 5));
        w.addNode("bone" + std::to_string(i), i - 1, q, Point3(0.0f, 0.05f, 0.0f));
        XForm3 m;
        m.setIdentity();
        m.row[3] = Point3(0.0f, -0.05f * float(i), 0.0f);
        w.inverseBinds.push_back(m);
    }
    std::unique_ptr<NodeTree> tree(NodeTree::constructInPlace(testsupport::partImage(w.build())));
    if (tree)
        tree->unlinkDynamic();
    return tree;
}

// A kGrid x kGrid sheet; the first half of its triangles is subset 0 over bones 0..23,
// the rest subset 1 over bones 16..39. Each vertex blends two palette entries by its row.
testsupport::SkinImageSpec sheetSpec()
{
    testsupport::SkinImageSpec spec;
    spec.centre[2] = 0.5f;
    spec.radius = 1.5f;
    spec.vertexCount = kGrid * kGrid;
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            const float t = float(y) / float(kGrid - 1);
            const float weights[3] = {1.0f - t * 0.5f, t * 0.5f, 0.0f};
            const auto entry = static_cast<uint8_t>((y * kSubsetBones) / kGrid);
            const uint8_t bones[4] = {entry, static_cast<uint8_t>((entry + 1) % kSubsetBones), 0, 0};
            testsupport::putSkinVertex(spec.vertices, -0.9f + 1.8f * float(x) / float(kGrid - 1),
                          -0.9f + 1.8f * float(y) / float(kGrid - 1), 0.5f, weights, bones);
        }
    }
    for (int y = 0; y + 1 < kGrid; ++y) {
        for (int x = 0; x + 1 < kGrid; ++x) {
            const uint32_t v = uint32_t(y * kGrid + x);
            spec.indices.insert(spec.indices.end(), {v, v + kGrid, v + 1, v + 1, v + kGrid, v + kGrid + 1});
        }
    }
    const uint32_t triangles = uint32_t(spec.indices.size() / 3);
    testsupport::SkinSubsetSpec first{0, triangles / 2, {}};
    testsupport::SkinSubsetSpec second{0, triangles - triangles / 2, {}};
    for (uint32_t b = 0; b < kSubsetBones; ++b) {
        first.bones.push_back(b);
        second.bones.push_back(kBones - kSubsetBones + b);
    }
    spec.subsets = {first, second};
    return spec;
}

struct Poser {
    CharXFormTreeInst inst;
    NodePose pose;
};

// The skin's draws with the palettes built once: what drawSubsets does, less the building.
struct PrebuiltDraws {
    std::vector<float> palettes[2];

    void build(const SkinMesh& skin, const NodePose& pose)
    {
        const XForm3* matrices = pose.getSkinningMatrices();
        for (uint32_t s = 0; s < skin.subsetCount(); ++s) {
            const SkinSubset& subset = skin.subsets()[s];
            palettes[s].assign(16 * subset.boneCount, 0.0f);
            for (uint32_t b = 0; b < subset.boneCount; ++b) {
                const XForm3& m = matrices[subset.bones[b]];
                for (int r = 0; r < 4; ++r) {
                    float* out = &palettes[s][16 * b + 4 * size_t(r)];
                    out[0] = m.row[r].x;
                    out[1] = m.row[r].y;
                    out[2] = m.row[r].z;
                    out[3] = r == 3 ? 1.0f : 0.0f;
                }
            }
        }
    }
    void draw(const SkinMesh& skin, Material& material) const
    {
        gDX9Device.setVertexArray(skin.vertexArray());
        gDX9Device.setIndexArray(skin.indexArray());
        const uint32_t vertexCount = skin.vertexArray()->vertexCount;
        const uint32_t passes = material.begin();
        for (uint32_t pass = 0; pass < passes; ++pass) {
            material.beginPass(pass);
            uint32_t startIndex = 0;
            for (uint32_t s = 0; s < skin.subsetCount(); ++s) {
                const SkinSubset& subset = skin.subsets()[s];
                gDX9EffectManager.setShared(DX9EffectManager::kBone, palettes[s].data(), subset.boneCount);
                gDX9Device.drawIndexed(kPrimTriangleList, 0, vertexCount, startIndex, subset.triangleCount,
                                       static_cast<int32_t>(subset.baseVertex));
                startIndex += 3 * subset.triangleCount;
            }
            material.endPass();
        }
        material.end();
    }
};


constexpr int kShapeParts = 30;
constexpr ResourceId kShapeTree = 0x7001;
constexpr ResourceId kShapeMaterial = 0x5001;
constexpr ResourceId kShapeMesh = 0x6001;
constexpr ResourceId kShape = 0x6100;

// A bundle of a material, a 30-node chain, a quad mesh and a shape with a part of the
// mesh on every node.
testsupport::Bytes shapeBundle()
{
    testsupport::BundleWriter writer;
    writer.addType("StdMaterial", 6);
    writer.addType("NodeTree", 4097);
    writer.addType("Mesh", 4100);
    writer.addType("Shape", 4100);
    writer.addResource(kShapeMaterial, "StdMaterial", testsupport::stdMaterialImage(testsupport::StdMaterialSpec{}));
    testsupport::NodeTreeWriter tree;
    for (int i = 0; i < kShapeParts; ++i) {
        Quat q;
        q.setAxisAngle(Point3(0.0f, 0.6f, 0.8f), 0.1f * float(i % 7));
        tree.addNode("node" + std::to_string(i), i - 1, q, Point3(0.3f, 0.5f, 0.1f * float(i % 3)));
    }
    writer.addResource(kShapeTree, "NodeTree", tree.build());
    writer.addResource(kShapeMesh, "Mesh", testsupport::meshImage(testsupport::quadMeshSpec(kShapeMaterial)));
    writer.addDependency(kShapeMesh, kShapeMaterial);
    testsupport::ShapeImageSpec spec;
    spec.nodeTreeId = kShapeTree;
    for (int i = 0; i < kShapeParts; ++i)
        spec.parts.push_back({i, kShapeMesh});
    writer.addResource(kShape, "Shape", testsupport::shapeImage(spec));
    writer.addDependency(kShape, kShapeTree);
    writer.addDependency(kShape, kShapeMesh);
    return writer.build();
}

// The update's arithmetic on bare data: each part's sphere centre and box through its
// node's matrix (the box's half size through the absolute 3x3), merged.
struct BareShape {
    BoundSphere partSphere;
    Bounds3 partBox;
    const XForm3* nodes = nullptr;
    BoundSphere sphere;
    Bounds3 box;

    void update()
    {
        const Point3 c = partBox.getCentre();
        const Point3 h = partBox.getHalfSize();
        for (int i = 0; i < kShapeParts; ++i) {
            const XForm3& m = nodes[i];
            Point3 centre;
            m.transformPoint(partSphere.getCentre(), centre);
            BoundSphere s = partSphere;
            s.x = centre.x;
            s.y = centre.y;
            s.z = centre.z;
            Point3 boxCentre;
            m.transformPoint(c, boxCentre);
            const Point3 half(std::fabs(m.row[0].x) * h.x + std::fabs(m.row[1].x) * h.y + std::fabs(m.row[2].x) * h.z,
                              std::fabs(m.row[0].y) * h.x + std::fabs(m.row[1].y) * h.y + std::fabs(m.row[2].y) * h.z,
                              std::fabs(m.row[0].z) * h.x + std::fabs(m.row[1].z) * h.y + std::fabs(m.row[2].z) * h.z);
            if (i == 0) {
                sphere = s;
                box.min = boxCentre - half;
                box.max = boxCentre + half;
            } else {
                sphere.merge(s);
                box.min.setMin(boxCentre - half);
                box.max.setMax(boxCentre + half);
            }
        }
    }
};

bool sameBounds(const BoundSphere& a, const Bounds3& ab, const BoundSphere& b, const Bounds3& bb)
{
    const auto near = [](float x, float y) { return std::fabs(x - y) <= 1e-4f * (1.0f + std::fabs(y)); };
    return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z) && near(a.radius, b.radius) && near(ab.min.x, bb.min.x) &&
           near(ab.min.y, bb.min.y) && near(ab.min.z, bb.min.z) && near(ab.max.x, bb.max.x) &&
           near(ab.max.y, bb.max.y) && near(ab.max.z, bb.max.z);
}

// ShapeBase::update against the bare transforms; 0 when both agree and the update allocates nothing.
int runShapeCase(const benchcompare::Options& options)
{
    testsupport::RomBundle bundle(shapeBundle());
    ResourceRef ref;
    ShapeBase* shape = bundle && gResourceManager.getResource(kShape, ref) ? ref.as<ShapeBase>() : nullptr;
    if (!shape || shape->partCount() != kShapeParts || !shape->getNodeTree()) {
        std::fprintf(stderr, "the shape did not load\n");
        return 1;
    }
    CharXFormTreeInst inst;
    if (!inst.bindTree(*shape->getNodeTree()))
        return 1;
    inst.update();
    NodePose pose;
    pose.bind(*shape->getNodeTree(), inst);
    pose.update(1.0f);
    NodePose* poses[] = {&pose};
    shape->bindPose(poses, 1);
    const auto* part = dynamic_cast<const CullableContent*>(shape->part(0).content.get());
    if (shape->getPose() != &pose || !part)
        return 1;
    BareShape bare;
    bare.partSphere = part->boundSphere;
    bare.partBox = part->bounds;
    bare.nodes = inst.getNodeMatrices();
    bare.update();
    shape->update();
    if (!sameBounds(shape->boundSphere, shape->bounds, bare.sphere, bare.box)) {
        std::fprintf(stderr, "the shape's bounds and the bare ones differ\n");
        return 1;
    }
    auto ours = [&]() {
        shape->update();
        benchcompare::doNotOptimize(shape->boundSphere);
        return sameBounds(shape->boundSphere, shape->bounds, bare.sphere, bare.box);
    };
    auto peer = [&]() {
        bare.update();
        benchcompare::doNotOptimize(bare.sphere);
        return sameBounds(bare.sphere, bare.box, shape->boundSphere, shape->bounds);
    };
    bool ok = true;
    const uint64_t allocations = benchcompare::allocationsOf(ours, 200, ok);
    std::printf("%-24s %llu heap allocations in 200 updates\n", "posed shape",
                static_cast<unsigned long long>(allocations));
    if (!ok || allocations != 0) {
        std::fprintf(stderr, "the shape update failed or allocates\n");
        return 1;
    }
    return benchcompare::run("ShapeBase::update of a 30-part posed shape against 30 bare sphere and box transforms",
                             "bare", {{"Shape30Posed", ours, peer}}, options);
}

} // namespace

int main(int argc, char** argv)
{
    const benchcompare::Options options = benchcompare::parseOptions(argc, argv);
    BenchDevice device;
    if (!device.open("skinned-mesh bench", kWidth, kHeight))
        return 1;
    int status = 0;
    {
        provideGraphicsResourceTypes();
        testsupport::ResourceTestScope resources;
        testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
        if (!gDX9Device.loadSharedResources() || !gStdMaterialLib.isLoaded()) {
            std::fprintf(stderr, "no standard material\n");
            return 1;
        }
        gDX9Device.pushCullState(GrCullState{0, 0xFFFFFFFFu, 0});
        const std::unique_ptr<NodeTree> tree = boneTree();
        DX9StdMaterial material;
        material.setFeatureFlags(StdMaterialFeatures::Skinning);
        const testsupport::Bytes bytes = testsupport::skinImage(sheetSpec());
        SkinImage image;
        if (!tree || !readSkinImage(bytes.data(), static_cast<uint32_t>(bytes.size()), 20, image) ||
            !skinBonesFitTree(image, tree->getNodeCount())) {
            std::fprintf(stderr, "the skin image does not read\n");
            return 1;
        }
        std::unique_ptr<DX9SkinMesh> skin(DX9SkinMesh::create(image, &material, tree.get()));
        if (!skin) {
            std::fprintf(stderr, "no skin\n");
            return 1;
        }
        std::vector<std::unique_ptr<Poser>> posers;
        std::vector<ResourceRef> instances(kInstances);
        std::vector<PrebuiltDraws> prebuilt(kInstances);
        for (int i = 0; i < kInstances; ++i) {
            posers.push_back(std::make_unique<Poser>());
            Poser& p = *posers.back();
            if (!p.inst.bindTree(*tree)) {
                std::fprintf(stderr, "no tree instance\n");
                return 1;
            }
            for (int b = 0; b < kBones; ++b)
                p.inst.getNodeMatrices()[b].row[3].x += 0.001f * float(i + b);
            p.pose.bind(*tree, p.inst);
            p.pose.update(1.0f);
            skin->createInstance(RenderContent::kOwnMaterial | RenderContent::kOwnPose, instances[size_t(i)]);
            auto* inst = dynamic_cast<DX9SkinMeshInst*>(instances[size_t(i)].get());
            if (!inst || p.pose.getSkinningMatrixCount() != kBones) {
                std::fprintf(stderr, "no skinned instance\n");
                return 1;
            }
            NodePose* poses[] = {&p.pose};
            inst->bindPose(poses, 1);
            prebuilt[size_t(i)].build(*skin, p.pose);
        }
        Material* instanceMaterial = instances[0].as<SkinMesh>()->getMaterial();
        const uint32_t passes = instanceMaterial ? instanceMaterial->begin() : 0;
        if (instanceMaterial)
            instanceMaterial->end();
        if (passes == 0) {
            std::fprintf(stderr, "the instances have no material with passes\n");
            return 1;
        }

        gDX9Device.beginFrame();
        const BenchReadback finish(kWidth, kHeight);
        auto ours = [&]() {
            for (ResourceRef& r : instances)
                r.as<SkinMesh>()->draw(nullptr);
            return finish();
        };
        auto peer = [&]() {
            for (const PrebuiltDraws& d : prebuilt)
                d.draw(*skin, *instanceMaterial);
            return finish();
        };
        bool ok = ours() && peer();
        const uint64_t oursAllocations = benchcompare::allocationsOf(ours, 200, ok);
        const uint64_t peerAllocations = benchcompare::allocationsOf(peer, 200, ok);
        std::printf("%-24s %llu heap allocations in 200 frames, %llu with prebuilt palettes\n", "skinned frame",
                    static_cast<unsigned long long>(oursAllocations), static_cast<unsigned long long>(peerAllocations));
        if (!ok || oursAllocations > peerAllocations) {
            std::fprintf(stderr, "a frame failed or the palettes allocate\n");
            status = 1;
        }
        status |= benchcompare::run("50 skinned instances of a 40-bone, two-subset skin against the same draws with "
                                    "prebuilt palettes",
                                    "prebuilt", {{"Skins50x40", ours, peer}}, options);
        gDX9Device.endFrame();
        status |= runShapeCase(options);
        while (gDX9Device.cullStateDepth() > 1)
            gDX9Device.popCullState();
        gDX9Device.unbindCurrentMaterial();
        gDX9Device.setCurrentEffect(nullptr);
        instances.clear();
        skin.reset();
        gDX9Device.releaseSharedResources();
    }
    gDX9Device.shutdown();
    return status;
}
