/*
 * Exercises a symbol table that hashes names into buckets, answers lookups with the newest match
 * and owns the symbols it accepts. Local types write the death of values and the release of types
 * to the list behind gEvents, so the tests can compare the order of teardown. Ownership decides
 * who deletes: a refused or removed symbol belongs to the test, while an inserted or retired one
 * is left to the table. Built-in functions outlast a clear and can be linked again. The last tests
 * look at the symbols themselves: how they store values, and how a type symbol caches maps from
 * method names to indices.
 */
#include "parser/PBaseTypes.h"
#include "parser/PBinding.h"
#include "parser/PSymbolTable.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

using namespace scripttest;

namespace {

// A type made at run time that records when it is released and when its values die.
std::vector<std::string>* gEvents = nullptr;

// Its destructor records "value" while gEvents is set, which makes the moment a symbol destroys
// its value visible.
class Tracked final : public PVariable {
public:
    // Defined further down, because it returns an object of TrackedType, and that class in turn
    // needs the complete Tracked for sizeof.
    ParserType* getScriptType() const override;
    ~Tracked() override
    {
        // A null gEvents turns recording off. The lists are locals of the tests, so each test must
        // set the pointer back to null before its list goes away.
        if (gEvents)
            gEvents->push_back("value");
    }
};

// A type whose instances are Tracked values. It keeps the name pointers without copying the texts,
// so these must outlive it; the tests pass literals.
class TrackedType final : public TypePVariable {
public:
    explicit TrackedType(const char* name, const char* global = nullptr) : name_(name), global_(global) {}
    const char* getName() const override { return name_; }
    const char* getGlobalName() const override { return global_; }
    ParserType* getBaseType() const override { return &gTypePVariable; }
    int getInstanceSize() const override { return sizeof(Tracked); }
    // Whichever TrackedType builds it, the value reports gTrackedStatic as its script type.
    PVariable* construct(void* memory) const override { return pvConstruct<Tracked>(memory); }
    // Deletes the object, so a type given to a table with addType must come from new and must not
    // be used after the table has released it.
    void release() override
    {
        // The event is recorded before the delete because name_ is a member.
        if (gEvents)
            gEvents->push_back(std::string("release ") + name_);
        delete this;
    }

private:
    const char* name_;
    const char* global_;
};

// A static object must not reach release(), which would delete it. It therefore serves only as the
// type of variable symbols and is not added to a table as a type.
TrackedType gTrackedStatic("Tracked");

ParserType* Tracked::getScriptType() const
{
    return &gTrackedStatic;
}

// Static singletons of a manager chain: the derived type inherits its base's global.
class ManagerType : public TypePVariable {
public:
    // Does not override construct, so its instances are whatever TypePVariable builds.
    const char* getName() const override { return "Manager"; }
    const char* getGlobalName() const override { return "gManager"; }
    ParserType* getBaseType() const override { return &gTypePVariable; }
};
class SubManagerType final : public ManagerType {
public:
    const char* getName() const override { return "SubManager"; }
    ParserType* getBaseType() const override;
};
ManagerType gManagerType;
SubManagerType gSubManagerType;
ParserType* SubManagerType::getBaseType() const
{
    return &gManagerType;
}

// A root type naming a global without a base type.
class RootGlobalType final : public TypePVariable {
public:
    const char* getName() const override { return "Root"; }
    const char* getGlobalName() const override { return "gRoot"; }
    ParserType* getBaseType() const override { return nullptr; }
};
RootGlobalType gRootGlobalType;

// Walks the whole table: next(nullptr) gives the first symbol, next(s) the one after it, and null
// ends the walk. Types, functions and variables all count.
int countSymbols(const PSymbolTable& table)
{
    int n = 0;
    for (PSymbol* s = table.next(nullptr); s; s = table.next(s))
        ++n;
    return n;
}

} // namespace

TEST(SymbolTable, HashAndBucketsFollowSignedBytes)
{
    // Each step multiplies by 131 and adds the next byte: 97 * 131 + 98 = 12805. The bucket is
    // 105, which is 12805 modulo 127.
    EXPECT_EQ(PSymbolTable::hashName("ab"), 12805u);
    EXPECT_EQ(PSymbolTable::bucketOf(PSymbolTable::hashName("ab")), 105);
    // The byte 0xE9 counts as -23, which wraps to 4294967296 - 23 = 4294967273. Modulo 127 that
    // gives bucket 120.
    EXPECT_EQ(PSymbolTable::hashName("\xE9"), 4294967273u);
    EXPECT_EQ(PSymbolTable::bucketOf(PSymbolTable::hashName("\xE9")), 120);
    EXPECT_EQ(PSymbolTable::hashName(""), 0u);
    // Case-sensitive, unlike the engine's name hash.
    EXPECT_NE(PSymbolTable::hashName("AB"), PSymbolTable::hashName("ab"));
}

