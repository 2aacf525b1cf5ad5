/*
 * Exercises the GUI node tree: building, searching and copying it, transforms and bounds, and the
 * draw, update and event walks that start at a root. The tests of single nodes need no device,
 * while those of the walks run in a fixture that opens a window and puts a recording manager into
 * gGuiMgr for the length of the test. Probe nodes note the alpha they are drawn with and the order
 * of their updates, the manager notes deliveries, and the tests compare these records with the
 * expected order. Roots mostly live on the stack and the nodes below them on the heap, because a
 * node deletes its children when it is destroyed.
 */
#include "gui/GuiObject.h"

#include "Framework/AssertionHandler.h"
#include "graphics/GrResourceTypes.h"
#include "graphics/GrView.h"
#include "graphics/LightMgr.h"
#include "graphics/dx9/DX9Device.h"
#include "graphics/dx9/DX9StdMaterial.h"
#include "gui/Gui2D.h"
#include "gui/GuiInterface.h"
#include "gui/GuiManager.h"
#include "gui/GuiScript.h"
#include "gui/GuiXref.h"
#include "tests/graphics/dx9/DX9DeviceTestSupport.h"
#include "tests/support/RomBundle.h"
#include "tests/support/SharedShaderBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A node that records the alpha it is drawn with and can run a handler on update.
class Probe : public GuiObject {
public:
    // A new node carries kNoDraw, so the flag is cleared here or the walk would never reach draw.
    // The log may be null for probes that are only drawn.
    explicit Probe(const char* name, std::vector<std::string>* log = nullptr) : log_(log)
    {
        setName(name);
        clearFlags(kNoDraw);
    }
    // The base draw is not called on purpose: it raises 0x40 again, and the next walk would then
    // pass over the probe.
    void draw(float alpha) override
    {
        drawn.push_back(alpha);
        depthAtDraw = gDX9Device.transformDepth();
    }
    // The name is logged before the handler runs, so a handler that deletes its own node still
    // leaves an entry. The base update follows even then, which relies on deleteObject keeping a
    // node alive while the walk holds it.
    void update(float dt) override
    {
        if (log_)
            log_->push_back(getName());
        if (onUpdate)
            onUpdate();
        GuiObject::update(dt);
    }
    std::vector<float> drawn;
    size_t depthAtDraw = 0;
    std::function<void()> onUpdate;

private:
    std::vector<std::string>* log_;
};

// Names the focused interface and records deliveries.
class RecordingManager : public GuiManager {
public:
    // Compares addresses, so with focused left null no interface counts as focused and just the
    // nodes with 0x80 are updated.
    bool isFocusedInterface(const GuiObject* interface) const override { return interface == focused; }
    // Stores the script that is current at the moment of delivery, since the walk puts the former
    // one back before the test can look. The base is not called, so a bound function is never run;
    // tests may therefore bind an address that is no function at all.
    int sendEventToObject(GuiObject* node, int eventId, int controller, int integer, float value) override
    {
        events.push_back({node->getName() ? node->getName() : "", eventId, controller, integer, value,
                          getCurrentScript()});
        return 7;
    }
    struct Event {
        std::string node;
        int id, controller, integer;
        float value;
        GuiScript* script;
    };
    const GuiObject* focused = nullptr;
    std::vector<Event> events;
};

// The walks draw through the device's transform stack: a hidden device serves them.
class GuiTreeTest : public dx9test::DeviceTest {
protected:
    // The device comes first and the manager last. If the window cannot be created, the ASSERT
    // leaves before gGuiMgr has been touched.
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(createWindowed());
        gGuiMgr = &manager;
    }
    // gGuiMgr has to be put back before the fixture goes, because manager is a member and the
    // global would point to a destroyed object.
    void TearDown() override
    {
        gGuiMgr = saved;
        DeviceTest::TearDown();
    }
    RecordingManager manager;
    // Taken when the fixture is constructed, so TearDown has the right pointer even if SetUp ended
    // early.
    GuiManager* saved = gGuiMgr;
};

// Each child must have a name: getName returns null for an unnamed node, and a std::string cannot
// be built from null.
std::vector<std::string> childNames(const GuiObject& parent)
{
    std::vector<std::string> names;
    for (GuiObject* c = parent.getFirstChild(); c; c = c->getNextSibling())
        names.push_back(c->getName());
    return names;
}

// The node has no owner until it is added to a parent; a caller that does not add it must delete
// it.
GuiObject* named(const char* name)
{
    GuiObject* node = new GuiObject();
    node->setName(name);
    return node;
}

}  // namespace

// The flags differ by class: 0x40 keeps a plain node from being drawn, and 0x80 on an xref is the
// bit that setAlwaysUpdate switches. isType accepts the base type as well, so an xref is also a
// kObject, but not the other way round.
TEST(GuiObjectTest, ConstructionDefaults)
{
    GuiObject node;
    EXPECT_EQ(node.getType(), GuiObject::kObject);
    EXPECT_EQ(node.getFlags(), 0x40u);
    EXPECT_TRUE(node.localXForm().isIdentity());
    EXPECT_FLOAT_EQ(node.getFade(), 1.0f);
    EXPECT_EQ(node.getCullRadius(), 0.0f);
    EXPECT_EQ(node.getAttachmentIndex(), -1);
    EXPECT_EQ(node.getName(), nullptr);
    EXPECT_EQ(node.getFunctionName(), nullptr);
    GuiInterface interface;
    GuiXref xref;
    EXPECT_EQ(interface.getFlags(), 0x2u);
    EXPECT_EQ(xref.getFlags(), 0x80u);
    EXPECT_TRUE(xref.isType(GuiObject::kXref));
    EXPECT_TRUE(xref.isType(GuiObject::kObject));
    EXPECT_FALSE(node.isType(GuiObject::kXref));
}

