/*
 * Answers ray, sphere, circle and swept-sphere queries against a fixed triangle mesh held in a k-d
 * tree. One pass checks a resource image and decodes it into flat arrays of nodes, leaf lists,
 * triangles and corners; the queries then index these without further checks. A ray goes to
 * fastRay and, when that asks for it, to walkRay. Sphere queries try the cell hierarchy first and
 * fall back to walkBoxes, on which circle and sweep queries run. Those three stamp the triangles
 * they handle, so one listed in several leaves is tested once, and they write to the tree while
 * querying.
 */
#include "graphics/KDTree.h"

#include "Framework/Intersect.h"
#include "Framework/OrientedBox.h"
#include "graphics/RayTriangle.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// One counter for all trees: a triangle whose stamp equals it was already handled by the running
// query. A stamped query must finish before another begins, because the running one keeps
// comparing against this global.
uint32_t kdQueryStamp = 0;

namespace {

// Advanced each time kdQueryStamp wraps; a tree whose stamps predate the current era clears
// them before its next stamped query, so a reused stamp value never matches old stamps.
uint32_t gStampEra = 0;

// Also marks triangles not yet numbered and leaf lists not yet placed while decoding.
constexpr uint32_t kNoNode = UINT32_MAX;
// The low two bits of a node's info: 0 is a leaf, 1 to 3 a split on axis 0 to 2. The upper thirty
// bits hold the first child of a split.
constexpr uint32_t kLeaf = 0;

float loadF32(const uint8_t* p)
{
    const uint32_t bits = loadU32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

float coordinate(const Point3& p, int axis)
{
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// Node boxes on the traversal stacks: plain floats, so the stacks need no initialising.
struct Box3 {
    float lo[3];
    float hi[3];

    Bounds3 bounds() const
    {
        Bounds3 b;
        b.min = Point3(lo[0], lo[1], lo[2]);
        b.max = Point3(hi[0], hi[1], hi[2]);
        return b;
    }
};

Box3 toBox3(const Bounds3& b)
{
    return {{b.min.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.max.z}};
}

void setLow(Box3& box, int axis, float value) { box.lo[axis] = value; }
void setHigh(Box3& box, int axis, float value) { box.hi[axis] = value; }
// Any axis but 0 means y here. Axis 2 does not arrive, because the circle query reports that it
// reaches both sides of such a split and its box is passed on uncut.
void setLow(Bounds2& box, int axis, float value) { (axis == 0 ? box.minX : box.minY) = value; }
void setHigh(Bounds2& box, int axis, float value) { (axis == 0 ? box.maxX : box.maxY) = value; }

} // namespace

RTKDTree gRTKDTree;

KDTree::KDTree(ResourceImage image) : image_(std::move(image)), stampEra_(gStampEra) {}

KDTree* KDTree::constructInPlace(ResourceImage image)
{
    KDTree* tree = new KDTree(std::move(image));
    // A tree that fails to decode is deleted here, so callers get either null or a tree whose
    // arrays the queries can index.
    if (!tree->relocate(false)) {
        delete tree;
        return nullptr;
    }
    return tree;
}

ResourceType* KDTree::getType() const
{
    return &gRTKDTree;
}

ResourceBase* RTKDTree::createInstance(const BundleDirEntry* records, uint8_t** parts, int partCount,
                                       const BundleDependency*, int)
{
    // Only the first part and its directory record are used; the other parts and the dependencies
    // play no role.
    if (partCount < 1 || !parts[0])
        return nullptr;
    return KDTree::constructInPlace(ResourceImage::take(parts[0], records[0]));
}

// --- Relocation: one validating pass -------------------------------------------------------

bool KDTree::relocate(bool force)
{
    if (relocated_ && !force)
        return true;
    // Everything decoded is dropped before decoding again: the leaf lists are appended to, and
    // depth_ and maxVertexId_ are running maxima, so leftovers would mix with the new content.
    relocated_ = false;
    rayHierarchy_.clear();
    cellHierarchy_.clear();
    nodes_.clear();
    leafTriangles_.clear();
    triangles_.clear();
    corners_.clear();
    stamps_.clear();
    depth_ = 0;
    maxVertexId_ = -1;
    // decode can stop halfway with some arrays filled. They are emptied again so that a failed
    // tree holds no partial content.
    if (!decode()) {
        nodes_.clear();
        leafTriangles_.clear();
        triangles_.clear();
        corners_.clear();
        stamps_.clear();
        return false;
    }
    relocated_ = true;
    return true;
}

bool KDTree::decode()
{
    const ResourceImage& image = image_;
    // The header reads below run up to byte 132 + 4 * 8 = 164, so the minimum size has to cover
    // that many bytes.
    if (image.size() < kMinImageSize)
        return false;
    const uint8_t* data = image.data();
    const uint32_t storedDepth = loadU32(data + 44);
    const uint32_t leafCount = loadU32(data + 52);
    const uint32_t groupCount = loadU32(data + 56);
    const uint32_t materialCount = loadU32(data + 64);
    grazing_ = loadF32(data + 72);
    float box[8];
    for (int i = 0; i < 8; ++i)
        box[i] = loadF32(data + 80 + 4 * i);
    bounds_.min = Point3(box[0], box[1], box[2]);
    bounds_.min.w = box[3];
    bounds_.max = Point3(box[4], box[5], box[6]);
    bounds_.max.w = box[7];
    // The x and y range of the same box, which is the root box of the circle query.
    bounds2_ = {box[0], box[1], box[4], box[5]};

    uint32_t offsets[8];
    for (int i = 0; i < 8; ++i) {
        offsets[i] = loadU32(data + 132 + 4 * i);
        // An offset equal to the image size passes here; the checks on each array then decide
        // whether anything can be read at it.
        if (offsets[i] > image.size())
            return false;
    }
    const uint32_t nodeOffset = offsets[0], leafTable = offsets[1], groupTriangles = offsets[2],
                   groupSurfaces = offsets[3], materialTable = offsets[4];
    // The header gives no vertex count that is used here, so only the alignment of these two
    // arrays is checked below. Each vertex is checked against the image when a triangle names it.
    normals_ = offsets[6];
    positions_ = offsets[7];
    // A node array inside the header would read header words as nodes.
    if (nodeOffset < kMinImageSize || nodeOffset % 4 || normals_ % 4 || positions_ % 4 || !image.containsArray(leafTable, leafCount, 4, 4)
        || !image.containsArray(groupTriangles, groupCount, 4, 4)
        || !image.containsArray(groupSurfaces, groupCount, 4, 4)
        || !image.containsArray(materialTable, materialCount, 12, 4))
        return false;

    std::vector<Leaf> leaves;
    if (!decodeNodes(nodeOffset, leafCount, storedDepth) || !decodeLeaves(leafCount, leaves))
        return false;
    // Has to come before the leaf lists are laid out, since they follow the order of nodes_.
    layOutNodes();
    // Each distinct (group, index) a leaf names becomes one triangle, checked once.
    std::vector<uint64_t> keys(leafTriangles_.begin(), leafTriangles_.end());
    // Sorting and removing duplicates gives each distinct key a rank, and each leaf entry is
    // replaced by the rank of its key. Entries 0x10005, 0x00002, 0x10005 give the keys 0x00002,
    // 0x10005 and become 1, 0, 1.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (uint32_t& entry : leafTriangles_)
        entry = uint32_t(std::lower_bound(keys.begin(), keys.end(), uint64_t(entry)) - keys.begin());

    // Leaf lists laid out in node order and triangles numbered by first use there, so the
    // leaves a query meets one after another read neighbouring memory. Leaf nodes hold their
    // list themselves: one load fewer per leaf visited.
    std::vector<uint32_t> number(keys.size(), kNoNode);
    // number maps a key's rank to its final triangle number; placed maps a leaf index to the start
    // of its list in lists.
    std::vector<uint32_t> placed(leafCount, kNoNode);
    std::vector<uint32_t> lists;
    lists.reserve(leafTriangles_.size());
    uint32_t next = 0;
    for (Node& node : nodes_) {
        if ((node.info & 3u) != kLeaf)
            continue;
        const uint32_t index = node.info >> 2;
        const Leaf& leaf = leaves[index];
        // Several nodes may name the same leaf. Its list is laid out at the first one and shared
        // by the others.
        if (placed[index] == kNoNode) {
            placed[index] = uint32_t(lists.size());
            for (uint32_t i = 0; i < leaf.count; ++i) {
                uint32_t& n = number[leafTriangles_[leaf.first + i]];
                if (n == kNoNode)
                    n = next++;
                lists.push_back(n);
            }
        }
        node.first = placed[index];
        // Up to here the upper bits held a leaf index; from here on they hold the triangle count,
        // so five triangles give 5 << 2 = 20. The count was read from 16 bits and cannot overflow
        // the shift.
        node.info = leaf.count << 2 | kLeaf;
    }
    // Triangles named only by leaves that no node refers to still get a number, so that number is
    // a full permutation and every slot of triangles_ is filled below.
    for (uint32_t& n : number)
        if (n == kNoNode)
            n = next++;
    leafTriangles_.swap(lists);

    triangles_.resize(keys.size());
    corners_.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        // Undoes the packing of decodeLeaves: the group in the upper half, the index within the
        // group in the lower.
        const uint32_t group = uint32_t(keys[i] >> 16);
        const uint32_t index = uint32_t(keys[i] & 0xFFFF);
        const uint32_t records = loadU32(data + groupTriangles + 4 * uint64_t(group));
        const uint32_t surfaces = loadU32(data + groupSurfaces + 4 * uint64_t(group));
        // Summed in 64 bits, so a large stored offset cannot wrap round to a place inside the
        // image.
        const uint64_t record = uint64_t(records) + 12 * uint64_t(index);
        const uint64_t surfaceAt = uint64_t(surfaces) + index;
        if (records % 4 || !image.contains(record, 12) || !image.contains(surfaceAt, 1))
            return false;
        const uint8_t surface = data[surfaceAt];
        // The low five bits of the surface byte choose the material: 0x43 gives material 3, which
        // must exist in the material table because its flags are read below.
        const uint32_t material = surface & 31u;
        if (material >= materialCount)
            return false;
        Triangle& triangle = triangles_[number[i]];
        const uint32_t pages = loadU16(data + record);
        for (int k = 0; k < 3; ++k) {
            // A 16-bit index is extended by five page bits per corner, lowest bits first. With
            // pages 0x0041 the corners have pages 1, 2 and 0, so an index of 10 means vertex
            // 65545, 131080 or 10. The factor is 65535, not 65536.
            const uint32_t page = (pages >> (5 * k)) & 31u;
            const uint32_t id = page * 65535u + loadU16(data + record + 2 + 2 * k);
            if (!image.contains(uint64_t(positions_) + 12 * uint64_t(id), 12)
                || !image.contains(uint64_t(normals_) + 4 * uint64_t(id), 4))
                return false;
            triangle.vertex[k] = id;
            // The highest id that passed both checks. Lower ids lie at lower addresses in the same
            // arrays, so every id up to this one can be read, which getVertices relies on.
            maxVertexId_ = std::max<int64_t>(maxVertexId_, id);
        }
        triangle.flags = loadU32(data + materialTable + 12 * uint64_t(material) + 8);
        // The whole surface byte goes into the top eight bits, combined with the material flags.
        // This is the value the queries hand out as the surface.
        triangle.surface = uint32_t(surface) << 24 | triangle.flags;
        // The corners are copied out next to the flags, so a leaf test needs neither the image nor
        // the triangle record until something is hit.
        Corners& corners = corners_[number[i]];
        corners.a = position(triangle.vertex[0]);
        corners.b = position(triangle.vertex[1]);
        corners.c = position(triangle.vertex[2]);
        corners.flags = triangle.flags;
    }
    // Zero means never visited, and beginStampedQuery never hands out zero as a stamp.
    stamps_.assign(triangles_.size(), 0);
    stampEra_ = gStampEra;
    // Comes last, when nodes, leaf lists and corners have their final order.
    deriveHierarchies();
    return true;
}

// Walks the tree once from node 0: every node inside the image and reached once (no cycles,
// no shared subtrees), leaf indices below the leaf count, the depth within the stored
// maximum and within kMaxDepth. Children are renumbered in pairs as they are reached.
bool KDTree::decodeNodes(uint32_t nodeOffset, uint32_t leafCount, uint32_t storedDepth)
{
    // No stored node count is used: the array may run to the end of the image in whole 8-byte
    // records. decode has checked that nodeOffset is not beyond the image, so the subtraction
    // cannot wrap.
    const uint64_t available = (uint64_t(image_.size()) - nodeOffset) / 8;
    if (available == 0)
        return false;
    std::vector<uint8_t> reached(available, 0);
    struct Pending {
        // stored is the node's index in the image, native its index in nodes_.
        uint32_t stored;
        uint32_t native;
        uint32_t depth;  // split nodes above
    };
    std::vector<Pending> pending;
    pending.push_back({0, 0, 0});
    nodes_.resize(1);
    const uint8_t* data = image_.data();
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        if (at.stored >= available || reached[at.stored])
            return false;
        reached[at.stored] = 1;
        const uint8_t* record = data + nodeOffset + 8 * uint64_t(at.stored);
        const float split = loadF32(record);
        const uint32_t info = loadU32(record + 4);
        const uint32_t kind = info & 3u;
        if (kind == kLeaf) {
            if ((info >> 2) >= leafCount)
                return false;
            // Kept as stored for now, with the leaf index in the upper bits; decode later swaps it
            // for the triangle count.
            nodes_[at.native].info = info;
            continue;
        }
        const uint32_t depth = at.depth + 1;
        // The fixed-size stacks of walkRay and walkBoxes are dimensioned by kMaxDepth, so a deeper
        // tree has to be refused here.
        if (depth > kMaxDepth || depth > storedDepth)
            return false;
        depth_ = std::max(depth_, depth);
        const uint32_t child = info >> 2;
        // Children are stored side by side, so both child and child + 1 must be inside the array.
        if (uint64_t(child) + 1 >= available)
            return false;
        const uint32_t first = uint32_t(nodes_.size());
        nodes_.resize(nodes_.size() + 2);
        // Written through the index after the resize, because growing the vector may move the
        // nodes.
        nodes_[at.native].split = split;
        nodes_[at.native].info = kind | first << 2;
        // The second child is pushed first, so the first child's subtree is decoded first.
        pending.push_back({child + 1, first + 1, depth});
        pending.push_back({child, first, depth});
    }
    return true;
}

