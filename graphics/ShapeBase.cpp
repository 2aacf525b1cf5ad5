/*
 * Builds a composite of render content from an image and passes drawing, simulation, pose binding
 * and light collection on to its parts. create loads the tree and parts and folds the parts' flags
 * and group masks into the shape, and addPart extends that fold later. bindPose picks the pose,
 * after which partMatrix supplies the node matrices that drawParts, simulate and update apply. A
 * draw cursor steps through the records laid down by collectLightParts, so both walk the parts in
 * the same order. createInstance either shares the shape or fills a copy, part by part.
 */
#include "graphics/ShapeBase.h"

#include "Framework/ResourceManager.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/ShapeImage.h"
#include "graphics/dx9/DX9Device.h"

#include <cmath>
#include <cstring>

namespace {

// drawOverride culls with this fixed pair, so the groups folded from the parts play no role in its
// test.
constexpr ContentGroupMasks kDefaultGroups{0xFFFFFFFFu, 0};

CullableContent* cullable(const ShapePart& part)
{
    return dynamic_cast<CullableContent*>(part.content.get());
}

// The part's sphere and box under `matrix` (null: as they are): the centre through the
// whole matrix, the radius kept, the box's half size through the absolute 3x3.
void transformBounds(const CullableContent& content, const XForm3* matrix, BoundSphere& sphere, Bounds3& box)
{
    sphere = content.boundSphere;
    box = content.bounds;
    if (!matrix)
        return;
    Point3 centre;
    matrix->transformPoint(Point3(sphere.x, sphere.y, sphere.z), centre);
    sphere.x = centre.x;
    sphere.y = centre.y;
    sphere.z = centre.z;
    const Point3 c = content.bounds.getCentre();
    const Point3 h = content.bounds.getHalfSize();
    Point3 boxCentre;
    matrix->transformPoint(c, boxCentre);
    const XForm3& m = *matrix;
    // The result must stay axis-aligned, so each axis sums the absolute share of all three half
    // sizes; signed terms could cancel and shrink the box. Half size (2, 1, 1) turned 90 degrees
    // about z gives x = 0*2 + 1*1 + 0*1 = 1 and y = 1*2 + 0*1 + 0*1 = 2.
    const Point3 half(std::fabs(m.row[0].x) * h.x + std::fabs(m.row[1].x) * h.y + std::fabs(m.row[2].x) * h.z,
                      std::fabs(m.row[0].y) * h.x + std::fabs(m.row[1].y) * h.y + std::fabs(m.row[2].y) * h.z,
                      std::fabs(m.row[0].z) * h.x + std::fabs(m.row[1].z) * h.y + std::fabs(m.row[2].z) * h.z);
    box.min = boxCentre - half;
    box.max = boxCentre + half;
}

} // namespace

ShapeBase::~ShapeBase()
{
    lightParts_.reset();
    lightPartCount_ = 0;
    parts_.reset();
    partCount_ = -1;
    nodeTree_.release();
}