TEST(SymbolTable, EqualHashesAreToldApartByText)
{
    // 98 * 131 - 33 == 97 * 131 + 98: the byte 0xDF counts as -33.
    const char* other = "b\xDF";
    ASSERT_EQ(PSymbolTable::hashName(other), PSymbolTable::hashName("ab"));
    PSymbolTable table;
    // Neither symbol is deleted here: once insert succeeds, the table owns it.
    auto* a = new PVarSymbol(&gIntType);
    auto* b = new PVarSymbol(&gIntType);
    ASSERT_TRUE(table.insert(a, "ab"));
    ASSERT_TRUE(table.insert(b, other));
    EXPECT_EQ(table.find("ab"), a);
    EXPECT_EQ(table.find(other), b);
    EXPECT_EQ(table.findByHash("ab", 12805u), a);
    // The hash passed in has to agree as well: the right text with a hash that is off by one finds
    // nothing.
    EXPECT_EQ(table.findByHash("ab", 12806u), nullptr);
    EXPECT_EQ(table.find("AB"), nullptr);
    EXPECT_EQ(table.find(nullptr), nullptr);
}

TEST(SymbolTable, VariablesNeverShadowTypesButTypesShadowVariables)
{
    PSymbolTable table;
    PTypeSymbol* type = table.addType(&gIntType);
    ASSERT_NE(type, nullptr);
    auto* variable = new PVarSymbol(&gIntType);
    // A refused insert leaves the symbol without a name and in the caller's hands, which is why
    // the test deletes both the variable and the function.
    EXPECT_FALSE(table.insert(variable, "int"));
    EXPECT_STREQ(variable->name(), "");
    EXPECT_EQ(table.find("int"), type);
    auto* function = new PFuncSymbol;
    EXPECT_FALSE(table.insert(function, "int"));
    delete variable;
    delete function;

    auto* older = new PVarSymbol(&gFloatType);
    ASSERT_TRUE(table.insert(older, "speed"));
    // The reverse order is accepted: with the variable there first, the type goes in under the
    // same name and find answers the type from then on.
    auto* shadowingType = new PTypeSymbol(&gFloatType);
    EXPECT_TRUE(table.insert(shadowingType, "speed"));
    EXPECT_EQ(table.find("speed"), shadowingType);
}

TEST(SymbolTable, FindReturnsTheNewestAndRemoveMendsTheBucket)
{
    PSymbolTable table;
    PVarSymbol* first = new PVarSymbol(&gIntType);
    PVarSymbol* second = new PVarSymbol(&gIntType);
    PVarSymbol* third = new PVarSymbol(&gIntType);
    ASSERT_TRUE(table.insert(first, "x"));
    ASSERT_TRUE(table.insert(second, "x"));
    ASSERT_TRUE(table.insert(third, "x"));
    EXPECT_EQ(table.find("x"), third);
    EXPECT_FALSE(table.insert(second, "y"));  // already linked
    EXPECT_STREQ(second->name(), "x");
    // The three symbols leave from the front, the back and finally as the only one, so each way of
    // mending the links is walked.
    table.remove(third);  // the front
    EXPECT_EQ(table.find("x"), second);
    table.remove(first);  // the back
    EXPECT_EQ(table.find("x"), second);
    EXPECT_EQ(countSymbols(table), 1);
    // The symbol is unlinked but not yet deleted. The call reads it, so it must still be a live
    // object.
    table.remove(first);  // not linked any more: nothing happens
    EXPECT_EQ(countSymbols(table), 1);
    table.remove(second);
    EXPECT_EQ(table.find("x"), nullptr);
    EXPECT_EQ(table.next(nullptr), nullptr);
    // remove only unlinks and hands ownership back. Deleting is correct only now that none of the
    // three is in the table.
    delete first;
    delete third;
    delete second;
}

TEST(SymbolTable, IterationRunsBucketsInOrderOldestFirst)
{
    PSymbolTable table;
    // "ab" lands in bucket 105, "\xE9" in 120, "a" (97) in bucket 97.
    std::vector<PSymbol*> made;
    // "b\xDF" has the same hash as "ab" and so shares its bucket. Only the order of insertion
    // separates those three symbols.
    for (const char* name : {"\xE9", "ab", "a", "ab", "b\xDF"}) {
        made.push_back(new PVarSymbol(&gIntType));
        ASSERT_TRUE(table.insert(made.back(), name));
    }
    // Iteration runs against the direction of lookup: next meets the oldest symbol of a bucket
    // first, while find answers the newest.
    std::vector<PSymbol*> seen;
    for (PSymbol* s = table.next(nullptr); s; s = table.next(s))
        seen.push_back(s);
    // Bucket 97: "a"; bucket 105 oldest first: "ab", "ab", "b\xDF"; bucket 120: "\xE9".
    std::vector<PSymbol*> expected{made[2], made[1], made[3], made[4], made[0]};
    EXPECT_EQ(seen, expected);
}

