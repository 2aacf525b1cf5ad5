// The "GuiObject" script methods every GUI type inherits: their codes, what they do on an
// empty or stale junction, the tree, the transform and the property reads, called the
// way the interpreter calls them.
#include "Framework/PropertyBook.h"
#include "Framework/ResourceManager.h"
#include "Framework/ResourceType.h"
#include "gui/GuiManager.h"
#include "gui/GuiObject.h"
#include "gui/GuiObjectJunction.h"
#include "gui/GuiQuad.h"
#include "gui/bindings/GuiObjectJunctions.h"
#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PropertyBookInterface.h"
#include "tests/gui/bindings/GuiMethodCalls.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using guitest::callNamed;
using namespace testsupport;

namespace {

// Each test wraps a node in a junction, calls a method by its script name and judges the value
// left in the result slot. Node presets that slot with a marker such as 77 or "keep", so a method
// that wrote nothing can be told from one that wrote zero, empty text or an empty junction.
// AnyValues does the same job for the sweep over method codes, building arguments and results from
// the declared types. The fixtures build on one another: the base one swaps in a GuiManager of its
// own, the tree one adds a small named tree, and the property one serves a property book from a
// bundle made in memory.
constexpr float kHalfPi = 1.57079637f;

// The node's methods by name through a junction of its own.
class Node {
public:
    // A null node gives an empty junction, on which isValid can still be called.
    explicit Node(GuiObject* node) : junction_(node) {}