// Child pairs laid out in treelets: a pair, then the pairs below it down to three levels,
// breadth first (seven pairs, 112 bytes), so one fetch from memory serves two or three steps
// of a walk down the tree; the treelets follow each other depth first.
void KDTree::layOutNodes()
{
    constexpr uint32_t kTreeletLevels = 3;
    struct Pending {
        uint32_t pair;    // the pair's first node in nodes_
        uint32_t parent;  // the node in laid that points at it
        uint32_t level;
    };
    std::vector<Node> laid;
    laid.reserve(nodes_.size());
    // The root stays alone at index 0, where every walk starts; the pairs follow from index 1.
    laid.push_back(nodes_[0]);
    std::vector<Pending> treelets;
    if ((nodes_[0].info & 3u) != kLeaf)
        treelets.push_back({nodes_[0].info >> 2, 0, 0});
    // Room for a full treelet: 1 + 2 + 4 = 7 pairs, which is (1 << 3) - 1.
    Pending queue[(1u << kTreeletLevels) - 1];
    while (!treelets.empty()) {
        int queued = 0;
        queue[queued++] = treelets.back();
        treelets.pop_back();
        for (int q = 0; q < queued; ++q) {
            const Pending at = queue[q];
            const uint32_t first = uint32_t(laid.size());
            // The parent was copied with its link into the old order. The link is replaced when
            // its pair gets a place, and the low two bits with the split axis stay.
            laid[at.parent].info = (laid[at.parent].info & 3u) | first << 2;
            for (uint32_t k = 0; k < 2; ++k) {
                const Node child = nodes_[at.pair + k];
                laid.push_back(child);
                if ((child.info & 3u) == kLeaf)
                    continue;
                // Pairs on levels 0, 1 and 2 belong to the current treelet. One that would be on
                // level 3 waits on treelets and starts a new treelet at level 0.
                const Pending below{child.info >> 2, first + k, at.level + 1};
                if (below.level < kTreeletLevels)
                    queue[queued++] = below;
                else
                    treelets.push_back({below.pair, below.parent, 0});
            }
        }
    }
    nodes_.swap(laid);
}

