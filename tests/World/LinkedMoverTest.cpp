// Linked movers: the aligned frame from the link data (defaults, bad axes, the secondary
// axis chosen), the blend from where the child was, the child's own node kept on the
// parent's node, the attach deferred to postInit, and a child whose parent went.
#include "World/WMover.h"

#include "World/WorldStepInput.h"
#include "tests/World/SpatialWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace worldtest {
namespace {

// These tests check where a child object ends up when a linked mover places it relative to a
// parent. The fixture puts the parent at (10, 0, 0) and the child at the origin. A test may first
// hang link data on the child, then calls attach, which leaves a mover as the child's link data,
// and then steps, which runs that mover through the child's process. Results are read from the
// child's world transform. Time advances by a sixtieth of a second a step, so a 0.5 second blend
// takes 30 steps.
constexpr float kStep = 1.0f / 60.0f;

// A world object with named nodes at local transforms under its own, and a process that
// runs its link data as an actor does.
class Linked : public WorldObject {
public:
    void init(const PropertySet* templateSet) override { initFromTemplate(templateSet); }
    // Runs the mover found as link data at the time of the call. With none attached, or link data
    // of another type, the cast gives null and the object simply stays, which the last test relies
    // on after its parent is freed.
    int process() override
    {
        if (auto* mover = dynamic_cast<WMover*>(getLinkData()))
            return mover->process();
        return kProcessStay;
    }
    int getNodeCount() const override { return static_cast<int>(nodes.size()); }
    int findNode(const char* name) const override
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (name && names[i] == name)
                return static_cast<int>(i);
        return -1;
    }
    // An index outside the node list leaves out untouched, so a caller must have filled it
    // beforehand; the return value is 1 either way.
    float getNodeLocalTransform(int node, XForm3& out) const override
    {
        if (node >= 0 && node < getNodeCount())
            out = nodes[size_t(node)];
        return 1.0f;
    }
    float getNodeWorldTransform(int node, XForm3& out) const override
    {
        // Node first, object second: a node at (0, 3, 0) under an object moved to (10, 0, 0) comes
        // out at (10, 3, 0).
        if (node >= 0 && node < getNodeCount())
            mulXForm3(nodes[size_t(node)], transform_, out);
        return 1.0f;
    }
    void addNode(const char* name, const Point3& position)
    {
        XForm3 m;
        m.setIdentity();
        m.row[3] = position;
        // Both vectors grow together, because findNode returns an index into names that the
        // transform getters use on nodes.
        nodes.push_back(m);
        names.push_back(name);
    }

    std::vector<XForm3> nodes;
    std::vector<std::string> names;
    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
TypedObjectClass Linked::sClass(int32_t(sizeof(Linked)), &constructTypedObject<Linked>, "TestLinked", "WorldObject");

void expectRow(const Point3& row, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(row.x, x, tolerance);
    EXPECT_NEAR(row.y, y, tolerance);
    EXPECT_NEAR(row.z, z, tolerance);
}

XForm3 turnedAboutZ(float degrees, const Point3& position = Point3())
{
    XForm3 m;
    m.setIdentity();
    m.setRotationZ(degrees * 0.017453292f);
    m.row[3] = position;
    return m;
}

// A quarter turn about Z with exact rows: X along +Y, Y along -X.
XForm3 quarterTurn()
{
    XForm3 m;
    m.setIdentity();
    // Written out rather than computed from an angle, so no rounding residue from a sine or cosine
    // enters the blend check, which allows 2e-6.
    m.row[0].set(0.0f, 1.0f, 0.0f);
    m.row[1].set(-1.0f, 0.0f, 0.0f);
    return m;
}

class LinkedMoverTest : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        world.setStepTime(kStep);
        parent = make(Point3(10.0f, 0.0f, 0.0f));
        child = make(Point3());
    }
    Linked* make(const Point3& position)
    {
        auto* object = allocate<Linked>();
        object->init(nullptr);
        object->transform().setIdentity();
        object->transform().row[3] = position;
        return object;
    }
    // Both kinds of link data go on the child, the one describing the parent's axes included. Call
    // this before attach, as the tests here do.
    template <class T>
    T* linkData()
    {
        auto* data = allocate<T>();
        data->init(nullptr);
        child->addDataObject(data);
        return data;
    }
    // A node index of -1 stands for no node, so the object's own frame is used. The result is null
    // if the link data is not a LinkedMover.
    LinkedMover* attach(float blend = 0.0f, int parentNode = -1, int childNode = -1, const XForm3* extra = nullptr)
    {
        EXPECT_TRUE(child->attach(parent, blend, parentNode, childNode, extra));
        return dynamic_cast<LinkedMover*>(child->getLinkData());
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            child->process();
    }
    // This is a reference into the child, so a test that wants an earlier placement must copy it
    // before the next step.
    const XForm3& placed() const { return child->getTransform(); }

    Linked* parent = nullptr;
    Linked* child = nullptr;
};

