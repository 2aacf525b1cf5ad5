// Script arrays: the types made in a table, and the values with their methods.

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserArray.h"
#include "parser/PUserRef.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace valuetest;

namespace {

// Exercises script array types made through a symbol table and the array values built from them,
// with both fixed and changeable counts. The fixture constructs each value in raw memory it owns,
// and the tests then drive it either through its C++ methods or through Calls with a method index
// and argument list, reading the elements back afterwards. The table, the storage and the list of
// built values are shared by the fixture's helpers and last for one test. The constant here is
// preset in result variables, so that a call which wrote nothing can be told from one that wrote 0
// or 1.
constexpr int32_t kUntouched = 12345;

class Arrays : public ::testing::Test {
protected:
    void SetUp() override { table.linkBuiltIns(); }

    // Gives null when the table makes no symbol or the symbol's type is no array type. make() and
    // ints() use the type without a check, so a test that doubts the result asserts on it first.
    PUserArrayType* arrayType(ParserType* element, int count)
    {
        PTypeSymbol* symbol = element->makeArrayType(&table, count, nullptr);
        return symbol ? dynamic_cast<PUserArrayType*>(symbol->type()) : nullptr;
    }

    // An array value of that type, destroyed with the fixture.
    PUserArrayVariable& make(PUserArrayType* type)
    {
        // Each block is a separate heap allocation, so growing the vector moves only the pointers.
        // The array built inside keeps its address, and references handed out earlier stay valid.
        storage.push_back(std::make_unique<Storage>());
        auto* array = static_cast<PUserArrayVariable*>(type->construct(storage.back()->bytes));
        // Recorded because freeing the bytes runs no destructor; TearDown needs this pointer to do
        // it.
        made.push_back(array);
        return *array;
    }

    // Uses count 0, the form that can be resized, then grows it to the number of values and writes
    // each element in place. An empty list gives an array with no elements.
    PUserArrayVariable& ints(std::initializer_list<int32_t> values)
    {
        PUserArrayVariable& array = make(arrayType(&gTypePInt, 0));
        array.resize(static_cast<int>(values.size()));
        int i = 0;
        for (int32_t v : values)
            *array.element(i++)->intValue() = v;
        return array;
    }

    // Works only for elements that have an intValue(), since the pointer is read without a check.
    static std::vector<int32_t> valuesOf(const PUserArrayVariable& array)
    {
        std::vector<int32_t> values;
        for (int i = 0; i < array.count(); ++i)
            values.push_back(*array.element(i)->intValue());
        return values;
    }

    // Runs before the fixture's members are destroyed, so the element types held by the table and
    // the raw storage still exist while the arrays release their elements.
    void TearDown() override
    {
        for (PUserArrayVariable* array : made)
            array->~PUserArrayVariable();
    }

    // Raw bytes with the size and alignment of one array object. The elements are not counted
    // here: the same block serves for arrays of 0 or 100000 elements.
    struct Storage {
        alignas(kPVariableAlign) unsigned char bytes[sizeof(PUserArrayVariable)];
    };

    PSymbolTable table;
    Calls calls;
    std::vector<std::unique_ptr<Storage>> storage;
    std::vector<PUserArrayVariable*> made;
};

// A value type with a long name, to see that array names are not cut.
const std::string kLongName(200, 'n');
// Must stay below kLongName: globals in one source file are initialised from top to bottom, and
// this constructor is given the characters of that string.
scripttest::ValueType<PInt> gLongNamedType{kLongName.c_str(), 8};

} // namespace