// Every leaf record inside the image with its index array; a leaf that names triangles
// names a group below the group count. The index arrays together are no longer than the
// image, which bounds the decoded form by the image's size.
bool KDTree::decodeLeaves(uint32_t leafCount, std::vector<Leaf>& leaves)
{
    const ResourceImage& image = image_;
    const uint8_t* data = image.data();
    // The same offset that decode has already checked to hold leafCount words.
    const uint32_t leafTable = loadU32(data + 136);
    const uint32_t groupCount = loadU32(data + 56);
    leaves.resize(leafCount);
    uint64_t total = 0;
    for (uint32_t i = 0; i < leafCount; ++i) {
        const uint32_t record = loadU32(data + leafTable + 4 * uint64_t(i));
        if (!image.containsArray(record, 1, 8, 4))
            return false;
        const uint32_t count = loadU16(data + record);
        const uint32_t group = loadU16(data + record + 2);
        const uint32_t indices = loadU32(data + record + 4);
        total += count;
        // Leaves may name the same index array, so checking each one alone would not limit the
        // sum. At two bytes per index, a 1000-byte image allows 500 entries in total.
        if (2 * total > image.size())
            return false;
        if (count && (group >= groupCount || !image.containsArray(indices, count, 2, 2)))
            return false;
        leaves[i] = {uint32_t(leafTriangles_.size()), count};
        // Both halves are 16-bit values, so the pair fits in one word and sorts by group first.
        for (uint32_t k = 0; k < count; ++k)
            leafTriangles_.push_back(group << 16 | loadU16(data + indices + 2 * uint64_t(k)));
    }
    return true;
}

