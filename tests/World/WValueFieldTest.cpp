// Value fields of nodes placed by levels entered from real files: the blend of nested
// volumes, the largest volume outside them, the reset without nodes, the class check, and
// fields and nodes freed in either order; the script types that find a field, ask it and
// shape a node.
#include "PlacedWorld.h"

#include "World/TypedObjectPool.h"
#include "World/ValueFieldInterface.h"
#include "World/ValueFieldMgr.h"
#include "World/WValueField.h"
#include "World/WorldNameTable.h"
#include "WorldTestSupport.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMContext.h"
#include "parser/PUserStructType.h"
#include "tests/support/LevelWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace worldtest {
namespace {

using Set = LevelWorld::Writer::Set;

// A value of a script class in memory of its own, with its float member "f".
class ScriptValue {
public:
    // The value is constructed inside storage_, whose element type aligns it for any ordinary
    // type. storage_ is declared before value_ because members are initialised in that order and
    // value_ needs the memory.
    explicit ScriptValue(ParserType* type)
        : storage_(std::make_unique<std::max_align_t[]>(64)), value_(type->construct(storage_.get()))
    {
    }
    // The value was constructed in place, so its destructor is called by hand; the memory is
    // released afterwards, when storage_ is destroyed.
    ~ScriptValue() { value_->~PVariable(); }
    ScriptValue(const ScriptValue&) = delete;
    ScriptValue& operator=(const ScriptValue&) = delete;

    PVariable* get() const { return value_; }
    // Looks the member up by name on each call and returns a reference into the value, so tests
    // can both write and read it. The type must be a script class that has a float "f".
    float& f() const
    {
        auto* instance = static_cast<PUserStructVariable*>(value_);
        const PMethodDescriptor* member = instance->scriptClass()->findMethod("f");
        return *instance->getMember(member->index)->floatValue();
    }

private:
    std::unique_ptr<std::max_align_t[]> storage_;
    PVariable* value_;
};

// The one size is used for all three extents of the primitive; for a sphere, kind 3, it is the
// radius. f is the value that the node contributes.
struct NodeSpec {
    const char* name;
    int32_t kind;
    float size;
    float f;
    const char* cls = "FogValue";
};

// place comes first: it enters the level and shapes the nodes. After that, fog finds the field
// that the FogValue nodes share, and at asks that field for the value at a point on the x axis.
class WValueFieldTest : public PlacedWorld {
protected:
    // Enters a level of the nodes, in order, all about the origin.
    void place(const std::vector<NodeSpec>& nodes)
    {
        // The templates carry only f. The shapes are set natively below, once the nodes exist.
        play([&](Set& t) {
            for (const NodeSpec& node : nodes)
                testsupport::tagProperties(t.addTemplate(node.cls, node.name).addFloat("f", node.f));
        });
        for (const NodeSpec& node : nodes) {
            auto* n = namedAs<WValueFieldNode>(node.name);
            // A fatal assertion here leaves place but not the test that called it.
            ASSERT_NE(n, nullptr) << node.name;
            n->setPrimitive(node.kind, node.size, node.size, node.size);
        }
    }
    // Gives null both for an unknown name and for a symbol that is not a type, since the cast of
    // either yields null.
    ParserType* type(const char* name)
    {
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(name));
        return symbol ? symbol->type() : nullptr;
    }
    // Only looks the field up; it gives null when the class has none, so at needs at least one
    // FogValue node or field.
    WValueField* fog() { return gValueFieldMgr.findField(type("FogValue")); }
    float at(float x)
    {
        // Starts at -1, which no test expects as a blend, so a value left unwritten would be
        // noticed.
        ScriptValue out(type("FogValue"));
        out.f() = -1.0f;
        fog()->calcValue(Point3(x, 0, 0), out.get());
        return out.f();
    }
};

TEST_F(WValueFieldTest, NodesOfAClassFormOneFieldNewestFirst)
{
    // A is made before B, and each new node goes to the head of its field, so B comes first.
    place({{"A", 3, 10, 100}, {"B", 3, 20, 200}, {"Glow", 3, 5, 1, "BloomValue"}});
    WValueField* field = fog();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->scriptClass, type("FogValue"));
    ASSERT_EQ(field->head, named("B"));
    EXPECT_EQ(field->head->next, named("A"));
    EXPECT_EQ(field->head->next->next, nullptr);
    EXPECT_EQ(gValueFieldMgr.head()->scriptClass, type("BloomValue")) << "the newest field first";
    EXPECT_EQ(gValueFieldMgr.head()->next, field);
    EXPECT_FALSE(namedAs<WValueFieldNode>("A")->value == nullptr);
    EXPECT_EQ(world.objectList().first, nullptr) << "nodes are not in the world";
}