// The last argument picks the side: true puts the node before the reference, or at the front
// without one, and false puts it after the reference or at the end. The list grows from "a b" to
// "first a b" and then to "first a beforeB b afterB".
TEST(GuiObjectTest, AddChildPlacesFirstLastAndMovesParentedNodes)
{
    GuiObject root, other;
    root.addChild(named("a"), nullptr, false);
    root.addChild(named("b"), nullptr, false);
    root.addChild(named("first"), nullptr, true);
    GuiObject* b = root.findObject("b");
    root.addChild(named("beforeB"), b, true);
    root.addChild(named("afterB"), b, false);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"first", "a", "beforeB", "b", "afterB"}));

    // A reference that is not a child counts as none.
    GuiObject* foreign = named("foreign");
    other.addChild(foreign, nullptr, false);
    root.addChild(named("last"), foreign, false);
    root.addChild(named("front"), foreign, true);
    EXPECT_EQ(childNames(root).back(), "last");
    EXPECT_EQ(childNames(root).front(), "front");
    // Deleting a child also unlinks it from its parent, so "front" is missing from the lists
    // compared below.
    delete root.findObject("front");

    // A parented node moves.
    other.addChild(b, nullptr, false);
    EXPECT_EQ(b->getParent(), &other);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"first", "a", "beforeB", "afterB", "last"}));
    EXPECT_EQ(childNames(other), (std::vector<std::string>{"foreign", "b"}));
    // Five children remain, with indexes 0 to 4: "afterB" is at 3 and "last" at 4. An index
    // outside that range gives null, and a node that is not a child gives -1.
    EXPECT_EQ(root.getChildCount(), 5);
    EXPECT_EQ(root.findChildIndex(root.findObject("afterB")), 3);
    EXPECT_EQ(root.findChildIndex(b), -1);
    EXPECT_EQ(root.findChildIndex(nullptr), -1);
    EXPECT_EQ(root.getChild(4)->getName(), std::string("last"));
    EXPECT_EQ(root.getChild(5), nullptr);
    EXPECT_EQ(root.getChild(-1), nullptr);
}

// Each of these calls would close a loop of parent and child links, on which a recursive walk
// would not end. The calls are refused without a result to check, so the test looks at the links
// afterwards. setParent keeps the same rule as insertChild.
TEST(GuiObjectTest, InsertingAnAncestorOrItselfIsRefused)
{
    GuiObject root;
    GuiObject* child = named("child");
    root.addChild(child, nullptr, false);
    GuiObject* grandchild = named("grandchild");
    child->addChild(grandchild, nullptr, false);

    grandchild->insertChild(&root, nullptr, false);
    grandchild->insertChild(child, nullptr, false);
    child->insertChild(child, nullptr, false);
    child->setParent(grandchild);
    EXPECT_EQ(root.getParent(), nullptr);
    EXPECT_EQ(child->getParent(), &root);
    EXPECT_EQ(grandchild->getParent(), child);
    EXPECT_EQ(grandchild->getChildCount(), 0);
}

TEST(GuiObjectTest, ReparentNotificationsCarryOldAndNewParent)
{
    struct Watch : GuiObject {
        std::vector<std::pair<GuiObject*, GuiObject*>> calls;
        void onReparent(GuiObject* o, GuiObject* n) override { calls.push_back({o, n}); }
    };
    GuiObject a, b;
    Watch* w = new Watch();
    a.addChild(w, nullptr, false);
    b.addChild(w, nullptr, false);
    using Calls = std::vector<std::pair<GuiObject*, GuiObject*>>;
    // Moving a node notifies it twice: once when it leaves a, with no new parent, and once when it
    // joins b. The last call still names a as the old parent, although the node has already been
    // detached by then.
    EXPECT_EQ(w->calls, (Calls{{nullptr, &a}, {&a, nullptr}, {&a, &b}}));
}

TEST(GuiObjectTest, LookupsAndSiblings)
{
    GuiObject root;
    root.setName("Button");
    GuiObject* x = named("x");
    root.addChild(x, nullptr, false);
    x->addChild(named("button"), nullptr, false);
    GuiObject* deep = named("target");
    x->addChild(deep, nullptr, false);
    GuiObject* later = named("target");
    root.addChild(later, nullptr, false);

    EXPECT_EQ(root.findObject("Button"), nullptr);      // never the node itself, and exact case
    EXPECT_EQ(root.findInSubtree("Button"), &root);
    EXPECT_EQ(root.findObject("target"), deep);          // pre-order: x's subtree before x's next sibling
    EXPECT_EQ(root.findObject(nullptr), nullptr);
    EXPECT_EQ(x->getNextSibling(), later);
    EXPECT_EQ(later->getPrevSibling(), x);
    EXPECT_EQ(root.getNextSibling(), nullptr);
    EXPECT_EQ(root.getPrevSibling(), nullptr);

    // The 0x20000 bit is on x alone, so that search cannot stop at deep. Unlike findObject,
    // findByFlags also tests the node it starts from, which is why deep finds itself.
    x->setFlags(0x30000);
    deep->setFlags(0x10000);
    EXPECT_EQ(root.findByFlags(0x30000, false), x);
    EXPECT_EQ(root.findByFlags(0x20000, true), x);
    EXPECT_EQ(deep->findByFlags(0x10000, false), deep);
    EXPECT_EQ(root.findByFlags(0x80000, true), nullptr);
}

TEST(GuiObjectTest, FindAncestorOfTypeCrossesToTheHost)
{
    // The chain is leaf, inner, xref, outer. inner is not a child of xref; the step between them
    // goes through the host set by setHost. The search starts above the node it is called on, so
    // inner finds outer and not itself.
    GuiInterface outer;
    GuiXref* xref = new GuiXref();
    outer.addChild(xref, nullptr, false);
    GuiInterface inner;
    inner.setHost(xref);
    GuiObject* leaf = named("leaf");
    inner.addChild(leaf, nullptr, false);
    EXPECT_EQ(leaf->findAncestorOfType(GuiObject::kInterface), &inner);
    EXPECT_EQ(leaf->findAncestorOfType(GuiObject::kXref), xref);
    EXPECT_EQ(inner.findAncestorOfType(GuiObject::kInterface), &outer);
    EXPECT_EQ(leaf->findAncestorOfType(GuiObject::kButton), nullptr);
}