// --- Vertices ------------------------------------------------------------------------------

Point3 KDTree::position(uint32_t id) const
{
    // The id is not checked here: it must be one that decode has accepted, or at most
    // maxVertexId_.
    float xyz[3];
    std::memcpy(xyz, image_.data() + positions_ + 12 * uint64_t(id), sizeof xyz);
    return {xyz[0], xyz[1], xyz[2]};
}

Point3 KDTree::normal(uint32_t id) const
{
    return unpackNormal(image_.data() + normals_ + 4 * uint64_t(id));
}

void KDTree::getVertices(const uint32_t* ids, int count, Point3* outPositions, Point3* outNormals) const
{
    for (int i = 0; i < count; ++i) {
        // Compared as signed 64-bit values, because maxVertexId_ is -1 when the tree has no
        // triangles and then no id is known. An unknown id yields the default point instead of a
        // read outside the image.
        const bool known = int64_t(ids[i]) <= maxVertexId_;
        Point3 p = known ? position(ids[i]) : Point3();
        outPositions[i].set(p.x, p.y, p.z);
        if (outNormals) {
            const Point3 n = known ? normal(ids[i]) : Point3();
            outNormals[i].set(n.x, n.y, n.z);
        }
    }
}

void KDTree::getBoundSphere(BoundSphere& out) const
{
    const Point3 centre = bounds_.getCentre();
    // A box with its corners the wrong way round on some axis gets radius -1. Otherwise the radius
    // is the distance from the centre to a corner, so the sphere encloses the whole box.
    const bool inverted = bounds_.min.x > bounds_.max.x || bounds_.min.y > bounds_.max.y
                          || bounds_.min.z > bounds_.max.z;
    out.set(centre.x, centre.y, centre.z, inverted ? -1.0f : centre.distFrom(bounds_.max));
}