TEST_F(WValueFieldTest, NestedVolumesBlendFromTheirBordersInwards)
{
    // The blend starts with the smallest volume around the point. Each node keeps a share of 4 x
    // depth / diameter, at most 1, of the result so far, and the rest comes from the next larger
    // node. At 9.5 A keeps 0.1: 0.1 x 100 + 0.9 x 200 = 190. B is 10.5 deep, 4 x 10.5 / 40 is over
    // 1, so it keeps all 190 and C adds nothing.
    place({{"A", 3, 10, 100}, {"B", 3, 20, 200}, {"C", 3, 40, 400}});
    EXPECT_FLOAT_EQ(at(9.5f), 190.0f) << "weight 4 x 0.5 / 20 = 0.1 of 100 and 200; the next one weighs 1";
    EXPECT_FLOAT_EQ(at(19.5f), 390.0f) << "0.05 of 200 and 400";
    // C's own weight here would be 4 x 10 / 80 = 0.5, but with no larger node to blend with it is
    // not used.
    EXPECT_FLOAT_EQ(at(30.0f), 400.0f) << "inside one node only: its value";
    EXPECT_FLOAT_EQ(at(100.0f), 400.0f) << "outside all: the largest volume's";
    EXPECT_FLOAT_EQ(at(0.0f), 100.0f) << "at the core the innermost holds";
}

TEST_F(WValueFieldTest, OnlyTheEightSmallestContribute)
{
    std::vector<NodeSpec> nodes;
    std::vector<std::string> names;
    // All names are stored before any pointer to them is taken, because a growing vector may move
    // its strings and leave earlier c_str pointers dangling.
    for (int i = 0; i < 9; ++i)
        names.push_back("N" + std::to_string(i));
    for (int i = 8; i >= 0; --i)
        nodes.push_back({names[size_t(i)].c_str(), 3, 10.5f + 0.5f * float(i), float(i)});
    place(nodes);
    // At 10 the node Ni is 0.5 + 0.5i deep and has the value i. The seventh keeps 0.5185 of 5.2731
    // and takes 0.4815 of 7, which gives 6.1045. A ninth node would add one more round: 0.5714 x
    // 6.1045 + 0.4286 x 8 = 6.9169.
    EXPECT_FLOAT_EQ(at(10.0f), 6.1045485f) << "with the ninth it would be 6.916885";
}

TEST_F(WValueFieldTest, AnInfiniteNodeOnlySuppliesTheFallback)
{
    place({{"Sky", 6, 0, 500}, {"A", 3, 10, 100}});
    // If Sky took part, A would keep only 0.1 and the result would be 0.1 x 100 + 0.9 x 500 = 460.
    EXPECT_FLOAT_EQ(at(9.5f), 100.0f) << "the infinite node never contributes";
    EXPECT_FLOAT_EQ(at(50.0f), 500.0f);
}

TEST_F(WValueFieldTest, EqualVolumesTakeTheNewestFirst)
{
    // The book keeps its templates in name order: N1 is made first, N2 is the newest.
    place({{"N1", 3, 10, 1}, {"N2", 3, 10, 2}});
    // N2 is taken as the inner one of the two equal spheres, so its 2 gets the weight 0.1 and N1
    // the rest: 1.1. The other order would give 1.9.
    EXPECT_FLOAT_EQ(at(9.5f), 0.1f * 2 + 0.9f * 1);
    EXPECT_FLOAT_EQ(at(50.0f), 2.0f);
}

TEST_F(WValueFieldTest, DepthlessAndDegenerateNodes)
{
    // A cone has no depth: it never contributes, here not even as the fallback.
    place({{"Cone", 5, 50, 7}, {"Dot", 3, 0.0004f, 3}, {"A", 3, 10, 100}});
    // Dot's span is 0.0008, so its weight is not worked out by dividing by that tiny number, and
    // its value holds unblended.
    EXPECT_FLOAT_EQ(at(0.0f), 3.0f) << "a span below 0.001 weighs 1";
    EXPECT_FLOAT_EQ(at(5.0f), 100.0f);
    EXPECT_FLOAT_EQ(at(1000.0f), 7.0f) << "the largest volume outside every node";
}

