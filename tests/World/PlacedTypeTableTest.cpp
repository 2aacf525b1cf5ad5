// The placed object script types as the world package registers them: each one's base,
// the code of its first own method, whether it counts as a named or scalar type, and its
// compiled size.
#include "World/WorldPackage.h"
#include "World/WorldScript.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/ParserType.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One expected type. A null firstMethod skips the method check, and firstCode is then not read.
struct Row {
    const char* name;
    const char* base;
    const char* firstMethod;  // null for a type with no methods of its own
    int32_t firstCode;
    bool namedOrScalar;
    int compiledSize;
};

// Rows with the same base share the code of their first own method, since numbering goes on from
// where the base stops: 0x14b after WorldObject and 0x10e after NamedObject. Adding a method to a
// base therefore moves the codes of the types derived from it, and these rows with them.
constexpr Row kRows[] = {
    {"StaticMeshInterface", "WorldObject", "setShape", 0x14b, true, 12},
    {"Sky", "WorldObject", "setShape", 0x14b, true, 12},
    {"TriggerInterface", "WorldObject", "setPrimitive", 0x14b, true, 12},
    {"SectorInterface", "WorldObject", nullptr, 0, true, 12},
    {"PortalInterface", "WorldObject", "setPrimitive", 0x14b, true, 12},
    {"OccluderInterface", "WorldObject", "setPrimitive", 0x14b, true, 12},
    {"ReflectorInterface", "WorldObject", "setPrimitive", 0x14b, true, 12},
    {"ColliderInterfaceBase", "WorldObject", "setPrimitive", 0x14b, true, 12},
    {"EdgeListInterface", "WorldObject", "setFromWorldObject", 0x14b, true, 12},
    {"Light", "WorldObject", "setType", 0x14b, true, 12},
    {"NavGraphInterface", "WorldObject", "temporaryVariable", 0x14b, true, 12},
    {"NavNodeInterface", "variable", "isValid", 0x100, false, 8},
    {"SoundElement", "NamedObject", "setSoundFlags", 0x10e, true, 12},
    {"WTransform", "NamedObject", "setXForm", 0x10e, true, 12},
    {"MoverInterface", "ScriptedObject", "getObjVar", 0x10c, true, 12},
    {"ScriptedMoverInterface", "MoverInterface", nullptr, 0, true, 12},
    {"LinkedMover", "MoverInterface", nullptr, 0, false, 12},
    {"ProjectileInterface", "WorldObject", "createAndLaunch", 0x14b, true, 12},
    {"WorldEffect", "WorldObject", "create", 0x14b, true, 12},
};

// Registers the types in a fresh symbol table and compares each row with what the table then
// holds. A failed ASSERT ends the whole test at that row, while a failed EXPECT lets the remaining
// rows run.
TEST(PlacedTypeTable, EachTypeHasItsBaseFirstCodeKindAndSize)
{
    WorldScript script;
    WorldPackage package;
    // The built-in types are linked before the package adds its own.
    script.table().linkBuiltIns();
    package.registerScriptTypes(script.table());
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto* symbol = dynamic_cast<PTypeSymbol*>(script.table().find(row.name));
        ASSERT_NE(symbol, nullptr);
        ParserType* type = symbol->type();
        // The next line reads the base's name, so a type without a base has to stop the test here.
        ASSERT_NE(type->getBaseType(), nullptr);
        EXPECT_STREQ(type->getBaseType()->getName(), row.base);
        EXPECT_EQ(type->isNamedOrScalarType(), row.namedOrScalar);
        EXPECT_EQ(type->getCompiledSize(), row.compiledSize);
        if (row.firstMethod) {
            // The lookup also answers inherited methods, so it is the code compared below that
            // shows the method to be the type's own.
            const PMethodDescriptor* method = type->findMethod(row.firstMethod);
            ASSERT_NE(method, nullptr);
            EXPECT_EQ(method->index, row.firstCode);
        }
    }
    // The types without methods of their own answer their base's.
    auto* sector = dynamic_cast<PTypeSymbol*>(script.table().find("SectorInterface"));
    ASSERT_NE(sector, nullptr);
    const PMethodDescriptor* getName = sector->type()->findMethod("getName");
    ASSERT_NE(getName, nullptr);
    // 0x10d is one below 0x10e, where the types derived from NamedObject start, so the method was
    // found further up the chain than SectorInterface.
    EXPECT_EQ(getName->index, 0x10d);
    // Locals are destroyed in reverse order, which would take the package before the script.
    // Clearing here empties the table while the package that filled it still exists.
    script.table().clear();
}

} // namespace