ShapeBase* ShapeBase::create(const ShapeImage& image)
{
    // Held by a unique_ptr until the end, so an early return frees the half-built shape and the
    // references it has already taken.
    std::unique_ptr<ShapeBase> shape(new ShapeBase);
    shape->partCount_ = static_cast<int32_t>(image.partCount);
    shape->boundSphere = image.sphere;
    shape->bounds = image.bounds;
    shape->setContentFlags(kBoundsValid | image.flags, 0);
    // Without a tree the part nodes are not checked: bindPose then binds no pose, so partMatrix
    // does not look a node up.
    if (image.hasNodeTree()) {
        if (!gResourceManager.getResource(image.nodeTreeId, shape->nodeTree_))
            return nullptr;
        const NodeTree* tree = asNodeTree(shape->nodeTree_);
        if (!tree || !shapePartsFitTree(image, tree->getNodeCount()))
            return nullptr;
        shape->setContentFlags(kUsesNodeTree, 0);
    }
    shape->parts_ = std::make_unique<ShapePart[]>(image.partCount);
    for (uint32_t i = 0; i < image.partCount; ++i) {
        ShapePart& part = shape->parts_[i];
        part.node = image.partNode(i);
        if (!gResourceManager.getResource(image.partContent(i), part.content))
            return nullptr;
        RenderContent* content = asRenderContent(part.content);
        if (!content)
            return nullptr;
        // One simulating part marks the whole shape; a parent shape's simulate would pass it over
        // without the bit.
        shape->setContentFlags(content->getFlags() & kSimulates, 0);
        ContentGroupMasks groups;
        content->getRenderGroups(groups);
        // Members are a union starting from 0, exclusions an intersection starting from all ones.
        // Parts with members 1 and 4 and exclusions 3 and 6 give members 5 and exclusions 2.
        shape->groups_.memberGroups |= groups.memberGroups;
        shape->groups_.exclusionTestGroups &= groups.exclusionTestGroups;
    }
    shape->lightPartCount_ = static_cast<int32_t>(image.lightPartCount);
    shape->lightParts_ = std::make_unique<LightPart[]>(image.lightPartCount);
    // The copy takes sizeof(LightPart) per entry while the image check counted kLightPartSize, so
    // the struct has to stay 32 bytes and copyable as raw bytes.
    if (image.lightPartCount)
        std::memcpy(static_cast<void*>(shape->lightParts_.get()), image.lightParts,
                    size_t{image.lightPartCount} * sizeof(LightPart));
    return shape.release();
}

ResourceType* ShapeBase::getType() const
{
    return &gRTShape;
}

NodePose* ShapeBase::getPose()
{
    return pose_;
}

NodeTree* ShapeBase::getNodeTree()
{
    return asNodeTree(nodeTree_);
}

ContentGroupMasks& ShapeBase::getRenderGroups(ContentGroupMasks& out)
{
    out = groups_;
    return out;
}

const XForm3* ShapeBase::partMatrix(const ShapePart& part) const
{
    return pose_ && part.node >= 0 ? pose_->findNodeMatrix(part.node) : nullptr;
}

void ShapeBase::prepare()
{
    for (int32_t i = 0; i < partCount(); ++i) {
        if (RenderContent* content = asRenderContent(parts_[i].content))
            content->prepare();
    }
}

void ShapeBase::drawParts(ContentDrawCursor* cursor, bool override)
{
    // Skips the same parts as collectLightParts, which keeps the cursor's records in step with the
    // parts being drawn.
    for (int32_t i = 0; i < partCount(); ++i) {
        RenderContent* content = asRenderContent(parts_[i].content);
        if (!content)
            continue;
        const XForm3* matrix = partMatrix(parts_[i]);
        if (matrix)
            gDX9Device.pushTransform(*matrix, 0, 1.0f);
        if (override)
            content->drawOverride(cursor);
        else
            content->draw(cursor);
        if (matrix)
            gDX9Device.popTransform();
    }
}

void ShapeBase::draw(ContentDrawCursor* cursor)
{
    ContentCullContext context;
    if (cullForDraw(context, groups_, cursor))
        drawParts(cursor, false);
}

void ShapeBase::drawOverride(ContentDrawCursor* cursor)
{
    ContentCullContext context;
    if (cullForDraw(context, kDefaultGroups, cursor))
        drawParts(cursor, true);
}

void ShapeBase::simulate(float timeStep, const XForm3* world, const float* scale)
{
    for (int32_t i = 0; i < partCount(); ++i) {
        RenderContent* content = asRenderContent(parts_[i].content);
        if (!content || !(content->getFlags() & kSimulates))
            continue;
        const XForm3* matrix = world;
        // Declared outside the branch because matrix may point at it until the part's simulate
        // call.
        XForm3 composed;
        // With no world matrix the part gets null even under a bound pose; its node matrix is not
        // passed on alone.
        if (pose_ && world) {
            if (const XForm3* node = partMatrix(parts_[i]))
                matrix = &mulXForm3(*node, *world, composed);
        }
        content->simulate(timeStep, matrix, scale);
    }
}