TEST_F(LinkedMoverTest, WithoutLinkDataOrBlendTheChildSitsOnTheParentWithItsAxes)
{
    parent->setTransform(turnedAboutZ(30.0f, Point3(10.0f, 0.0f, 0.0f)));
    LinkedMover* mover = attach();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->getLinkFlags(), LinkedMover::kLinkIdentity);
    steps(1);
    for (int row = 0; row < 4; ++row)
        expectRow(placed().row[row], parent->getTransform().row[row].x, parent->getTransform().row[row].y,
                  parent->getTransform().row[row].z);
}

TEST_F(LinkedMoverTest, ParentPrimaryXPutsTheChildsZAlongIt)
{
    linkData<WParentLinkData>()->setAxes(0, 1);
    LinkedMover* mover = attach();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->getLinkFlags(), 0);
    steps(1);
    // The child's Z takes the parent's X, (1, 0, 0), and Y stays on Y. X is then Y cross Z, (0, 1,
    // 0) x (1, 0, 0) = (0, 0, -1), which keeps the frame right-handed.
    expectRow(placed().row[0], 0.0f, 0.0f, -1.0f);
    expectRow(placed().row[1], 0.0f, 1.0f, 0.0f);
    expectRow(placed().row[2], 1.0f, 0.0f, 0.0f);
    expectRow(placed().row[3], 10.0f, 0.0f, 0.0f);
    parent->setTransform(turnedAboutZ(90.0f, Point3(10.0f, 0.0f, 0.0f)));
    steps(1);
    expectRow(placed().row[2], 0.0f, 1.0f, 0.0f);
}

TEST_F(LinkedMoverTest, AHalfSecondBlendMovesTheChildOverWithoutAJump)
{
    LinkedMover* mover = attach(0.5f);
    ASSERT_NE(mover, nullptr);
    const Quat& q = mover->getBlendStart().rotation;
    EXPECT_NEAR(q.length2(), 1.0f, 1e-6f);
    // The child travels from x = 0 to x = 10 in 30 steps, so step n lies near 10 * n / 30. Step 31
    // shows that it does not overshoot. Rows must be in rising order, since the loop runs the
    // difference between neighbouring steps.
    const struct {
        int step;
        float x;
    } expected[] = {{1, 0.333334f}, {15, 5.0000038f}, {29, 9.6666708f}, {30, 10.0f}, {31, 10.0f}};
    int at = 0;
    for (const auto& e : expected) {
        steps(e.step - at);
        at = e.step;
        EXPECT_FLOAT_EQ(placed().row[3].x, e.x) << "after " << e.step;
    }
    EXPECT_EQ(mover->getBlendRemaining(), 0.0f);
}

TEST_F(LinkedMoverTest, ATurnedChildKeepsItsAxesUnderABlendAndTakesTheParentsWithout)
{
    child->setTransform(turnedAboutZ(90.0f));
    attach(0.5f);
    // Ten steps more than the blend needs, so the axes checked are the final ones and not a point
    // on the way.
    steps(40);
    expectRow(placed().row[0], 0.0f, 1.0f, 0.0f);
    expectRow(placed().row[1], -1.0f, 0.0f, 0.0f);
    expectRow(placed().row[3], 10.0f, 0.0f, 0.0f);

    child->detach();
    child->setTransform(turnedAboutZ(90.0f));
    attach();
    steps(1);
    expectRow(placed().row[0], 1.0f, 0.0f, 0.0f);
    expectRow(placed().row[1], 0.0f, 1.0f, 0.0f);
}

TEST_F(LinkedMoverTest, WithASecondaryAxisTheTurnedChildBlendsToTheParentsAxes)
{
    linkData<WChildLinkData>()->setAxes(2, 1);
    child->setTransform(quarterTurn());
    attach(0.5f);
    steps(15);
    // A plain 45 degree turn would give 0.7071 in both places, which this tolerance rejects; the
    // numbers pin the interpolation itself.
    expectRow(placed().row[0], 0.7060535f, 0.7081585f, 0.0f, 2e-6f);
    steps(15);
    expectRow(placed().row[0], 1.0f, 0.0f, 0.0f);
}

TEST_F(LinkedMoverTest, TheChildsNodeSitsOnTheLinkAndFollowsItsAnimation)
{
    child->addNode("Grip", Point3(0.0f, 0.0f, 1.0f));
    LinkedMover* mover = attach(0.0f, -1, child->findNode("Grip"));
    ASSERT_NE(mover, nullptr);
    steps(1);
    // The grip is one unit up the child's Z, so the child's origin has to sit at z = -1 for the
    // grip to meet the parent's origin.
    expectRow(placed().row[3], 10.0f, 0.0f, -1.0f);
    // Changed without attaching again: the mover has to read the node's transform anew on the next
    // step.
    child->nodes[0].row[3].set(0.0f, 0.0f, 2.0f);
    steps(1);
    expectRow(placed().row[3], 10.0f, 0.0f, -2.0f);

    // By the parent's node too.
    parent->addNode("Hand", Point3(0.0f, 3.0f, 0.0f));
    child->detach();
    attach(0.0f, parent->findNode("Hand"), 0);
    steps(1);
    expectRow(placed().row[3], 10.0f, 3.0f, -2.0f);
}

