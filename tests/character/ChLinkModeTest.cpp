// Links: the start offset fading linearly onto a fixed frame, the reference node placed on
// it, objects and their scaled nodes as attachment frames, and node-to-root transforms of
// skeleton nodes, extra bones and nodes beyond them.
#include "character/ChLinkMode.h"
#include "tests/character/MoverModeFixture.h"

using namespace movertest;

namespace {

// An object whose node 3 sits at (5, 0, 0) with scale 2.
class NodeObj : public worldtest::SpatialObj {
public:
    float getNodeWorldTransform(int node, XForm3& out) const override
    {
        out.setIdentity();
        if (node != 3)
            return 1.0f;
        out.row[3].set(5, 0, 0);
        return 2.0f;
    }
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass NodeObj::sClass(int32_t(sizeof(NodeObj)), &constructTypedObject<NodeObj>, "MoverModeNodeObj",
                                 "WorldObject");

class ChLinkModeTest : public MoverModeTest {
protected:
    static XForm3 identity() { return placedAt(Point3()); }
};

} // namespace

TEST_F(ChLinkModeTest, TheStartOffsetFadesLinearlyOntoTheFrame)
{
    CharacterBase& c = build(0.5f, 2.0f);
    ChMover& mover = *c.getMover();
    mover.linkToTransform(placedAt(Point3(1, 0, 0)), 0.5f);
    ASSERT_EQ(mover.getCurrentMode(), mover.getLinkMode());
    mover.update(identity());
    EXPECT_FLOAT_EQ(c.getPosition().x, 0.0333333611f);
    for (int step = 2; step <= 15; ++step)
        mover.update(identity());
    EXPECT_FLOAT_EQ(c.getPosition().x, 0.500000387f);
    for (int step = 16; step <= 30; ++step)
        mover.update(identity());
    EXPECT_FLOAT_EQ(c.getPosition().x, 1.0f);
    // Root motion is applied on the frame each step, not summed.
    mover.update(placedAt(Point3(0, 0.5f, 0)));
    mover.update(placedAt(Point3(0, 0.5f, 0)));
    expectPoint(c.getPosition(), 1, 0.5f, 0, 0.0f);
    // A time of 0: there at once.
    c.transform() = placedAt(Point3(-4, 0, 0));
    c.onTransformChanged(nullptr);
    mover.linkToTransform(placedAt(Point3(2, 2, 0)), 0.0f);
    mover.update(identity());
    expectPoint(c.getPosition(), 2, 2, 0, 0.0f);
}

TEST_F(ChLinkModeTest, TheReferenceNodeIsPlacedOnTheFrame)
{
    CharacterBase& c = build(0.5f, 2.0f);
    ChMover& mover = *c.getMover();
    // Node 1 ("Pelvis") stands at (0, 0, 1) in the root frame.
    const XForm3 frame = placedAt(Point3(1, 0, 0));
    mover.linkTo(nullptr, -1, 1, 0.25f, &frame);
    for (int step = 0; step < 16; ++step)
        mover.update(identity());
    expectPoint(c.getPosition(), 1, 0, -1);
}

TEST_F(ChLinkModeTest, ObjectsAndTheirNodesAreAttachmentFrames)
{
    CharacterBase& c = build(0.5f, 2.0f);
    ChMover& mover = *c.getMover();
    auto* object = worldtest::allocate<NodeObj>();
    object->place(Point3(0, 3, 0));
    world.addObject(object);
    const XForm3 offset = placedAt(Point3(1, 0, 0));
    // The object's own frame: the offset through its transform.
    mover.linkTo(object, -1, -1, 0.0f, &offset);
    mover.update(identity());
    expectPoint(c.getPosition(), 1, 3, 0);
    EXPECT_EQ(mover.getLinkMode()->getLinkerObj(), object);
    // Its node of scale 2 doubles the offset's translation.
    mover.linkTo(object, 3, -1, 0.0f, &offset);
    mover.update(identity());
    expectPoint(c.getPosition(), 7, 0, 0);
    // The object gone: the offset alone.
    gTypedObjectPool.free(object);
    mover.update(identity());
    expectPoint(c.getPosition(), 1, 0, 0);
    EXPECT_EQ(mover.getLinkMode()->getLinkerObj(), nullptr);
    // unlink: the ground mode again.
    mover.unlink();
    EXPECT_EQ(mover.getCurrentMode(), mover.getGroundMode());
}

TEST_F(ChLinkModeTest, NodesToTheRootThroughTheirParents)
{
    testsupport::CharacterDataWriter::ExtraBone bone;
    bone.name = "Hand";
    bone.parent = 1;
    bone.transform[12] = 0;
    bone.transform[13] = 1;
    bone.transform[14] = 0;
    writer.addExtraBone(bone);
    testsupport::CharacterDataWriter::ExtraBone tip = bone;
    tip.name = "Tip";
    tip.parent = 2;  // the extra bone before it
    writer.addExtraBone(tip);
    CharacterBase& c = build(0.5f, 2.0f);
    const ChLinkMode& link = *c.getMover()->getLinkMode();
    struct Case {
        int node;
        Point3 at;
    };
    for (const Case& k : {Case{0, {0, 0, 0}}, Case{1, {0, 0, 1}}, Case{2, {0, 1, 1}}, Case{3, {0, 2, 1}},
                          Case{4, {0, 0, 0}}, Case{-1, {0, 0, 0}}, Case{1000, {0, 0, 0}}}) {
        SCOPED_TRACE(k.node);
        XForm3 t;
        link.getNodeToRoot(k.node, t);
        expectPoint(t.row[3], k.at.x, k.at.y, k.at.z, 0.0f);
    }
    // The link value is kept for scripts.
    c.getMover()->getLinkMode()->setLinkValue(0.75f);
    EXPECT_EQ(link.getLinkValue(), 0.75f);
}