void KDTree::getBounds(Bounds3& out) const
{
    out = bounds_;
}

// --- Ray cast: front to back over points of the ray --------------------------------------

bool KDTree::rayCast(const Point3& origin, const Point3& dir, float maxDistance, uint32_t include, uint32_t exclude,
                     float& outDistance, Point3* outNormal, uint32_t* outSurface, bool anyHit,
                     uint32_t* outVertexIds)
{
    float t = 0.0f, u = 0.0f, v = 0.0f;
    const int found = fastRay(origin, dir, maxDistance, include, exclude, anyHit, t, u, v);
    // fastRay returns a triangle number or one of two markers. Both markers have to be handled
    // before the result is used as an index.
    if (found == kRayWalk)
        return walkRay(origin, dir, maxDistance, include, exclude, outDistance, outNormal, outSurface, anyHit,
                       outVertexIds);
    // On a miss none of the outputs is written.
    if (found == kRayMiss)
        return false;
    const Triangle& hit = triangles_[uint32_t(found)];
    outDistance = t;
    if (outSurface)
        *outSurface = hit.surface;
    if (outNormal) {
        const Point3 n = interpolateNormal(normal(hit.vertex[0]), normal(hit.vertex[1]), normal(hit.vertex[2]), u, v);
        outNormal->set(n.x, n.y, n.z);
    }
    if (outVertexIds)
        std::copy(hit.vertex, hit.vertex + 3, outVertexIds);
    return true;
}

bool KDTree::walkRay(const Point3& origin, const Point3& dir, float maxDistance, uint32_t include, uint32_t exclude,
                     float& outDistance, Point3* outNormal, uint32_t* outSurface, bool anyHit,
                     uint32_t* outVertexIds)
{
    // Coordinates as arrays: a split reads its axis by index, without a branch on it.
    struct RayPoint {
        // The points form a list along the ray, linked by next. The current node covers the
        // stretch from entry to exit, and a split that crosses the stretch inserts a point between
        // them. Leaves are thus met front to back, and the first one with an accepted hit ends the
        // walk.
        float at[3];
        float t;
        uint32_t farNode;  // to visit once the ray has reached this point
        int next;
    };
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    RayPoint points[kMaxDepth + 2];
    int freeSlots[kMaxDepth + 2];
    int freeCount = 0;
    // Slots 0 and 1 hold the ends of the ray, which leaves one slot for each level of the tree.
    // They are pushed in descending order, so slot 2 is used first.
    for (int slot = int(depth_) + 1; slot >= 2; --slot)
        freeSlots[freeCount++] = slot;
    points[0] = {{o[0], o[1], o[2]}, 0.0f, kNoNode, 1};
    points[1] = {{o[0] + d[0] * maxDistance, o[1] + d[1] * maxDistance, o[2] + d[2] * maxDistance}, maxDistance,
                 kNoNode, -1};
    int entry = 0;
    int exit = 1;
    uint32_t node = 0;
    float best = maxDistance;

    for (;;) {
        for (Node split = nodes_[node]; (split.info & 3u) != kLeaf; split = nodes_[node]) {
            const int axis = int(split.info & 3u) - 1;
            const uint32_t first = split.info >> 2;
            const float s = split.split;
            const float p = points[entry].at[axis];
            const float q = points[exit].at[axis];
            // A stretch that lies on one side visits only that child. A point exactly on the split
            // counts with the first child, unless it is the entry and the ray goes up from there.
            if (p > s && q > s) {
                node = first + 1;
            } else if (p <= s && q <= s) {
                node = first;
            } else if (p == s) {
                node = first + 1;  // starts on the split, going up
            } else {
                if (freeCount == 0)
                    return false;  // cannot happen within the checked depth
                const int slot = freeSlots[--freeCount];
                // The two ends lie on different sides, so the direction has a component along this
                // axis and the division is defined. For a ray from x = 0 along +x with length 10
                // and a split at 4, the cut is at t = 4; the first child is walked over 0 to 4 and
                // the second waits for 4 to 10.
                const float t = (s - o[axis]) / d[axis];
                RayPoint& cut = points[slot];
                for (int k = 0; k < 3; ++k)
                    cut.at[k] = o[k] + d[k] * t;
                // Set to the split value itself, since o + d * t may round to the wrong side and
                // mislead later comparisons on this axis.
                cut.at[axis] = s;
                cut.t = t;
                cut.farNode = p < s ? first + 1 : first;
                __builtin_prefetch(&nodes_[cut.farNode]);
                cut.next = exit;
                points[entry].next = slot;
                exit = slot;
                node = p < s ? first : first + 1;
            }
        }

        const Leaf leaf{nodes_[node].first, nodes_[node].info >> 2};
        const float entryT = points[entry].t;
        const float exitT = points[exit].t;
        const Triangle* hit = nullptr;
        float hitU = 0.0f, hitV = 0.0f;
        for (uint32_t i = 0; i < leaf.count; ++i) {
            const uint32_t index = leafTriangles_[leaf.first + i];
            const Corners& corners = corners_[index];
            // A triangle needs at least one include flag and none of the exclude flags.
            if (!(corners.flags & include) || (corners.flags & exclude))
                continue;
            float t, u, v;
            if (!rayTriangleTolerant(origin, dir, corners.a, corners.b, corners.c, grazing_, t, u, v))
                continue;
            // A triangle can reach beyond its leaf. A hit outside this stretch is refused, because
            // a nearer triangle may wait in a leaf not yet visited: with a stretch from 4 to 6, a
            // hit at 6.5 is left for a later leaf. The margin of 0.001 keeps hits that lie on a
            // split from being lost on both sides.
            if (t + 0.001f < entryT || t - 0.001f > exitT || t > best)
                continue;
            best = t;
            hit = &triangles_[index];
            hitU = u;
            hitV = v;
            // Gives the first accepted triangle in list order, which need not be the nearest in
            // the leaf.
            if (anyHit)
                break;
        }
        if (hit) {
            outDistance = best;
            if (outSurface)
                *outSurface = hit->surface;
            if (outNormal) {
                const Point3 n = interpolateNormal(normal(hit->vertex[0]), normal(hit->vertex[1]),
                                                   normal(hit->vertex[2]), hitU, hitV);
                outNormal->set(n.x, n.y, n.z);
            }
            if (outVertexIds)
                std::copy(hit->vertex, hit->vertex + 3, outVertexIds);
            return true;
        }

        // The ray has left the stretch, so its entry point is no longer needed and its slot can
        // serve a new cut. The old exit becomes the entry, and the end of the ray is recognised by
        // its missing far node.
        freeSlots[freeCount++] = entry;
        entry = exit;
        node = points[entry].farNode;
        if (node == kNoNode)
            return false;
        exit = points[entry].next;
    }
}

