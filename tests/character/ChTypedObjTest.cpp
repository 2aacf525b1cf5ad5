// The character-part registry: building, lookup, kinds, creation, and the engine's records.
#include "character/ChComponent.h"
#include "character/ChControllerBase.h"
#include "character/ChData.h"
#include "character/ChMover.h"
#include "character/ChProcAnim.h"
#include "character/ChSequence.h"
#include "character/ChState.h"
#include "character/ChTypedObj.h"
#include "character/ChVariable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>

namespace {

// The part types of the character system, with their parents (a registry of test records).
const char* const kTable[][2] = {
    {"ChBehavior", "ChTypedObj"}, {"ChBehaviorGroup", "ChTypedObj"}, {"ChAINavigator", "ChTypedObj"},
    {"ChAIBase", "ChTypedObj"}, {"ChVariable", "ChTypedObj"}, {"ChValue", "ChVariable"},
    {"ChVector", "ChVariable"}, {"ChMover", "ChTypedObj"}, {"ChProcAnim", "ChTypedObj"},
    {"ChYawPitchAnim", "ChProcAnim"}, {"ChPointTracker", "ChYawPitchAnim"}, {"Ch3PointIK", "ChProcAnim"},
    {"ChState", "ChTypedObj"}, {"ChComponent", "ChTypedObj"}, {"ChFx", "ChComponent"},
    {"ChEmbFx", "ChFx"}, {"ChAttachedFx", "ChEmbFx"}, {"ChFollowEffect", "ChFx"},
    {"ChSwooshFx", "ChEmbFx"}, {"ChScriptedComponent", "ChComponent"}, {"ChCollideable", "ChScriptedComponent"},
    {"ChCollideableSphereSet", "ChCollideable"}, {"ChCollideableRod", "ChCollideable"},
    {"ChCollideableCone", "ChCollideable"}, {"ChCollideableSphere", "ChCollideable"},
    {"ChCollideableLinkObj", "ChCollideable"}, {"ChControllerBase", "ChTypedObj"},
    {"ChPlayerController", "ChControllerBase"}, {"ChAIController", "ChControllerBase"},
    {"ChMoverMode", "ChTypedObj"}, {"ChGroundMode", "ChMoverMode"}, {"ChAirborneMode", "ChMoverMode"},
    {"ChLinkMode", "ChMoverMode"}, {"ChSequence", "ChTypedObj"}, {"ChAnimSequence", "ChSequence"},
    {"ChTreeSeqBase", "ChSequence"}, {"ChTreeSeqMixBase", "ChTreeSeqBase"},
    {"ChTreeSeqMixByVariable", "ChTreeSeqMixBase"}, {"ChTreeSeqMixByLevel", "ChTreeSeqMixByVariable"},
    {"ChTreeSeqMixByDirection", "ChTreeSeqMixByVariable"},
};

// The object built by the test factories. Its base takes the static record at construction, so
// that pointer has to be set before a Probe is made, which TableRegistry does. The value of 7
// shows that the constructor ran.
class Probe : public ChTypedObj {
public:
    static ChTypeRecord* record;
    Probe() : ChTypedObj(record) {}
    int value = 7;
};
ChTypeRecord* Probe::record = nullptr;

// A private registry filled from the table, apart from the engine's global one. The registry is
// declared first and so outlives its records. The records sit in a deque because growing it at the
// end leaves earlier elements in place, and the registry refers to them by address.
struct TableRegistry {
    ChTypeRegistry registry;
    std::deque<ChTypeRecord> records;

    // ChState alone gets a factory; the other records have none, like abstract types.
    TableRegistry()
    {
        for (const auto& row : kTable)
            records.emplace_back(row[0], row[1], std::strcmp(row[0], "ChState") == 0 ? constructChTyped<Probe> : nullptr,
                                 sizeof(Probe), registry);
        // Index 12 is ChState's row in the table. Adding or moving rows before it means changing
        // this number as well.
        Probe::record = &records[12];
    }
};

} // namespace