TEST(SymbolTable, AddTypeMakesGlobalsOnlyForOwnGlobalNames)
{
    PSymbolTable table;
    PTypeSymbol* manager = table.addType(&gManagerType);
    ASSERT_NE(manager, nullptr);
    // The flags are compared whole: the type is protected, while the global made with it is a
    // plain variable and is not.
    EXPECT_EQ(manager->flags(), unsigned(PSymbol::kType | PSymbol::kProtected));
    EXPECT_EQ(manager->type(), &gManagerType);
    // One addType call entered two symbols, the type under its own name and an instance of it
    // under the global name.
    PSymbol* global = table.find("gManager");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->flags(), unsigned(PSymbol::kVariable));
    ASSERT_NE(global->getValue(), nullptr);
    // The global holds an instance built by the type's construct (here a plain PVariable).
    EXPECT_EQ(global->getValue()->getScriptType(), &gTypePVariable);

    // Inherited unchanged: no second global.
    table.addType(&gSubManagerType);
    EXPECT_NE(table.find("SubManager"), nullptr);
    EXPECT_EQ(table.find("gManager"), global);
    // Three symbols: "Manager", "gManager" and "SubManager". A second global would make four and
    // would hide the first from find.
    EXPECT_EQ(countSymbols(table), 3);

    // A type without a base type that names a global gets it (nothing to compare with).
    table.addType(&gRootGlobalType);
    EXPECT_NE(table.find("gRoot"), nullptr);
    EXPECT_EQ(table.addType(nullptr), nullptr);
}

TEST(SymbolTable, LinkBuiltInsRegistersOnceAndAgainAfterClear)
{
    PSymbolTable table;
    EXPECT_STREQ(table.name(), "<unnamed>");
    table.linkBuiltIns();
    EXPECT_TRUE(table.isLinked());
    // The count is kept for comparison because the number of base types depends on which have been
    // built by now.
    const int linked = countSymbols(table);
    // 19 built-ins, the base types built so far, "void".
    EXPECT_EQ(linked, 19 + static_cast<int>(pvBaseTypes().size()) + 1);
    // A linked table ignores the call, so nothing is entered twice.
    table.linkBuiltIns();
    EXPECT_EQ(countSymbols(table), linked);

    // "void" is an ordinary type symbol that leads to gTypeInvalid, so looking it up does not give
    // null.
    auto* voidSymbol = dynamic_cast<PTypeSymbol*>(table.find("void"));
    ASSERT_NE(voidSymbol, nullptr);
    EXPECT_EQ(voidSymbol->type(), &gTypeInvalid);
    auto* variable = dynamic_cast<PTypeSymbol*>(table.find("variable"));
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->type(), &gTypePVariable);

    int math = 0;
    for (const char* name : {"print", "emit", "type_name", "set_parser_name", "clear", "dump", "sqrt", "sin", "cos",
                             "atan", "atan2", "exists", "min", "max", "abs", "fmin", "fmax", "fabs", "blend"}) {
        PSymbol* s = table.find(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_TRUE(s->hasFlags(PSymbol::kBuiltIn | PSymbol::kProtected | PSymbol::kFunction)) << name;
        math += s->hasFlags(PSymbol::kMathBuiltIn);
    }
    // Twelve of the nineteen carry the math flag: the list from "sqrt" to "blend" without
    // "exists". The six before "sqrt" do not.
    EXPECT_EQ(math, 12);
    EXPECT_TRUE(table.find("blend")->hasFlags(PSymbol::kMathBuiltIn));
    EXPECT_FALSE(table.find("exists")->hasFlags(PSymbol::kMathBuiltIn));

    // Kept across the clear: the built-in object is not destroyed with the table's contents, so
    // its name can be read and its address compared afterwards.
    PSymbol* print = table.find("print");
    table.insert(new PVarSymbol(&gIntType), "x");
    table.clear();
    EXPECT_FALSE(table.isLinked());
    EXPECT_EQ(table.next(nullptr), nullptr);
    EXPECT_STREQ(print->name(), "");  // removed symbols lose their names
    table.clear();                    // not linked: nothing happens

    table.linkBuiltIns();
    EXPECT_EQ(countSymbols(table), linked);
    EXPECT_EQ(table.find("print"), print);  // the same built-in object, linked again
    // Looked up again, since the pointer from before the clear cannot be relied on.
    voidSymbol = dynamic_cast<PTypeSymbol*>(table.find("void"));
    ASSERT_NE(voidSymbol, nullptr);
    EXPECT_EQ(voidSymbol->type(), &gTypeInvalid);
}

