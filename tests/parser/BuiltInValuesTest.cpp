// The built-in functions with the language's own values, run as function values the way
// scripts call them; and setFromProperty of the basic values.

#include "parser/PBuiltIns.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "parser/PVariablePointer.h"
#include "parser/PYieldResult.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace valuetest;

namespace {

// Keeps each print separately, printf included (SimpleVMAdapter formats, then prints).
class RecordingAdapter final : public SimpleVMAdapter {
public:
    // Each call becomes one entry, so a test can check the order and the splitting of the output
    // as well as its text.
    void print(const char* text) override { prints.emplace_back(text); }
    std::string all() const
    {
        std::string joined;
        for (const std::string& p : prints)
            joined += p;
        return joined;
    }
    std::vector<std::string> prints;
};

class BuiltInValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is filled before the context is attached to it, so each test starts with the
        // built-in names in place and its output going to the recorder.
        table.linkBuiltIns();
        context.attach(&table, &adapter);
        context.push(&guard);
    }

    // Looks the function up by name and calls its value with index 0, as the name alone selects
    // it. Afterwards the stack must end at the result slot, whether or not a result was given, and
    // is then cut back to the guard for the next run.
    void run(const char* name, PVariable* result, std::initializer_list<PVariable*> arguments)
    {
        PSymbol* symbol = table.find(name);
        ASSERT_NE(symbol, nullptr) << name;
        // The call pushes its result first, so that slot is one above the present top: slot 1,
        // with the guard in slot 0.
        const int resultSlot = context.top() + 1;
        scripttest::call(*symbol->getValue(), 0, context, result, arguments);
        EXPECT_EQ(context.top(), resultSlot) << name;
        context.popTo(0);
    }

    // Declared before the context that points to them, so the table and the adapter are destroyed
    // after it.
    PSymbolTable table;
    RecordingAdapter adapter;
    PVMContext context;
    PInt guard{-1};
};

} // namespace

TEST_F(BuiltInValues, PrintTakesTheLastPushedArgumentFirst)
{
    PString a("a"), b("b");
    run("print", nullptr, {&a, &b});
    // The newline that print adds is a print of its own; emit below adds none, and passes over the
    // argument that is not text.
    EXPECT_EQ(adapter.prints, (std::vector<std::string>{"b", "a", "\n"}));
    adapter.prints.clear();
    PInt notText(3);
    run("emit", nullptr, {&a, &notText, &b});
    EXPECT_EQ(adapter.prints, (std::vector<std::string>{"b", "a"}));
}

TEST_F(BuiltInValues, ClearAndDumpByName)
{
    auto* count = new PVarSymbol(&gTypePInt);
    *count->getValue()->intValue() = 5;
    auto* title = new PVarSymbol(&gTypePString);
    title->getValue()->textValue()->assignText("hello");
    ASSERT_TRUE(table.insert(count, "count"));
    ASSERT_TRUE(table.insert(title, "title"));

    PString countName("count"), titleName("title"), missing("missing"), sin("sin"), intName("int");
    // Unlike print, dump takes the names in the order they were pushed, so count comes before
    // title.
    run("dump", nullptr, {&countName, &titleName});
    EXPECT_EQ(adapter.all(), "int value 5\nstring value hello\n");
    adapter.prints.clear();

    // An unknown name gives a message and nothing more; the call still ends properly.
    run("clear", nullptr, {&missing});
    EXPECT_EQ(adapter.all(), "There is no symbol table entry for \"missing\".\n");
    adapter.prints.clear();
    // Names are taken from the last pushed, so sin is met before count.
    run("clear", nullptr, {&countName, &sin});
    EXPECT_EQ(adapter.all(), "Cannot clear built-in symbol \"sin\".\n");
    EXPECT_NE(table.find("count"), nullptr);  // the protected name ended the call first
    adapter.prints.clear();
    // The names of types are protected in the same way as those of functions.
    run("clear", nullptr, {&intName});
    EXPECT_EQ(adapter.all(), "Cannot clear built-in symbol \"int\".\n");
    adapter.prints.clear();
    run("clear", nullptr, {&countName});
    EXPECT_EQ(table.find("count"), nullptr);
    EXPECT_TRUE(adapter.prints.empty());
    // Without arguments everything that is not built in goes: title is removed and the type string
    // stays.
    run("clear", nullptr, {});
    EXPECT_EQ(table.find("title"), nullptr);
    EXPECT_NE(table.find("string"), nullptr);
}

