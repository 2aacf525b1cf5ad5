// The shape: a composite of other content whose parts hang on the nodes of an optional
// NodeTree. With a bound pose each part on a node draws under that node's matrix and the
// shape's bounds follow the pose (update). Shapes are made by the "Shape" kind from the
// image of graphics/ShapeImage.h.
#pragma once

#include "graphics/LightStateSet.h"
#include "graphics/RenderContent.h"

#include <cstdint>
#include <memory>

struct ShapeImage;

struct ShapePart {
    int32_t node = -1;     // -1: the shape's own frame
    ResourceRef content;
};

class ShapeBase : public CullableContent {
public:
    ShapeBase() = default;
    // Frees the light parts and the parts (releasing each), then the node tree.
    ~ShapeBase() override;

    // A shape from a checked image: the node tree and every part loaded by id (a tree of
    // another kind, a part node outside the tree or a part that is no render content fails
    // the shape: null).
    static ShapeBase* create(const ShapeImage& image);

    ResourceType* getType() const override;
    // Forwarded to every part.
    void prepare() override;
    // Culled by the shape's own group pair; each part in order, under its node's matrix
    // with a bound pose, with the same cursor.
    void draw(ContentDrawCursor* cursor) override;
    // As draw, culled by the default pair, each part's drawOverride.
    void drawOverride(ContentDrawCursor* cursor) override;
    // Each part that simulates gets node matrix x world (with a pose and a world matrix)
    // or the given matrix.
    void simulate(float timeStep, const XForm3* world, const float* scale) override;
    NodeTree* getNodeTree() override;
    ContentGroupMasks& getRenderGroups(ContentGroupMasks& out) override;
    // The OR of the parts' flags, plus kOwnPose with a node tree.
    uint32_t getInstanceFlags() override;
    // A copy when the request has kShapeCopy, or kOwnPose and the shape has a tree, or
    // shares a bit with a part's instance flags; else the shape itself.
    void createInstance(uint32_t request, ResourceRef& out) override;
    // Keeps the first pose of the shape's tree, then binds every part.
    void bindPose(NodePose* const* poses, uint32_t count) override;
    // One part longer: the old parts keep their nodes, the new one is on -1 (the shape's
    // own frame); bounds, the simulation bit and the group pair take it in.
    void addPart(RenderContent* part) override;
    // The light parts (one from the shape's bounds when it has none), the shape's record,
    // then its parts' records under it.
    int32_t collectLightParts(LightStateSet& set, int32_t parentIndex) override;
    void setWind(const Point3& first, const Point3& second) override;
    void addColliders(const ColliderList& colliders) override;
    // The bounds from the parts' bounds under the pose; without parts they stay.
    void update() override;
    virtual NodePose* getPose();                                                      // 25

    int32_t partCount() const { return partCount_ < 0 ? 0 : partCount_; }
    const ShapePart& part(int32_t i) const { return parts_[static_cast<size_t>(i)]; }
    int32_t lightPartCount() const { return lightPartCount_; }
    const LightPart* lightParts() const { return lightParts_.get(); }

private:
    // The matrix of a part's node under the bound pose, null for the shape's frame.
    const XForm3* partMatrix(const ShapePart& part) const;
    void drawParts(ContentDrawCursor* cursor, bool override);

    ResourceRef nodeTree_;
    NodePose* pose_ = nullptr;
    int32_t partCount_ = -1;
    std::unique_ptr<ShapePart[]> parts_;
    ContentGroupMasks groups_{0, 0xFFFFFFFFu};
    int32_t lightPartCount_ = 0;
    std::unique_ptr<LightPart[]> lightParts_;
};
