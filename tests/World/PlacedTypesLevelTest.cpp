// The placed object script types through real files: a level whose trigger class "Gate"
// derives from "TriggerInterface" (its flags set by its template through the type's method,
// its box of 2 x 2 x 2 from a point member its template fills, its activators ["Crate"]) and whose crate, a body with a
// collision sphere, is moved through it; "onEnter" keeps its argument's name and the level's
// "onBeginFrame" asks the gate for its occupants and a navigation graph for a node, each
// through a named reference of the level.
#include "PlacedWorld.h"

#include "World/WNavGraph.h"
#include "World/WTrigger.h"
#include "parser/POperator.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "tests/support/LevelWriter.h"
#include "tests/support/PVMAssembler.h"

#include <string>

namespace worldtest {
namespace {

using testsupport::PVMAssembler;

// class Gate : TriggerInterface { string activatorClass[]; Point3 box;
//     onInit () { gInits += 1; setPrimitive (1, box); }
//     onEnter (WorldObject-ref o) { gEntered = o.getName (); } }
// class Roads : NavGraphInterface {}
// class GateLevel : LevelInterface { TriggerInterface-ref gate; NavGraphInterface-ref graph;
//     onBeginFrame () { WorldObject w; NavNodeInterface n;
//         gFrames += 1; gCount = gate.getInsideCount (); w = gate.getInsideObject (0);
//         gInside = w.getName (); n = graph.getNavNodeByName ("graph01.B"); gNode = n.getPosition (); } }
PVMAssembler::Module gatesModule()
{
    using P = PVMAssembler;
    // The module is assembled in one pass: types first, then the three classes, the globals, the
    // function entries and finally the code. Later steps use the handles returned by earlier ones,
    // so the order matters.
    P a;
    const auto levelBase = a.nativeType("LevelInterface", 12);
    const auto worldObject = a.nativeType("WorldObject", 12);
    const auto triggerType = a.nativeType("TriggerInterface", 12);
    const auto graphType = a.nativeType("NavGraphInterface", 12);
    const auto nodeType = a.nativeType("NavNodeInterface", 8);
    const auto intType = a.nativeType("int");
    const auto stringType = a.nativeType("string");
    const auto pointType = a.nativeType("Point3");
    // The count of 0 stands for the open array string[] of the class sketch above.
    const auto names = a.arrayType(stringType, 0);
    const auto worldRef = a.referenceType(worldObject, {}, 24);
    const auto gateRef = a.referenceType(triggerType, {}, 24);
    const auto graphRef = a.referenceType(graphType, {}, 24);
    const auto none = P::kNoType;

    P::ClassDecl gate;
    gate.name = "Gate";
    // Gate derives directly from a native type, so its script base and its native base are the
    // same.
    gate.baseType = gate.nativeBase = triggerType;
    // The member names must match the template's "activatorClass" set and "box" point, which fill
    // them.
    gate.data = {{"activatorClass", names, {}}, {"box", pointType, {}}};
    gate.methods = {{"onInit", none, {}}, {"onEnter", none, {worldRef}}};
    const auto gateType = a.classType(gate);

    P::ClassDecl roads;
    roads.name = "Roads";
    roads.baseType = roads.nativeBase = graphType;
    // The handle is dropped because no code here refers to Roads; the class only has to exist in
    // the module for the level book to name it.
    a.classType(roads);

    P::ClassDecl level;
    level.name = "GateLevel";
    level.baseType = level.nativeBase = levelBase;
    // The references have the native interface types, not Gate and Roads, so the level's code
    // calls only methods those interfaces offer. The level's template gives each one the name of
    // its object.
    level.data = {{"gate", gateRef, {}}, {"graph", graphRef, {}}};
    level.methods = {{"onBeginFrame", none, {}}};
    const auto levelType = a.classType(level);

    // The globals are how the scripts report back: the test finds them by these names in the
    // symbol table.
    const auto gEntered = a.global("gEntered", stringType);
    const auto gInside = a.global("gInside", stringType);
    const auto gCount = a.global("gCount", intType);
    const auto gFrames = a.global("gFrames", intType);
    const auto gInits = a.global("gInits", intType);
    const auto gNode = a.global("gNode", pointType);
    const auto one = a.intConstant(1);

    // Labels are made before their code so that the function entries can refer to them; each is
    // placed when its body is written.
    const auto onInit = a.label(), onEnter = a.label(), onBeginFrame = a.label();
    // The object itself is the first parameter of the signature although the class declaration
    // leaves it out. In onEnter, argument 0 is therefore the gate and argument 1 the object that
    // entered.
    a.function(P::methodName("Gate", "onInit"), onInit, P::signature(none, {gateType}));
    a.function(P::methodName("Gate", "onEnter"), onEnter, P::signature(none, {gateType, worldRef}));
    a.function(P::methodName("GateLevel", "onBeginFrame"), onBeginFrame, P::signature(none, {levelType}));
    a.enter(a.frame({})).ret();  // the initialiser

    {
        a.place(onInit).enter(a.frame({}));
        // An operator leaves its result on the stack, so an expression used as a statement ends
        // with a drop.
        a.global(gInits).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
        // setPrimitive (1, box): a box (kind 1) of the member's size.
        const auto after = a.label();
        // A null takes the place of the result slot, as the call's result is not used. Then come
        // the return position, the two arguments and, on the next line, their count and the gate
        // itself.
        a.null().code(after).constant(one).argument(0).call(a.memberRef(gateType, "box"));
        a.word(2).argument(0).call(a.memberRef(triggerType, "setPrimitive"));
        // The slot pushed before the call is still on the stack after the return and has to be
        // dropped.
        a.place(after).drop(1).ret();
    }
    {
        // The one local receives the string that getName returns.
        const auto f = a.frame({stringType});
        a.place(onEnter).enter(f);
        const auto after = a.label();
        // The global is pushed first and stays beneath the call. On return the local with the name
        // lies above it, which gives the assignment its target and its value.
        a.global(gEntered).local(f, 0).code(after).word(0).argument(1).call(a.memberRef(worldObject, "getName"));
        a.place(after).op(POperator::kAssign, 3).drop(1);
        a.ret();
    }
    {
        // The numbers given to onMember and onLocal below are positions in this list, so
        // reordering it means changing them too.
        const auto f = a.frame({worldObject, nodeType, intType, stringType, pointType});  // w, n, count, name, p
        a.place(onBeginFrame).enter(f);
        a.global(gFrames).constant(one).op(POperator::kAddAssign, 7, intType).drop(1);
        // A call on a member reference of the level: result slot, return position, arguments,
        // their count, the member.
        const auto onMember = [&](int resultLocal, const char* member, P::Type type, const char* method,
                                  auto pushArguments, uint32_t count) {
            // The result slot remains on the stack after the call, and the caller must assign from
            // it or drop it. The count must equal the number of values that pushArguments pushes.
            const auto after = a.label();
            a.local(f, resultLocal).code(after);
            pushArguments();
            a.word(count).argument(0).call(a.memberRef(levelType, member)).call(a.memberRef(type, method));
            a.place(after);
        };
        // The same call on an object held in a local, without arguments; it too leaves the result
        // slot on the stack.
        const auto onLocal = [&](int resultLocal, int objectLocal, P::Type type, const char* method) {
            const auto after = a.label();
            a.local(f, resultLocal).code(after).word(0).local(f, objectLocal).call(a.memberRef(type, method));
            a.place(after);
        };
        const auto noArguments = [] {};
        a.global(gCount);
        onMember(2, "gate", triggerType, "getInsideCount", noArguments, 0);
        a.op(POperator::kAssign, 3).drop(1);
        // The result goes straight into w (local 0), so nothing is assigned and the slot is just
        // dropped. There is no branch on the count: index 0 is asked for even in a frame when the
        // gate is empty.
        onMember(0, "gate", triggerType, "getInsideObject", [&] { a.constant(a.intConstant(0)); }, 1);
        a.drop(1);
        a.global(gInside);
        onLocal(3, 0, worldObject, "getName");
        a.op(POperator::kAssign, 3).drop(1);
        // The node is asked for by graph name and node name together and lands in n (local 1),
        // from which getPosition is called next.
        onMember(1, "graph", graphType, "getNavNodeByName", [&] { a.constant(a.stringConstant("graph01.B")); }, 1);
        a.drop(1);
        a.global(gNode);
        onLocal(4, 1, nodeType, "getPosition");
        a.op(POperator::kAssign, 3).drop(1);
        a.ret();
    }
    return a.finish();
}

class PlacedTypesLevel : public PlacedWorld {
protected:
    // The module file is written before the test body mounts the level, whose class infos name the
    // module "gates".
    void SetUp() override
    {
        PlacedWorld::SetUp();
        const PVMAssembler::Module module = gatesModule();
        // Building the string from a range keeps zero bytes, which a plain C string would end at.
        tree.write("Gates.pvm", std::string(module.bytes.begin(), module.bytes.end()));
    }
    std::string text(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        PVariable* value = symbol ? symbol->getValue() : nullptr;
        return value && value->textValue() ? value->textValue()->text() : "<none>";
    }
    // The fallback of (-1, -1, -1) differs from the (4, 5, 6) the test expects, so a missing
    // global fails the comparison.
    Point3 point(const char* name)
    {
        PSymbol* symbol = script.table().find(name);
        auto* value = symbol ? dynamic_cast<PPoint3*>(symbol->getValue()) : nullptr;
        return value ? value->get() : Point3(-1, -1, -1);
    }
};

TEST_F(PlacedTypesLevel, AScriptedGateSeesTheCrateAndTheLevelAsksItAndAGraphByReference)
{
    addBook(kLevelId, levelBook([&](Writer::Set& t, Writer::Set& i) {
        placedInfo(i);
        i.addClassInfo("Gate", {"gates"}, "WTrigger");
        i.addClassInfo("GateLevel", {"gates"}, "WLevel");
        i.addClassInfo("Roads", {"gates"}, "WNavGraph");
        Writer::Set& level = t.addTemplate("GateLevel", "Level1");
        // The strings are the names of the two objects that the level's reference members are to
        // reach.
        level.addString("gate", "gate01").addString("graph", "graph01");
        Writer::Set& gate = t.addTemplate("Gate", "gate01");
        gate.addInt("setTriggerFlags", 3);
        // The activator is the class "Crate", with a capital; the object itself is named "crate",
        // and that is what the scripts report.
        gate.addSet("activatorClass").addString("c", "Crate");
        gate.addPoint3("box", 2, 2, 2);
        t.addTemplate("Crate", "crate");
        // B's position, (4, 5, 6), is the value that must arrive in gNode.
        testsupport::addNavGraph(t, "Roads", "graph01",
                                 {{"A", 0, 0, 0, 0, {{"B", 0}}}, {"B", 4, 5, 6, 0, {{"A", 0}}}});
    }));
    mount();
    ASSERT_TRUE(package.enterWorld(kLevelId));
    package.startPlay(true);

    auto* trigger = namedAs<WTrigger>("gate01");
    auto* crate = namedAs<PlacedBody>("crate");
    ASSERT_TRUE(trigger && crate);
    // Checked before the first step, so onInit must have run exactly once by the time startPlay
    // returns.
    EXPECT_EQ(global("gInits"), 1);
    EXPECT_EQ(trigger->getTriggerFlags(), 3u) << "set by the template through the script type";
    EXPECT_EQ(trigger->getPrimitiveKind(), WTrigger::kBox);
    EXPECT_EQ(trigger->getDimensions().x, 2.0f) << "the template's point reached the script's member";
    EXPECT_EQ(trigger->getDimensions().y, 2.0f);
    EXPECT_EQ(trigger->getDimensions().z, 2.0f);
    // The crate's sphere has a radius of 0.25, so at x = 20 it is far outside the gate.
    crate->place(Point3(20, 0, 0));
    step();
    EXPECT_EQ(global("gCount"), 0);
    EXPECT_EQ(text("gEntered"), "");

    // Here the sphere covers z from 0.75 to 1.25.
    crate->place(Point3(0, 0, 1));
    step();
    EXPECT_EQ(text("gEntered"), "crate");
    // The entry is checked after one step but the count after two, because gCount holds what the
    // gate answered when onBeginFrame last ran.
    step();
    EXPECT_EQ(global("gCount"), 1);
    EXPECT_EQ(text("gInside"), "crate");
    auto* graph = namedAs<WNavGraph>("graph01");
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->getNavNodeCount(), 2);
    const Point3 node = point("gNode");
    EXPECT_EQ(node.x, 4.0f);
    EXPECT_EQ(node.y, 5.0f);
    EXPECT_EQ(node.z, 6.0f);

    crate->place(Point3(20, 0, 0));
    step();
    step();
    EXPECT_EQ(global("gCount"), 0);
    // The test makes five steps itself: one outside, two inside and two after leaving. Further
    // frames are accepted.
    EXPECT_GE(global("gFrames"), 5);
}

} // namespace
} // namespace worldtest