    // For methods whose result is of no interest; the slot is there because callNamed passes one
    // on. Arguments may be temporaries, since callNamed takes their addresses and they live until
    // the whole call expression ends.
    template <class... Arguments>
    void call(const char* name, Arguments&&... arguments)
    {
        PInt none(0);
        callNamed(junction_, name, &none, std::forward<Arguments>(arguments)...);
    }
    // A failed assertion in callNamed returns from callNamed alone, so the test goes on and sees
    // 77 here. The same holds for the presets of the readers below.
    template <class... Arguments>
    int32_t intOf(const char* name, Arguments&&... arguments)
    {
        PInt result(77);
        callNamed(junction_, name, &result, std::forward<Arguments>(arguments)...);
        return result.value;
    }
    template <class... Arguments>
    float floatOf(const char* name, Arguments&&... arguments)
    {
        PFloat result(77.0f);
        callNamed(junction_, name, &result, std::forward<Arguments>(arguments)...);
        return result.value;
    }
    template <class... Arguments>
    Point3 pointOf(const char* name, Arguments&&... arguments)
    {
        PPoint3 result(7.0f, 7.0f, 7.0f);
        callNamed(junction_, name, &result, std::forward<Arguments>(arguments)...);
        return result.get();
    }
    template <class... Arguments>
    std::string textOf(const char* name, Arguments&&... arguments)
    {
        PString result("keep");
        callNamed(junction_, name, &result, std::forward<Arguments>(arguments)...);
        return result.text();
    }
    // Gives three answers: a node, null when the method wrote an empty junction, and kLeft when it
    // wrote nothing. The marker is a local that dies on return, so its address is swapped for the
    // constant -1. That value is for comparing and must not be dereferenced.
    template <class... Arguments>
    GuiObject* objectOf(const char* name, Arguments&&... arguments)
    {
        GuiObject marker;
        GuiObjectJunction result(&marker);
        callNamed(junction_, name, &result, std::forward<Arguments>(arguments)...);
        return result.getObject() == &marker ? reinterpret_cast<GuiObject*>(-1) : result.getObject();
    }
    // For calls whose result type has no reader above, and for calls after the node is gone, when
    // the very same junction has to be asked.
    GuiObjectJunction& junction() { return junction_; }

private:
    GuiObjectJunction junction_;
};

// What objectOf answers when the method left its result.
GuiObject* const kLeft = reinterpret_cast<GuiObject*>(-1);

// Exact comparison, for checks that nothing was written. A NaN in either point makes it false, so
// a transform spoiled by NaN cannot pass as unchanged.
bool samePoint(const Point3& a, const Point3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Without a tolerance the comparison allows 4 units in the last place, which near zero is next to
// nothing: 0 does not match -4.37e-08. A tolerance is an absolute distance, the same for large and
// small coordinates.
void expectPoint(const Point3& p, float x, float y, float z, float tolerance = 0.0f)
{
    if (tolerance == 0.0f) {
        EXPECT_FLOAT_EQ(p.x, x);
        EXPECT_FLOAT_EQ(p.y, y);
        EXPECT_FLOAT_EQ(p.z, z);
        return;
    }
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

// Puts the fixture's own manager in the global for the length of a test. The saved pointer is read
// while the fixture is constructed, before SetUp overwrites the global, and TearDown puts it back
// while the manager still exists.
class GuiObjectMethodsTest : public ::testing::Test {
protected:
    void SetUp() override { gGuiMgr = &manager; }
    void TearDown() override { gGuiMgr = saved; }

    GuiManager manager;
    GuiManager* saved = gGuiMgr;
};

TEST_F(GuiObjectMethodsTest, TheMethodsAreFoundByNameAtTheirCodesAlsoThroughAWidgetType)
{
    const struct {
        const char* name;
        int code;
    } rows[] = {{"isValid", 0x100}, {"getType", 0x103}, {"setFade", 0x119}, {"getXFormRow", 0x12f},
                {"mulPoint", 0x132}, {"findPropertySet", 0x149}};
    // The text type is asked for the same names and must give the same codes, which shows that the
    // search goes on into the base type.
    for (const ParserType* type : {static_cast<const ParserType*>(&gTypeGuiObjectJunction),
                                   static_cast<const ParserType*>(&gTypeGuiTextJunction)}) {
        for (const auto& row : rows) {
            const PMethodDescriptor* d = type->findMethod(row.name);
            ASSERT_NE(d, nullptr) << type->getName() << " " << row.name;
            EXPECT_EQ(d->index, row.code) << type->getName() << " " << row.name;
        }
    }
    // The codes must run without a gap from 0x100 up to kOwnEnd. The sweep over empty junctions
    // below relies on this when it takes code - 0x100 as an index into methods().
    for (int code = 0x100; code < GuiObjectJunction::kOwnEnd; ++code) {
        const PMethodDescriptor* d = gTypeGuiObjectJunction.findMethodByIndex(code);
        ASSERT_NE(d, nullptr) << std::hex << code;
        EXPECT_EQ(d->flags, 0);
        EXPECT_EQ(d->argFlags, nullptr);
    }
    EXPECT_EQ(gTypeGuiObjectJunction.findMethod("GetType"), nullptr) << "names match exactly";
}

// Arguments of every declared type (a GuiObject argument holds a live node with a parent
// and a child) and a result preset to 77.
class AnyValues {
public:
    // Builds parent > bystander > child. Junction arguments point at the middle node, so a method
    // that wrongly moved, emptied or renamed its argument would show in its parent, child count or
    // name.
    AnyValues()
    {
        parent.addChild(&bystander, nullptr, false);
        bystander.addChild(&child, nullptr, false);
        bystander.setName("bystander");
    }
    // A tree owns its children, but these nodes are plain members, so the links are undone before
    // the members are destroyed.
    ~AnyValues()
    {
        bystander.removeChild(&child);
        parent.removeChild(&bystander);
    }
    // The value stays owned here until this object dies. Growing the vector moves the owning
    // pointers and not the values, so pointers handed out earlier stay good.
    PVariable* argumentOf(const ParserType* type)
    {
        owned.push_back(make(type, false));
        return owned.back().get();
    }
    std::unique_ptr<PVariable> resultOf(const ParserType* type) { return make(type, true); }
    // The result still reads 77.
    static bool untouched(const PVariable& result)
    {
        if (const auto* v = dynamic_cast<const PInt*>(&result))
            return v->value == 77;
        if (const auto* v = dynamic_cast<const PFloat*>(&result))
            return v->value == 77.0f;
        if (const auto* v = dynamic_cast<const PString*>(&result))
            return v->text() == std::string("77");
        if (const auto* v = dynamic_cast<const PPoint3*>(&result))
            return v->get().x == 77.0f && v->get().y == 77.0f && v->get().z == 77.0f;
        // A set value has no 77 to hold; it starts empty, and untouched means still empty.
        if (const auto* v = dynamic_cast<const PropertySetInterface*>(&result))
            return v->getSet() == nullptr;
        // The check is static and cannot reach the seventySeven member, so it knows the node by
        // its name. The name is tested for null first because comparing a null char pointer with a
        // std::string is undefined.
        if (isGuiObjectJunction(result))
            return guiObjectArgument(&result) != nullptr && guiObjectArgument(&result)->getName() &&
                   guiObjectArgument(&result)->getName() == std::string("seventy-seven");
        // A result type without a branch above counts as changed, so it fails the test instead of
        // slipping through unchecked.
        return false;
    }

    GuiObject parent, bystander, child;
    // The node that object results are preset to. It stands outside the tree, so it cannot be
    // mistaken for the bystander used as an argument.
    GuiObject seventySeven;
    std::vector<std::unique_ptr<PVariable>> owned;

private:
    // Picks the value by the declared type: an int argument is 1 and an int result 77, a float 0.5
    // or 77. A method declared with gTypeInvalid as its result still gets an int slot, so writing
    // to it is noticed. A type not named here is taken to be an object junction.
    std::unique_ptr<PVariable> make(const ParserType* type, bool asResult)
    {
        const float f = asResult ? 77.0f : 0.5f;
        const int32_t i = asResult ? 77 : 1;
        if (type == &gTypePInt || type == &gTypeInvalid)
            return std::make_unique<PInt>(i);
        if (type == &gTypePFloat)
            return std::make_unique<PFloat>(f);
        if (type == &gTypePString)
            return std::make_unique<PString>(asResult ? "77" : "bystander");
        if (type == &gTypePPoint3)
            return std::make_unique<PPoint3>(f, f, f);
        if (type == &gTypePColor)
            return std::make_unique<PColor>();
        if (type == &gTypePropertySetInterface)
            return std::make_unique<PropertySetInterface>();
        seventySeven.setName("seventy-seven");
        return std::make_unique<GuiObjectJunction>(asResult ? &seventySeven : &bystander);
    }
};

TEST_F(GuiObjectMethodsTest, EveryMethodOnAnEmptyOrStaleJunctionChangesNothingAndLeavesTheResult)
{
    GuiObjectJunction empty;
    // This junction once held a node; deleting the node empties it. It takes the same path as a
    // junction that was never filled.
    GuiObjectJunction stale(new GuiObject());
    stale.getObject()->deleteObject();
    ASSERT_EQ(stale.getObject(), nullptr);
    for (GuiObjectJunction* junction : {&empty, &stale}) {
        // The sweep starts at kMethodEnd because methods such as isValid answer on an empty
        // junction too: isValid writes 0 there, which the untouched check would reject.
        for (int code = GuiObjectJunction::kMethodEnd; code < GuiObjectJunction::kOwnEnd; ++code) {
            SCOPED_TRACE(code);
            const PMethodDescriptor* d = gTypeGuiObjectJunction.findMethodByIndex(code);
            ASSERT_NE(d, nullptr);
            // Built anew for each code, so a change made by one method cannot hide or cause a
            // failure in the next.
            AnyValues values;
            std::vector<PVariable*> arguments;
            // The declared types end at gTypeInvalid, and a method may have no type list at all.
            for (ParserType* const* t = d->argTypes; t && *t != &gTypeInvalid; ++t)
                arguments.push_back(values.argumentOf(*t));
            // The null closes the list and is not an argument, hence the size less one in the
            // call.
            arguments.push_back(nullptr);
            const std::unique_ptr<PVariable> result = values.resultOf(d->resultType);
            PVMContext context;
            EXPECT_TRUE(pvCallMethod(junction, code, context, result.get(), int(arguments.size()) - 1,
                                     arguments.data()));
            EXPECT_FALSE(context.hasStack());
            EXPECT_TRUE(AnyValues::untouched(*result)) << gTypeGuiObjectJunction.methods()[code - 0x100].name;
            EXPECT_EQ(values.bystander.getParent(), &values.parent);
            EXPECT_EQ(values.bystander.getChildCount(), 1);
            // Compared with a freshly made node, so the test does not depend on which flags are
            // set by default.
            EXPECT_EQ(values.bystander.getFlags(), GuiObject().getFlags());
            EXPECT_STREQ(values.bystander.getName(), "bystander");
        }
    }
    EXPECT_EQ(manager.keptRunTimeObjectCount(), 0) << "no copy made";
}

// A root with children a, b, c; a has the grandchild g.
class GuiObjectTreeMethodsTest : public GuiObjectMethodsTest {
protected:
    // The nodes come from new because the tree owns them once added. A null reference with false
    // appends, so the indices 0, 1 and 2 follow the order of the names.
    void SetUp() override
    {
        GuiObjectMethodsTest::SetUp();
        for (const char* name : {"a", "b", "c"}) {
            auto* child = new GuiObject();
            child->setName(name);
            root->addChild(child, nullptr, false);
        }
        a = root->getChild(0);
        b = root->getChild(1);
        c = root->getChild(2);
        g = new GuiObject();
        g->setName("g");
        a->addChild(g, nullptr, false);
    }
    // Follows the sibling links instead of asking by index, so a broken link after a move shows up
    // as a wrong or shortened list.
    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (GuiObject* child = root->getFirstChild(); child; child = child->getNextSibling())
            names.push_back(child->getName());
        return names;
    }

    // Owns the whole tree. The pointers below only borrow, and one dangles once its node is
    // deleted.
    std::unique_ptr<GuiObject> root = std::make_unique<GuiObject>();
    GuiObject *a = nullptr, *b = nullptr, *c = nullptr, *g = nullptr;
};

TEST_F(GuiObjectTreeMethodsTest, FlagsFadeAndVisibility)
{
    Node node(a);
    PInt on(1), off(0);
    // The result is the flag as it was before the call, so on, on, off answers 0, 1, 1.
    EXPECT_EQ(node.intOf("setAlwaysUpdate", on), 0) << "the state before";
    EXPECT_EQ(node.intOf("setAlwaysUpdate", on), 1);
    EXPECT_EQ(node.intOf("setAlwaysUpdate", off), 1);
    EXPECT_EQ(a->getFlags() & GuiObject::kAlwaysUpdate, 0u);

    // Fades are clamped to 0..1: 1.7 is stored as 1 and -0.2 as 0. NaN must come out as 0,
    // although a plain pair of less-than tests would let it through.
    const struct {
        float given, stored;
    } fades[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const auto& fade : fades) {
        PFloat value(fade.given);
        node.call("setFade", value);
        EXPECT_EQ(node.floatOf("getFade"), fade.stored) << fade.given;
    }

    Node top(root.get());
    // The argument chooses the depth: 0 touches the direct children, 1 the whole subtree. The node
    // g still reads visible under the hidden a, so isVisible tells a node's own state and not that
    // of its ancestors.
    top.call("hideChildren", off);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(g->isVisible()) << "direct children only";
    top.call("showChildren", off);
    top.call("hideChildren", on);
    EXPECT_FALSE(g->isVisible());
    top.call("showChildren", on);
    EXPECT_TRUE(g->isVisible());
    node.call("setVisible", off);
    EXPECT_EQ(node.intOf("isVisible"), 0);
    EXPECT_EQ(a->getFlags() & GuiObject::kHidden, GuiObject::kHidden);
    // The value is 5 and not 1, so the flag must come from the number being non-zero and not from
    // its lowest bit pattern being copied.
    PInt pulse(5);
    node.call("setPulse", pulse);
    EXPECT_EQ(node.intOf("getFlags") & int(GuiObject::kPulse), int(GuiObject::kPulse));
}

TEST_F(GuiObjectTreeMethodsTest, ChildrenSiblingsAndLookups)
{
    Node top(root.get());
    EXPECT_EQ(top.intOf("getChildCount"), 3);
    PInt three(3), minusOne(-1), one(1);
    // objectOf answers null here and not kLeft, so an index out of range writes an empty junction
    // over the result.
    EXPECT_EQ(top.objectOf("getChild", three), nullptr) << "past the last: empty";
    EXPECT_EQ(top.objectOf("getChild", minusOne), nullptr);
    EXPECT_EQ(top.objectOf("getChild", one), b);
    GuiObjectJunction grandchild(g), second(b);
    // The search covers direct children; g sits one level deeper and gives -1, while findObject
    // below does reach it.
    EXPECT_EQ(top.intOf("findChildIndex", grandchild), -1);
    EXPECT_EQ(top.intOf("findChildIndex", second), 1);
    PString name("g");
    EXPECT_EQ(top.objectOf("findObject", name), g) << "depth first";
    PString none("nope");
    EXPECT_EQ(top.objectOf("findObject", none), nullptr);
    EXPECT_EQ(Node(b).objectOf("getNextSibling"), c);
    EXPECT_EQ(Node(b).objectOf("getPrevSibling"), a);
    EXPECT_EQ(Node(c).objectOf("getNextSibling"), nullptr);
    EXPECT_EQ(top.objectOf("getParent"), nullptr) << "a root";
    // An unnamed node writes empty text; the preset "keep" would show if the method had left the
    // result alone.
    EXPECT_EQ(top.textOf("getName"), "");
    PString renamed("top");
    top.call("setName", renamed);
    EXPECT_EQ(top.textOf("getName"), "top");
}

TEST_F(GuiObjectTreeMethodsTest, AddChildPlacesByTheReferenceOrAtAnEnd)
{
    Node top(root.get());
    GuiObjectJunction cj(c), aj(a), bj(b), empty, gj(g), rootj(root.get());
    PInt before(1), after(0);
    // Adding a node that is already a child moves it. Each step starts from the order the last one
    // left, so the calls cannot be reordered without working out the expected lists again.
    top.call("addChild", cj, empty, before);
    EXPECT_EQ(order(), (std::vector<std::string>{"c", "a", "b"})) << "empty reference, before: first";
    top.call("addChild", cj, empty, after);
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c"})) << "empty reference, after: last";
    top.call("addChild", cj, bj, before);
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "c", "b"}));
    top.call("addChild", cj, aj, after);
    EXPECT_EQ(order(), (std::vector<std::string>{"a", "c", "b"}));
    // From a, c, b: a is taken out, leaving c, b, and goes in behind b, which gives c, b, a.
    top.call("addChild", aj, bj, after);
    EXPECT_EQ(order(), (std::vector<std::string>{"c", "b", "a"}));
    top.call("addChild", cj, gj, before);
    EXPECT_EQ(order(), (std::vector<std::string>{"c", "b", "a"})) << "a reference not a child: the front";

    // Such calls are refused without any change, for otherwise the tree would hold a cycle and
    // walks along it would not end.
    Node(g).call("addChild", rootj, empty, after);
    EXPECT_EQ(root->getParent(), nullptr) << "a node's own ancestor never goes under it";
    Node(a).call("addChild", aj, empty, after);
    EXPECT_EQ(a->getParent(), root.get());
    // A move to another branch is allowed: c leaves the root and goes under g, which is not below
    // it.
    Node(c).call("setParent", gj);
    EXPECT_EQ(c->getParent(), g);
    Node(g).call("setParent", gj);
    EXPECT_EQ(g->getParent(), a) << "not under itself";
}

