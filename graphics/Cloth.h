// Cloth: render content whose vertices follow a particle simulation. The shared Cloth
// (DX9Cloth) holds the rest data, colliders, constraints, settings and render mesh and
// draws nothing; each object makes a DX9ClothInst (instance request kSimulated) that owns
// the simulation and a private copy of the vertex buffer. Every frame the owner calls
// simulate with the elapsed time and the world matrix, then prepare, then draws.
#pragma once

#include "Framework/Point3.h"
#include "Framework/ResourceImage.h"
#include "Framework/XForm3.h"
#include "graphics/ClothImage.h"
#include "graphics/RenderContent.h"
#include "graphics/dx9/DX9VertexLayout.h"

#include <cstdint>
#include <memory>
#include <vector>

class DX9IndexArray;
class DX9VertexArray;
class PropertyBook;

// The tuning read from the first top-level set of the settings book; a key that is
// missing or of another type keeps its default.
struct ClothSettings {
    float gravity = 9.8f;
    float kineticFriction = 0.95f;
    float staticFriction = 0.5f;
    float maxStaticVel2 = 0.01f * 0.01f;  // kept squared
    float damping = 0.01f;
    float maxDist2 = 1.0f;                // kept squared
    float minTimeStep = 0.016666668f;
    int32_t constraintIterations = 2;
    int32_t normalizeIterations = 2;
    int32_t windType = 0;
    Point3 windMinDir;
    Point3 windMaxDir;
    float windUVScale[2] = {0.8f, 0.8f};
    float windUVVel[2] = {1.2f, 1.2f};
    float windUVOrigin[2] = {0.0f, 0.0f};
    bool lcsPhysics = false;
    bool force60 = false;

    void read(const PropertyBook* book);
};

class Cloth : public CullableContent {
public:
    ~Cloth() override;

    // Keeps the image and its checked contents, copies the bounds (flag 0x400) and holds
    // the loaded material, tree (or null) and settings book; the group pair is the
    // material's word or-ed with the configuration's default skinned bits. False (the
    // cloth to be destroyed) unless the material is one and the image fits the tree.
    virtual bool load(ResourceImage image, ClothImage contents, ResourceBase* material, ResourceBase* tree,
                      ResourceBase* settings);                                      // 25

    void prepare() override {}
    void draw(ContentDrawCursor*) override {}
    void drawOverride(ContentDrawCursor*) override {}
    void update() override {}
    // The shared cloth does not simulate.
    void simulate(float timeStep, const XForm3* world, const float* scale) override;
    Material* getMaterial() override;
    NodeTree* getNodeTree() override;
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override;
    uint32_t getInstanceFlags() override;
    void remapMaterials(Material* const* old, Material* const* replacement, uint32_t count) override;

    const ClothImage& contents() const { return contents_; }
    const ClothSettings& settings() const { return settings_; }
    const ContentGroupMasks& groups() const { return groups_; }
    DX9IndexArray* indexArray() const { return indices_.get(); }
    uint32_t imageSize() const { return image_.size(); }

protected:
    Cloth() = default;

    ResourceImage image_;
    ClothImage contents_;
    ResourceRef material_;
    ResourceRef tree_;
    ResourceRef settingsBook_;
    ClothSettings settings_;
    ContentGroupMasks groups_;
    std::unique_ptr<DX9VertexArray> vertices_;
    std::unique_ptr<DX9IndexArray> indices_;
};

class DX9Cloth : public Cloth {
public:
    DX9Cloth();
    ~DX9Cloth() override;

    // Cloth::load, then the vertex array and the 16-bit index array of the render mesh.
    bool load(ResourceImage image, ClothImage contents, ResourceBase* material, ResourceBase* tree,
              ResourceBase* settings) override;
    ResourceType* getType() const override;
    VertexArray* getVertexArray() override;
    IndexArray* getIndexArray() override;
    VirtualBase* getAuxiliaryArray() override { return nullptr; }
    // With kSimulated a new DX9ClothInst, else the cloth itself.
    void createInstance(uint32_t request, ResourceRef& out) override;
};

class ClothInst : public CullableContent {
public:
    virtual void setup(DX9Cloth& cloth) = 0;                                        // 25
    virtual bool initFromCloth(DX9Cloth& cloth) = 0;                                // 26

protected:
    ClothInst() = default;
};

class DX9ClothInst : public ClothInst {
public:
    // Instance flag bits.
    static constexpr uint32_t kSkinned = 1;
    static constexpr uint32_t kReset = 2;
    static constexpr uint32_t kZeroVelocity = 4;
    static constexpr uint32_t kScaled = 8;
    static constexpr uint32_t kLocalPhysics = 0x10;
    static constexpr uint32_t kFixed60 = 0x20;