TEST(GuiObjectTest, FlagsFadeAndVisibility)
{
    GuiObject node;
    // The result is the former state: false for the fresh node, then true because the first call
    // had switched it on.
    EXPECT_FALSE(node.setAlwaysUpdate(true));
    EXPECT_TRUE(node.setAlwaysUpdate(false));
    EXPECT_FALSE(node.getFlags() & 0x80);
    // The form with one argument limits the fade to the range 0 to 1, so 2 becomes 1 and -1
    // becomes 0.
    node.setFade(2.0f);
    EXPECT_EQ(node.getFade(), 1.0f);
    node.setFade(-1.0f);
    EXPECT_EQ(node.getFade(), 0.0f);
    node.setFade(2.0f, false);                            // the virtual form stores as given
    EXPECT_EQ(node.getFade(), 2.0f);
    // With true as the second argument the node's own fade is left alone, so it still reads 2.
    node.setFade(0.5f, true);
    EXPECT_EQ(node.getFade(), 2.0f);

    GuiObject* c = new GuiObject();
    GuiObject* gc = new GuiObject();
    node.addChild(c, nullptr, false);
    c->addChild(gc, nullptr, false);
    // The argument decides how deep the call goes: false reaches direct children only, true the
    // whole subtree. The node it is called on stays visible either way.
    node.hideChildren(false);
    EXPECT_FALSE(c->isVisible());
    EXPECT_TRUE(gc->isVisible());
    node.hideChildren(true);
    EXPECT_FALSE(gc->isVisible());
    node.showChildren(true);
    EXPECT_TRUE(c->isVisible() && gc->isVisible());
    EXPECT_TRUE(node.isVisible());
}

TEST(GuiObjectTest, CopyTreeKeepsOrderAndFlagsOnlyItsRoot)
{
    GuiObject root;
    GuiObject* top = named("top");
    root.addChild(top, nullptr, false);
    for (const char* n : {"one", "two", "three"})
        top->addChild(named(n), nullptr, false);
    top->setPositionXYZ(1, 2, 3);
    top->setFade(0.25f);
    top->setCullRadius(4.0f);
    top->makeSizerItem();
    // No script is given, so the name cannot be resolved yet. The copy must carry the name along,
    // or its function could not be looked up later.
    top->setFunctionFromScript("Mod::pending", nullptr);

    GuiObject* copy = top->copyTree();
    EXPECT_EQ(copy->getParent(), nullptr);
    EXPECT_EQ(childNames(*copy), (std::vector<std::string>{"one", "two", "three"}));
    // copyTree raises 0x10 on the root of the copy alone, neither on the children nor on the
    // source.
    EXPECT_EQ(copy->getFlags() & 0x10, 0x10u);
    for (GuiObject* c = copy->getFirstChild(); c; c = c->getNextSibling())
        EXPECT_EQ(c->getFlags() & 0x10, 0u);
    EXPECT_EQ(copy->getPosition().y, 2.0f);
    EXPECT_EQ(copy->getFade(), 0.25f);
    EXPECT_EQ(copy->getCullRadius(), 4.0f);
    ASSERT_NE(copy->getSizerItem(), nullptr);
    // The copy gets a sizer item of its own; sharing one would tie the two nodes together.
    EXPECT_NE(copy->getSizerItem(), top->getSizerItem());
    EXPECT_STREQ(copy->getFunctionName(), "Mod::pending");
    EXPECT_EQ(top->getFlags() & 0x10, 0u);

    root.addChild(copy, nullptr, false);
    // One flag on the copy's root is enough to remove all of it, since its children go with it.
    // The source lacks 0x10 and stays.
    root.deleteFlaggedDescendants(0x10);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"top"}));

    // copyObject copies the node without its children. The result has no parent, so the test
    // deletes it itself.
    GuiObject* single = top->copyObject();
    EXPECT_EQ(single->getChildCount(), 0);
    EXPECT_EQ(single->getFlags() & 0x10, 0x10u);
    delete single;
}

TEST(GuiObjectTest, RowsOutsideTheTransformReadZeroAndWriteNothing)
{
    GuiObject node;
    node.setPositionXYZ(1, 2, 3);
    // Valid rows are 0 to 3, with the position in row 3, so -1 and 4 are the nearest indexes
    // outside. Had a write of 9 landed in the position, the z read at the end would not be 3.
    for (int i : {-1, 4, 100}) {
        const Point3 r = node.getRow(i);
        EXPECT_EQ(r.x + r.y + r.z, 0.0f);
        const Point3 x = node.getXFormRow(i);
        EXPECT_EQ(x.x + x.y + x.z, 0.0f);
        node.setRow(i, Point3(9, 9, 9));
    }
    EXPECT_TRUE(node.localXForm().isIdentity());
    EXPECT_EQ(node.getRow(3).z, 3.0f);
}

TEST(GuiObjectTest, ScaleOperations)
{
    // After the turn row 0 is (cos 0.5, sin 0.5, 0). Scaling by 2 while keeping the orientation
    // makes its y about 0.959. setScale(3) then replaces the axes with 3 on the diagonal, so row 0
    // has y 0 and row 1 has y 3.
    GuiObject node;
    node.rotateZ(0.5f);
    node.setScale(2.0f, false);                          // uniform, orientation kept
    EXPECT_NEAR(node.getScale(), 2.0f, 1e-6);
    EXPECT_NEAR(node.getRow(0).y, 2.0f * std::sin(0.5f), 1e-6);
    node.setScale(3.0f);                                 // orientation lost
    EXPECT_EQ(node.getRow(0).y, 0.0f);
    EXPECT_EQ(node.getRow(1).y, 3.0f);
    node.setScaleX(5.0f);
    EXPECT_EQ(node.getScale(), 5.0f);
}

TEST(GuiObjectTest, RotationsTurnAboutParentOrOwnAxes)
{
    // A quarter turn. Pitch turns about X and leaves row 0 at (1, 0, 0), so what row 0 shows in
    // the end comes from the second turn alone.
    const float q = 1.5707964f;
    // Pitch a node first, then turn it: about the parent's Z or about its own Z.
    GuiObject parentAxes, ownAxes;
    parentAxes.pitch(q);
    ownAxes.pitch(q);
    parentAxes.rotateZ(q);
    ownAxes.yaw(q);
    // rotateZ turns the axes as seen from the parent: row 0 (1, 0, 0) goes to (0, 1, 0).
    EXPECT_NEAR(parentAxes.getRow(0).y, 1.0f, 1e-6);
    // yaw turns about the node's own Z, which pitch laid along the parent's Y or -Y.
    EXPECT_NEAR(std::fabs(ownAxes.getRow(0).z), 1.0f, 1e-6);
}