TEST_F(LinkedMoverTest, APendingLinkByNamesIsPlacedAtPostInitWithItsOffset)
{
    parent->addNode("Hand", Point3(0.0f, 3.0f, 0.0f));
    child->setParent(parent);
    child->setTransform(turnedAboutZ(0.0f, Point3(1.0f, 2.0f, 3.0f)));
    child->setPendingLink(nullptr, "Hand");
    child->postInit();
    ASSERT_NE(dynamic_cast<LinkedMover*>(child->getLinkData()), nullptr);
    EXPECT_EQ(child->getPendingLink(), nullptr);
    // The child's transform before postInit serves as an offset from the node: hand (10, 3, 0)
    // plus (1, 2, 3). No step has run yet.
    expectRow(placed().row[3], 11.0f, 5.0f, 3.0f);
    parent->setTransform(turnedAboutZ(90.0f, Point3(10.0f, 0.0f, 0.0f)));
    steps(1);
    // In the parent's space the child is at (1, 5, 3). The quarter turn makes that (-5, 1, 3), and
    // adding (10, 0, 0) gives (5, 1, 3).
    expectRow(placed().row[3], 5.0f, 1.0f, 3.0f);
}

// Axes that would index outside the rows, equal axes and nodes the objects do not have:
// the defaults, as if there were no link data.
TEST_F(LinkedMoverTest, BadAxesAndUnknownNodesTakeTheDefaults)
{
    parent->setTransform(turnedAboutZ(30.0f, Point3(10.0f, 0.0f, 0.0f)));
    // In turn: child axes out of range, parent axes out of range, equal child axes, equal parent
    // axes, and everything wrong at once.
    const struct {
        int32_t child, childSecondary, parentAxis, parentSecondary;
    } cases[] = {{7, -5, 2, 1}, {2, 1, 3, -1}, {1, 1, 2, 1}, {2, 1, 0, 0}, {-1, 9, 5, 5}};
    for (const auto& c : cases) {
        auto* childData = linkData<WChildLinkData>();
        childData->setAxes(c.child, c.childSecondary);
        auto* parentData = linkData<WParentLinkData>();
        parentData->setAxes(c.parentAxis, c.parentSecondary);
        LinkedMover* mover = attach(0.0f, 99, 42);
        ASSERT_NE(mover, nullptr);
        EXPECT_EQ(mover->getLinkFlags(), LinkedMover::kLinkIdentity) << c.child << " " << c.parentAxis;
        steps(1);
        expectRow(placed().row[0], parent->getTransform().row[0].x, parent->getTransform().row[0].y, 0.0f);
        expectRow(placed().row[3], 10.0f, 0.0f, 0.0f);
        child->detach();
        // Freed after the detach, so that the next case starts with its own link data alone.
        gTypedObjectPool.free(childData);
        gTypedObjectPool.free(parentData);
    }
}

// The open point: the child's primary axis parallel to the parent's secondary leaves no
// candidate above the smallest normal float; the first other axis (X, Y, Z order) is
// taken, so the frame still has the parent's two distinct axes.
TEST_F(LinkedMoverTest, WithNoCandidateTheSecondaryIsTheFirstOtherAxis)
{
    linkData<WChildLinkData>()->setAxes(2, -1);
    linkData<WParentLinkData>()->setAxes(0, 2);
    attach();
    steps(1);
    // The child's primary is Z, so X is the first other axis and takes the parent's secondary, Z.
    // Y follows as Z cross X, (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    expectRow(placed().row[0], 0.0f, 0.0f, 1.0f);
    expectRow(placed().row[1], 0.0f, -1.0f, 0.0f);
    expectRow(placed().row[2], 1.0f, 0.0f, 0.0f);
}

TEST_F(LinkedMoverTest, WithoutAValidParentTheMoverMovesNothing)
{
    LinkedMover* mover = attach();
    ASSERT_NE(mover, nullptr);
    steps(1);
    parent->removeChild(child);
    const XForm3 before = placed();
    parent->setTransform(turnedAboutZ(90.0f, Point3(0.0f, 20.0f, 0.0f)));
    EXPECT_EQ(mover->process(), kProcessStay);
    expectRow(placed().row[3], before.row[3].x, before.row[3].y, before.row[3].z);

    // A freed parent takes its children with it (link-only ones are let go).
    child->detach();
    attach();
    // The child may or may not outlive its parent, so the pointer must not be used until this
    // reference confirms that the object still exists.
    WorldObjectRef ref;
    ref.set(child);
    gTypedObjectPool.free(parent);
    parent = nullptr;
    if (ref.isValid()) {
        EXPECT_EQ(child->getLinkData(), nullptr);
        EXPECT_EQ(child->process(), kProcessStay);
    }
}

} // namespace
} // namespace worldtest