    // The simulation buffer's size in bytes for the cloth's counts.
    static uint64_t bufferSize(const ClothImage& image);

    DX9ClothInst();
    ~DX9ClothInst() override;

    ResourceType* getType() const override;
    // References the cloth, forgets any pose, copies bounds, groups, counts and settings,
    // allocates the cleared simulation buffer (identity worlds, wind texture positions)
    // and sets the reset and zero-velocity flags.
    void setup(DX9Cloth& cloth) override;
    // setup, then the private vertex array and its layout; false when it was not made.
    bool initFromCloth(DX9Cloth& cloth) override;

    void simulate(float timeStep, const XForm3* world, const float* scale) override;
    // The private vertex buffer from the particles, with normals and tangents rebuilt.
    void prepare() override;
    void draw(ContentDrawCursor* cursor) override;
    void drawOverride(ContentDrawCursor* cursor) override;
    Material* getMaterial() override;
    VertexArray* getVertexArray() override;
    IndexArray* getIndexArray() override;
    VirtualBase* getAuxiliaryArray() override;
    NodeTree* getNodeTree() override;
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override;
    int32_t getLightPart() override { return -1; }
    uint32_t getInstanceFlags() override;
    void createInstance(uint32_t request, ResourceRef& out) override;
    void remapMaterials(Material* const* old, Material* const* replacement, uint32_t count) override;
    // Keeps the first pose of the cloth's tree.
    void bindPose(NodePose* const* poses, uint32_t count) override;
    void setWind(const Point3& first, const Point3& second) override;
    void addColliders(const ColliderList& colliders) override;

    // The request's pose and simulation bits added to the content flags.
    void setContentFlagsFrom(uint32_t request);

    DX9Cloth* source() const { return source_.as<DX9Cloth>(); }
    uint32_t clothFlags() const { return flags_; }
    float timeStep() const { return step_; }
    float rate() const { return rate_; }
    const float* windOffset() const { return windOffset_; }
    const Point3* positions() const { return positions_; }
    const Point3* previousPositions() const { return previous_; }
    const Point3* accelerations() const { return accelerations_; }
    const XForm3* boneMatrices() const { return bones_; }
    uint64_t simulationBufferSize() const { return bufferBytes_; }
    DX9VertexArray* vertexArray() const { return vertices_.get(); }
    uint32_t triangleCount() const { return triangles_; }

private:
    const ClothImage& image() const;
    Point3 restPosition(const ClothParticle& particle) const;
    void placeAnchors(bool freeToo);
    void stepTime(float dt);
    void addWind();
    void collide();
    void collideCapsule(Point3& p, Point3& previous, const Point3& a, const Point3& b, float radius) const;
    void collideSphere(Point3& p, Point3& previous, const Point3& centre, float radius) const;
    void applyFriction(const Point3& p, Point3& previous, const Point3& normal) const;
    void satisfyConstraints();
    Point3 turnedIntoPlace(const Point3& stored, uint32_t particle) const;
    void rebuildNormals(uint8_t* data, uint32_t stride, uint32_t offset);
    void rebuildTangents(uint8_t* data, uint32_t stride, uint32_t offset);
    void drawTriangles(Material& material);

    float scale_[4] = {1, 1, 1, 1};
    Point3 windMin_, windMax_;
    Point3 wind1_, wind2_;
    ResourceRef source_;
    std::unique_ptr<Point3[]> buffer_;
    uint64_t bufferBytes_ = 0;
    NodePose* pose_ = nullptr;
    ContentGroupMasks groups_;
    uint32_t anchored_ = 0, free_ = 0, boneCount_ = 0;
    uint32_t flags_ = 0;
    ClothSettings settings_;
    // Into buffer_.
    XForm3* previousWorld_ = nullptr;
    XForm3* world_ = nullptr;
    XForm3* bones_ = nullptr;
    Point3* boxes_ = nullptr;      // centre and three axes each
    Point3* capsules_ = nullptr;   // two ends each
    Point3* planes_ = nullptr;     // normal and d (the fourth float)
    Point3* accelerations_ = nullptr;
    Point3* positions_ = nullptr;  // A + F, anchored first
    Point3* previous_ = nullptr;   // F
    float* windUV_ = nullptr;      // F pairs
    float step_ = 0.016666668f;
    float rate_ = 60.0f;
    float smoothing_ = 0.9f;
    float windWrap_ = 1024.0f;
    float windOffset_[2] = {0, 0};
    std::unique_ptr<DX9VertexArray> vertices_;
    DX9VertexLayout layout_;
    uint32_t triangles_ = 0;
    std::vector<Point3> colliders_;
    // Per-vertex normal and tangent sums of prepare, sized once.
    std::vector<Point3> normals_;
    std::vector<Point3> tangents_;
};