TEST(ChTypeRegistry, AnEmptyRegistryBuildsNothingAndFindsNothing)
{
    // With no records, building and looking up still have to work and answer zero or null.
    ChTypeRegistry registry;
    EXPECT_EQ(registry.build(), 0);
    EXPECT_EQ(registry.find("ChState"), nullptr);
    EXPECT_EQ(registry.createByName("ChState"), nullptr);
    EXPECT_EQ(registry.getCount(), 0);
}

TEST(ChTypeRegistry, FindsByExactNameSortedByteWise)
{
    TableRegistry t;
    // The first lookup builds.
    const ChTypeRecord* state = t.registry.find("ChState");
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->name, "ChState");
    EXPECT_EQ(t.registry.getCount(), 40);
    // Lookups match the whole name and its case, so neither a lower-case spelling nor a prefix is
    // found, and a null name gives null.
    EXPECT_EQ(t.registry.find("chstate"), nullptr);
    EXPECT_EQ(t.registry.find("ChStat"), nullptr);
    EXPECT_EQ(t.registry.find(nullptr), nullptr);
    // Byte order: "Ch3PointIK" before every letter; upper case before lower case.
    EXPECT_STREQ(t.registry.getRecord(0)->name, "Ch3PointIK");
    // Strictly rising names prove both the order and that no name appears twice.
    for (int i = 1; i < t.registry.getCount(); ++i)
        EXPECT_LT(std::strcmp(t.registry.getRecord(i - 1)->name, t.registry.getRecord(i)->name), 0);
    for (const auto& row : kTable)
        EXPECT_NE(t.registry.find(row[0]), nullptr) << row[0];
}

TEST(ChTypeRegistry, KindsFollowTheParentNames)
{
    TableRegistry t;
    ChTypeRegistry& r = t.registry;
    // The walk goes from ChPointTracker through ChYawPitchAnim to ChProcAnim. A type also counts
    // as its own kind.
    EXPECT_TRUE(r.isKindOf(r.find("ChPointTracker"), r.find("ChProcAnim")));
    EXPECT_FALSE(r.isKindOf(r.find("ChPointTracker"), r.find("ChComponent")));
    EXPECT_TRUE(r.isKindOf(r.find("ChPointTracker"), r.find("ChPointTracker")));
    EXPECT_TRUE(r.isKindOf(r.find("ChTreeSeqMixByLevel"), r.find("ChSequence")));
    // "ChTypedObj" has no record: the walk ends there.
    EXPECT_FALSE(r.isKindOf(r.find("ChState"), r.find("ChSequence")));

    // A cycle of parent names ends after the registry's count of steps.
    ChTypeRegistry loop;
    // A and B name each other as parent, and C stands apart. Looking for C from A would go round
    // for good without the limit; looking for B succeeds on the first step.
    ChTypeRecord a("A", "B", nullptr, 8, loop), b("B", "A", nullptr, 8, loop), c("C", nullptr, nullptr, 8, loop);
    EXPECT_FALSE(loop.isKindOf(&a, &c));
    EXPECT_TRUE(loop.isKindOf(&a, &b));
}

TEST(ChTypeRegistry, CreatesByNameOnTheHeapOrInPlace)
{
    TableRegistry t;
    // The caller owns what createByName returns. It is declared after the registry, so it is
    // destroyed while its type record still exists.
    std::unique_ptr<ChTypedObj> made(t.registry.createByName("ChState"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getTypeRecord(), t.registry.find("ChState"));
    EXPECT_TRUE(made->isKindOf(t.registry.find("ChState")));
    EXPECT_FALSE(made->isKindOf(t.registry.find("ChComponent")));
    // Abstract types have no factory.
    EXPECT_EQ(t.registry.createByName("ChProcAnim"), nullptr);
    EXPECT_EQ(t.registry.createByName("NoSuchType"), nullptr);

    // The caller supplies the memory, large enough and aligned for a Probe. The factory builds the
    // object there and returns that same address.
    alignas(16) unsigned char memory[sizeof(Probe)];
    ChTypedObj* placed = t.registry.find("ChState")->factory(memory);
    EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(memory));
    EXPECT_EQ(static_cast<Probe*>(placed)->value, 7);
    // The memory was not allocated by the factory, so the destructor is called by hand and nothing
    // is deleted.
    placed->~ChTypedObj();
}