TEST(GuiObjectTest, MoveByKeepsChildrenInPlace)
{
    GuiObject node;
    // With scale 2, a move by (1, 0, 0) along the node's own axes shifts it by 2. The child goes
    // from 1 to 0 to make up for it: it stood at 1 * 2 + 0 = 2 and now stands at 0 * 2 + 2 = 2.
    node.setScale(2.0f);
    GuiObject* child = new GuiObject();
    node.addChild(child, nullptr, false);
    child->setPositionXYZ(1, 0, 0);
    node.moveBy(0, Point3(1, 0, 0), Point3(0, 0, 0));
    EXPECT_EQ(node.getPosition().x, 2.0f);
    EXPECT_EQ(child->getPosition().x, 0.0f);
    EXPECT_NEAR(child->mulPoint(Point3()).x, 2.0f, 1e-6);   // where it stood before
    // A plain node can be moved by handle 0 only; a move by handle 1 changes nothing.
    node.moveBy(1, Point3(5, 0, 0), Point3());
    EXPECT_EQ(node.getPosition().x, 2.0f);

    // Filled with ones so that the zeros must come from getSize. A plain node has a size entry 0
    // and no entry 1, while an xref has none at all.
    float size[4] = {1, 1, 1, 1};
    EXPECT_TRUE(node.getSize(0, size));
    EXPECT_EQ(size[0] + size[1] + size[2] + size[3], 0.0f);
    EXPECT_FALSE(node.getSize(1, size));
    GuiXref xref;
    EXPECT_FALSE(xref.getSize(0, size));
}

TEST(GuiObjectTest, BoundsCombineChildrenThroughTheirTransforms)
{
    // Reports a fixed square from -1 to 1 with no depth, so the expected bounds follow from the
    // transform alone.
    struct Box : GuiObject {
        bool getBounds(Bounds3& b, bool) override
        {
            b.min.set(-1, -1, 0);
            b.max.set(1, 1, 0);
            return true;
        }
    };
    GuiObject node;
    Bounds3 b;
    // The second argument asks for the children too. A node without content or children returns
    // false, and its width is then 0.
    EXPECT_FALSE(node.getBounds(b, false));
    EXPECT_FALSE(node.getBounds(b, true));               // no children: empty
    EXPECT_EQ(node.calculateWidth(true), 0.0f);
    Box* child = new Box();
    child->setScale(2.0f);
    child->setPositionXYZ(10, 0, 0);
    node.addChild(child, nullptr, false);
    ASSERT_TRUE(node.getBounds(b, true));
    // The child's -1 to 1 is scaled by 2 to -2 to 2 and moved by 10, which gives 8 to 12 in x and
    // a height of 4.
    EXPECT_EQ(b.min.x, 8.0f);
    EXPECT_EQ(b.max.x, 12.0f);
    EXPECT_EQ(node.calculateHeight(true), 4.0f);
    EXPECT_EQ(node.calculateSize().x, 4.0f);
    EXPECT_EQ(node.hitTest(Point3(9, 0, 0)), 0);          // a plain node tests itself only
    // An xref, unlike a plain node, tests what lies below it: (0.5, 0.5) falls inside the square
    // and x 1.5 outside.
    GuiXref xref;
    Box* inside = new Box();
    xref.addChild(inside, nullptr, false);
    EXPECT_EQ(xref.hitTest(Point3(0.5f, 0.5f, 0)), 1);
    EXPECT_EQ(xref.hitTest(Point3(1.5f, 0, 0)), 0);
    Ray ray;
    ray.origin.set(0, 0, 5);
    ray.direction.set(0, 0, -1);
    // Starts at -1 so that the 5 below must have been written by pick: the ray runs from z 5
    // straight down to the square at z 0.
    float distance = -1;
    EXPECT_EQ(xref.pick(ray, distance), 1);
    EXPECT_FLOAT_EQ(distance, 5.0f);
}

TEST(GuiObjectTest, HelpersForPickingAndScale)
{
    Ray ray;
    ray.origin.set(0, 0, 5);
    ray.direction.set(0, 0, -1);
    float distance = 0;
    Point3 point(9, 9, 9);
    ASSERT_TRUE(intersectZPlane(ray, distance, point));
    EXPECT_EQ(distance, 5.0f);
    EXPECT_EQ(point.x + point.y + point.z, 0.0f);
    // This ray runs parallel to the plane and has no crossing point, so the helper must return
    // false.
    ray.direction.set(1, 0, 0);
    EXPECT_FALSE(intersectZPlane(ray, distance, point));

    XForm3 x;
    x.setIdentity();
    x.scale(2.0f);
    EXPECT_NEAR(uniformScaleOf(x, 0.0f), 1.9999999f, 1e-6);
    // When the second argument already equals the scale, the result must be exactly that value,
    // hence EXPECT_EQ. The other two calls start from a different value and are allowed a rounding
    // error.
    EXPECT_EQ(uniformScaleOf(x, 2.0f), 2.0f);
    EXPECT_NEAR(uniformScaleOf(x, 1.0f), 1.9999999f, 1e-6);
}

TEST(GuiObjectTest, PulseFollowsThePhase)
{
    struct Case {
        float dt, factor;
    };
    // The expected values fit 0.8 - 0.2 * sin(phase) with one turn per second: 0.25 s is a quarter
    // turn and gives 0.6, and 0.75 s gives 1.0. A step of 0 does not stand still but gives the
    // value of about 1/60 s.
    for (const Case c : {Case{0.0f, 0.7790939f}, Case{0.25f, 0.6f}, Case{0.75f, 1.0f}}) {
        GuiPulse pulse;
        pulse.advance(c.dt);
        EXPECT_NEAR(pulse.factor, c.factor, 1e-6) << c.dt;
    }
    // A negative step is treated like 0: the phase moves on by about 2 * pi / 60 = 0.1047 and does
    // not run backwards.
    GuiPulse pulse;
    pulse.advance(-1.0f);
    EXPECT_NEAR(pulse.phase, 0.1047221f, 1e-6);
}

