/*
 * Simulates cloth as particles and rewrites a vertex array from them. A shared DX9Cloth holds the
 * image, settings, material and index array; each DX9ClothInst set up from it refers back to it
 * and owns its particle buffer and vertices. In a frame, wind, colliders and a pose go in first,
 * simulate moves the particles, prepare writes them into the vertices and draw submits those with
 * the shared indices. Particles are ordered anchored first, then free: anchored ones follow the
 * object or its bones, while free ones are integrated, pushed out of colliders and pulled back to
 * their rest distances.
 */
#include "graphics/Cloth.h"

#include "Framework/FastMath.h"
#include "Framework/PerlinNoise.h"
#include "Framework/PropertyBook.h"
#include "Framework/SharedBodies.h"
#include "graphics/GrConfig.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/Material.h"
#include "graphics/NodePose.h"
#include "graphics/NodeTree.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9ImmediateBatch.h"
#include "graphics/dx9/DX9IndexArray.h"
#include "graphics/dx9/DX9VertexArray.h"

#include <cmath>
#include <cstring>

namespace {

// drawOverride culls with these masks in place of the cloth's own groups.
constexpr ContentGroupMasks kDefaultGroups{0xFFFFFFFFu, 0};
// Mostly compared with squared lengths, where it stands for a length of about 0.001;
// rebuildTangents also tests a determinant against it.
constexpr float kTiny = 1.0000001e-6f;
constexpr float kFixedStep = 0.016666668f;

// The one noise generator the wind reads, made on first use.
const PerlinNoise& windNoise()
{
    static const PerlinNoise noise;
    return noise;
}

// A missing key and a key of another type both give null, which is how the readers below leave the
// caller's default in place.
const PropertyEntry* entryOfType(const PropertySet& set, const char* key, int type)
{
    const PropertyEntry* entry = set.find(key);
    return entry && entry->getType() == type ? entry : nullptr;
}

void readFloat(const PropertySet& set, const char* key, float& value)
{
    if (const PropertyEntry* e = entryOfType(set, key, PropertyEntry::kFloat))
        value = e->getFloat();
}

void readInt(const PropertySet& set, const char* key, int32_t& value)
{
    if (const PropertyEntry* e = entryOfType(set, key, PropertyEntry::kInt))
        value = e->getInt();
}

void readPoint3(const PropertySet& set, const char* key, Point3& value)
{
    if (const PropertyEntry* e = entryOfType(set, key, 3))
        value.set(e->getPoint()[0], e->getPoint()[1], e->getPoint()[2]);
}

void readPoint2(const PropertySet& set, const char* key, float* value)
{
    if (const PropertyEntry* e = entryOfType(set, key, 4)) {
        value[0] = e->getPoint()[0];
        value[1] = e->getPoint()[1];
    }
}

// v / |v|, or (1, 0, 0) for a vector too short to have a direction.
Point3 normalisedOrX(const Point3& v)
{
    const float length2 = v.length2();
    if (length2 < kTiny)
        return Point3(1.0f, 0.0f, 0.0f);
    return v * (1.0f / std::sqrt(length2));
}

// Writes three floats only. A Point3 is 16 bytes with its w, so copying it whole would overwrite
// the vertex field that follows.
void storePoint(uint8_t* at, const Point3& p)
{
    const float xyz[3] = {p.x, p.y, p.z};
    std::memcpy(at, xyz, sizeof xyz);
}

} // namespace

// Reads only set 0 of the book. Without it nothing changes; with it, an absent key keeps its
// field's value, except for the two squared limits and the two flags, which fall back to the local
// defaults below.
void ClothSettings::read(const PropertyBook* book)
{
    const PropertySet* set = book ? book->getSet(0) : nullptr;
    if (!set)
        return;
    readFloat(*set, "gravity", gravity);
    readFloat(*set, "kinetic_friction", kineticFriction);
    readFloat(*set, "static_friction", staticFriction);
    float maxStaticVel = 0.01f;
    readFloat(*set, "max_static_vel", maxStaticVel);
    // Squared once here so that applyFriction can compare squared speeds without a root; the
    // default 0.01 becomes 0.0001.
    maxStaticVel2 = maxStaticVel * maxStaticVel;
    readFloat(*set, "damping", damping);
    float maxDist = 1.0f;
    readFloat(*set, "max_dist", maxDist);
    // simulate compares this with the squared distance the object's origin moved in a step.
    maxDist2 = maxDist * maxDist;
    readFloat(*set, "min_time_step", minTimeStep);
    readInt(*set, "constraint_iterations", constraintIterations);
    readInt(*set, "normalize_iterations", normalizeIterations);
    readInt(*set, "wind_type", windType);
    readPoint3(*set, "wind_min_dir", windMinDir);
    readPoint3(*set, "wind_max_dir", windMaxDir);
    readPoint2(*set, "wind_uv_scale", windUVScale);
    readPoint2(*set, "wind_uv_vel", windUVVel);
    readPoint2(*set, "wind_uv_origin", windUVOrigin);
    int32_t flag = 0;
    readInt(*set, "lcs_physics", flag);
    lcsPhysics = flag != 0;
    flag = 0;
    readInt(*set, "force_60", flag);
    force60 = flag != 0;
}

// ---------------------------------------------------------------------------
// Cloth