TEST_F(WValueFieldTest, AFieldWithoutNodesResetsAndAnotherClassIsUntouched)
{
    place({{"A", 3, 10, 100}});
    // fieldFor makes a field where there is none, here one without nodes; the second call must
    // find the same field again.
    WValueField* bloom = gValueFieldMgr.fieldFor(type("BloomValue"));
    ASSERT_NE(bloom, nullptr);
    EXPECT_EQ(gValueFieldMgr.fieldFor(type("BloomValue")), bloom);
    ScriptValue value(type("BloomValue"));
    value.f() = 7.0f;
    bloom->calcValue(Point3(), value.get());
    EXPECT_EQ(value.f(), 0.0f) << "reset to the class's default";

    value.f() = 7.0f;
    // A covers the origin, so a value that passed the class check would have become 100.
    fog()->calcValue(Point3(), value.get());
    EXPECT_EQ(value.f(), 7.0f) << "a value of another class";
    // A null value must simply be passed over; there is no result to check.
    fog()->calcValue(Point3(), nullptr);
}

TEST_F(WValueFieldTest, NodesReadTheirShapeAndPlacementAsTheyStand)
{
    place({{"A", 3, 10, 100}, {"B", 3, 20, 200}});
    auto* a = namedAs<WValueFieldNode>("A");
    XForm3 moved;
    moved.setIdentity();
    moved.row[3].set(100, 0, 0);
    // Only the transform is changed and the field is not told, so it has to read the placement
    // when asked. A now covers x 90 to 110 and B still -20 to 20.
    a->setXForm(moved);
    EXPECT_FLOAT_EQ(at(9.5f), 200.0f);
    EXPECT_FLOAT_EQ(at(109.5f), 100.0f) << "inside A only, far out of B";
    // Kind 0 leaves A without a volume, so x 100 lies outside all nodes and B, the largest,
    // supplies the value.
    a->setPrimitive(0, 0, 0, 0);
    EXPECT_FLOAT_EQ(at(100.0f), 200.0f);
}

TEST_F(WValueFieldTest, FieldsAndNodesMayBeFreedInEitherOrder)
{
    place({{"A", 3, 10, 100}, {"B", 3, 20, 200}});
    WValueField* field = fog();
    ASSERT_NE(field, nullptr);
    // A node freed first leaves its field.
    auto* a = namedAs<WValueFieldNode>("A");
    gTypedObjectPool.free(a);
    EXPECT_EQ(field->head, named("B"));
    EXPECT_EQ(field->head->next, nullptr);
    // With A still linked this would be the blend of 190.
    EXPECT_FLOAT_EQ(at(9.5f), 200.0f);

    // A field freed first unlinks its nodes without freeing them.
    auto* b = namedAs<WValueFieldNode>("B");
    gTypedObjectPool.free(field);
    EXPECT_EQ(gValueFieldMgr.findField(type("FogValue")), nullptr);
    EXPECT_EQ(b->field, nullptr);
    EXPECT_EQ(b->next, nullptr);
    // The next node of the class makes the field again.
    WValueField* again = gValueFieldMgr.fieldFor(type("FogValue"));
    ASSERT_NE(again, nullptr);
    // The node outlived its field with its links cleared, so it can be pushed into the new one.
    again->pushNode(b);
    EXPECT_EQ(b->field, again);
}

TEST_F(WValueFieldTest, APoolBuiltAgainTakesTheFieldsWithIt)
{
    place({{"A", 3, 10, 100}});
    ASSERT_NE(fog(), nullptr);
    world.reset();
    // The fields live in the pool, so a manager that kept its list would point into memory that
    // has been given up.
    EXPECT_EQ(gValueFieldMgr.head(), nullptr);
}

TEST_F(WValueFieldTest, UnloadFreesEveryField)
{
    play([](Set& t) {
        testsupport::tagProperties(t.addTemplate("FogValue", "Named").addFloat("f", 1));
        testsupport::tagProperties(t.addTemplate("BloomValue", "Glow").addFloat("f", 2));
    });
    ASSERT_NE(gValueFieldMgr.head(), nullptr);
    // Without a name the name table does not free it: the fields go first, then the pool.
    namedAs<WValueFieldNode>("Glow")->rename(nullptr);
    // Read after the level is entered, so that only the clearing done by the unload is counted.
    const int clears = gValueFieldMgr.clearCount();
    package.stopPlay();
    package.leaveWorld();
    EXPECT_EQ(gValueFieldMgr.clearCount(), clears + 1);
    EXPECT_EQ(gValueFieldMgr.head(), nullptr);
}

