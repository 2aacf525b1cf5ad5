/*
 * Pairs node tree images with animation images as fuzz inputs, and records for each whether the
 * tree and the animation are expected to load. Small helpers fill the writers with a tree of a
 * given node count and with keyed or raw animations for the same count. The seed list builds these
 * images, joins each pair behind a size prefix, and then derives broken inputs by patching,
 * cutting or misconfiguring otherwise valid ones.
 */
#include "tests/support/AnimFuzzSeeds.h"

#include <limits>
#include <utility>

#include "tests/support/NodeTreeWriter.h"

namespace testsupport {

namespace {

Quat aboutAxis(float x, float y, float z, float angle)
{
    Quat q;
    q.setAxisAngle(Point3(x, y, z), angle);
    return q;
}

// The parent (i - 1) / 2 makes a binary tree: node 0 is the root with parent -1, nodes 1 and 2
// hang under 0, nodes 3 and 4 under 1. A parent's index is below its child's.
NodeTreeWriter treeOf(int nodes)
{
    NodeTreeWriter w;
    for (int i = 0; i < nodes; ++i)
        w.addNode("bone" + std::to_string(i), i == 0 ? -1 : (i - 1) / 2, aboutAxis(0, 0, 1, 0.1f * float(i)),
                  Point3(0.1f * float(i), 0.5f, 0));
    return w;
}

// The node index picks the kind, so four nodes show every kind once and node 4 is keyed like node
// 0 again.
KeyedAnimWriter keyedOf(int nodes, bool wide)
{
    KeyedAnimWriter w;
    w.wide = wide;
    w.flags.assign(size_t(nodes), 0);
    const uint32_t end = w.endTime();
    for (int i = 0; i < nodes; ++i) {
        const int kind = i % 4;  // keyed both, keyed rotation + bind position, bind rotation, none
        if (kind == 0 || kind == 1) {
            KeyedAnimWriter::RotationChannel r;
            r.node = uint32_t(i);
            // The first two keys turn about x by different angles and the last about y, so the
            // axis changes between keys as well as the angle.
            r.keys = {{0, aboutAxis(1, 0, 0, 0.1f), std::nullopt}, {end / 3, aboutAxis(1, 0, 0, 0.9f), std::nullopt},
                      {end, aboutAxis(0, 1, 0, 0.4f), std::nullopt}};
            w.rotations.push_back(r);
        }
        if (kind == 0) {
            KeyedAnimWriter::PositionChannel p;
            p.node = uint32_t(i);
            p.keys = {{0, Point3(1, 2, 3), std::nullopt}, {end, Point3(-1, 0.5f, 2), std::nullopt}};
            p.boneLengthKey = 1;
            w.positions.push_back(p);
        }
        // Bits 1 and 2 mark a rotation and a position, bits 4 and 8 that they come from the bind
        // pose. The kinds give 3, 11, 5 and 0. These must agree with the channels added above.
        w.flags[size_t(i)] = uint8_t(kind == 0 ? 3 : kind == 1 ? 1 | 2 | 8 : kind == 2 ? 1 | 4 : 0);
    }
    return w;
}

RawAnimWriter rawOf(int nodes)
{
    RawAnimWriter w;
    // Only even nodes get a channel: five nodes give channels for 0, 2 and 4, and leave 1 and 3
    // without one.
    for (int i = 0; i < nodes; i += 2) {
        RawAnimWriter::Channel c;
        c.node = i;
        c.boneLength = 0.5f;
        c.startTime = 0.1f;
        c.endTime = 0.8f;
        c.positions = {{Point3(0, 0, 0), Point3(1, 0, 0)}, {Point3(1, 0, 0), Point3(0, 1, 0)}};
        QuatSlerp s;
        s.set(Quat(), aboutAxis(0, 0, 1, 1.0f));
        c.rotations = {s, s, s};
        w.channels.push_back(c);
    }
    return w;
}

} // namespace

// The animation has no size of its own: it is whatever follows the tree. With a 100-byte tree it
// starts at byte 104.
Bytes nodeTreeFuzzInput(const Bytes& tree, const Bytes& anim)
{
    Bytes out(4);
    writeU32(out, 0, uint32_t(tree.size()));
    out.insert(out.end(), tree.begin(), tree.end());
    out.insert(out.end(), anim.begin(), anim.end());
    return out;
}

std::vector<AnimSeed> nodeTreeFuzzSeeds()
{
    std::vector<AnimSeed> seeds;
    NodeTreeWriter small = treeOf(5);
    small.writeMirrorTable = true;
    small.mirrorPairs = 1;
    // Every node is named once, beginning with 1 and 2, the two children of the root.
    small.mirror = {1, 2, 0, 3, 4};
    for (int i = 0; i < 5; ++i) {
        XForm3 m;
        m.setIdentity();
        // One matrix per node, an identity but for the last row, which is different for each node.
        m.row[3] = Point3(0, 0, -float(i));
        small.inverseBinds.push_back(m);
    }
    const Bytes tree5 = small.build();
    seeds.push_back({"keyed15.bin", nodeTreeFuzzInput(tree5, keyedOf(5, false).build()), true, true});
    seeds.push_back({"keyed31.bin", nodeTreeFuzzInput(tree5, keyedOf(5, true).build()), true, true});
    seeds.push_back({"raw.bin", nodeTreeFuzzInput(tree5, rawOf(5).build()), true, true});
    seeds.push_back({"raw_empty.bin", nodeTreeFuzzInput(tree5, RawAnimWriter().build()), true, true});

    const Bytes tree40 = treeOf(40).build();
    seeds.push_back({"keyed15_40.bin", nodeTreeFuzzInput(tree40, keyedOf(40, false).build()), true, true});
    seeds.push_back({"raw_40.bin", nodeTreeFuzzInput(tree40, rawOf(40).build()), true, true});
    const Bytes tree260 = treeOf(260).build();
    seeds.push_back({"keyed31_260.bin", nodeTreeFuzzInput(tree260, keyedOf(260, true).build()), true, true});
    // The same 260 nodes are expected to load in the wide form and to be refused in this one,
    // which still takes 40.
    seeds.push_back({"keyed15_260.bin", nodeTreeFuzzInput(tree260, keyedOf(260, false).build()), true, false});

    KeyedAnimWriter::Layout layout;
    Bytes badFlags = keyedOf(5, false).build(&layout);
    badFlags[layout.flags + 2] |= 0x08;  // node 4: a bind position without a position
    seeds.push_back({"keyed_bad_flags.bin", nodeTreeFuzzInput(tree5, badFlags), true, false});
    Bytes badKind = rawOf(5).build();
    writeU32(badKind, nodeanim::kKind, 4);
    seeds.push_back({"bad_kind.bin", nodeTreeFuzzInput(tree5, badKind), true, false});
    // The prefix is computed from the shortened tree, so it is consistent; the cut shows only
    // within the tree image. The animation is intact but counts as not loading, as there is no
    // tree for it.
    seeds.push_back({"tree_cut.bin", nodeTreeFuzzInput(Bytes(tree5.begin(), tree5.end() - 6), rawOf(5).build()),
                     false, false});
    NodeTreeWriter unsorted = treeOf(5);
    unsorted.unsorted = true;
    seeds.push_back({"tree_unsorted.bin", nodeTreeFuzzInput(unsorted.build(), Bytes()), false, false});
    // No animation bytes at all, unlike raw_empty.bin, which holds a complete image without
    // channels and is expected to load.
    seeds.push_back({"tree_only.bin", nodeTreeFuzzInput(tree5, Bytes()), true, false});
    // Lengths that count as none: the animation loads and plays as one of length 0.
    const std::pair<const char*, float> badLengths[] = {{"length_nan.bin", std::numeric_limits<float>::quiet_NaN()},
                                                        {"length_negative.bin", -1.0f},
                                                        {"length_inf.bin", std::numeric_limits<float>::infinity()}};
    for (const auto& [name, length] : badLengths) {
        KeyedAnimWriter w = keyedOf(5, false);
        w.length = length;
        seeds.push_back({name, nodeTreeFuzzInput(tree5, w.build()), true, true});
    }
    return seeds;
}

} // namespace testsupport