TEST_F(Arrays, TypesAreMadeOncePerTable)
{
    PTypeSymbol* first = gTypePInt.makeArrayType(&table, 0, nullptr);
    ASSERT_NE(first, nullptr);
    // The name is the element's name, then "[]" and the count. It is also the key in the table, as
    // the lookup of "int[]0" below shows, so asking twice finds the same symbol.
    EXPECT_STREQ(first->type()->getName(), "int[]0");
    EXPECT_TRUE(first->hasFlags(PSymbol::kModuleMade | PSymbol::kType));
    EXPECT_EQ(gTypePInt.makeArrayType(&table, 0, nullptr), first);
    EXPECT_EQ(gTypePInt.makeArrayType(&table, -3, nullptr), first);  // a negative count counts as 0
    EXPECT_EQ(table.find("int[]0"), first);
    // The element type argument wins over the type asked.
    EXPECT_EQ(gTypePFloat.makeArrayType(&table, 0, &gTypePInt), first);

    PUserArrayType* four = arrayType(&gTypePFloat, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_STREQ(four->getName(), "float[]4");
    EXPECT_EQ(four->getElementType(), &gTypePFloat);
    EXPECT_EQ(four->getBaseType(), &gTypePVariable);
    EXPECT_EQ(four->getCompiledSize(), 32);
    // The instance is the bare array object even with four floats in it, which is why one Storage
    // size fits whatever count a test asks for.
    EXPECT_EQ(four->getInstanceSize(), static_cast<int>(sizeof(PUserArrayVariable)));
    EXPECT_EQ(four->elementSize(), gTypePFloat.getInstanceSize());
    EXPECT_FALSE(four->supportsOperator(3));
    EXPECT_FALSE(four->isNamedOrScalarType());
    EXPECT_FALSE(four->canConvertTo(&gTypePString, true));
    EXPECT_FALSE(four->isReferenceType());

    // Array types of another table compare by name.
    PSymbolTable other;
    // A second table makes its own type object for the same name. The pointers therefore differ,
    // and isA() has to go by "float[]4" to accept the pair.
    PUserArrayType* elsewhere = dynamic_cast<PUserArrayType*>(gTypePFloat.makeArrayType(&other, 4, nullptr)->type());
    EXPECT_NE(elsewhere, four);
    EXPECT_TRUE(elsewhere->isA(four));

    // Arrays of arrays, names never cut, and elements that have no instances.
    PUserArrayType* nested = arrayType(four, 0);
    ASSERT_NE(nested, nullptr);
    // The name reads from the inside out: "float[]4" is the element and the last "[]0" is the
    // outer, resizable array. Each array level adds one to the nesting, giving 2.
    EXPECT_STREQ(nested->getName(), "float[]4[]0");
    EXPECT_EQ(nested->nesting(), 2);
    PUserArrayType* longNamed = arrayType(&gLongNamedType, 7);
    ASSERT_NE(longNamed, nullptr);
    EXPECT_EQ(std::string(longNamed->getName()), kLongName + "[]7");
    // Failure is reported as a null symbol, both for an element type without instances and for a
    // missing table.
    EXPECT_EQ(gTypeInvalid.makeArrayType(&table, 2, nullptr), nullptr);
    EXPECT_EQ(gTypePInt.makeArrayType(nullptr, 2, nullptr), nullptr);
}

TEST_F(Arrays, NestingIsBounded)
{
    ParserType* type = &gTypePInt;
    int depth = 0;
    // Wraps the type of the previous round in a one-element array until null comes back. The
    // assertion inside ends the test if the limit is not kept; without it the loop could go on
    // making types.
    while (PTypeSymbol* symbol = pvMakeArrayType(&table, type, 1)) {
        type = symbol->type();
        ++depth;
        ASSERT_LE(depth, PUserArrayType::kMaxNesting);
    }
    EXPECT_EQ(depth, PUserArrayType::kMaxNesting);
    // References share the nesting limit with arrays, so a type already at the limit cannot be
    // wrapped in a reference either.
    EXPECT_EQ(pvMakeReferenceType(&table, type), nullptr);

    // The deepest array is still built, element by element, and destroyed.
    PUserArrayVariable& deep = make(static_cast<PUserArrayType*>(type));
    EXPECT_EQ(deep.count(), 1);
    EXPECT_EQ(pvTypeNesting(type), PUserArrayType::kMaxNesting);
}

TEST_F(Arrays, FixedArrays)
{
    PUserArrayType* type = arrayType(&gTypePFloat, 4);
    PUserArrayVariable& array = make(type);
    // Nobody called resize: construction alone must build the four elements, each starting at
    // zero.
    ASSERT_EQ(array.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(*array.element(i)->floatValue(), 0.0f);
    // Capacity is counted in slots and may exceed the count: 4 elements reserve 8 here, and 9
    // elements reserve 16 in the resize test.
    EXPECT_EQ(array.capacity(), 8);

    // A fixed array hides the methods that change its count from lookup by name and by index,
    // while sort, which keeps the count, is still found.
    EXPECT_EQ(type->findMethod("resize"), nullptr);
    EXPECT_EQ(type->findMethod("increment"), nullptr);
    EXPECT_EQ(type->findMethod("remove"), nullptr);
    EXPECT_EQ(type->findMethod("sort")->index, PUserArrayVariable::kSort);
    EXPECT_EQ(type->findMethodByIndex(PUserArrayVariable::kResize), nullptr);

    PInt size(kUntouched), one(1);
    calls.run(array, PUserArrayVariable::kSize, &size, {});
    EXPECT_EQ(size.value, 4);
    // The count-changing indices do nothing on a fixed array, and end the call normally.
    calls.run(array, PUserArrayVariable::kResize, nullptr, {&one});
    calls.run(array, PUserArrayVariable::kIncrement, nullptr, {});
    calls.run(array, PUserArrayVariable::kRemove, nullptr, {&one});
    EXPECT_EQ(array.count(), 4);

    // A fixed count beyond the limit is built as the limit.
    PUserArrayVariable& huge = make(arrayType(&gTypePInt, 200000));
    EXPECT_EQ(huge.count(), PUserArrayType::kMaxCount);
}

TEST_F(Arrays, ResizeIncrementRemove)
{
    PUserArrayType* type = arrayType(&gTypePInt, 0);
    EXPECT_NE(type->findMethod("resize"), nullptr);
    PUserArrayVariable& array = make(type);
    EXPECT_EQ(array.count(), 0);
    PInt empty(kUntouched);
    calls.run(array, PUserArrayVariable::kIsEmpty, &empty, {});
    EXPECT_EQ(empty.value, 1);

    // The three sizes cover a normal growth and both clamps: 9 is taken as it is, -5 becomes 0 and
    // 200000 becomes 100000.
    PInt nine(9), minus(-5), huge(200000);
    calls.run(array, PUserArrayVariable::kResize, nullptr, {&nine});
    EXPECT_EQ(array.count(), 9);
    EXPECT_EQ(array.capacity(), 16);
    calls.run(array, PUserArrayVariable::kIsEmpty, &empty, {});
    EXPECT_EQ(empty.value, 0);
    calls.run(array, PUserArrayVariable::kResize, nullptr, {&minus});
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 16);  // shrinking keeps the block
    calls.run(array, PUserArrayVariable::kResize, nullptr, {&huge});
    EXPECT_EQ(array.count(), 100000);
    EXPECT_EQ(array.capacity(), 100000);
    // At the limit an increment is ignored, so the count stays at 100000.
    calls.run(array, PUserArrayVariable::kIncrement, nullptr, {});
    EXPECT_EQ(array.count(), 100000);

    PUserArrayVariable& small = ints({1, 2, 3});
    calls.run(small, PUserArrayVariable::kIncrement, nullptr, {});
    // Increment adds one element at the end, and the new element starts at 0.
    EXPECT_EQ(valuesOf(small), (std::vector<int32_t>{1, 2, 3, 0}));
    PInt four(4), one(1), minusOne(-1);
    calls.run(small, PUserArrayVariable::kRemove, nullptr, {&four});  // index == count: nothing
    calls.run(small, PUserArrayVariable::kRemove, nullptr, {&minusOne});
    EXPECT_EQ(small.count(), 4);
    // Removing index 1 from {1, 2, 3, 0} takes out the 2 and closes the gap, so later elements
    // keep their order.
    calls.run(small, PUserArrayVariable::kRemove, nullptr, {&one});
    EXPECT_EQ(valuesOf(small), (std::vector<int32_t>{1, 3, 0}));

    // Elements that own memory survive every move.
    PUserArrayVariable& texts = make(arrayType(&gTypePString, 0));
    texts.resize(3);
    for (int i = 0; i < 3; ++i)
        texts.element(i)->textValue()->assignText((std::string(40, 'a' + i)).c_str());
    // Growing from 3 to 20 and then removing the first element makes the texts change places
    // twice. The 40 letters 'b' must end up at index 0 and 'c' at index 1.
    texts.resize(20);
    texts.remove(0);
    EXPECT_EQ(std::string(texts.element(0)->textValue()->text()), std::string(40, 'b'));
    EXPECT_EQ(std::string(texts.element(1)->textValue()->text()), std::string(40, 'c'));
    EXPECT_EQ(texts.count(), 19);
}

TEST_F(Arrays, GetElement)
{
    // An index out of range falls back to the first element, so the result is null only when the
    // array has none.
    PUserArrayVariable& array = ints({10, 20, 30});
    EXPECT_EQ(array.getElement(1), array.element(1));
    EXPECT_EQ(array.getElement(-1), array.element(0));
    EXPECT_EQ(array.getElement(3), array.element(0));
    PUserArrayVariable& empty = ints({});
    EXPECT_EQ(empty.getElement(0), nullptr);
    EXPECT_EQ(empty.getElement(-1), nullptr);
}

TEST_F(Arrays, Sort)
{
    PUserArrayVariable& few = ints({5, 3, 5, -1, 0});
    calls.run(few, PUserArrayVariable::kSort, nullptr, {});
    EXPECT_EQ(valuesOf(few), (std::vector<int32_t>{-1, 0, 3, 5, 5}));

    // The fixed seed gives the same numbers in every run, so a failing size can be repeated.
    std::mt19937 random(7);
    for (int n : {8, 9, 17, 100, 1000}) {
        PUserArrayVariable& many = make(arrayType(&gTypePInt, 0));
        many.resize(n);
        std::vector<int32_t> expected;
        for (int i = 0; i < n; ++i) {
            // The values lie between -25 and 24. With only 50 possible values, the runs of 100 and
            // 1000 elements are certain to hold duplicates.
            const int32_t v = static_cast<int32_t>(random() % 50) - 25;  // many equal values
            *many.element(i)->intValue() = v;
            expected.push_back(v);
        }
        // Taken before sorting, to check that the sort leaves the array's reserved slots as they
        // were.
        const int capacity = many.capacity();
        many.sort();
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(valuesOf(many), expected) << n;
        EXPECT_EQ(many.capacity(), capacity);
    }

    // Texts move their own blocks; a compare that is no order (NaN) still ends.
    PUserArrayVariable& texts = make(arrayType(&gTypePString, 0));
    const char* words[] = {"pear", "apple", "a text long enough for a heap block", "fig", "", "kiwi", "date",
                           "plum", "lime", "yuzu"};
    texts.resize(10);
    for (int i = 0; i < 10; ++i)
        texts.element(i)->textValue()->assignText(words[i]);
    texts.sort();
    std::vector<std::string> sorted;
    for (int i = 0; i < texts.count(); ++i)
        sorted.push_back(texts.element(i)->textValue()->text());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(sorted.front(), "");

    PUserArrayVariable& floats = make(arrayType(&gTypePFloat, 0));
    floats.resize(50);
    // Every third element from index 0 is NaN and the others fall from 49 to 1. NaN compares false
    // with everything, so there is no right order to expect; only the end of the sort and the
    // count are checked.
    for (int i = 0; i < 50; ++i)
        *floats.element(i)->floatValue() = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 50.0f - i;
    floats.sort();
    EXPECT_EQ(floats.count(), 50);
}

TEST_F(Arrays, CompareCopyAndBlend)
{
    PUserArrayType* type = arrayType(&gTypePInt, 0);
    PUserArrayVariable& two = ints({9, 9});
    PUserArrayVariable& three = ints({1, 1, 1});
    // The count decides before the values do: two elements rank below three although 9 is greater
    // than 1.
    EXPECT_EQ(type->compare(&two, &three), -1);
    EXPECT_EQ(type->compare(&three, &two), 1);
    PUserArrayVariable& a = ints({1, 2, 3});
    PUserArrayVariable& b = ints({1, 5, 0});
    // With equal counts the first difference decides: 2 is below 5 at index 1, so the 3 against 0
    // that follows has no say.
    EXPECT_LT(type->compare(&a, &b), 0);
    EXPECT_EQ(type->compare(&a, &a), 0);

    // Copy builds fresh elements; copying into itself does nothing.
    PUserArrayVariable& copy = ints({7});
    copy.copyFrom(a);
    EXPECT_EQ(valuesOf(copy), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_NE(copy.element(0), a.element(0));
    copy.copyFrom(copy);
    EXPECT_EQ(valuesOf(copy), (std::vector<int32_t>{1, 2, 3}));
    // A source that is not an array is ignored and the three copied elements stay.
    PInt notArray(1);
    copy.copyFrom(notArray);
    EXPECT_EQ(copy.count(), 3);

    PUserArrayVariable& texts = make(arrayType(&gTypePString, 0));
    texts.resize(2);
    texts.element(1)->textValue()->assignText("a text long enough for a heap block");
    PUserArrayVariable& textCopy = make(arrayType(&gTypePString, 0));
    textCopy.copyFrom(texts);
    // Changing the source after the copy shows that the two arrays do not share the text's memory.
    texts.element(1)->textValue()->assignText("changed");
    EXPECT_STREQ(textCopy.element(1)->textValue()->text(), "a text long enough for a heap block");

    // Blend: the result gets the longest count; each position blends the values there.
    PUserArrayType* floatType = arrayType(&gTypePFloat, 0);
    PUserArrayVariable& x = make(floatType);
    PUserArrayVariable& y = make(floatType);
    PUserArrayVariable& result = make(floatType);
    x.resize(2);
    *x.element(0)->floatValue() = 0.0f;
    *x.element(1)->floatValue() = 10.0f;
    y.resize(1);
    *y.element(0)->floatValue() = 10.0f;
    PFloat w1(1.0f), w3(3.0f);
    PVariable* weights[] = {&w1, &w3};
    PVariable* values[] = {&x, &y};
    // Index 0 gives (1 * 0 + 3 * 10) / 4 = 7.5. Index 1 exists only in x, so only the weight 1
    // counts there and the value stays 10; dividing by the full weight of 4 would give 2.5.
    floatType->blend(2, weights, values, &result);
    ASSERT_EQ(result.count(), 2);
    EXPECT_EQ(*result.element(0)->floatValue(), 7.5f);
    EXPECT_EQ(*result.element(1)->floatValue(), 10.0f);
    // The result may be one of the values.
    PVariable* withResult[] = {&result, &y};
    // Index 0 is now (7.5 + 30) / 4 = 9.375. The old values of the result have to be read before
    // they are overwritten, and resizing it must not lose them.
    floatType->blend(2, weights, withResult, &result);
    EXPECT_EQ(*result.element(0)->floatValue(), (7.5f + 30.0f) / 4.0f);
    EXPECT_EQ(*result.element(1)->floatValue(), 10.0f);
}

TEST_F(Arrays, TextAndDump)
{
    PUserArrayVariable& numbers = ints({1, -2, 3});
    EXPECT_EQ(textOf(numbers), "1,-2,3");
    // A size of 4 leaves room for three characters and the terminating zero, so the text is cut in
    // the middle of "-2".
    EXPECT_EQ(textOf(numbers, 4), "1,-");
    EXPECT_EQ(numbers.toString(nullptr, 10), 0);

    PUserArrayVariable& texts = make(arrayType(&gTypePString, 0));
    texts.resize(3);
    texts.element(0)->textValue()->assignText("a");
    texts.element(2)->textValue()->assignText("c");
    // Element 1 was left empty and shows as a pair of quotes, which keeps it visible between the
    // commas.
    EXPECT_EQ(textOf(texts), "a,\"\",c");

    // Elements that do not convert to "string" show as "...".
    PUserArrayVariable& nested = make(arrayType(arrayType(&gTypePInt, 0), 0));
    nested.resize(2);
    EXPECT_EQ(textOf(nested), "...,...");

    // At most 128 elements.
    PUserArrayVariable& many = make(arrayType(&gTypePInt, 0));
    many.resize(200);
    const std::string text = textOf(many, 1024);
    // Each element prints as a single 0, so counting that digit counts the elements. 128 of them
    // with commas need about 256 characters, so the buffer of 1024 is not what cuts the list.
    EXPECT_EQ(std::count(text.begin(), text.end(), '0'), 128);

    scripttest::CaptureAdapter adapter;
    numbers.dump(adapter);
    EXPECT_EQ(adapter.output,
              "int[]0 (PUserArrayVariable with base type int) with 3 elements, 8 slots reserved.\n"
              "      0     1\n"
              "      1     -2\n"
              "      2     3\n");
}

TEST_F(Arrays, SetFromANestedPropertySet)
{
    ReaderScope reader;
    FakeEntry one, two, three, text, set, notSet;
    // The entries without an explicit type are read as integers, so only the text and the nested
    // set name theirs.
    one.i = 1;
    two.i = 2;
    three.i = 3;
    text.type = PPropertyReader::kString;
    text.text = "skipped";
    set.type = PPropertyReader::kNestedSet;
    set.entries = {&one, &text, &three};
    notSet.i = 5;

    PUserArrayVariable& array = ints({9});
    // Entries go to elements by position, and the array grows from 1 to 3 to take them. The 9 is
    // overwritten, and element 1 keeps the 0 it was created with.
    array.setFromProperty(asEntry(set), calls.context);
    EXPECT_EQ(valuesOf(array), (std::vector<int32_t>{1, 0, 3}));  // the string entry does not fit an int
    PUserArrayVariable& longer = ints({7, 7, 7, 7});
    set.entries = {&two};
    longer.setFromProperty(asEntry(set), calls.context);
    EXPECT_EQ(valuesOf(longer), (std::vector<int32_t>{2, 7, 7, 7}));  // never shrinks
    // An entry that is no nested set, and a null entry, both leave the array alone; the 5 is not
    // taken as a single element.
    longer.setFromProperty(asEntry(notSet), calls.context);
    longer.setFromProperty(nullptr, calls.context);
    EXPECT_EQ(valuesOf(longer), (std::vector<int32_t>{2, 7, 7, 7}));
}
