// Character variables: scalar values with their modifiers from the data, vectors from their
// sets, and the states' report to the active AIs and their bounded cascades.
#include "Framework/AssertionHandler.h"
#include "character/ChAIBase.h"
#include "character/ChData.h"
#include "character/ChState.h"
#include "character/ChVariable.h"
#include "character/CharacterBase.h"
#include "graphics/GrResourceTypes.h"
#include "tests/support/BundleWriter.h"
#include "tests/support/CharacterDataWriter.h"
#include "tests/support/NodeTreeWriter.h"
#include "tests/support/PartImage.h"
#include "tests/support/PropertyBookWriter.h"
#include "tests/support/RomBundle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace testsupport;

namespace {

using W = CharacterDataWriter;
// The bundle and the character data both use this id, which is how the character finds its node
// tree.
constexpr uint32_t kTreeId = 0x7511;

// Builds a character with a single node from data written by each test. Members are destroyed in
// reverse order, so the character goes before the data it was built from, and the resource scope
// goes last.
class VariableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gResourceTypeRegistry.provideType(gRTNodeTree);
        initCharacterSystem();
        NodeTreeWriter tree;
        tree.addNode("Root", -1, Quat(), Point3());
        BundleWriter bundle;
        bundle.addType("NodeTree", 4097);
        bundle.addResource(kTreeId, "NodeTree", tree.build());
        rom = std::make_unique<RomBundle>(bundle.build());
        // Has to match the tree above, which has one node.
        writer.boneCount = 1;
        writer.nodeTreeId = kTreeId;
        // The writer holds the book's address, so sets that a test adds later are still seen when
        // build() runs.
        writer.book = &book;
    }

    // Turns what the test has written into a live character, or returns null if the data or the
    // character cannot be made. Each test calls it once, after its variables, sets and states are
    // all written.
    CharacterBase* build()
    {
        ChData* d = ChData::createFromImage(partImage(writer.build()));
        if (!d)
            return nullptr;
        d->unlinkDynamic();
        // From here the fixture owns the data, even if building the character fails below.
        data.reset(d);
        character = std::make_unique<CharacterBase>();
        return character->buildFromData(d, nullptr, nullptr, false) ? character.get() : nullptr;
    }

    ChValue* value(const char* name) { return dynamic_cast<ChValue*>(character->findVariable(name)); }

    ResourceTestScope scope;
    std::unique_ptr<RomBundle> rom;
    PropertyBookWriter book;
    W writer;
    std::unique_ptr<ChData> data;
    std::unique_ptr<CharacterBase> character;
};

// An AI that records the events it hears.
class RecordingAI : public ChAIBase {
public:
    // Keeps a copy of each event in the order heard, so a test can check both the count and the
    // contents.
    void onEvent(const ChAIEvent& event) override { events.push_back(event); }
    std::vector<ChAIEvent> events;
};

} // namespace

// A value's set: its base value, then the names of its modifiers.
void valueSet(PropertyBookWriter& book, const std::string& name, bool isInt, float v,
              const std::vector<std::string>& mul, const std::vector<std::string>& add)
{
    // Named entries in sorted order, so that the lookups find them in the order written.
    PropertyBookWriter::Set& set = book.addSet(name);
    // With keepOrder on, the entries stay as written, so this function itself has to write
    // AddVals, MulVals and Value in alphabetical order.
    set.keepOrder = true;
    if (!add.empty()) {
        PropertyBookWriter::Set& names = set.addSet("AddVals");
        for (const std::string& n : add)
            names.addString("", n);
    }
    if (!mul.empty()) {
        PropertyBookWriter::Set& names = set.addSet("MulVals");
        for (const std::string& n : mul)
            names.addString("", n);
    }
    // The type of the entry decides whether the variable holds an integer or a float.
    if (isInt)
        set.addInt("Value", int32_t(v));
    else
        set.addFloat("Value", v);
}

