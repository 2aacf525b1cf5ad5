// A five-node chain tree bound to a transform-tree instance and a pose, with looping
// root-rotation animations of 1.0 and 2.0 s (and any other length) over it.
#pragma once

#include "World/AnimInst.h"
#include "graphics/NodePose.h"
#include "graphics/XFormTreeInst.h"
#include "tests/graphics/AnimTestFixtures.h"

#include <memory>
#include <vector>

namespace animfixture {

using namespace animtest;

// Node 0 turns about z from 0 to `turn` over the animation.
inline KeyedAnimWriter turnAnim(float length, float turn = 1.5f)
{
    KeyedAnimWriter w;
    w.treeId = kTreeId;
    w.length = length;
    w.flags = {1, 0, 0, 0, 0};
    KeyedAnimWriter::RotationChannel r;
    r.node = 0;
    r.keys = {{0, about(Point3(0, 0, 1), 0.0f), std::nullopt}, {w.endTime(), about(Point3(0, 0, 1), turn), std::nullopt}};
    w.rotations = {r};
    return w;
}

struct AnimRig {
    std::unique_ptr<NodeTree> tree = loadTree(chainTree().build());
    std::vector<std::unique_ptr<NodeTreeAnim>> anims;
    CharXFormTreeInst inst;
    NodePose pose;

    AnimRig()
    {
        inst.bindTree(*tree);
        pose.bind(*tree, inst);
    }
    NodeTreeAnim* anim(float length)
    {
        anims.push_back(loadAnim(turnAnim(length).build(), *tree));
        return anims.back().get();
    }
    // A counted instance the caller releases.
    AnimInst* make(float length, int layer = 0, bool loop = true)
    {
        auto* a = new AnimInst(anim(length), &inst, layer);
        a->loop = loop;
        return a;
    }
    int channelCount() const
    {
        int n = 0;
        for (const AnimChannel* c = inst.getFirstChannel(); c; c = c->next)
            ++n;
        return n;
    }
};

// Releases the maker's count at the end of a test.
struct Held {
    AnimInst* p;
    explicit Held(AnimInst* a) : p(a) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (p)
            p->release();
    }
    AnimInst* operator->() const { return p; }
    operator AnimInst*() const { return p; }
};

} // namespace animfixture