void ShapeBase::update()
{
    // The first part replaces the old bounds instead of merging with them; otherwise the bounds
    // could only grow as the pose moves.
    bool first = true;
    for (int32_t i = 0; i < partCount(); ++i) {
        CullableContent* content = cullable(parts_[i]);
        if (!content)
            continue;
        // Refreshed before it is read, or a nested shape that follows a pose would contribute
        // outdated bounds.
        if (content->getFlags() & kBoundsFollowPose)
            content->update();
        BoundSphere sphere;
        Bounds3 box;
        transformBounds(*content, partMatrix(parts_[i]), sphere, box);
        if (first) {
            boundSphere = sphere;
            bounds = box;
            first = false;
        } else {
            boundSphere.merge(sphere);
            bounds.min.setMin(box.min);
            bounds.max.setMax(box.max);
        }
    }
}

// The pose is kept as a plain pointer, so the shape does not keep it alive. When none of the given
// poses matches the tree, the earlier one stays bound.
void ShapeBase::bindPose(NodePose* const* poses, uint32_t count)
{
    const NodeTree* tree = getNodeTree();
    if (tree) {
        for (uint32_t i = 0; i < count; ++i) {
            if (poses[i] && poses[i]->getNodeTree() == tree) {
                pose_ = poses[i];
                break;
            }
        }
    }
    bool followsPose = false;
    for (int32_t i = 0; i < partCount(); ++i) {
        RenderContent* content = asRenderContent(parts_[i].content);
        if (!content)
            continue;
        content->bindPose(poses, count);
        // Tested after the part's own bindPose, because a nested shape raises kBoundsFollowPose
        // during that call.
        if ((pose_ && parts_[i].node >= 0) || (content->getFlags() & kBoundsFollowPose))
            followsPose = true;
    }
    if (followsPose)
        setContentFlags(kBoundsFollowPose, 0);
}

uint32_t ShapeBase::getInstanceFlags()
{
    uint32_t flags = nodeTree_.get() ? kOwnPose : 0;
    for (int32_t i = 0; i < partCount(); ++i) {
        if (RenderContent* content = asRenderContent(parts_[i].content))
            flags |= content->getInstanceFlags();
    }
    return flags;
}

void ShapeBase::createInstance(uint32_t request, ResourceRef& out)
{
    bool copy = (request & kShapeCopy) || ((request & kOwnPose) && nodeTree_.get());
    for (int32_t i = 0; i < partCount() && !copy; ++i) {
        if (RenderContent* content = asRenderContent(parts_[i].content))
            copy = (content->getInstanceFlags() & request) != 0;
    }
    if (!copy) {
        out.set(this);
        return;
    }
    auto* shape = new ShapeBase;
    out.set(shape);
    if (hasValidBounds()) {
        shape->boundSphere = boundSphere;
        shape->bounds = bounds;
        shape->setContentFlags(kBoundsValid, 0);
    }
    // kSimulates is not carried over here but gathered from the new parts below, since instantiate
    // may yield different content.
    shape->setContentFlags((getFlags() & (kUsesNodeTree | kBoundsFollowPose)) | kOwnPose | kShapeCopy, 0);
    shape->nodeTree_.set(nodeTree_.get());
    shape->pose_ = pose_;
    shape->partCount_ = partCount();
    shape->parts_ = std::make_unique<ShapePart[]>(static_cast<size_t>(partCount()));
    for (int32_t i = 0; i < partCount(); ++i) {
        shape->parts_[i].node = parts_[i].node;
        RenderContent* content = asRenderContent(parts_[i].content);
        if (!content)
            continue;
        // The whole request goes down, leaving each part to answer it for itself. A slot without
        // render content stays empty but keeps its node, so part indices match the source.
        content->instantiate(request, shape->parts_[i].content);
        if (RenderContent* made = asRenderContent(shape->parts_[i].content))
            shape->setContentFlags(made->getFlags() & kSimulates, 0);
    }
    shape->lightPartCount_ = lightPartCount_;
    shape->lightParts_ = std::make_unique<LightPart[]>(static_cast<size_t>(lightPartCount_));
    for (int32_t i = 0; i < lightPartCount_; ++i)
        shape->lightParts_[i] = lightParts_[i];
    shape->groups_ = groups_;
}