TEST_F(GuiObjectTreeMethodsTest, CopiesAreFlaggedAtTheirRootAndKeptByTheManagerWhileParentless)
{
    manager.init();
    Node top(root.get());
    GuiObject* copy = top.objectOf("copyTree");
    ASSERT_NE(copy, nullptr);
    // kLeft is no real address, so this has to be ruled out before the copy is read.
    ASSERT_NE(copy, kLeft);
    EXPECT_EQ(copy->getChildCount(), 3);
    EXPECT_EQ(copy->getFlags() & GuiObject::kRunTime, GuiObject::kRunTime);
    GuiObject* copiedA = copy->getChild(0);
    EXPECT_EQ(copiedA->getFlags() & GuiObject::kRunTime, 0u) << "only the root copy";
    EXPECT_EQ(copiedA->getChildCount(), 1);
    EXPECT_EQ(copiedA->getParent(), copy);
    GuiObject* lone = Node(b).objectOf("copyObject");
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->getChildCount(), 0);
    EXPECT_EQ(lone->getFlags() & GuiObject::kRunTime, GuiObject::kRunTime);

    // One copy goes under the tree, which owns it from then on; the manager deletes the
    // parentless one at shutdown, and the node a script takes out of its tree too.
    GuiObjectJunction parent(root.get());
    Node(copy).call("setParent", parent);
    GuiObjectJunction empty;
    // An empty parent takes the node out of its tree. From then on the root no longer deletes it,
    // so the manager must.
    Node(c).call("setParent", empty);
    EXPECT_EQ(c->getParent(), nullptr);
    // Junctions empty themselves when their node is deleted, so they can be asked after shutdown,
    // when the raw pointers may dangle.
    GuiObjectJunction loneHeld(lone), cHeld(c), copyHeld(copy);
    manager.shutdown();
    EXPECT_EQ(loneHeld.getObject(), nullptr) << "deleted at shutdown";
    EXPECT_EQ(cHeld.getObject(), nullptr);
    EXPECT_EQ(copyHeld.getObject(), copy) << "owned by its tree";
}