Cloth::~Cloth()
{
    vertices_.reset();
    indices_.reset();
    settingsBook_.release();
    tree_.release();
    material_.release();
}

bool Cloth::load(ResourceImage image, ClothImage contents, ResourceBase* material, ResourceBase* tree,
                 ResourceBase* settings)
{
    // The image, bounds and references are stored before the checks, so a false return leaves them
    // filled in, with settings_ and groups_ untouched.
    image_ = std::move(image);
    contents_ = std::move(contents);
    boundSphere = contents_.sphere;
    bounds = contents_.bounds;
    setContentFlags(kBoundsValid, 0);
    material_.set(material);
    tree_.set(tree);
    settingsBook_.set(settings);
    Material* m = asMaterial(material);
    NodeTree* nodeTree = tree ? asNodeTree(tree_) : nullptr;
    const PropertyBook* book = settings ? asPropertyBook(settingsBook_) : nullptr;
    // A tree is needed only when the image has one, a settings book always. simulate later indexes
    // the inverse binds by bone node without a check, so it relies on clothFitsTree having passed
    // here.
    if (!m || (contents_.hasTree() && !nodeTree) || !book || !clothFitsTree(contents_, nodeTree))
        return false;
    settings_.read(book);
    const uint32_t groups = m->renderGroups | (gGrConfig ? gGrConfig->defaultSkinned() : 0);
    groups_ = ContentGroupMasks{groups, groups};
    return true;
}

// The shared cloth has no particles to move; only an instance can be stepped.
void Cloth::simulate(float, const XForm3*, const float*)
{
    trapNoArgs();
}

Material* Cloth::getMaterial()
{
    return material_.as<Material>();
}

NodeTree* Cloth::getNodeTree()
{
    return tree_.get() ? asNodeTree(tree_) : nullptr;
}

ContentGroupMasks& Cloth::getRenderGroups(ContentGroupMasks& out)
{
    out = groups_;
    return out;
}

uint32_t Cloth::getInstanceFlags()
{
    return getNodeTree() ? kOwnPose | kSimulated : kSimulated;
}