TEST_F(VariableTest, ValuesCombineTheirModifiersInOrder)
{
    // 2.0 x 3.0 x 0.5 + 1.0 - 0.25 = 3.75; the integers 7 x 2 x 3 - 4 = 38.
    valueSet(book, "FBase", false, 2.0f, {"F3", "FHalf"}, {"F1", "FQuarter", "Nobody", "Aim"});
    valueSet(book, "F3", false, 3.0f, {}, {});
    valueSet(book, "FHalf", false, 0.5f, {}, {});
    valueSet(book, "F1", false, 1.0f, {}, {});
    valueSet(book, "FQuarter", false, -0.25f, {}, {});
    valueSet(book, "IBase", true, 7, {"I2", "I3"}, {"IMinus4"});
    valueSet(book, "I2", true, 2, {}, {});
    valueSet(book, "I3", true, 3, {}, {});
    valueSet(book, "IMinus4", true, -4, {}, {});
    // A <-> B: the second link would close a cycle; A reads itself neither.
    valueSet(book, "CycA", false, 2.0f, {"CycB", "CycA"}, {});
    valueSet(book, "CycB", false, 5.0f, {"CycA"}, {});
    for (const char* n : {"FBase", "F3", "FHalf", "F1", "FQuarter", "IBase", "I2", "I3", "IMinus4", "CycA", "CycB"})
        writer.addVariable({n, "ChValue", n});
    PropertyBookWriter::Set& aim = book.addSet("AimSet");
    aim.keepOrder = true;
    // Reading stops at the string: the first two numbers are kept, and the 4 after it is dropped
    // along with it.
    aim.addFloat("", 1).addFloat("", 2).addString("", "x").addFloat("", 4);
    // Two numbers are too few for a vector, so the result is all zeros rather than 1 and 2.
    book.addSet("PairSet").addFloat("", 1).addFloat("", 2);
    PropertyBookWriter::Set& wide = book.addSet("WideSet");
    for (int i = 1; i <= 6; ++i)
        wide.addFloat("", float(i));
    writer.addVariable({"Aim", "ChVector", "AimSet"});
    writer.addVariable({"Pair", "ChVector", "PairSet"});
    writer.addVariable({"Wide", "ChVector", "WideSet"});
    ASSERT_NE(build(), nullptr);

    ASSERT_NE(value("FBase"), nullptr);
    EXPECT_FLOAT_EQ(value("FBase")->getFloat(), 3.75f);
    EXPECT_EQ(value("FBase")->getMultiplierCount(), 2);
    EXPECT_EQ(value("FBase")->getMultiplierCapacity(), 4);
    EXPECT_EQ(value("FBase")->getAddendCount(), 2);  // nothing named, a vector: left out
    EXPECT_EQ(value("IBase")->getInt(), 38);
    // Just one of the two links between CycA and CycB is kept. CycA reads CycB and gives 2 x 5 =
    // 10, while CycB stays at its base value of 5.
    EXPECT_EQ(value("CycA")->getMultiplierCount() + value("CycB")->getMultiplierCount(), 1);
    EXPECT_FLOAT_EQ(value("CycA")->getFloat(), 10.0f);
    EXPECT_FLOAT_EQ(value("CycB")->getFloat(), 5.0f);
    // The base-value setters keep the modifiers.
    value("FBase")->setBaseFloat(4.0f);
    // 4 x 3 x 0.5 + 1 - 0.25 = 6.75, and for the integers 1 x 2 x 3 - 4 = 2.
    EXPECT_FLOAT_EQ(value("FBase")->getFloat(), 6.75f);
    value("IBase")->setBaseInt(1);
    EXPECT_EQ(value("IBase")->getInt(), 2);
    // Five appended modifiers grow the capacity to eight.
    ChValue* f3 = value("F3");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(f3->addMultiplier(value("F1")));
    EXPECT_EQ(f3->getMultiplierCapacity(), 8);
    EXPECT_FALSE(value("F1")->addAddend(value("FBase")));  // FBase reads F3, which reads F1

    // The result of the cast is used without a check, so the name has to be that of an existing
    // vector.
    auto vec = [&](const char* n) { return dynamic_cast<ChVector*>(character->findVariable(n))->get(); };
    const float* a = vec("Aim");
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[1], 2.0f);
    EXPECT_EQ(a[2], 0.0f);
    EXPECT_EQ(a[3], 0.0f);
    const float* p = vec("Pair");
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    const float* w = vec("Wide");
    EXPECT_EQ(w[3], 4.0f);
    // Unlike type names in the registry, variable names are found whatever their case. The stored
    // spelling is kept.
    EXPECT_EQ(character->findVariable("aim"), character->findVariable("Aim"));
    EXPECT_STREQ(character->findVariable("Aim")->getName(), "Aim");
}