// --- Box queries: sphere, circle and the sweep --------------------------------------------

template <class Box> struct KDTree::Entry {
    Box box;
    uint32_t node;
};

void KDTree::beginStampedQuery()
{
    // After 0xFFFFFFFF the counter would become 0, the mark of an unvisited triangle, so it goes
    // on with 1 and a new era begins.
    if (++kdQueryStamp == 0) {
        kdQueryStamp = 1;
        ++gStampEra;
    }
    // Each tree clears its stamps at its own next query, so a wrap does not require a list of all
    // trees.
    if (stampEra_ != gStampEra) {
        std::fill(stamps_.begin(), stamps_.end(), 0u);
        stampEra_ = gStampEra;
    }
}

// Depth first from the root with the tree's box. A split node leaves the stack and pushes
// each child whose side the query reaches (the query says where it reaches on each axis);
// the second child, pushed last, is visited first. Each level adds at most one entry that
// waits, so the stack holds at most the depth plus two.
template <class Query> void KDTree::walkBoxes(Query& query) const
{
    using Box = typename Query::Box;
    Entry<Box> stack[kMaxDepth + 2];
    int top = 0;
    stack[top++] = {query.rootBox(), 0};
    while (top > 0) {
        const Entry<Box> entry = stack[--top];
        // The split comparisons below only look at one axis at a time; this test on the clipped
        // box discards nodes that pass those but are still out of reach.
        if (!query.overlaps(entry.box))
            continue;
        const Node node = nodes_[entry.node];
        const uint32_t kind = node.info & 3u;
        if (kind == kLeaf) {
            // A leaf visit that returns false ends the whole walk, not just this branch.
            if (!query.visitLeaf(Leaf{node.first, node.info >> 2}))
                return;
            continue;
        }
        const uint32_t first = node.info >> 2;
        const int axis = int(kind) - 1;
        if (query.reachesBothSides(axis)) {
            stack[top++] = {entry.box, first};
            stack[top++] = {entry.box, first + 1};
            continue;
        }
        // Only the split axis of the box is cut. With a split at 5, a query from 3 to 8 goes to
        // both children, and one from 3 to 4 only to the first.
        if (node.split > query.low(axis)) {
            Box below = entry.box;
            setHigh(below, axis, node.split);
            stack[top++] = {below, first};
        }
        if (node.split < query.high(axis)) {
            Box above = entry.box;
            setLow(above, axis, node.split);
            stack[top++] = {above, first + 1};
        }
    }
}