TEST(GuiObjectTest, FunctionNames)
{
    GuiObject node;
    // The name is kept although no function was found, and clearFunction drops the function but
    // not the name. setFunction behaves differently: when its lookup fails, the name is gone too.
    node.setFunctionFromScript("Mod::missing", nullptr);
    EXPECT_EQ(node.getFunction(), nullptr);
    EXPECT_STREQ(node.getFunctionName(), "Mod::missing");
    node.clearFunction();
    EXPECT_STREQ(node.getFunctionName(), "Mod::missing");
    node.setFunction("Nobody::knows");                   // the default manager finds nothing
    EXPECT_EQ(node.getFunctionName(), nullptr);
}

TEST(GuiObjectTest, CreateObjectByTypeCode)
{
    GuiManager manager;
    const struct {
        int code;
        uint32_t flags;  // the class's default flags with 0x10 raised
    } rows[] = {{GuiObject::kObject, 0x50}, {GuiObject::kXref, 0x90}, {GuiObject::k2D, 0x16}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        // The new object has no parent, and neither has its copy, so both are deleted here. The
        // 0x10 in the flags is the same bit that copyTree raises on the root of a copy.
        GuiObject* made = manager.createObject(row.code);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getType(), row.code);
        EXPECT_TRUE(made->isType(row.code));
        EXPECT_TRUE(made->isType(GuiObject::kObject));
        EXPECT_EQ(made->getFlags(), row.flags);
        // A copy is of the same class.
        GuiObject* copy = made->copyObject();
        EXPECT_TRUE(copy->isType(row.code));
        delete copy;
        delete made;
    }
    // Codes below, between and beyond the ones created above give null, so a caller must check the
    // result before using it.
    for (int code : {-1, 1, 12, 17, 21, 22, 1000})
        EXPECT_EQ(manager.createObject(code), nullptr) << code;
}

TEST(GuiObjectTest, Inside2DLayerOnlyBelowAMappedLayer)
{
    // The answer is found by going up through the parents, so the plain child in between does not
    // matter. The layer counts as inside itself, and its options are carried over to a copy.
    Gui2D layer;
    GuiObject* child = new GuiObject();
    layer.addChild(child, nullptr, false);
    GuiObject* grandchild = new GuiObject();
    child->addChild(grandchild, nullptr, false);
    EXPECT_FALSE(grandchild->isInside2DLayer()) << "mapping is off at construction";
    layer.setOptions(Gui2D::kMapped);
    EXPECT_TRUE(grandchild->isInside2DLayer());
    EXPECT_TRUE(layer.isInside2DLayer());
    GuiObject outside;
    EXPECT_FALSE(outside.isInside2DLayer());
    Gui2D* copy = static_cast<Gui2D*>(layer.copyObject());
    EXPECT_TRUE(copy->isMapped());
    delete copy;
}

TEST(GuiObjectTest, AllocatorHookServesEveryObject)
{
    struct Counting : GuiAllocatorHook {
        int allocations = 0, frees = 0;
        void* allocate(size_t size) override { ++allocations; return ::operator new(size); }
        void free(void* p) override { ++frees; ::operator delete(p); }
    } hook;
    // The hook has to be in place from the first new to the last delete, or a block would be
    // returned to a different allocator than the one it came from. The root and its xref make two
    // allocations and their copies two more, so four in all, each matched by a free.
    gGuiAllocatorHook = &hook;
    GuiObject* root = new GuiObject();
    root->addChild(new GuiXref(), nullptr, false);
    delete root->copyTree();
    delete root;
    gGuiAllocatorHook = nullptr;
    EXPECT_EQ(hook.allocations, 4);
    EXPECT_EQ(hook.frees, 4);
}

// ---- Walks ---------------------------------------------------------------------

TEST_F(GuiTreeTest, DrawAlphaFollowsFadeOwnFadeAndPulse)
{
    // A node's alpha is the product of the fades from the root down, with two exceptions. With
    // 0x800 the node itself is drawn with its own fade, 1.0, yet its child still gets 0.5 * 1.0 *
    // 0.8 = 0.4. With 0x400 the pulse factor 0.6 is applied, 0.5 * 0.6 = 0.3, but it is not passed
    // on, so underPulse has 0.5.
    GuiObject root;
    root.setFade(0.5f);
    Probe* own = new Probe("own");
    own->setFlags(0x800);
    root.addChild(own, nullptr, false);
    Probe* grandchild = new Probe("grandchild");
    grandchild->setFade(0.8f);
    own->addChild(grandchild, nullptr, false);
    Probe* pulsing = new Probe("pulsing");
    pulsing->setFlags(0x400);
    root.addChild(pulsing, nullptr, false);
    Probe* underPulse = new Probe("underPulse");
    pulsing->addChild(underPulse, nullptr, false);

    guiPulse = GuiPulse();
    // A quarter of a second puts the pulse at its lowest factor, 0.6. The pulse is global, so it
    // is reset again right after the walk, before a failing check could leave it changed for other
    // tests.
    guiPulse.advance(0.25f);
    const size_t depth = gDX9Device.transformDepth();
    root.drawTree(1.0f);
    guiPulse = GuiPulse();
    EXPECT_EQ(gDX9Device.transformDepth(), depth);
    ASSERT_EQ(own->drawn.size(), 1u);
    EXPECT_FLOAT_EQ(own->drawn[0], 1.0f);
    EXPECT_FLOAT_EQ(grandchild->drawn[0], 0.4f);
    EXPECT_NEAR(pulsing->drawn[0], 0.3f, 1e-6);
    EXPECT_FLOAT_EQ(underPulse->drawn[0], 0.5f);
    // The root, own and grandchild push one transform each, which makes three levels at the time
    // of the draw.
    EXPECT_EQ(grandchild->depthAtDraw, depth + 3);
    EXPECT_EQ(manager.drawnCount, 4);                     // the root draws nothing (0x40)
}

