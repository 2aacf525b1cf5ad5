// Trees and animations shared by the animation tests: a 5-node chain with distinct bind
// poses, and one animation of each kind over it.
#pragma once

#include "graphics/KeyInterpAnimTempl.h"
#include "graphics/NodeTree.h"
#include "graphics/RawAnim.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"

#include <memory>

namespace animtest {

using testsupport::Bytes;
using testsupport::KeyedAnimWriter;
using testsupport::NodeTreeWriter;
using testsupport::RawAnimWriter;

inline Quat about(const Point3& axis, float angle)
{
    Quat q;
    q.setAxisAngle(axis, angle);
    return q;
}

inline Quat negated(Quat q)
{
    q.negate();
    return q;
}

// Objects made here belong to the test, not to the resource manager's lists.
inline std::unique_ptr<NodeTree> loadTree(const Bytes& bytes)
{
    NodeTree* tree = NodeTree::constructInPlace(testsupport::partImage(bytes));
    if (tree)
        tree->unlinkDynamic();
    return std::unique_ptr<NodeTree>(tree);
}

inline std::unique_ptr<NodeTreeAnim> loadAnim(const Bytes& bytes, NodeTree& tree)
{
    NodeTreeAnim* anim = NodeTreeAnim::create(testsupport::partImage(bytes), tree);
    if (anim)
        anim->unlinkDynamic();
    return std::unique_ptr<NodeTreeAnim>(anim);
}

constexpr int kNodes = 5;
constexpr uint32_t kTreeId = 0x7001;

// Root -> Mid -> Tip -> Four -> Five, each with its own bind rotation and position.
inline NodeTreeWriter chainTree(int nodes = kNodes, float positionScale = 1.0f)
{
    NodeTreeWriter w;
    const char* names[] = {"Root", "Mid", "Tip", "Four", "Five"};
    for (int i = 0; i < nodes; ++i) {
        const std::string name = i < 5 ? names[i] : "N" + std::to_string(i);
        w.addNode(name, i - 1, about(Point3(i % 2 ? 1.0f : 0.0f, 0.6f, 0.8f), 0.3f + 0.2f * float(i)),
                  Point3(0.5f * float(i) * positionScale, 1.0f * positionScale, 2.0f - float(i)));
    }
    return w;
}

inline uint32_t midTime(bool wide)
{
    return wide ? 0x40000000u : 10000u;
}

inline KeyedAnimWriter::PositionKey rawPosition(uint32_t time, int16_t x, int16_t y, int16_t z)
{
    KeyedAnimWriter::PositionKey key;
    key.time = time;
    key.raw = std::array<int16_t, 3>{x, y, z};
    return key;
}

// Flags per node: 0 keyed rotation and position; 1 keyed rotation, bind position; 2 keyed
// rotation of one key and position of one key; 3 bind rotation, no position; 4 nothing.
// Node 1's second key is stored with the other sign (the keys need not be sign-consistent
// for the format, and sampling does no alignment).
inline KeyedAnimWriter keyedAnim(bool wide)
{
    KeyedAnimWriter w;
    w.wide = wide;
    w.treeId = kTreeId;
    const uint32_t end = w.endTime();
    const uint32_t mid = midTime(wide);
    w.flags = {3, 1 | 2 | 8, 3, 1 | 4, 0};

    KeyedAnimWriter::PositionChannel p0;
    p0.node = 0;
    p0.keys = {rawPosition(0, 1000, -2000, 32767), rawPosition(mid, -500, 400, 0), rawPosition(end, 0, 0, -32767)};
    p0.boneLengthKey = 1;
    p0.scale = Point3(2.0f, 0.5f, 1.0f);
    KeyedAnimWriter::PositionChannel p2;
    p2.node = 2;
    p2.keys = {{0, Point3(0.5f, 0.0f, 1.0f), std::nullopt}};
    w.positions = {p0, p2};

    KeyedAnimWriter::RotationChannel r0;
    r0.node = 0;
    r0.keys = {{0, about(Point3(0, 0, 1), 0.0f), std::nullopt},
               {mid, about(Point3(0, 0, 1), 0.8f), std::nullopt},
               {end, about(Point3(0, 0, 1), 1.6f), std::nullopt}};
    KeyedAnimWriter::RotationChannel r1;
    r1.node = 1;
    r1.keys = {{0, about(Point3(1, 0, 0), 0.2f), std::nullopt}, {end, negated(about(Point3(1, 0, 0), 1.0f)), std::nullopt}};
    KeyedAnimWriter::RotationChannel r2;
    r2.node = 2;
    r2.keys = {{0, about(Point3(0, 1, 0), 0.5f), std::nullopt}};
    w.rotations = {r0, r1, r2};
    return w;
}

inline QuatSlerp slerpBetween(const Quat& a, const Quat& b)
{
    QuatSlerp s;
    s.set(a, b);
    return s;
}

// Channels on nodes 0, 2 and 3 over the phase range 0.1 .. 0.9: node 0 with three samples
// and two segments, node 2 with segments only, node 3 with one sample and no segments.
inline RawAnimWriter rawAnim()
{
    RawAnimWriter w;
    w.treeId = kTreeId;
    RawAnimWriter::Channel c0;
    c0.node = 0;
    c0.boneLength = 1.25f;
    c0.startTime = 0.1f;
    c0.endTime = 0.9f;
    c0.positions = {{Point3(0, 0, 0), Point3(1, 0, 0)}, {Point3(1, 0, 0), Point3(0, 2, 0)}, {Point3(1, 2, 0), Point3(0, 0, 4)}};
    c0.rotations = {slerpBetween(about(Point3(0, 0, 1), 0.0f), about(Point3(0, 0, 1), 1.0f)),
                    slerpBetween(about(Point3(0, 0, 1), 1.0f), about(Point3(1, 0, 0), 0.5f))};
    RawAnimWriter::Channel c2;
    c2.node = 2;
    c2.boneLength = 3.0f;
    c2.startTime = 0.0f;
    c2.endTime = 1.0f;
    c2.rotations = {slerpBetween(about(Point3(0, 1, 0), 0.2f), about(Point3(0, 1, 0), 0.6f))};
    RawAnimWriter::Channel c3;
    c3.node = 3;
    c3.boneLength = 0.5f;
    c3.positions = {{Point3(4, 5, 6), Point3(0.5f, 0, 0)}};
    w.channels = {c0, c2, c3};
    return w;
}

} // namespace animtest