TEST(SymbolTable, ClearDestroysValuesBeforeReleasingTypes)
{
    std::vector<std::string> events;
    gEvents = &events;
    {
        PSymbolTable table;
        table.linkBuiltIns();
        // The type is entered before its values, so its bucket walk alone would meet it
        // first; "zz" and "a" land in other buckets than "Made".
        auto* made = new TrackedType("Made", "gMade");
        // Naming a global makes addType build a value at once, so this type already has one value
        // before the two variables are added.
        table.addType(made);
        table.insert(new PVarSymbol(made), "zz");
        table.insert(new PVarSymbol(made), "a");
        table.clear();
        // Three values, those of "gMade", "zz" and "a", die before the type. In the other order,
        // the symbols would still point to a type that release() had deleted.
        EXPECT_EQ(events, (std::vector<std::string>{"value", "value", "value", "release Made"}));
        events.clear();
        // The destructor clears too, linked or not.
        auto* again = new TrackedType("Again");
        // The table was cleared and not linked again, but it still accepts symbols. With no global
        // name, only the variable "v" brings a value.
        table.addType(again);
        table.insert(new PVarSymbol(again), "v");
    }
    // Leaving the block ran the destructor, which kept the same order: the one value first, then
    // the type.
    EXPECT_EQ(events, (std::vector<std::string>{"value", "release Again"}));
    gEvents = nullptr;
}

TEST(SymbolTable, RetiredSymbolsLiveUntilTheTableIsCleared)
{
    std::vector<std::string> events;
    gEvents = &events;
    PSymbolTable table;
    table.linkBuiltIns();
    auto* value = new PVarSymbol(&gTrackedStatic);
    table.insert(value, "kept");
    // Retiring takes the symbol out of lookup at once but puts off its destruction, so code that
    // still holds the pointer can go on using it.
    table.retire(value);
    EXPECT_EQ(table.find("kept"), nullptr);
    EXPECT_TRUE(events.empty());
    // Still a usable object for whoever holds it.
    EXPECT_NE(value->getValue(), nullptr);
    // A retired symbol keeps its name, whereas clear empties the names of the built-ins it
    // unlinks.
    EXPECT_STREQ(value->name(), "kept");
    // The second call must not note the symbol again, or the clear would destroy it twice. The
    // single "value" event below checks this.
    table.retire(value);  // not linked any more: nothing happens
    // A built-in can be retired as well. The clear must not destroy it, because linkBuiltIns
    // enters it again afterwards.
    table.retire(table.find("print"));
    EXPECT_EQ(table.find("print"), nullptr);
    table.clear();
    EXPECT_EQ(events, std::vector<std::string>{"value"});
    table.linkBuiltIns();
    EXPECT_NE(table.find("print"), nullptr);
    gEvents = nullptr;
}

TEST(SymbolTable, VariableSymbolsHoldNativeSizedValues)
{
    // The storage must follow getInstanceSize, not the compiled size of 8: on a 64-bit target a
    // vtable pointer and an int32_t already need more than that.
    PVarSymbol number(&gIntType);
    ASSERT_NE(number.getValue(), nullptr);
    EXPECT_EQ(number.getValueType(), &gIntType);
    *number.getValue()->intValue() = 42;
    // reset builds the value anew, so 42 gives way to the default of 0.
    number.reset();
    EXPECT_EQ(*number.getValue()->intValue(), 0);

    // A string value owns a heap text once it grows; the symbol's storage is sized from
    // the native instance, and reset frees and rebuilds it.
    PVarSymbol text(&gTextType);
    text.getValue()->textValue()->assignText("a text longer than the sixteen inline bytes");
    text.reset();
    EXPECT_EQ(text.getValue()->textValue()->length(), 0);
    EXPECT_TRUE(text.getValue()->textValue()->isInline());

    // This type has no value to build. getValue answers null, and reset has to cope with that.
    PVarSymbol none(&gTypeInvalid);
    EXPECT_EQ(none.getValue(), nullptr);
    none.reset();
    EXPECT_EQ(none.getValueType(), &gTypeInvalid);

    Int native(7);
    // This symbol refers to an object it does not own. native must outlive it, and reset leaves
    // the 7 in place instead of rebuilding the value.
    PGlobalVarSymbol global(&native);
    EXPECT_EQ(global.getValue(), &native);
    EXPECT_EQ(global.getValueType(), &gIntType);
    global.reset();
    EXPECT_EQ(native.value, 7);
    EXPECT_EQ(global.findMethod("isValid"), nullptr);  // "int" offers no protocol
}