TEST_F(GuiTreeTest, CullingHidesWholeSubtrees)
{
    // The limit for the fade lies between 0.003 and 0.004. The size limit applies to the scaled
    // radius: 0.0005 * 1 is dropped and 0.01 * 1 is drawn, while a radius of 0 switches the size
    // test off.
    struct Case {
        const char* what;
        float fade, scale, radius;
        bool drawn;
    };
    for (const Case c : {Case{"faded", 0.003f, 1.0f, 0.0f, false}, Case{"visible fade", 0.004f, 1.0f, 0.0f, true},
                         Case{"tiny", 1.0f, 0.0005f, 1.0f, false}, Case{"radius 0 never tested", 1.0f, 0.0005f, 0.0f, true},
                         Case{"large enough", 1.0f, 0.01f, 1.0f, true}}) {
        GuiObject root;
        Probe* node = new Probe("node");
        node->setFade(c.fade);
        node->setScale(c.scale);
        node->setCullRadius(c.radius);
        root.addChild(node, nullptr, false);
        Probe* child = new Probe("child");
        // With 0x800 the child would be drawn with its own full fade even below a faded parent. If
        // it is missing from the draws, the walk must have left out the whole subtree.
        child->setFlags(0x800);
        node->addChild(child, nullptr, false);
        const size_t depth = gDX9Device.transformDepth();
        root.drawTree(1.0f);
        // Culling must leave the transform stack as it found it, or the nodes drawn afterwards
        // would be placed wrongly.
        EXPECT_EQ(gDX9Device.transformDepth(), depth) << c.what;
        EXPECT_EQ(node->drawn.size(), c.drawn ? 1u : 0u) << c.what;
        EXPECT_EQ(child->drawn.size(), c.drawn ? 1u : 0u) << c.what;
    }
}

// A square of 8 x 8 around the node's origin in one colour, drawn with a vertex-colour
// standard material.
class Square : public GuiObject {
public:
    Square(uint32_t argb, const Point3& position)
    {
        clearFlags(kNoDraw);
        setPosition(position, false);
        // A radius above 0 is needed here, since a node with radius 0 is not tested for culling
        // and the square beyond the view would be drawn too.
        setCullRadius(4.0f);
        for (int i = 0; i < 6; ++i)
            corners_[i].argb = argb;
    }
    // The draw call must lie between beginPass and endPass, and these between begin and end.
    // Back-face culling is off, so both triangles appear whichever way the projection turns their
    // winding.
    void draw(float) override
    {
        ++draws;
        DX9StdMaterial m;
        m.setFeatureFlags(StdMaterialFeatures::VertexColor);
        m.renderState.flagMask |= GrRenderState::kCullFlags;
        m.renderState.stateFlags |= GrRenderState::CullNone;
        m.begin();
        m.beginPass(0);
        gDX9Device.drawUP(kPrimTriangleList, 2, 0x42, corners_, sizeof(Corner));
        m.endPass();
        m.end();
    }
    // Counts the calls, because the pixels alone could not tell a culled square from one that was
    // drawn outside the view.
    int draws = 0;

private:
    // The order of the fields is the vertex layout that drawUP reads, with sizeof(Corner) as its
    // stride.
    struct Corner {
        float x, y, z;
        uint32_t argb;
    };
    Corner corners_[6] = {{-4, -4, 0, 0}, {4, -4, 0, 0}, {4, 4, 0, 0}, {-4, -4, 0, 0}, {4, 4, 0, 0}, {-4, 4, 0, 0}};
};