TEST_F(WValueFieldTest, OddNodeKindsBuildNothingHarmful)
{
    place({{"Neg", 7, 10, 1}, {"Minus", -1, 10, 2}, {"Small", 3, -5, 3}, {"A", 1, 4, 100}});
    // The results are dropped: these calls only have to come through the odd nodes, inside and
    // outside A.
    for (float x : {0.0f, 1.0f, 3.0f, 100.0f})
        at(x);
    EXPECT_FLOAT_EQ(at(1.0f), 100.0f);
}

// ---- The script types ---------------------------------------------------------

TEST_F(WValueFieldTest, ScriptsFindFieldsByClassInTheirOwnTableAndAskThem)
{
    place({{"A", 3, 10, 100}, {"B", 3, 20, 200}});
    ValueFieldMgrInterface manager;
    ValueFieldInterface field;
    PVMContext worldContext;
    worldContext.attach(&script.table());
    // A context of another script's table: its names are its own.
    PSymbolTable otherTable;
    // This table holds the built-in types alone, so FogValue is unknown there although the world's
    // table has it.
    otherTable.linkBuiltIns();
    PVMContext otherContext;
    otherContext.attach(&otherTable);
    struct Case {
        PVMContext* context;
        const char* name;
        bool binds;
    } cases[] = {
        {&worldContext, "FogValue", true},
        {&worldContext, "int", false},
        {&worldContext, "NoSuch", false},
        {&worldContext, "BloomValue", false},  // a class with no field
        {&otherContext, "FogValue", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bound anew for each case, so that a null afterwards shows that a failed search clears
        // the result.
        field.setObject(named("A"));  // bound to something else before
        PString name(c.name);
        PVariable* const arguments[] = {&name};
        ASSERT_TRUE(pvCallMethod(&manager, ValueFieldMgrInterface::kFindField, *c.context, &field, 1, arguments));
        EXPECT_EQ(field.getObject(), c.binds ? fog() : nullptr);
        // The native method is called without giving the context a stack.
        EXPECT_FALSE(c.context->hasStack());
    }

    field.setObject(fog());
    // Does what at() does, but through the script method. The call is expected to succeed even
    // when the field is gone, and the -1 then stays.
    const auto valueAt = [&](float x) {
        ScriptValue out(type("FogValue"));
        out.f() = -1.0f;
        PPoint3 point(x, 0.0f, 0.0f);
        PVariable* const arguments[] = {&point, out.get()};
        EXPECT_TRUE(pvCallMethod(&field, ValueFieldInterface::kCalcValue, worldContext, nullptr, 2, arguments));
        return out.f();
    };
    EXPECT_FLOAT_EQ(valueAt(9.5f), 190.0f);

    // The inner node's primitive from a script: kinds 0 to 6 only.
    ValueFieldNodeInterface node;
    node.setObject(named("A"));
    const auto setPrimitive = [&](int32_t kind, float size) {
        PInt k(kind);
        PPoint3 half(size, 0.0f, 0.0f);
        PVariable* const arguments[] = {&k, &half};
        EXPECT_TRUE(pvCallMethod(&node, ValueFieldNodeInterface::kSetPrimitive, worldContext, nullptr, 2, arguments));
    };
    setPrimitive(3, 5.0f);
    EXPECT_FLOAT_EQ(valueAt(9.5f), 200.0f) << "A no longer reaches 9.5";
    // Either call, if taken, would stretch A to 50 and bring it back over x 9.5; size1 therefore
    // has to stay 5.
    setPrimitive(9, 50.0f);
    setPrimitive(-1, 50.0f);
    EXPECT_EQ(namedAs<WValueFieldNode>("A")->primitive.size1, 5.0f) << "an unknown kind changes nothing";
    EXPECT_FLOAT_EQ(valueAt(9.5f), 200.0f);

    // A field freed: its value is stale and asks nothing.
    gTypedObjectPool.free(fog());
    // The call itself still succeeds; the untouched -1 shows that nothing was calculated.
    EXPECT_FLOAT_EQ(valueAt(9.5f), -1.0f);
}

} // namespace
} // namespace worldtest