TEST_F(VariableTest, ReportingStatesTellTheActiveAIs)
{
    W::State quiet, loud;
    quiet.name = "Quiet";
    loud.name = "Loud";
    // Only Loud carries the flag, so the changes to Quiet below must leave the event list empty.
    loud.flags = ChStateDef::kReportToAI;
    writer.addState(quiet);
    writer.addState(loud);
    ASSERT_NE(build(), nullptr);
    // The AI is made by name, as the AI controller does.
    const ChTypeRecord* type = gChTypeRegistry.find("ChAIBase");
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->factory, nullptr);
    RecordingAI ai;
    ai.init(character.get());
    EXPECT_FALSE(ai.update());
    ai.activate();
    // If the second call added the AI again, each change would be heard twice and the count below
    // would be four.
    ai.activate();  // once on the list
    character->findState("Quiet")->adjust(1, 0);
    character->findState("Quiet")->adjust(-1, 0);
    ChState* l = character->findState("Loud");
    l->adjust(1, 0);
    // The state is still activated once, but the block makes it inactive. That is the second
    // event, with flag 0 where the first had 1.
    l->adjust(0, 1);
    ASSERT_EQ(ai.events.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ai.events[size_t(i)].kind, ChAIEvent::kStateChanged);
        EXPECT_EQ(ai.events[size_t(i)].character, character.get());
        EXPECT_EQ(ai.events[size_t(i)].subject, l->getDef());
        EXPECT_EQ(ai.events[size_t(i)].flag, i == 0 ? 1 : 0);
    }
    ai.deactivate();
    // Lifting the block makes the state active again, which would be an event if the AI were still
    // on the list.
    l->adjust(0, -1);
    EXPECT_TRUE(l->isActive());
    EXPECT_EQ(ai.events.size(), 2u);
    EXPECT_EQ(ChActiveAIList::first(), nullptr);
}

TEST_F(VariableTest, StatesSwitchingEachOtherEndTheirCascade)
{
    W::State a, b;
    a.name = "A";
    // A turns B on, B blocks A, A's fall turns B off again, and that lifts the block on A. Left
    // alone, this would go round without end.
    a.activates = {"B"};
    b.name = "B";
    b.blocks = {"A"};
    writer.addState(a);
    writer.addState(b);
    ASSERT_NE(build(), nullptr);
    // Static because the hook lambda captures nothing, yet has to count.
    static int reports;
    reports = 0;
    // The hook is global, so the previous one is kept and put back after each part of the test.
    const AssertionHandler::Hook previous = gAssertionHandler.setHook([](const char*) {
        ++reports;
        return 2;
    });
    ChState* sa = character->findState("A");
    sa->adjust(1, 0);
    gAssertionHandler.setHook(previous);
    // Stopping the cascade is reported once, not on every round, and A keeps the one activation it
    // was given from outside.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(sa->getActivationCount(), 1);
    // The counters stay within their bounds and a later change runs again.
    ChState* sb = character->findState("B");
    EXPECT_GE(sb->getActivationCount(), 0);
    EXPECT_GE(sa->getBlockCount(), 0);
    reports = 0;
    gAssertionHandler.setHook([](const char*) {
        ++reports;
        return 2;
    });
    // The earlier cut-off must not block later changes: A's own activation is taken back to 0,
    // with at most one more report.
    sa->adjust(-1, 0);
    gAssertionHandler.setHook(previous);
    EXPECT_LE(reports, 1);
    EXPECT_EQ(sa->getActivationCount(), 0);
}