namespace {

// Where the sphere and circle queries write what they find.
struct Collector {
    uint32_t* triangles;
    uint32_t* surfaces;
    int maxCount;
    int* total;
    int written = 0;
    int found = 0;

    // False when the walk can stop.
    bool add(const uint32_t vertex[3], uint32_t surface)
    {
        ++found;
        if (written < maxCount) {
            std::copy(vertex, vertex + 3, triangles + 3 * written);
            if (surfaces)
                surfaces[written] = surface;
            ++written;
        }
        // With a total requested the walk has to go on counting after the buffer is full. For
        // maxCount 2 and five matches it writes two and reports five; without a total it stops at
        // the second.
        return total || written < maxCount;
    }

    int finish() const
    {
        if (total)
            *total = found;
        return written;
    }
};

} // namespace

int KDTree::querySphere(const Point3& centre, float radius, uint32_t include, uint32_t* outTriangles,
                        uint32_t* outSurfaces, int maxCount, int* outTotal)
{
    struct Query {
        using Box = Box3;
        KDTree& tree;
        Point3 centre;
        float radius;
        uint32_t include;
        Collector& collector;

        Box rootBox() const { return toBox3(tree.bounds_); }
        bool overlaps(const Box& box) const { return boxIntersectsSphere(box.bounds(), centre, radius * radius); }
        bool reachesBothSides(int) const { return false; }
        float low(int axis) const { return coordinate(centre, axis) - radius; }
        float high(int axis) const { return coordinate(centre, axis) + radius; }
        bool visitLeaf(const Leaf& leaf)
        {
            for (uint32_t i = 0; i < leaf.count; ++i) {
                const uint32_t index = tree.leafTriangles_[leaf.first + i];
                if (tree.stamps_[index] == kdQueryStamp)
                    continue;
                const Corners& corners = tree.corners_[index];
                if (!(corners.flags & include))
                    continue;
                // Stamped before the distance test, so a triangle that fails it is not tested
                // again from another leaf.
                tree.stamps_[index] = kdQueryStamp;
                if (triangleWithinRadius(corners.a, corners.b, corners.c, centre, radius)
                    && !collector.add(tree.triangles_[index].vertex, tree.triangles_[index].surface))
                    return false;
            }
            return true;
        }
    };
    beginStampedQuery();
    // A negative maxCount counts as 0: nothing is written, but a requested total is still counted.
    Collector collector{outTriangles, outSurfaces, std::max(maxCount, 0), outTotal};
    Query query{*this, centre, radius, include, collector};
    // The leaves the walk would visit, found through the cell hierarchy and taken in the
    // walk's order, give what the walk gives.
    uint64_t cells[kMaxSphereCells];  // walk number << 32 | place in cells_
    const int count = sphereCells(centre, radius, cells, kMaxSphereCells);
    // A negative count means that the cells could not be listed in this buffer, and the tree is
    // walked instead.
    if (count < 0) {
        walkBoxes(query);
        return collector.finish();
    }
    // The walk number is in the upper half, so sorting puts the cells in walk order. This order
    // decides which triangles fit when maxCount cuts the result short.
    std::sort(cells, cells + count);
    for (int i = 0; i < count; ++i) {
        // The cast drops the walk number: 3 << 32 | 7 gives cell 7.
        const Cell& cell = cells_[uint32_t(cells[i])];
        if (!query.visitLeaf(Leaf{cell.first, cell.count}))
            break;
    }
    return collector.finish();
}

int KDTree::queryCircle(const Point2& centre, float radius, uint32_t include, uint32_t* outTriangles,
                        uint32_t* outSurfaces, int maxCount, int* outTotal)
{
    struct Query {
        using Box = Bounds2;
        KDTree& tree;
        Point2 centre;
        float radius;
        uint32_t include;
        Collector& collector;

        Box rootBox() const { return tree.bounds2_; }
        bool overlaps(const Box& box) const { return box.intersectsCircle(centre.x, centre.y, radius * radius); }
        // The circle reaches every height.
        bool reachesBothSides(int axis) const { return axis == 2; }
        // Asked only for axes 0 and 1, because walkBoxes does not use the range on an axis where
        // both sides are reached.
        float low(int axis) const { return (axis == 0 ? centre.x : centre.y) - radius; }
        float high(int axis) const { return (axis == 0 ? centre.x : centre.y) + radius; }
        bool visitLeaf(const Leaf& leaf)
        {
            for (uint32_t i = 0; i < leaf.count; ++i) {
                const uint32_t index = tree.leafTriangles_[leaf.first + i];
                if (tree.stamps_[index] == kdQueryStamp)
                    continue;
                const Corners& corners = tree.corners_[index];
                if (!(corners.flags & include))
                    continue;
                tree.stamps_[index] = kdQueryStamp;
                const Point3& a = corners.a;
                const Point3& b = corners.b;
                const Point3& c = corners.c;
                // The triangle is tested by its outline in x and y; the z of its corners has no
                // influence.
                if (circleHitsTriangle2D({a.x, a.y}, {b.x, b.y}, {c.x, c.y}, centre, radius)
                    && !collector.add(tree.triangles_[index].vertex, tree.triangles_[index].surface))
                    return false;
            }
            return true;
        }
    };
    beginStampedQuery();
    Collector collector{outTriangles, outSurfaces, std::max(maxCount, 0), outTotal};
    Query query{*this, centre, radius, include, collector};
    walkBoxes(query);
    return collector.finish();
}