void ShapeBase::addPart(RenderContent* part)
{
    if (!part)
        return;
    const int32_t count = partCount();
    // The new table takes its references before the old one is dropped, so content held only by
    // this shape is not released in between.
    auto table = std::make_unique<ShapePart[]>(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i) {
        table[i].node = parts_[i].node;
        table[i].content.set(parts_[i].content.get());
    }
    table[count].node = -1;
    table[count].content.set(part);
    parts_ = std::move(table);
    partCount_ = count + 1;
    auto* content = dynamic_cast<CullableContent*>(part);
    // The new part sits in the shape's own frame, so its bounds merge untransformed. The shape's
    // bounds stay valid only if both were valid: a part without valid bounds clears the bit, and a
    // later part with them does not bring it back.
    if (content && content->hasValidBounds()) {
        if (hasValidBounds()) {
            boundSphere.merge(content->boundSphere);
            bounds.min.setMin(content->bounds.min);
            bounds.max.setMax(content->bounds.max);
        }
    } else {
        setContentFlags(0, kBoundsValid);
    }
    setContentFlags(part->getFlags() & kSimulates, 0);
    ContentGroupMasks groups;
    part->getRenderGroups(groups);
    groups_.memberGroups |= groups.memberGroups;
    groups_.exclusionTestGroups &= groups.exclusionTestGroups;
}

int32_t ShapeBase::collectLightParts(LightStateSet& set, int32_t parentIndex)
{
    if (set.manager()) {
        // Made once and kept: later calls find a count of 1 and reuse it, with the sphere and
        // masks of the first call. The squared radius travels in w.
        if (lightPartCount_ == 0) {
            lightParts_ = std::make_unique<LightPart[]>(1);
            LightPart& made = lightParts_[0];
            made.position = Point3(boundSphere.x, boundSphere.y, boundSphere.z);
            made.position.w = boundSphere.radius2;
            made.radius = boundSphere.radius;
            made.includeMask = groups_.memberGroups;
            made.excludeMask = groups_.exclusionTestGroups;
            lightPartCount_ = 1;
        }
        // These go in before the parts' records, since a skin looks up its light state by light
        // part index while adding its record.
        for (int32_t i = 0; i < lightPartCount_; ++i)
            set.addLightPart(i, lightParts_[i]);
    }
    const int32_t index = set.appendRecord(this, parentIndex);
    int32_t span = 1;
    for (int32_t i = 0; i < partCount(); ++i) {
        if (RenderContent* content = asRenderContent(parts_[i].content))
            span += content->collectLightParts(set, index);
    }
    // The span covers this record and everything below it, so it is known only after the parts
    // have added theirs: two single-record parts give 1 + 1 + 1 = 3.
    set.record(index).span = span;
    return span;
}

void ShapeBase::setWind(const Point3& first, const Point3& second)
{
    for (int32_t i = 0; i < partCount(); ++i) {
        if (RenderContent* content = asRenderContent(parts_[i].content))
            content->setWind(first, second);
    }
}

void ShapeBase::addColliders(const ColliderList& colliders)
{
    for (int32_t i = 0; i < partCount(); ++i) {
        if (RenderContent* content = asRenderContent(parts_[i].content))
            content->addColliders(colliders);
    }
}