// Stops at the first match, so pairs are not chained: with A to B and B to C, a cloth using A ends
// up with B.
void Cloth::remapMaterials(Material* const* old, Material* const* replacement, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (material_.get() == old[i]) {
            material_.set(replacement[i]);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// DX9Cloth

DX9Cloth::DX9Cloth() = default;
DX9Cloth::~DX9Cloth() = default;

bool DX9Cloth::load(ResourceImage image, ClothImage contents, ResourceBase* material, ResourceBase* tree,
                    ResourceBase* settings)
{
    // The base class goes first because it moves the image and contents into members; from here on
    // the mesh is read from contents_, not from the emptied parameters.
    if (!Cloth::load(std::move(image), std::move(contents), material, tree, settings))
        return false;
    const ClothMeshHeader& mesh = contents_.mesh;
    vertices_ = std::make_unique<DX9VertexArray>();
    indices_ = std::make_unique<DX9IndexArray>();
    const bool vertices = vertices_->initFromData(mesh.vertexCount, mesh.vertexFormat, mesh.stride,
                                                  contents_.vertices.data());
    // The index width is 16 bits, matching the uint16_t triples that the normal and tangent
    // rebuilds read.
    const bool indices = indices_->init(mesh.indexCount, 16, contents_.indices.data());
    return vertices && indices;
}

ResourceType* DX9Cloth::getType() const
{
    return &gRTCloth;
}

VertexArray* DX9Cloth::getVertexArray()
{
    return vertices_.get();
}

IndexArray* DX9Cloth::getIndexArray()
{
    return indices_.get();
}

void DX9Cloth::createInstance(uint32_t request, ResourceRef& out)
{
    // Without the simulated bit the caller shares this cloth; with it the caller gets an instance
    // with particles and vertices of its own.
    if (!(request & kSimulated)) {
        out.set(this);
        return;
    }
    auto* instance = new DX9ClothInst;
    out.set(instance);
    instance->initFromCloth(*this);
    instance->setContentFlagsFrom(request);
}

// ---------------------------------------------------------------------------
// DX9ClothInst

uint64_t DX9ClothInst::bufferSize(const ClothImage& image)
{
    // Counts 16-byte records: four per bone and box, two per capsule, one per plane and anchored
    // particle, and 8 for the two world matrices. A free particle takes 56 bytes: three records
    // and two floats of wind coordinates. With 1 bone, 2 anchored and 10 free particles and no
    // colliders that is 14 x 16 + 560 = 784 bytes. Any change must be matched in setup, which
    // divides the buffer.
    const uint64_t records = uint64_t{image.planes.size()} + 4 * uint64_t{image.bones} + 4 * uint64_t{image.boxes.size()} +
                             2 * uint64_t{image.capsules.size()} + image.anchored + 8;
    return records * 16 + 56 * uint64_t{image.free};
}

DX9ClothInst::DX9ClothInst() = default;

DX9ClothInst::~DX9ClothInst()
{
    vertices_.reset();
    colliders_.clear();
    buffer_.reset();
    source_.release();
}

ResourceType* DX9ClothInst::getType() const
{
    return &gRTClothInst;
}

const ClothImage& DX9ClothInst::image() const
{
    return source()->contents();
}

void DX9ClothInst::setContentFlagsFrom(uint32_t request)
{
    setContentFlags(request & (kOwnPose | kSimulated), 0);
}

void DX9ClothInst::setup(DX9Cloth& cloth)
{
    // Fills everything the simulation needs except the vertex array; simulate and prepare return
    // early until a source and buffer exist.
    source_.set(&cloth);
    pose_ = nullptr;
    boundSphere = cloth.boundSphere;
    bounds = cloth.bounds;
    if (cloth.hasValidBounds())
        setContentFlags(kBoundsValid, 0);
    groups_ = cloth.groups();
    const ClothImage& im = cloth.contents();
    anchored_ = im.anchored;
    free_ = im.free;
    boneCount_ = im.bones;
    // A copy, so stepping never goes back to the shared cloth for its settings.
    settings_ = cloth.settings();
    windMin_ = settings_.windMinDir;
    windMax_ = settings_.windMaxDir;
    windOffset_[0] = settings_.windUVOrigin[0];
    windOffset_[1] = settings_.windUVOrigin[1];
    // The smoothed step starts at its minimum, and rate_ is kept as its reciprocal throughout,
    // because applyFriction turns distances into speeds with it.
    step_ = settings_.minTimeStep;
    rate_ = 1.0f / step_;

    // Cleared, so that a prepare before the first step reads no uninitialised bytes.
    bufferBytes_ = bufferSize(im);
    // Rounded up to whole records: an odd number of free particles ends in half a record, as 3 x
    // 56 = 168 bytes need 11 of them.
    buffer_.reset(new Point3[(bufferBytes_ + 15) / 16]());
    Point3* at = buffer_.get();
    // From here the one buffer is divided up. The pointers own nothing, and the order and sizes of
    // the pieces must add up to what bufferSize returned; a matrix takes four records.
    previousWorld_ = reinterpret_cast<XForm3*>(at);
    world_ = previousWorld_ + 1;
    bones_ = world_ + 1;
    at = reinterpret_cast<Point3*>(bones_ + im.bones);
    boxes_ = at;
    at += 4 * im.boxes.size();
    capsules_ = at;
    at += 2 * im.capsules.size();
    planes_ = at;
    at += im.planes.size();
    accelerations_ = at;
    at += im.free;
    // Positions cover the anchored and the free particles, so an image particle index works here
    // directly. Accelerations, previous positions and wind coordinates exist for free particles
    // only: their entry k belongs to particle anchored_ + k.
    positions_ = at;
    at += uint64_t{im.anchored} + im.free;
    previous_ = at;
    at += im.free;
    windUV_ = reinterpret_cast<float*>(at);
    for (uint32_t k = 0; k < im.free; ++k) {
        const ClothParticle& particle = im.particles[im.anchored + k];
        // Scaled once here, so that addWind only has to add the moving offset.
        windUV_[2 * k] = particle.u * settings_.windUVScale[0];
        windUV_[2 * k + 1] = particle.v * settings_.windUVScale[1];
    }
    // simulate may be called without a world matrix and then uses these as they stand; the zeroed
    // buffer would collapse all points into one.
    previousWorld_->setIdentity();
    world_->setIdentity();

    // Makes the first step put every particle at its rest position and start it without velocity.
    flags_ = im.flags | kReset | kZeroVelocity;
    if (settings_.lcsPhysics)
        flags_ |= kLocalPhysics;
    if (settings_.force60)
        flags_ |= kFixed60;
    setContentFlags(kSimulates, 0);
    scale_[0] = scale_[1] = scale_[2] = 1.0f;
    scale_[3] = 1.0f;
}

bool DX9ClothInst::initFromCloth(DX9Cloth& cloth)
{
    setup(cloth);
    const ClothImage& im = cloth.contents();
    vertices_ = std::make_unique<DX9VertexArray>();
    // Each instance needs vertices of its own because prepare overwrites them. Starting from the
    // image data fills the fields that prepare never writes.
    const bool made = vertices_->initFromData(im.mesh.vertexCount, im.mesh.vertexFormat, im.mesh.stride,
                                              im.vertices.data());
    layout_.compute(im.mesh.vertexFormat, gDX9Device.pixelShaderLevel());
    triangles_ = im.mesh.indexCount / 3;
    // Sums are kept per vertex, not per particle: vertices that share a particle move together but
    // can still have different normals and tangents.
    normals_.assign(im.mesh.vertexCount, Point3());
    tangents_.assign(im.mesh.vertexCount, Point3());
    return made;
}

Point3 DX9ClothInst::restPosition(const ClothParticle& particle) const
{
    const Point3 rest(particle.x, particle.y, particle.z);
    Point3 out;
    // An unskinned cloth follows the world matrix alone. A skinned one blends the results of its
    // bones, so weights 0.75 and 0.25 on x values 0 and 4 give 1. The bones must already include
    // the inverse binds, which holds only after step 5 of simulate.
    if (!(flags_ & kSkinned)) {
        world_->transformPoint(rest, out);
        return out;
    }
    for (int k = 0; k < particle.influenceCount; ++k) {
        Point3 moved;
        bones_[particle.bone[k]].transformPoint(rest, moved);
        out = out + moved * particle.weight[k];
    }
    return out;
}

void DX9ClothInst::placeAnchors(bool freeToo)
{
    const ClothImage& im = image();
    // Anchored particles are placed anew in every step, the free ones only on a reset, since
    // otherwise their motion would be lost.
    const uint32_t count = freeToo ? anchored_ + free_ : anchored_;
    for (uint32_t i = 0; i < count; ++i)
        positions_[i] = restPosition(im.particles[i]);
}

void DX9ClothInst::stepTime(float dt)
{
    // In fixed mode the frame time is ignored and each call advances the cloth by a sixtieth of a
    // second.
    if (flags_ & kFixed60) {
        step_ = kFixedStep;
        rate_ = 60.0f;
        return;
    }
    // A frame time that is not finite would hold the smoothed step there for good.
    if (!std::isfinite(dt))
        dt = 0.0f;
    // Only a tenth of the frame time enters per call, so one long frame changes the step little: a
    // 0.5 s frame adds 0.05 s.
    step_ = 0.1f * dt + smoothing_ * step_;
    if (step_ < settings_.minTimeStep)
        step_ = settings_.minTimeStep;
    rate_ = 1.0f / step_;
}

void DX9ClothInst::addWind()
{
    // The winds from the settings turn with the object, while those given to setWind are added as
    // they are, in world space. lo and hi are the ends between which the noise chooses.
    Point3 lo, hi;
    world_->mulVec(windMin_, lo);
    world_->mulVec(windMax_, hi);
    lo = lo + wind1_;
    hi = hi + wind2_;
    const Point3 d = hi - lo;
    // With equal ends there is nothing to choose: all free particles get the same wind, or none if
    // it is negligible. This return also leaves the noise offset where it is.
    if (d.length2() < 1e-6f) {
        if (lo.length2() >= 1e-6f) {
            for (uint32_t k = 0; k < free_; ++k)
                accelerations_[k] = accelerations_[k] + lo;
        }
        return;
    }
    const int type = settings_.windType;
    if (type == 0 || type == 1) {
        const PerlinNoise& noise = windNoise();
        for (uint32_t k = 0; k < free_; ++k) {
            const float n = noise.noise2(windOffset_[0] + windUV_[2 * k], windOffset_[1] + windUV_[2 * k + 1]);
            // Type 0 shifts the noise from -1..1 to 0..1, type 1 folds it at zero: a noise of -0.5
            // gives 0.25 for the first and 0.5 for the second.
            const float w = type == 0 ? (n + 1.0f) * 0.5f : std::fabs(n);
            accelerations_[k] = accelerations_[k] + lo + d * w;
        }
    }
    for (int c = 0; c < 2; ++c) {
        windOffset_[c] += step_ * settings_.windUVVel[c];
        // Wrapping keeps the offset small, as a float that kept growing would lose the fine steps
        // between neighbouring particles.
        if (windOffset_[c] > windWrap_)
            windOffset_[c] -= windWrap_;
        else if (windOffset_[c] < -windWrap_)
            windOffset_[c] += windWrap_;
    }
}

void DX9ClothInst::simulate(float dt, const XForm3* world, const float* scale)
{
    DX9Cloth* cloth = source();
    if (!cloth || !buffer_)
        return;
    const ClothImage& im = cloth->contents();
    // 1-2: the frame's world and scale.
    if (world) {
        *previousWorld_ = *world_;
        *world_ = *world;
    }
    // The scale does not enter the simulation; it is kept for draw, which looks at kScaled. The
    // fourth value is stored but does not set the flag.
    if (scale) {
        std::memcpy(scale_, scale, sizeof scale_);
        flags_ &= ~kScaled;
        if (scale_[0] != 1.0f || scale_[1] != 1.0f || scale_[2] != 1.0f)
            flags_ |= kScaled;
    }
    // 3: bones from the pose; without one each bone starts as the world matrix, so the
    // inverse binds of step 5 are multiplied in once per step.
    for (uint32_t i = 0; i < boneCount_; ++i) {
        // The product applies its first argument first: node matrix, then world.
        const int node = static_cast<int>(im.boneNodes[i]);
        if (pose_ && pose_->hasNodeMatrix(node))
            mulXForm3(pose_->getNodeMatrix(node), *world_, bones_[i]);
        else
            bones_[i] = *world_;
    }
    // 4: colliders into world space.
    for (size_t b = 0; b < im.boxes.size(); ++b) {
        // Colliders use the bones before the inverse binds are multiplied in, because their data
        // is relative to the bone itself, while rest positions are relative to the bind pose.
        // Doing this after step 5 would misplace them.
        const ClothBoxCollider& box = im.boxes[b];
        const XForm3& m = bones_[box.bone];
        m.transformPoint(box.centre, boxes_[4 * b]);
        // Each box takes four records, the centre and then three axes. Axes are directions, so
        // they are turned without being moved.
        for (int a = 0; a < 3; ++a)
            m.mulVec(box.axis[a], boxes_[4 * b + 1 + a]);
    }
    for (size_t c = 0; c < im.capsules.size(); ++c) {
        const XForm3& m = bones_[im.capsules[c].bone];
        m.transformPoint(im.capsules[c].endA, capsules_[2 * c]);
        m.transformPoint(im.capsules[c].endB, capsules_[2 * c + 1]);
    }
    for (size_t p = 0; p < im.planes.size(); ++p) {
        const ClothPlaneCollider& plane = im.planes[p];
        // The distance ends up in w, so that collide can test a point with one dot product and one
        // addition.
        Plane local;
        local.n.set(plane.a, plane.b, plane.c);
        local.d = plane.d;
        bones_[plane.bone].transformPlane(local, local);
        planes_[p].set(local.n.x, local.n.y, local.n.z);
        planes_[p].w = local.d;
    }
    // 5-6: skinning matrices, then the anchored (and on a reset the free) positions.
    if (flags_ & kSkinned) {
        const XForm3* inverseBinds = cloth->getNodeTree() ? cloth->getNodeTree()->getInverseBinds() : nullptr;
        for (uint32_t i = 0; inverseBinds && i < boneCount_; ++i)
            mulXForm3(inverseBinds[im.boneNodes[i]], bones_[i], bones_[i]);
    }
    // Has to follow the skinning matrices, which restPosition reads, and precede the constraints,
    // which pull the free particles towards these places.
    placeAnchors(flags_ & kReset);
    // 7-9: time step, gravity, wind.
    stepTime(dt);
    Point3 gravity(0.0f, 0.0f, -settings_.gravity);
    // Local physics pulls along the object's own z axis, so a tilted object keeps its cloth
    // hanging as if it stood upright.
    if (flags_ & kLocalPhysics)
        gravity = world_->row[2] * -settings_.gravity;
    // Assigned, not added: this discards the last step's accelerations before addWind adds to
    // them.
    for (uint32_t k = 0; k < free_; ++k)
        accelerations_[k] = gravity;
    addWind();
    // 10-11: follow the frame, or come to rest after a teleport.
    Point3* freeNow = positions_ + anchored_;
    if (!(flags_ & kReset)) {
        if (flags_ & kLocalPhysics) {
            // The free particles and their previous positions are carried along by the change from
            // the previous world to the current one. As both move together, the object's motion
            // gives the cloth no velocity.
            XForm3 inverse, move;
            inverse.setRigidInverse(*previousWorld_);
            mulXForm3(inverse, *world_, move);
            move.transformPointArray(freeNow, free_);
            move.transformPointArray(previous_, free_);
        } else if ((world_->row[3] - previousWorld_->row[3]).length2() > settings_.maxDist2) {
            // In world space a jump beyond max_dist would stretch the cloth across the gap, so it
            // is put back into its rest shape. With a limit of 1, a move of 1.5 does this, as 2.25
            // > 1.
            for (uint32_t k = 0; k < free_; ++k)
                freeNow[k] = restPosition(im.particles[anchored_ + k]);
            flags_ |= kZeroVelocity;
        }
    }
    // Velocity exists only as the difference between current and previous position, so making them
    // equal stops the cloth. This must come before the integration reads them.
    if (flags_ & kZeroVelocity)
        std::memcpy(static_cast<void*>(previous_), freeNow, sizeof(Point3) * free_);
    // 12: Verlet.
    const float d = settings_.damping;
    const float step2 = step_ * step_;
    for (uint32_t k = 0; k < free_; ++k) {
        const Point3 old = freeNow[k];
        // Equals old + (old - previous) x (1 - d) + acceleration x step squared. With d = 0.1, old
        // = 1, previous = 0.9 and no acceleration it gives 1.9 - 0.81 = 1.09, a move of 0.09 after
        // one of 0.1.
        freeNow[k] = old * (2.0f - d) - previous_[k] * (1.0f - d) + accelerations_[k] * step2;
        previous_[k] = old;
    }
    // 13-14.
    for (int32_t i = 0; i < settings_.constraintIterations; ++i) {
        // Distances are corrected after collisions, so in the last round they have the final word;
        // more rounds bring the two closer to agreement.
        collide();
        satisfyConstraints();
    }
    // The flags last for one step, and so do the frame's colliders: callers add them again before
    // the next one.
    flags_ &= ~(kReset | kZeroVelocity);
    colliders_.clear();
}

void DX9ClothInst::applyFriction(const Point3& p, Point3& previous, const Point3& normal) const
{
    // Called once p has been pushed out. Friction moves previous towards p, which shortens the
    // implied velocity: with k = 0.25, p = 1 and previous = 0, previous becomes 0.25 and three
    // quarters of the speed remain. The sliding speed along the surface only selects the
    // coefficient; the whole velocity is damped.
    const Point3 v = (p - previous) * rate_;
    const Point3 tangential = v - normal * dotVectors(v, normal);
    const float k = tangential.length2() > settings_.maxStaticVel2 ? settings_.kineticFriction
                                                                    : settings_.staticFriction;
    previous = previous * (1.0f - k) + p * k;
}

void DX9ClothInst::collideSphere(Point3& p, Point3& previous, const Point3& centre, float radius) const
{
    const Point3 e = p - centre;
    const float e2 = e.length2();
    if (e2 >= radius * radius)
        return;
    Point3 direction(1.0f, 0.0f, 0.0f);
    // A particle at the very centre has no direction outwards and leaves along x instead of
    // dividing by zero.
    if (e2 > kTiny)
        direction = e * (1.0f / std::sqrt(e2));
    p = centre + direction * radius;
    applyFriction(p, previous, direction);
}

void DX9ClothInst::collideCapsule(Point3& p, Point3& previous, const Point3& a, const Point3& b, float radius) const
{
    const Point3 l = b - a;
    const float l2 = l.length2();
    // A capsule without length would divide by zero below, so it is handled as a sphere around its
    // first end.
    if (l2 <= kTiny) {
        collideSphere(p, previous, a, radius);
        return;
    }
    // t is the position along the segment times its squared length, so the division is needed only
    // between the ends. For a segment of length 2 and a point 0.5 along it, t = 1, l2 = 4 and the
    // closest point is a quarter of the way.
    const float t = dotVectors(l, p - a);
    const Point3 closest = t <= 0.0f ? a : (t >= l2 ? b : a + l * (t / l2));
    const Point3 e = p - closest;
    const float e2 = e.length2();
    if (e2 >= radius * radius)
        return;
    Point3 direction;
    // On the axis itself e gives no direction, so a perpendicular to the segment is made with a
    // cross product and the particle moves out by the full radius.
    if (e2 <= kTiny) {
        Point3 other;
        other.setLeastParallel(l);
        Point3 across;
        crossVectors(l, other, across);
        direction = normalisedOrX(across);
        p = p + direction * radius;
    } else {
        const float length = std::sqrt(e2);
        direction = e * (1.0f / length);
        p = p + direction * (radius - length);
    }
    applyFriction(p, previous, direction);
}

void DX9ClothInst::collide()
{
    const ClothImage& im = image();
    Point3* freeNow = positions_ + anchored_;
    // Frame capsules are stored as pairs of end points, with the radius in the w of the first.
    const size_t frameCapsules = colliders_.size() / 2;
    // The colliders act in turn, each on the position left by the one before, so where two overlap
    // the later one decides.
    for (uint32_t k = 0; k < free_; ++k) {
        Point3& p = freeNow[k];
        Point3& previous = previous_[k];
        for (size_t c = 0; c < frameCapsules; ++c)
            collideCapsule(p, previous, colliders_[2 * c], colliders_[2 * c + 1], colliders_[2 * c].w);
        for (size_t q = 0; q < im.planes.size(); ++q) {
            const Point3& plane = planes_[q];
            // Negative means behind the plane: s = -0.2 moves the particle 0.2 along the normal,
            // back onto the surface.
            const float s = dotVectors(plane, p) + plane.w;
            if (s < 0.0f) {
                p = p - plane * s;
                applyFriction(p, previous, plane);
            }
        }
        for (size_t b = 0; b < im.boxes.size(); ++b) {
            const Point3* box = boxes_ + 4 * b;
            const float* half = im.boxes[b].halfExtent;
            const Point3 d = p - box[0];
            float along[3], depth[3];
            for (int a = 0; a < 3; ++a) {
                along[a] = dotVectors(d, box[1 + a]);
                // How far the particle is inside the nearer of the two faces on this axis; zero or
                // less on one axis already means outside the box.
                depth[a] = half[a] - std::fabs(along[a]);
            }
            if (depth[0] <= 0.0f || depth[1] <= 0.0f || depth[2] <= 0.0f)
                continue;
            // Picks the shallowest axis, the shortest way out: depths 0.3, 0.1 and 0.2 select axis
            // 1.
            int axis = depth[0] < depth[1] ? 0 : 1;
            if (depth[axis] > depth[2])
                axis = 2;
            // Out through the nearer face: along the side the particle is on.
            const Point3 normal = along[axis] < 0.0f ? -box[1 + axis] : box[1 + axis];
            // The extra 0.001 puts the particle just outside the face, not on it.
            p = p + normal * (depth[axis] + 0.001f);
            applyFriction(p, previous, normal);
        }
        for (size_t c = 0; c < im.capsules.size(); ++c)
            collideCapsule(p, previous, capsules_[2 * c], capsules_[2 * c + 1], im.capsules[c].radius);
    }
}

void DX9ClothInst::satisfyConstraints()
{
    const std::vector<ClothDistanceConstraint>& constraints = image().constraints;
    for (int32_t pass = 0; pass < settings_.normalizeIterations; ++pass) {
        // Each correction is visible to the constraints after it, so one pass disturbs distances
        // already set and repeated passes even them out.
        for (const ClothDistanceConstraint& constraint : constraints) {
            const bool iAnchored = constraint.i < anchored_;
            const bool jAnchored = constraint.j < anchored_;
            // Two anchored ends: neither may move.
            if (iAnchored && jAnchored)
                continue;
            Point3& pi = positions_[constraint.i];
            Point3& pj = positions_[constraint.j];
            const Point3 e = pj - pi;
            const float e2 = e.length2();
            // Ends that coincide give no direction in which to part them.
            if (e2 == 0.0f)
                continue;
            // Half the relative length error. At length 2 and rest length 1 it is 0.5 - 0.25 =
            // 0.25, so each end moves a quarter of e and the distance becomes 1. A cloth that is
            // too short gives a negative value and is pushed apart. An anchored end cannot take
            // its half, so the free end moves by twice as much. The inverse root is an estimate,
            // so the result is approximate.
            const float c = 0.5f - 0.5f * constraint.restLength * fastInvSqrtEstimate(e2);
            if (iAnchored) {
                pj = pj - e * (2.0f * c);
            } else if (jAnchored) {
                pi = pi + e * (2.0f * c);
            } else {
                pi = pi + e * c;
                pj = pj - e * c;
            }
        }
    }
}

Point3 DX9ClothInst::turnedIntoPlace(const Point3& stored, uint32_t particle) const
{
    Point3 out;
    if (!(flags_ & kSkinned)) {
        world_->mulVec(stored, out);
        return out;
    }
    const ClothParticle& p = image().particles[particle];
    for (int k = 0; k < p.influenceCount; ++k) {
        Point3 turned;
        bones_[p.bone[k]].mulVec(stored, turned);
        out = out + turned * p.weight[k];
    }
    // Blending vectors turned by different bones shortens them, so the length is restored.
    return normalisedOrX(out);
}

void DX9ClothInst::rebuildNormals(uint8_t* data, uint32_t stride, uint32_t offset)
{
    const ClothImage& im = image();
    const std::vector<uint32_t>& particle = im.vertexParticles;
    for (Point3& n : normals_)
        n = Point3();
    for (uint32_t t = 0; t < triangles_; ++t) {
        const uint16_t* tri = &im.indices[3 * t];
        const Point3& p0 = positions_[particle[tri[0]]];
        Point3 n;
        crossVectors(positions_[particle[tri[1]]] - p0, positions_[particle[tri[2]]] - p0, n);
        const float n2 = n.length2();
        // A triangle without area has no normal and adds nothing; a vertex left without any
        // contribution gets the x axis below.
        if (n2 <= kTiny)
            continue;
        // Made unit length before summing, so large and small triangles count equally.
        n = n * fastInvSqrt(n2);
        for (int c = 0; c < 3; ++c)
            normals_[tri[c]] = normals_[tri[c]] + n;
    }
    for (Point3& n : normals_)
        n = normalisedOrX(n);
    // Runs after the averaging because it replaces the result: these vertices use their stored
    // normal, turned with the cloth.
    for (size_t k = 0; k < im.fixedNormalVertices.size(); ++k) {
        const uint32_t v = im.fixedNormalVertices[k];
        normals_[v] = turnedIntoPlace(im.storedNormals[k], particle[v]);
    }
    for (size_t v = 0; v < normals_.size(); ++v)
        storePoint(data + v * stride + offset, normals_[v]);
}

void DX9ClothInst::rebuildTangents(uint8_t* data, uint32_t stride, uint32_t offset)
{
    const ClothImage& im = image();
    const std::vector<uint32_t>& particle = im.vertexParticles;
    const uint32_t uvOffset = static_cast<uint32_t>(layout_.texCoordOffsets[0]);
    // Texture coordinates come from the loaded image, not from the locked vertices; the simulation
    // never changes them.
    auto texel = [&](uint32_t vertex, float st[2]) {
        std::memcpy(st, im.vertices.data() + uint64_t{vertex} * im.mesh.stride + uvOffset, 8);
    };
    for (Point3& t : tangents_)
        t = Point3();
    for (uint32_t t = 0; t < triangles_; ++t) {
        const uint16_t* tri = &im.indices[3 * t];
        float st0[2], st1[2], st2[2];
        texel(tri[0], st0);
        texel(tri[1], st1);
        texel(tri[2], st2);
        const float ds1 = st1[0] - st0[0], ds2 = st2[0] - st0[0];
        const float dt1 = st1[1] - st0[1], dt2 = st2[1] - st0[1];
        const float det = ds1 * dt2 - dt1 * ds2;
        // A triangle with no area in texture space defines no direction. The negated test also
        // rejects NaN.
        if (!(std::fabs(det) > kTiny))
            continue;
        const Point3& p0 = positions_[particle[tri[0]]];
        // Points against the growth of the second texture coordinate, and the subtraction below
        // turns it round. With the first edge along s and the second along t, both of length 1,
        // det is 1 and this is minus the second edge.
        const Point3 tangent =
            ((positions_[particle[tri[1]]] - p0) * ds2 - (positions_[particle[tri[2]]] - p0) * ds1) * (1.0f / det);
        for (int c = 0; c < 3; ++c)
            tangents_[tri[c]] = tangents_[tri[c]] - tangent;
    }
    for (Point3& t : tangents_)
        t = normalisedOrX(t);
    // As with the normals, stored tangents replace the computed ones.
    for (size_t k = 0; k < im.fixedNormalVertices.size(); ++k) {
        const uint32_t v = im.fixedNormalVertices[k];
        tangents_[v] = turnedIntoPlace(im.storedTangents[k], particle[v]);
    }
    for (size_t v = 0; v < tangents_.size(); ++v)
        storePoint(data + v * stride + offset, tangents_[v]);
}

void DX9ClothInst::prepare()
{
    DX9Cloth* cloth = source();
    if (!cloth || !vertices_ || !buffer_)
        return;
    const ClothImage& im = cloth->contents();
    const uint32_t count = im.mesh.vertexCount;
    void* locked = nullptr;
    if (!count || !vertices_->lock(&locked, 0, 0, count))
        return;
    auto* data = static_cast<uint8_t*>(locked);
    const uint32_t stride = im.mesh.stride;
    // Positions sit at the start of each vertex. Vertices that share a particle receive the same
    // position, which keeps seams closed.
    for (uint32_t v = 0; v < count; ++v)
        storePoint(data + uint64_t{v} * stride, positions_[im.vertexParticles[v]]);
    const uint32_t format = im.mesh.vertexFormat;
    if ((format & 0x10) || (format & DX9VertexLayout::kNormalTangent))
        rebuildNormals(data, stride, static_cast<uint32_t>(layout_.normalOffset));
    // Written 12 bytes past the tangent offset, so the three floats at the offset itself keep
    // their loaded values.
    if (format & DX9VertexLayout::kNormalTangent)
        rebuildTangents(data, stride, static_cast<uint32_t>(layout_.tangentOffset) + 12);
    vertices_->unlock();
}

void DX9ClothInst::drawTriangles(Material& material)
{
    DX9Cloth* cloth = source();
    if (!vertices_ || !cloth->indexArray() || triangles_ == 0)
        return;
    // The vertices are the instance's own, the indices those of the shared cloth. The caller has
    // already pushed the transform.
    gDX9Device.setVertexArray(vertices_.get());
    gDX9Device.setIndexArray(cloth->indexArray());
    const uint32_t passes = material.begin();
    for (uint32_t pass = 0; pass < passes; ++pass) {
        material.beginPass(pass);
        gDX9Device.drawIndexed(kPrimTriangleList, 0, vertices_->vertexCount, 0, triangles_, 0);
        material.endPass();
    }
    material.end();
}

void DX9ClothInst::draw(ContentDrawCursor* cursor)
{
    DX9Cloth* cloth = source();
    if (!cloth)
        return;
    ContentCullContext context;
    if (!cullForDraw(context, cloth->groups(), cursor))
        return;
    Material* material = cloth->getMaterial();
    if (!material)
        return;
    // The particles are in world space already; a scaled cloth scales about the object.
    XForm3 transform;
    transform.setIdentity();
    uint32_t flags = 1;
    if (flags_ & kScaled) {
        // Goes back to object space, scales there and returns to the world. Under a scale of 2, a
        // point 1 away from the object's origin is drawn 2 away, while the origin stays put.
        XForm3 inverse, scaled, scale;
        inverse.setRigidInverse(*world_);
        scale.setIdentity();
        scale.row[0].x = scale_[0];
        scale.row[1].y = scale_[1];
        scale.row[2].z = scale_[2];
        mulXForm3(inverse, scale, scaled);
        mulXForm3(scaled, *world_, transform);
        flags = 3;
    }
    gDX9Device.pushTransform(transform, flags, 1.0f);
    drawTriangles(*material);
    gDX9Device.popTransform();
}

void DX9ClothInst::drawOverride(ContentDrawCursor* cursor)
{
    DX9Cloth* cloth = source();
    ContentCullContext context;
    if (!cloth || !cullForDraw(context, kDefaultGroups, cursor))
        return;
    Material* current = gDX9Device.currentMaterial();
    if (!current)
        return;
    // Draws with the material already current on the device; the cloth's own is only handed to the
    // hook.
    current->runPerDrawHook(cloth->getMaterial(), false);
    XForm3 identity;
    identity.setIdentity();
    gDX9Device.pushTransform(identity, 1, 1.0f);
    drawTriangles(*current);
    gDX9Device.popTransform();
}

Material* DX9ClothInst::getMaterial()
{
    return source() ? source()->getMaterial() : nullptr;
}

VertexArray* DX9ClothInst::getVertexArray()
{
    // Not for use on an instance, like the three getters that follow.
    trapNoArgs();
    return nullptr;
}

IndexArray* DX9ClothInst::getIndexArray()
{
    trapNoArgs();
    return nullptr;
}

VirtualBase* DX9ClothInst::getAuxiliaryArray()
{
    trapNoArgs();
    return nullptr;
}

NodeTree* DX9ClothInst::getNodeTree()
{
    trapNoArgs();
    return nullptr;
}

ContentGroupMasks& DX9ClothInst::getRenderGroups(ContentGroupMasks& out)
{
    out = groups_;
    return out;
}

uint32_t DX9ClothInst::getInstanceFlags()
{
    return source() ? source()->getInstanceFlags() : kSimulated;
}

void DX9ClothInst::createInstance(uint32_t request, ResourceRef& out)
{
    DX9Cloth* cloth = source();
    if (!cloth) {
        out.set(this);
        return;
    }
    // The new instance starts from the shared cloth in its rest state; the particle motion of this
    // one is not carried over.
    auto* instance = new DX9ClothInst;
    out.set(instance);
    instance->initFromCloth(*cloth);
    instance->setContentFlagsFrom(request);
}

void DX9ClothInst::remapMaterials(Material* const* old, Material* const* replacement, uint32_t count)
{
    // Changes the shared cloth, so its other instances draw with the replacement too.
    if (DX9Cloth* cloth = source())
        cloth->remapMaterials(old, replacement, count);
}

void DX9ClothInst::bindPose(NodePose* const* poses, uint32_t count)
{
    const NodeTree* tree = source() ? source()->getNodeTree() : nullptr;
    // The first matching pose stays bound: later calls do nothing. Without a tree there is nothing
    // to match, and the bones follow the world matrix.
    if (pose_ || !tree)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        if (poses[i] && poses[i]->tree() == tree) {
            pose_ = poses[i];
            return;
        }
    }
}

void DX9ClothInst::setWind(const Point3& first, const Point3& second)
{
    // Both winds stay in force for later steps until the next call.
    wind1_ = first;
    wind2_ = second;
}

void DX9ClothInst::addColliders(const ColliderList& colliders)
{
    // Appends, so several lists can be added before one step. Each collider needs two entries in
    // points.
    for (uint32_t c = 0; c < colliders.count; ++c) {
        colliders_.push_back(colliders.points[2 * c]);
        colliders_.push_back(colliders.points[2 * c + 1]);
    }
}