// A 2D view scrolled 100 pixels to the right shows x 100 to 164: the nodes there are drawn
// where the scroll puts them (x - 100) rather than culled for lying far from the view's
// origin; a node beyond the view is still culled.
TEST_F(GuiTreeTest, ANodeInAScrolledTwoDViewIsDrawnWhereTheScrollPutsIt)
{
    // The squares draw with a standard material, which needs shaders, so the resource types, the
    // scope and the shader bundle are set up before the shared resources are loaded.
    provideGraphicsResourceTypes();
    testsupport::ResourceTestScope resources;
    testsupport::RomBundle shaders(testsupport::sharedShaderBundle(false));
    ASSERT_TRUE(gDX9Device.loadSharedResources());
    GrView view;
    const GrViewport port{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    view.setOrtho2D(Point2(100, 0), Point2(100 + kWidth, kHeight), &port);
    ASSERT_TRUE(gDX9Device.setView(&view));

    GuiObject root;
    // The scroll takes 100 off each x. Red's centre lands at 10 and covers 6 to 14, green's lands
    // at 50 and covers 46 to 54, and the last one would land at 200, far outside a view 64 wide.
    Square* red = new Square(0xFFFF0000, Point3(110, 24, -1));
    Square* green = new Square(0xFF00FF00, Point3(150, 12, -1));
    Square* beyond = new Square(0xFF0000FF, Point3(300, 24, -1));
    root.addChild(red, nullptr, false);
    root.addChild(green, nullptr, false);
    root.addChild(beyond, nullptr, false);
    ASSERT_TRUE(gDX9Device.beginFrame());
    gDX9Device.clear(nullptr, platform::gpu::clearFlags::Target | platform::gpu::clearFlags::ZBuffer, 0xFF000000u,
                     1.0f, 0);
    root.drawTree(1.0f);
    ASSERT_TRUE(gDX9Device.endFrame());

    EXPECT_EQ(red->draws, 1);
    EXPECT_EQ(green->draws, 1);
    EXPECT_EQ(beyond->draws, 0);
    EXPECT_EQ(backBufferPixel(10, 24), 0xFFFF0000u);
    EXPECT_EQ(backBufferPixel(50, 12), 0xFF00FF00u);
    // x 32 lies between the two squares and must still have the clear colour.
    EXPECT_EQ(backBufferPixel(32, 24), 0xFF000000u);
    // The view is a local object, so the device has to let go of it before it is destroyed. The
    // shared resources are released while the bundle and the scope still exist.
    gDX9Device.setView(nullptr);
    view.deactivate();
    gDX9Device.releaseSharedResources();
}

TEST_F(GuiTreeTest, HiddenNodesUpdateSkippedNodesDraw)
{
    // 0x1 and 0x200 stop the drawing but not the update, and 0x2000 does the reverse. The counts
    // are 2 or 0, node and child together, so each flag acts on the subtree and not on the node
    // alone.
    struct Case {
        uint32_t flag;
        bool drawn, updated;
    };
    for (const Case c : {Case{0x1, false, true}, Case{0x200, false, true}, Case{0x2000, true, false}}) {
        std::vector<std::string> log;
        GuiObject root;
        // No interface has the focus here, so all three nodes need 0x80 to be updated at all.
        root.setFlags(0x80);
        Probe* node = new Probe("node", &log);
        node->setFlags(c.flag | 0x80);
        root.addChild(node, nullptr, false);
        Probe* child = new Probe("child", &log);
        child->setFlags(0x80);
        node->addChild(child, nullptr, false);
        root.drawTree(1.0f);
        root.updateTree(0.1f);
        EXPECT_EQ(node->drawn.size() + child->drawn.size(), c.drawn ? 2u : 0u) << c.flag;
        EXPECT_EQ(log.size(), c.updated ? 2u : 0u) << c.flag;
    }
}

TEST_F(GuiTreeTest, BaseDrawRunsOnce)
{
    // The base draw has nothing to show and raises 0x40 again, so the second walk skips the node
    // and the count stays at 1.
    GuiObject root;
    GuiObject* plain = new GuiObject();
    plain->clearFlags(0x40);
    root.addChild(plain, nullptr, false);
    root.drawTree(1.0f);
    root.drawTree(1.0f);
    EXPECT_EQ(manager.drawnCount, 1);
    EXPECT_TRUE(plain->getFlags() & 0x40);
}

TEST_F(GuiTreeTest, RenderContextBitsAndViewsComeBackAfterEveryNode)
{
    // Leaves a context bit set and a view pushed, without undoing either. The walk has to restore
    // both after the node, or they would leak into its siblings and pile up from frame to frame.
    struct Layer : GuiObject {
        Layer() { clearFlags(kNoDraw); }
        void draw(float) override
        {
            gGuiMgr->setRenderContextBits(gGuiMgr->getRenderContextBits() | 0x4);
            gGuiMgr->pushView();
        }
    };
    GuiObject root;
    root.addChild(new Layer(), nullptr, false);
    root.addChild(new Layer(), nullptr, false);
    root.drawTree(1.0f);
    EXPECT_EQ(manager.getRenderContextBits(), 0u);
    EXPECT_EQ(manager.viewDepth(), 0);
}

TEST_F(GuiTreeTest, UpdateOrderAndFocus)
{
    std::vector<std::string> log;
    GuiInterface interface;
    interface.setName("ifc");
    Probe* post = new Probe("post", &log);
    // 0x100 turns the order round for this node: its children are updated first, so "a" is logged
    // before "post".
    post->setFlags(0x100);
    interface.addChild(post, nullptr, false);
    post->addChild(new Probe("a", &log), nullptr, false);
    Probe* always = new Probe("always", &log);
    always->setFlags(0x80);
    interface.addChild(always, nullptr, false);
    GuiXref* xref = new GuiXref();
    interface.addChild(xref, nullptr, false);
    xref->addChild(new Probe("underXref", &log), nullptr, false);

    manager.focused = &interface;
    interface.updateTree(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "post", "always", "underXref"}));

    log.clear();
    // Without the focus just the nodes that carry 0x80 themselves are updated. The xref has that
    // flag by default, but "underXref" below it does not and stays out, so the flag is not
    // inherited.
    manager.focused = nullptr;
    interface.updateTree(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"always"}));
}

TEST_F(GuiTreeTest, BaseUpdateDeliversInTheFocusedInterfaceWithItsScript)
{
    // Two scripts are in play: the outer one is current before the walk, and the interface's own
    // must be current during the delivery. Afterwards the outer one has to be back, or later calls
    // would run with the wrong script.
    GuiScript outsideScript;
    GuiScript* const outside = &outsideScript;
    manager.setCurrentScript(outside);
    GuiInterface interface;
    interface.setScript(std::make_unique<GuiScript>());
    GuiScript* const script = interface.getScript();
    GuiObject* bound = named("bound");
    // The address serves only to make the node count as bound; RecordingManager records the
    // delivery and does not call it.
    bound->bindFunction(reinterpret_cast<const PFuncSymbol*>(&interface), "M::f");
    interface.addChild(bound, nullptr, false);
    GuiObject* always = named("always");
    always->setFlags(0x80);
    always->bindFunction(reinterpret_cast<const PFuncSymbol*>(&interface), "M::g");
    interface.addChild(always, nullptr, false);

    manager.focused = &interface;
    interface.updateTree(0.25f);
    ASSERT_EQ(manager.events.size(), 2u);
    EXPECT_EQ(manager.events[0].node, "bound");
    // The base update delivers event 0x4000 with controller -1 and passes the time step as the
    // float value.
    EXPECT_EQ(manager.events[0].id, 0x4000);
    EXPECT_EQ(manager.events[0].controller, -1);
    EXPECT_EQ(manager.events[0].value, 0.25f);
    EXPECT_EQ(manager.events[0].script, script);
    EXPECT_EQ(manager.getCurrentScript(), outside);

    manager.events.clear();
    manager.focused = nullptr;
    interface.updateTree(0.25f);
    ASSERT_EQ(manager.events.size(), 1u);
    EXPECT_EQ(manager.events[0].node, "always");

    // Outside any interface only 0x80 nodes deliver.
    manager.events.clear();
    bound->update(0.1f);
    always->update(0.1f);
    ASSERT_EQ(manager.events.size(), 1u);
    EXPECT_EQ(manager.events[0].node, "always");
}