// Deleting a node takes its subtree along: the junction on g empties too, and the root's child
// count falls from 3 to 2. isValid writes 0 in each case, replacing the 77.
TEST_F(GuiObjectTreeMethodsTest, DeleteObjectEmptiesEveryJunction)
{
    Node node(a);
    GuiObjectJunction other(a), below(g);
    node.call("deleteObject");
    EXPECT_EQ(Node(nullptr).intOf("isValid"), 0);
    PInt valid(77);
    callNamed(node.junction(), "isValid", &valid);
    EXPECT_EQ(valid.value, 0);
    callNamed(other, "isValid", &valid);
    EXPECT_EQ(valid.value, 0);
    EXPECT_EQ(below.getObject(), nullptr);
    EXPECT_EQ(root->getChildCount(), 2);
}

TEST_F(GuiObjectMethodsTest, RotationsPostMultiplyAndTheOwnAxisTurnsPreMultiply)
{
    GuiObject object;
    Node node(&object);
    // As a float this is slightly more than a right angle, so its cosine is -4.37113883e-08 and
    // not 0. The expected values below carry that remainder.
    PFloat quarter(kHalfPi);
    PInt row0(0), row1(1), row2(2), row4(4);
    // The second turn multiplies from the right, about the fixed axes. Row 0 is still (1,0,0)
    // after rotateX, and rotateZ takes it to (cos, sin, 0), about (0,1,0). Multiplied from the
    // left it would end near (0,0,1).
    node.call("rotateX", quarter);
    node.call("rotateZ", quarter);
    expectPoint(node.pointOf("getRow", row0), -4.37113883e-08f, 1.0f, 0.0f);
    expectPoint(node.pointOf("getRow", row2), 1.0f, 4.37113883e-08f, -4.37113883e-08f, 1e-12f);

    GuiObject turned;
    Node own(&turned);
    own.call("rotateX", quarter);
    // yaw turns about the node's own Z axis, multiplying from the left. With cosine c and sine 1,
    // row 1 becomes -1 times the old row 0 plus c times the old row 1 (0,c,1): (-1, c*c, c).
    own.call("yaw", quarter);
    expectPoint(own.pointOf("getRow", row1), -1.0f, 1.91068547e-15f, -4.37113883e-08f, 1e-12f);
    // Outside 0-3 nothing is written.
    expectPoint(own.pointOf("getRow", row4), 7.0f, 7.0f, 7.0f);
    expectPoint(own.pointOf("getXFormRow", row4), 7.0f, 7.0f, 7.0f);

    GuiObject placed;
    Node at(&placed);
    PFloat x(1.0f), y(2.0f), z(3.0f);
    // The position survives the turn, as getPosition shows. mulPoint of (1,0,0) is row 0 plus the
    // position, (0+1, 1+2, 0+3); mulVec leaves the position out. mulInversePoint takes (1,3,3)
    // back to (1,0,0).
    at.call("setPositionXYZ", x, y, z);
    at.call("rotateZ", quarter);
    PPoint3 unitX(1, 0, 0), unitY(0, 1, 0), back(1, 3, 3);
    expectPoint(at.pointOf("mulPoint", unitX), 0.99999994f, 3.0f, 3.0f);
    expectPoint(at.pointOf("mulVec", unitY), -1.0f, -4.37113883e-08f, 0.0f);
    expectPoint(at.pointOf("mulInversePoint", back), 1.0f, -4.37113883e-08f, 0.0f, 1e-7f);
    expectPoint(at.pointOf("getPosition"), 1.0f, 2.0f, 3.0f);
    expectPoint(at.pointOf("getXFormRow", PInt(3)), 1.0f, 2.0f, 3.0f);

    // The expected 0.299999923 for 0.3 carries the rounding of a trip through the transform, hence
    // the tolerance.
    GuiObject looking;
    Node look(&looking);
    PPoint3 angles(0.2f, 0.1f, 0.3f);
    look.call("setLookAt", angles);
    expectPoint(look.pointOf("getLookAt"), 0.200000003f, 0.099999994f, 0.299999923f, 1e-7f);
}

