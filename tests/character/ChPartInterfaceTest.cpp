// The part values and their types, and the world package that registers them.
#include "character/ChPartInterface.h"

#include "World/TypedObjectPool.h"
#include "World/WorldScript.h"
#include "character/ChComponent.h"
#include "character/ChWorldPackage.h"
#include "character/CharacterBase.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "tests/World/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Two tests walk these rows: one checks the type objects themselves, the other looks the names up
// in a script's symbol table.
struct TypeRow {
    const TypePBindingBase* type;
    const char* name;
    const ParserType* base;
};

// Each row's base is the type of the row before it, starting from gTypePVariable, so the rows form
// one chain. A type added in the middle needs its own row and a new base in the row after it.
const TypeRow kTypeRows[] = {
    {&gTypeChComponentInterface, "ChComponent", &gTypePVariable},
    {&gTypeChScriptedComponentInterface, "ChScriptedComponent", &gTypeChComponentInterface},
    {&gTypeChCollideableInterface, "ChCollideable", &gTypeChScriptedComponentInterface},
    {&gTypeChCollideableRodInterface, "ChCollideableRod", &gTypeChCollideableInterface},
};

using ChPartInterfaceTest = worldtest::PoolTest;

} // namespace

TEST(ChPartTypes, NamesBasesSizesAndUnboundConstruction)
{
    for (const TypeRow& row : kTypeRows) {
        EXPECT_STREQ(row.type->getName(), row.name);
        EXPECT_EQ(row.type->getBaseType(), row.base) << row.name;
        EXPECT_EQ(row.type->getGlobalName(), nullptr) << row.name;
        EXPECT_EQ(row.type->getCompiledSize(), 8) << row.name;
        // construct() builds the value in this storage, so the instance size is asserted first; a
        // larger value would write past the 64 bytes.
        alignas(16) unsigned char memory[64];
        ASSERT_LE(size_t(row.type->getInstanceSize()), sizeof memory);
        PVariable* value = row.type->construct(memory);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getScriptType(), row.type) << row.name;
        EXPECT_FALSE(value->isValid()) << row.name;
        EXPECT_FALSE(value->isTrue()) << row.name;
        // The member-access protocol of "variable" stays reachable down the chain.
        EXPECT_NE(row.type->findMethod("isValid"), nullptr) << row.name;
        // The value lives in a local buffer that nothing else destroys, so the destructor is
        // called by hand and there is no delete.
        value->~PVariable();
    }
    // isA() follows bases upwards: the rod reaches ChComponent through ChCollideable and
    // ChScriptedComponent, while the reverse question fails.
    EXPECT_TRUE(gTypeChCollideableRodInterface.isA(&gTypeChComponentInterface));
    EXPECT_FALSE(gTypeChComponentInterface.isA(&gTypeChCollideableInterface));
}

TEST_F(ChPartInterfaceTest, BindingCopyingAndTheCharacterGoing)
{
    // The character comes from the pool because the end of the test frees it there while a value
    // is still bound to it.
    auto* character = static_cast<CharacterBase*>(gTypedObjectPool.allocate(&CharacterBase::sClass));
    ASSERT_NE(character, nullptr);
    ChCollideable part;
    ChCollideableInterface value;
    value.bind(&part, character);
    EXPECT_TRUE(value.isValid());
    EXPECT_EQ(value.getPart(), &part);
    EXPECT_EQ(value.getCharacter(), character);

    ChComponentInterface copy;
    copy.copyFrom(value);
    EXPECT_EQ(copy.getPart(), &part);
    EXPECT_EQ(copy.getCharacter(), character);
    // A value of another kind unbinds.
    PVariable plain;
    // The copy is still bound here, so this shows that a mismatched source clears the old binding
    // instead of leaving it.
    copy.copyFrom(plain);
    EXPECT_FALSE(copy.isValid());

    ChCollideableInterface second;
    // A part alone is not enough; without a character the value stays invalid.
    second.bind(&part, nullptr);
    EXPECT_FALSE(second.isValid());

    gTypedObjectPool.free(character);
    // The part is a local that still exists, yet getPart() gives null too: once the character is
    // freed, the value hands out neither pointer.
    EXPECT_FALSE(value.isValid());
    EXPECT_EQ(value.getPart(), nullptr);
    EXPECT_EQ(value.getCharacter(), nullptr);
}

TEST(ChWorldPackage, RegistersTheWorldsTypesThenTheCharacterTypes)
{
    WorldScript script;
    ChWorldPackage package;
    script.table().linkBuiltIns();
    package.registerScriptTypes(script.table());
    for (const TypeRow& row : kTypeRows) {
        // The cast gives null both for a missing name and for a symbol that is not a type, so the
        // assert below covers both.
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(row.name));
        ASSERT_NE(symbol, nullptr) << row.name;
        EXPECT_EQ(symbol->type(), row.type);
    }
    for (const char* name : {"WorldObject", "TypedObject", "PropertySet"})
        EXPECT_NE(script.table().find(name), nullptr) << name;
}