TEST_F(GuiTreeTest, EventsGoDownInPreOrderAndIntoXrefsOnlyWhenAsked)
{
    const PFuncSymbol* f = reinterpret_cast<const PFuncSymbol*>(&manager);
    // Names are digits in the expected order of visits, so the joined names can be compared as one
    // string. The unbound node receives nothing, and "5" lies in the interface shown by the xref,
    // which is entered only when the first argument is true.
    GuiObject root;
    root.setName("1");
    root.bindFunction(f, "M::f");
    GuiObject* two = named("2");
    two->bindFunction(f, "M::f");
    root.addChild(two, nullptr, false);
    GuiObject* three = named("3");
    three->bindFunction(f, "M::f");
    two->addChild(three, nullptr, false);
    GuiObject* four = named("4");
    four->bindFunction(f, "M::f");
    root.addChild(four, nullptr, false);
    GuiObject* unbound = named("unbound");
    root.addChild(unbound, nullptr, false);
    GuiXref* xref = new GuiXref();
    root.addChild(xref, nullptr, false);
    GuiInterface shown;
    GuiObject* inShown = named("5");
    inShown->bindFunction(f, "M::f");
    shown.addChild(inShown, nullptr, false);
    xref->setInterface(&shown);

    // Empties the record after reading it, so each string covers a single walk.
    auto order = [&] {
        std::string s;
        for (const auto& e : manager.events)
            s += e.node;
        manager.events.clear();
        return s;
    };
    root.sendEventToTree(false, 0x10000);
    EXPECT_EQ(order(), "1234");
    root.sendEventToTree(true, 0x10000);
    EXPECT_EQ(order(), "12345");
    // kEventNone ends the call without a delivery, even to bound nodes.
    root.sendEventToTree(true, GuiObject::kEventNone);
    EXPECT_EQ(order(), "");
}

TEST_F(GuiTreeTest, HandlersMayDeleteNodesWhileTheWalkHoldsThem)
{
    std::vector<std::string> log;
    GuiObject root;
    root.setFlags(0x80);
    Probe* first = new Probe("first", &log);
    Probe* doomed = new Probe("doomed", &log);
    Probe* next = new Probe("next", &log);
    Probe* last = new Probe("last", &log);
    for (Probe* p : {first, doomed, next, last}) {
        p->setFlags(0x80);
        root.addChild(p, nullptr, false);
    }
    doomed->addChild(new Probe("doomedChild", &log), nullptr, false);
    // The handler removes the sibling the walk would visit next and then its own node. Both must
    // be gone from lookups at once, while the walk still has to find its way on to "last".
    doomed->onUpdate = [&] {
        next->deleteObject();
        doomed->deleteObject();
        EXPECT_EQ(root.findObject("next"), nullptr);
        EXPECT_EQ(root.findObject("doomedChild"), nullptr);
    };
    root.updateTree(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "doomed", "last"}));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"first", "last"}));

    // A handler deleting its parent ends the walk below it.
    log.clear();
    first->addChild(new Probe("killer", &log), nullptr, false);
    first->addChild(new Probe("after", &log), nullptr, false);
    // Both children need 0x80. Without it "after" would not be updated in the first place, and its
    // absence from the log would prove nothing.
    first->getFirstChild()->setFlags(0x80);
    first->getLastChild()->setFlags(0x80);
    // The deleted node is the parent, which the walk is still inside. "after" must no longer be
    // visited, but the walk goes on with the parent's next sibling, "last".
    static_cast<Probe*>(first->getFirstChild())->onUpdate = [&] { first->deleteObject(); };
    first->onUpdate = nullptr;
    root.updateTree(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "killer", "last"}));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"last"}));
}

TEST_F(GuiTreeTest, LightSetStackRefusesBeyondItsDepth)
{
    static int reports = 0;
    // The counter is static because the hook is a lambda without captures, and it is reset so that
    // a repeated run of the test starts from 0 again.
    reports = 0;
    const AssertionHandler::Hook previous = gAssertionHandler.setHook([](const char*) {
        ++reports;
        return 2;
    });
    LightMgr* const lights = reinterpret_cast<LightMgr*>(&manager);   // identity only
    for (int i = 0; i < GuiManager::kStackDepth + 3; ++i)
        manager.pushLightSet(lights);
    gAssertionHandler.setHook(previous);
    // Three pushes go beyond the limit but are reported once, and the depth stays at kStackDepth.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(manager.lightSetDepth(), GuiManager::kStackDepth);
    // Refused pushes are counted, so the first three pops cancel them and leave the stored sets
    // alone. Code that pairs each push with a pop thus stays balanced even past the limit.
    for (int i = 0; i < 3; ++i)
        manager.popLightSet();
    EXPECT_EQ(manager.lightSetDepth(), GuiManager::kStackDepth);
    for (int i = 0; i < GuiManager::kStackDepth; ++i)
        manager.popLightSet();
    EXPECT_EQ(manager.lightSetDepth(), 0);

    // A 0x4000 node without an own light set pushes and pops nothing.
    struct Watch : GuiObject {
        // -1 can be told from a depth of 0, so the check would also fail if the update had never
        // run.
        int seen = -1;
        void update(float) override { seen = gGuiMgr->lightSetDepth(); }
    };
    GuiObject root;
    root.setFlags(0x4080);
    Watch* w = new Watch();
    w->setFlags(0x80);
    root.addChild(w, nullptr, false);
    root.updateTree(0.1f);
    EXPECT_EQ(w->seen, 0);
}

TEST_F(GuiTreeTest, ALightSetIsCurrentBelowItAndItsPendingLightsUpdateAfter)
{
    // A node that offers a light set of its own. Together with 0x4000 this makes the walk push the
    // set before the children and pop it after them.
    struct Lit : GuiObject {
        BruteForceLightMgr lights;
        LightMgr* getOwnLightSet() override { return &lights; }
    };
    struct Watch : GuiObject {
        LightMgr* seen = nullptr;
        bool pendingSeen = false;
        void update(float) override
        {
            seen = gGuiMgr->currentLightSet();
            // The null test matters, since no light set may be current at this point.
            pendingSeen = seen && seen->hasPendingChanges();
        }
    };
    Lit root;
    root.setFlags(0x4080);
    Watch* w = new Watch();
    w->setFlags(0x80);
    root.addChild(w, nullptr, false);
    // Creating a light leaves a pending change. It must still be pending while the child updates
    // and be worked off once the walk has left the subtree, so lights changed by children are
    // handled in the same update.
    root.lights.createLight(nullptr, Color(), 0, 0, 0);
    EXPECT_EQ(w->getLightSet(true), &root.lights);
    root.updateTree(0.1f);
    EXPECT_EQ(w->seen, &root.lights);
    EXPECT_TRUE(w->pendingSeen);
    EXPECT_FALSE(root.lights.hasPendingChanges());
    EXPECT_EQ(manager.lightSetDepth(), 0);
    EXPECT_EQ(w->getLightSet(true), nullptr);            // idle: asks further up
    EXPECT_EQ(w->getLightSet(false), &root.lights);
}