TEST(SymbolTable, MethodIndexMapsAreCachedByNameTexts)
{
    PSymbolTable table;
    PTypeSymbol* type = table.addType(&gTypePVariable);
    static const char* const names[] = {"isValid", "missing", "bindVar"};
    // Looking up does not create a map: nothing is found until one has been added.
    EXPECT_EQ(type->findMethodIndexMap(names, 3), nullptr);
    PMethodIndexMap* map = PMethodIndexMap::create(names, 3);
    ASSERT_NE(map, nullptr);
    // create gets only the names and no type, so the indices are read after the map has been added
    // to one. The type keeps the map, and the test does not destroy it.
    type->addMethodIndexMap(map);
    EXPECT_EQ(map->index(0), 4);
    // A name the type lacks is kept in the map with index -1, so the positions of the other names
    // do not shift.
    EXPECT_EQ(map->index(1), -1);
    EXPECT_EQ(map->index(2), 0);
    EXPECT_EQ(type->findMethodIndexMap(names, 3), map);
    EXPECT_NE(map->names(), names) << "the map keeps its own copy";

    // Equal texts anywhere match; another text or another count does not.
    std::string copy = "isValid";
    // The first text lies at another address than the one in names, so a match here must come from
    // comparing characters.
    const char* const sameTexts[] = {copy.c_str(), "missing", "bindVar"};
    EXPECT_EQ(type->findMethodIndexMap(sameTexts, 3), map);
    const char* const otherTexts[] = {"isvalid", names[1], names[2]};
    EXPECT_EQ(type->findMethodIndexMap(otherTexts, 3), nullptr);
    // The same texts with a smaller count are another key: a map of three does not serve its first
    // two names.
    EXPECT_EQ(type->findMethodIndexMap(names, 2), nullptr);

    PMethodIndexMap* second = PMethodIndexMap::create(names, 2);
    type->addMethodIndexMap(second);
    EXPECT_EQ(type->findMethodIndexMap(sameTexts, 2), second);
    EXPECT_EQ(type->findMethodIndexMap(names, 3), map);
    EXPECT_EQ(PMethodIndexMap::create(names, -1), nullptr);
    // A map that was not added to a type stays with its creator, who must destroy it. Null names
    // are accepted when the count is 0.
    PMethodIndexMap::destroy(PMethodIndexMap::create(nullptr, 0));
}

TEST(SymbolTable, ANameTableReusedAtTheSameAddressDoesNotFindTheOldTablesMap)
{
    PSymbolTable table;
    PTypeSymbol* type = table.addType(&gTypePVariable);
    // One class's names, then, in the very same memory, another class's: what a freed
    // table whose bytes are taken again looks like to the cache.
    char first[] = "isValid";
    char second[] = "bindVar";
    const char* names[] = {first, second};
    PMethodIndexMap* old = PMethodIndexMap::create(names, 2);
    ASSERT_NE(old, nullptr);
    type->addMethodIndexMap(old);
    ASSERT_EQ(old->index(0), 4);

    // All the names have seven letters, so each copy fills its eight-byte array exactly,
    // terminator included. The pointers in names stay the same and only the characters behind them
    // change.
    std::memcpy(first, "bindVar", sizeof first);
    std::memcpy(second, "missing", sizeof second);
    // Matching by address would return the old map here and give index 4, that of "isValid", for a
    // name that now reads "bindVar" and has index 0.
    EXPECT_EQ(type->findMethodIndexMap(names, 2), nullptr);
    PMethodIndexMap* now = PMethodIndexMap::create(names, 2);
    ASSERT_NE(now, nullptr);
    type->addMethodIndexMap(now);
    EXPECT_EQ(now->index(0), 0);
    EXPECT_EQ(now->index(1), -1);
    // The first map still answers for its own names.
    EXPECT_STREQ(old->names()[0], "isValid");
    EXPECT_EQ(old->index(0), 4);
    const char* const oldNames[] = {"isValid", "bindVar"};
    EXPECT_EQ(type->findMethodIndexMap(oldNames, 2), old);
    // Both maps stay in the cache side by side, each found by its own texts.
    EXPECT_EQ(type->findMethodIndexMap(names, 2), now);
}