TEST_F(BuiltInValues, ExistsTypeNameAndTheNumbers)
{
    // Starts at -1 so that both answers, 1 and 0, are seen to be written.
    PFloat answer(-1.0f);
    PString print("print"), nothing("nothing"), yieldName("yield_result");
    run("exists", &answer, {&print});
    EXPECT_EQ(answer.value, 1.0f);
    run("exists", &answer, {&nothing});
    EXPECT_EQ(answer.value, 0.0f);
    // A type name counts as an existing symbol just as a function name does.
    run("exists", &answer, {&yieldName});
    EXPECT_EQ(answer.value, 1.0f);

    PString name;
    PYieldResult yield;
    PVariablePointer pointer;
    // The argument may be of any type; the answer is the script name of its type, not the name of
    // the C++ class.
    run("type_name", &name, {&yield});
    EXPECT_STREQ(name.text(), "yield_result");
    run("type_name", &name, {&pointer});
    EXPECT_STREQ(name.text(), "varptr");

    PFloat nine(9.0f), root(0.0f), two(2.0f);
    run("sqrt", &root, {&nine});
    EXPECT_EQ(root.value, 3.0f);
    run("fmax", &root, {&two, &nine});
    EXPECT_EQ(root.value, 9.0f);
    PInt small(-3), large(8), result(0);
    run("max", &result, {&small, &large});
    EXPECT_EQ(result.value, 8);
    run("abs", &result, {&small});
    EXPECT_EQ(result.value, 3);

    // The signatures name the real types now.
    EXPECT_EQ(table.find("sqrt")->findMethod(nullptr)->resultType, &gTypePFloat);
    EXPECT_EQ(table.find("min")->findMethod(nullptr)->argTypes[0], &gTypePInt);
    EXPECT_EQ(table.find("print")->findMethod(nullptr)->argTypes[1], &gTypePString);
}

TEST_F(BuiltInValues, BlendUsesTheTargetTypesBlend)
{
    PFloat w1(1.0f), w3(3.0f), two(2.0f), six(6.0f), target(0.0f);
    // The weights come first, then as many values, then the target, so five arguments make two
    // pairs: (1 * 2 + 3 * 6) / 4 = 5.
    run("blend", nullptr, {&w1, &w3, &two, &six, &target});
    EXPECT_EQ(target.value, 5.0f);

    PInt one(1), seven(7), intTarget(0);
    // The weighted mean is 5.5, which would become 5 if it were cut off without the added half.
    run("blend", nullptr, {&w1, &w3, &one, &seven, &intTarget});
    EXPECT_EQ(intTarget.value, 6);  // (1 + 21) / 4 + 0.5, truncated

    PString a("a"), b("b"), textTarget("x");
    // Texts cannot be averaged, so the value with the greatest weight is taken whole: "a" with 3
    // against "b" with 1.
    run("blend", nullptr, {&w3, &w1, &a, &b, &textTarget});
    EXPECT_STREQ(textTarget.text(), "a");

    // A value of another type than the target does nothing.
    target.value = -1.0f;
    // The second value is an int while the target is a float. It is not converted, and the
    // matching first value is not used alone either.
    run("blend", nullptr, {&w1, &w3, &two, &one, &target});
    EXPECT_EQ(target.value, -1.0f);
}

TEST(SetFromProperty, TheBasicValuesTakeTheirOwnEntryType)
{
    PVMContext context;
    PInt number(1);
    PFloat real(1.0f);
    PString text("old");
    FakeEntry intEntry, floatEntry, stringEntry, nullText;
    // Its type is left at the default of FakeEntry, which has to be the integer kind for number to
    // take the 42.
    intEntry.i = 42;
    floatEntry.type = PPropertyReader::kFloat;
    floatEntry.f = 2.5f;
    stringEntry.type = PPropertyReader::kString;
    stringEntry.text = "new";
    nullText.type = PPropertyReader::kString;

    // Without a reader nothing is read (a symbol table with the property-book type,
    // made by an earlier test of the process, installs one for good).
    pvSetPropertyReader(nullptr);
    number.setFromProperty(asEntry(intEntry), context);
    EXPECT_EQ(number.value, 1);

    // From here on a reader is installed, so the same entry that was ignored above is now read.
    ReaderScope reader;
    // Each value is offered all three entries and may take only its own kind. The float entry
    // comes after the int, so a number that converted would end at 2 instead of 42.
    for (const FakeEntry* entry : {&intEntry, &floatEntry, &stringEntry}) {
        number.setFromProperty(asEntry(*entry), context);
        real.setFromProperty(asEntry(*entry), context);
        text.setFromProperty(asEntry(*entry), context);
    }
    EXPECT_EQ(number.value, 42);
    EXPECT_EQ(real.value, 2.5f);
    EXPECT_STREQ(text.text(), "new");
    // A string entry whose text was never set and a null entry both leave the old text in place.
    text.setFromProperty(asEntry(nullText), context);
    text.setFromProperty(nullptr, context);
    EXPECT_STREQ(text.text(), "new");
}