bool KDTree::sweepSphere(const Point3& start, const Point3& dir, float radius, float distance, uint32_t include,
                         uint32_t exclude, float& outDistance, Point3& outCentre, Point3* outNormal,
                         uint32_t* outSurface, bool anyHit, float minFaceArea)
{
    struct Query {
        using Box = Box3;
        KDTree& tree;
        Point3 start, dir;
        float radius, distance;
        uint32_t include, exclude;
        bool anyHit;
        float minFaceArea;
        float& outDistance;
        Point3& outCentre;
        Point3* outNormal;
        uint32_t* outSurface;
        // Stays as wide as the whole motion while volume shrinks with each contact, so nodes
        // beyond a contact are discarded by overlaps.
        Box3 reach;  // the motion's box widened by the radius: decides the splits
        OrientedBox volume;
        bool hit = false;

        Box rootBox() const { return toBox3(tree.bounds_); }
        bool overlaps(const Box& box) const
        {
            const Bounds3 b = box.bounds();
            return boxIntersectsOrientedBox(b.getCentre(), b.getHalfSize(), volume, true);
        }
        bool reachesBothSides(int) const { return false; }
        float low(int axis) const { return reach.lo[axis]; }
        float high(int axis) const { return reach.hi[axis]; }
        // The oriented box around what is left of the motion.
        void shrinkTo(float d)
        {
            // The box is centred halfway along the motion and extended by the radius at both ends.
            // With radius 1 and d = 10 the centre is at 5 and the half extent 6, which covers -1
            // to 11.
            distance = d;
            volume.centre = start + dir * (0.5f * d);
            volume.halfExtent[0] = 0.5f * d + radius;
        }
        bool visitLeaf(const Leaf& leaf)
        {
            for (uint32_t i = 0; i < leaf.count; ++i) {
                const uint32_t index = tree.leafTriangles_[leaf.first + i];
                if (tree.stamps_[index] == kdQueryStamp)
                    continue;
                const Corners& corners = tree.corners_[index];
                if (!(corners.flags & include) || (corners.flags & exclude))
                    continue;
                tree.stamps_[index] = kdQueryStamp;
                float contact;
                Point3 centre, normal;
                // A motion of length zero gets the largest float in place of a division by zero.
                const float invDistance = distance > 0.0f ? 1.0f / distance : FLT_MAX;
                if (!sweepSphereTriangle(start, dir, radius, distance, invDistance, corners.a, corners.b, corners.c,
                                         contact, centre, outNormal ? &normal : nullptr, minFaceArea))
                    continue;
                hit = true;
                // Overwritten by each further contact. As the motion is cut to the last contact,
                // later triangles are tested only against the part before it.
                outDistance = contact;
                outCentre.set(centre.x, centre.y, centre.z);
                if (outNormal) {
                    normal.normalize();
                    outNormal->set(normal.x, normal.y, normal.z);
                }
                if (outSurface)
                    *outSurface = tree.triangles_[index].surface;
                // A contact this close to the start leaves no motion worth searching, so the walk
                // ends as it does for anyHit.
                if (anyHit || contact < 0.001f)
                    return false;
                shrinkTo(contact);
            }
            return true;
        }
    };
    beginStampedQuery();
    // A negative distance becomes 0, and so does NaN, which fails the comparison.
    const float travel = distance > 0.0f ? distance : 0.0f;
    Query query{*this, start, dir, radius, travel, include, exclude, anyHit, minFaceArea,
                outDistance, outCentre, outNormal, outSurface, {}, {}};
    // dir must have unit length: distance is taken as a length along it, and it serves as an axis
    // of the box below.
    const Point3 end = start + dir * travel;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = coordinate(start, axis), b = coordinate(end, axis);
        query.reach.lo[axis] = std::min(a, b) - radius;
        query.reach.hi[axis] = std::max(a, b) + radius;
    }
    Point3 across;
    // The helper vector must not be parallel to dir, or the cross product would vanish and leave
    // no side axis to normalise.
    across.setLeastParallel(dir);
    Point3 side = cross(dir, across);
    side.normalize();
    query.volume.axis[0] = dir;
    query.volume.axis[1] = side;
    query.volume.axis[2] = cross(side, dir);
    query.volume.halfExtent[1] = radius;
    query.volume.halfExtent[2] = radius;
    // Sets the centre and the extent along dir. It has to run before the walk, whose overlap test
    // reads the volume.
    query.shrinkTo(travel);
    walkBoxes(query);
    // Without a contact the output arguments keep the values the caller gave them.
    return query.hit;
}