TEST_F(GuiObjectMethodsTest, RotateAxisTakesTheAxisNormalisedAndScalesKeepTheirRules)
{
    GuiObject object;
    Node node(&object);
    PInt row0(0), row1(1), row2(2);
    PPoint3 longZ(0, 0, 2), zero(0, 0, 0), notFinite(std::numeric_limits<float>::quiet_NaN(), 0, 1);
    PFloat quarter(kHalfPi);
    // The axis has length 2. The rows expected are those of a plain quarter turn about Z, so the
    // length must not stretch them.
    node.call("rotateAxis", longZ, quarter);
    expectPoint(node.pointOf("getRow", row0), 0.0f, 1.0f, 0.0f, 1e-6f);
    expectPoint(node.pointOf("getRow", row1), -1.0f, 0.0f, 0.0f, 1e-6f);
    // A copy and not a reference, as it has to keep the state from before the two calls.
    const XForm3 before = object.localXForm();
    node.call("rotateAxis", zero, quarter);
    node.call("rotateAxis", notFinite, quarter);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(samePoint(object.localXForm().row[r], before.row[r])) << "a zero or NaN axis changes nothing";

    GuiObject scaled;
    Node s(&scaled);
    PFloat two(2.0f), three(3.0f), nothing(0.0f);
    // The scale ends at 3 and not at 2 * 3 = 6: scaleBy brings the rows to the given length,
    // whatever scale was there.
    s.call("setScale", two);
    s.call("scaleBy", three);
    for (PInt* r : {&row0, &row1, &row2})
        EXPECT_FLOAT_EQ(s.pointOf("getRow", *r).length(), 3.0f);
    EXPECT_FLOAT_EQ(s.floatOf("getScale"), 3.0f);
    // The length of the X row is what scaleBy measures the present scale by. At 0 there is nothing
    // to divide by, so the call must leave all four rows alone.
    s.call("setScaleX", nothing);
    const XForm3 flat = scaled.localXForm();
    s.call("scaleBy", two);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(samePoint(scaled.localXForm().row[r], flat.row[r])) << "an X row of length 0 scales nothing";

    GuiObject singular;
    Node n(&singular);
    // With scale 0 the transform has no inverse. The inverse methods then write zeros, neither
    // leaving the preset 7s nor giving infinities or NaN.
    n.call("setScale", nothing);
    PPoint3 p(1, 2, 3);
    expectPoint(n.pointOf("mulInversePoint", p), 0.0f, 0.0f, 0.0f);
    expectPoint(n.pointOf("mulInverseVec", p), 0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(std::isnan(n.pointOf("mulPoint", p).x));
}

TEST_F(GuiObjectMethodsTest, MeasuresTakeTheBoundsWithOrWithoutTheChildren)
{
    GuiObject parent;
    // Made with new because the parent owns it from addChild on.
    auto* quad = new GuiQuad();
    quad->setDimensions(4.0f, 2.0f);
    parent.addChild(quad, nullptr, false);
    Node node(&parent);
    PInt alone(0), withChildren(1);
    EXPECT_EQ(node.floatOf("calculateWidth", alone), 0.0f) << "a plain node has no bounds of its own";
    const float width = node.floatOf("calculateWidth", withChildren);
    const float height = node.floatOf("calculateHeight", withChildren);
    EXPECT_GT(width, 0.0f);
    // calculateSize takes no argument and counts the children in, so it must agree with the two
    // measures made with 1. A flat quad has depth 0.
    const Point3 size = node.pointOf("calculateSize");
    EXPECT_EQ(size.x, width) << "with the children";
    EXPECT_EQ(size.y, height);
    EXPECT_EQ(size.z, 0.0f);
    GuiObject empty;
    expectPoint(Node(&empty).pointOf("calculateSize"), 0.0f, 0.0f, 0.0f);  // no bounds
}

// A bundle with the book "menu.prx": set "Menu" {a {b 5}, button {w 40}, f 1.5, s "text"},
// its entries in that (sorted) order.
class GuiObjectPropertyMethodsTest : public GuiObjectMethodsTest {
protected:
    // The resource type is registered and the global manager set before the manager starts and the
    // bundle is opened.
    void SetUp() override
    {
        gResourceTypeRegistry.provideType(gRTPropertyBook);
        GuiObjectMethodsTest::SetUp();
        manager.init();
        PropertyBookWriter writer;
        PropertyBookWriter::Set& menu = writer.addSet("Menu");
        // The entries are added as a, f, s, button but are indexed sorted by name: a is 0, button
        // 1, f 2 and s 3. The reads by index in the tests count on this.
        menu.addSet("a").addInt("b", 5);
        menu.addFloat("f", 1.5f).addString("s", "text");
        menu.addSet("button").addInt("w", 40);
        bundle.addType("PropertyBook", 260);
        BundleResource& r = bundle.addResource(0x100, "PropertyBook", writer.build());
        // The tests ask for the book as "menu.prx", name and extension without the folder.
        r.folder = "config";
        r.name = "menu";
        r.extension = "prx";
        rom = std::make_unique<RomBundle>(bundle.build());
        ASSERT_TRUE(*rom);
    }
    // The manager shuts down while it is still the global one, and before the bundle goes with the
    // fixture's members.
    void TearDown() override
    {
        manager.shutdown();
        GuiObjectMethodsTest::TearDown();
    }

    // Declared first and so destroyed last, after the bundle and the opened rom.
    ResourceTestScope scope;
    BundleWriter bundle;
    std::unique_ptr<RomBundle> rom;
};

TEST_F(GuiObjectPropertyMethodsTest, ReadsGiveTheEntryOfItsKindElseTheDefault)
{
    auto* object = new GuiObject();
    std::unique_ptr<GuiObject> owner(object);
    object->setPropertyBook("menu.prx");
    object->setPropertyPath("Menu");
    ASSERT_NE(object->getPropertySet(), nullptr);
    Node node(object);
    PInt seven(7), zero(0), nine(9);
    PFloat sevenF(7.0f);
    PString path(".a.b"), undotted("a.b"), floatName("f"), textName("s"), missing("zz");
    // The leading dot makes a path: ".a.b" enters the set a and reads b, which is 5. Without it
    // "a.b" is looked up as one name, is not found, and the default 7 comes back.
    EXPECT_EQ(node.intOf("getIntProp", path, seven), 5) << "a dotted path";
    EXPECT_EQ(node.intOf("getIntProp", undotted, seven), 7) << "a path starts with its dot; this is a name";
    EXPECT_EQ(node.intOf("getIntProp", floatName, seven), 7) << "a float's name";
    EXPECT_EQ(node.floatOf("getFloatProp", floatName, sevenF), 1.5f);
    EXPECT_EQ(node.floatOf("getFloatPropByIndex", PInt(2), sevenF), 1.5f);
    EXPECT_EQ(node.floatOf("getFloatPropByIndex", zero, sevenF), 7.0f) << "a set at index 0";
    EXPECT_EQ(node.textOf("getStringProp", textName), "text");
    // String reads take no default; a missing entry writes empty text over the preset.
    EXPECT_EQ(node.textOf("getStringProp", missing), "");
    EXPECT_EQ(node.textOf("getStringPropByIndex", PInt(3)), "text");
    EXPECT_EQ(node.textOf("getStringPropByIndex", nine), "") << "past the end";

    PropertySetInterface found;
    callNamed(node.junction(), "findPropertySet", &found, PString("button"));
    ASSERT_NE(found.getSet(), nullptr);
    PInt width(0);
    // The set found is itself a script value, and its methods are looked up in its own type. The
    // -1 would show that w was not found.
    callNamed(found, "getIntProp", &width, PString("w"), PInt(-1));
    EXPECT_EQ(width.value, 40);
    callNamed(node.junction(), "findPropertySet", &found, PString(""));
    EXPECT_EQ(found.getSet(), object->getPropertySet()) << "the own set for an empty name";
    callNamed(node.junction(), "findPropertySetByIndex", &found, PInt(0));
    EXPECT_NE(found.getSet(), nullptr);
    // The variable still holds the set from index 0, so a null here shows that a failed lookup
    // clears the result.
    callNamed(node.junction(), "findPropertySetByIndex", &found, PInt(2));
    EXPECT_EQ(found.getSet(), nullptr) << "a float entry is no set";

    GuiObject bare;
    Node without(&bare);
    // A live node without a book writes the default 7. An empty junction, in contrast, leaves the
    // result as it was.
    EXPECT_EQ(without.intOf("getIntPropByIndex", zero, seven), 7);
    EXPECT_EQ(without.intOf("getIntProp", path, seven), 7);
    EXPECT_EQ(without.textOf("getStringPropByIndex", zero), "");
    PropertySetInterface none;
    callNamed(without.junction(), "getPropertySet", &none);
    EXPECT_EQ(none.getSet(), nullptr);
}

TEST_F(GuiObjectPropertyMethodsTest, ASetStaysReadableAfterItsObjectIsDeletedAndTheResourcesAge)
{
    auto* object = new GuiObject();
    object->setPropertyBook("menu.prx");
    object->setPropertyPath("Menu");
    PropertySetInterface set, nested, copied;
    // The junction is a temporary that is gone after this statement, so the set cannot stay
    // readable through it.
    callNamed(*std::make_unique<GuiObjectJunction>(object), "getPropertySet", &set);
    ASSERT_NE(set.getSet(), nullptr);
    callNamed(set, "getPropertySet", &nested, PString("button"));
    // The copy is made from a set that was itself reached through another set, so the hold on the
    // book has to pass along both steps.
    copied.copyFrom(nested);
    object->deleteObject();
    // Ages the resources and then flushes, giving the manager the chance to drop a book that
    // nothing holds. The reads below would then give their -1 defaults.
    for (int age = 0; age < 4; ++age)
        gResourceManager.pump();
    gResourceManager.flush();

    PInt width(0);
    callNamed(copied, "getIntProp", &width, PString("w"), PInt(-1));
    EXPECT_EQ(width.value, 40) << "the values hold the book";
    PFloat speed(0.0f);
    callNamed(set, "getFloatProp", &speed, PString("f"), PFloat(-1.0f));
    EXPECT_EQ(speed.value, 1.5f);
}

} // namespace