TEST(ChTypeRegistry, TheCapacityGrowsInFoursAndNamesSortAsUnsignedBytes)
{
    ChTypeRegistry registry;
    std::deque<ChTypeRecord> records;
    // The first name begins with a byte above 127. Compared as signed characters it would come
    // before "A"; as unsigned bytes it comes last.
    for (const char* name : {"\xE4rger", "E", "a", "B", "A"})
        records.emplace_back(name, nullptr, nullptr, 8, registry);
    EXPECT_EQ(registry.build(), 5);
    // Five records do not fit into four places, so the capacity goes to the next multiple of four.
    EXPECT_EQ(registry.getCapacity(), 8);
    const char* const order[] = {"A", "B", "E", "a", "\xE4rger"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(registry.getRecord(i)->name, order[i]) << i;
    // Index 5 is inside the capacity but past the count, so it gives null.
    EXPECT_EQ(registry.getRecord(5), nullptr);
    EXPECT_EQ(registry.find("\xE4rger"), &records[0]);
}

TEST(ChTypeRegistry, TheEngineRecordsAreRegisteredAndInitCharacterSystemLinksTheKind)
{
    // Works on the global registries, unlike the tests above. Several tests make this call, so it
    // has to stand being repeated within one process.
    initCharacterSystem();
    EXPECT_TRUE(gResourceTypeRegistry.isLinked(gRTCharacter));
    EXPECT_EQ(gResourceTypeRegistry.findType("Character"), &gRTCharacter);
    EXPECT_EQ(gRTCharacter.getVersion(), 7u);
    const ChTypeRecord* const engine[] = {&ChSequence::sType,          &ChAnimSequence::sType,
                                          &ChTreeSeqBase::sType,       &ChTreeSeqMixBase::sType,
                                          &ChTreeSeqMixByVariable::sType, &ChTreeSeqMixByLevel::sType,
                                          &ChTreeSeqMixByDirection::sType};
    // Comparing addresses shows that each name leads to the class's own static record, not to
    // another one of the same name.
    for (const ChTypeRecord* record : engine)
        EXPECT_EQ(gChTypeRegistry.find(record->name), record) << record->name;
    // These two types have no factory, so createByName cannot make them, though they still serve
    // as parents in kind checks.
    EXPECT_EQ(ChSequence::sType.factory, nullptr);
    EXPECT_EQ(ChTreeSeqMixBase::sType.factory, nullptr);
    EXPECT_TRUE(gChTypeRegistry.isKindOf(&ChTreeSeqMixByDirection::sType, &ChSequence::sType));
    std::unique_ptr<ChTypedObj> level(gChTypeRegistry.createByName("ChTreeSeqMixByLevel"));
    ASSERT_NE(level, nullptr);
    EXPECT_NE(dynamic_cast<ChTreeSeqMixByLevel*>(level.get()), nullptr);
    EXPECT_EQ(ChAnimSequence::sType.instanceSize, sizeof(ChAnimSequence));
}

// Every engine record names the parent the table gives its type; the direct descendants of
// the base name "ChTypedObj".
TEST(ChTypeRegistry, TheEngineRecordsNameTheTablesParents)
{
    initCharacterSystem();
    int matched = 0;
    // Walks the linked list of registered records. Records whose names are not in the table are
    // passed over.
    for (const ChTypeRecord* r = gChTypeRegistry.getListHead(); r; r = r->next)
        for (const auto& row : kTable)
            if (std::strcmp(row[0], r->name) == 0) {
                ASSERT_NE(r->parentName, nullptr) << r->name;
                EXPECT_STREQ(r->parentName, row[1]) << r->name;
                ++matched;
            }
    // Without a lower limit the test would pass even if no record matched the table.
    EXPECT_GE(matched, 17);
    // These are checked through the classes themselves, so the result does not depend on the list
    // walk above. Each has to give the base name as text, not leave its parent null.
    for (const ChTypeRecord* direct : {&ChState::sType, &ChComponent::sType, &ChControllerBase::sType,
                                       &ChMover::sType, &ChProcAnim::sType, &ChVariable::sType}) {
        ASSERT_NE(direct->parentName, nullptr) << direct->name;
        EXPECT_STREQ(direct->parentName, "ChTypedObj") << direct->name;
    }
}
