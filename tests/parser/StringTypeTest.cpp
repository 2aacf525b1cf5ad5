// "string": its 21 methods, operators, copy and compare.

#include "parser/PFloat.h"
#include "parser/PHandle.h"
#include "parser/PInt.h"
#include "parser/POperator.h"
#include "parser/PString.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace valuetest;

namespace {

// Results start at this value, so a method that returns without writing can be told from one that
// answers 0 or -1.
constexpr int32_t kUntouched = 12345;

// Both helpers build a new string for each call, so no check depends on the text an earlier one
// left behind.
class StringMethods : public ::testing::Test {
protected:
    // Runs a method on a string of `text` and returns its text afterwards.
    std::string edit(const char* text, int index, std::initializer_list<PVariable*> arguments = {})
    {
        PString s(text);
        // No result object is passed, so only the change made to the string itself is observed.
        // The returned std::string copies the text before s is destroyed.
        calls.run(s, index, nullptr, arguments);
        return s.text();
    }
    int32_t intResult(const char* text, int index, std::initializer_list<PVariable*> arguments = {})
    {
        PString s(text);
        PInt result(kUntouched);
        calls.run(s, index, &result, arguments);
        return result.value;
    }

    Calls calls;
};

} // namespace

TEST_F(StringMethods, TheMethodTable)
{
    // The order matters: entry i must name the method with index i. The array also has to hold at
    // least kMethodCount names, because the loop reads names[i] up to that bound.
    const char* const names[] = {"isEqual", "makeLower", "makeUpper", "left", "right", "fFind", "rFind",
                                 "getAt", "setAt", "format", "formatBig", "length", "toFloat", "leftTrim",
                                 "rightTrim", "toInt", "fFindI", "appendChar", "fFindN", "makeEmpty", "isEmpty"};
    for (int i = 0; i < PString::kMethodCount; ++i) {
        const PMethodDescriptor* method = gTypePString.findMethod(names[i]);
        ASSERT_NE(method, nullptr) << names[i];
        EXPECT_EQ(method->index, i) << names[i];
        // Both lookups must give the same descriptor object, not just an equal one, since the
        // pointers are compared.
        EXPECT_EQ(gTypePString.findMethodByIndex(i), method);
    }
    // The base variable type has a method of this name, but "string" does not answer for it.
    EXPECT_EQ(gTypePString.findMethod("bindVar"), nullptr);
    const PMethodDescriptor* format = gTypePString.findMethod("formatBig");
    // After the format text and the size comes the variadic marker, then gTypePVariable for the
    // tail, which is how ints, floats and strings can all be passed there.
    EXPECT_EQ(format->argTypes[0], &gTypePString);
    EXPECT_EQ(format->argTypes[1], &gTypePInt);
    EXPECT_EQ(format->argTypes[2], kPVariadicArgs);
    EXPECT_EQ(format->argTypes[3], &gTypePVariable);
    EXPECT_EQ(gTypePString.findMethod("toFloat")->resultType, &gTypePFloat);
    EXPECT_EQ(gTypePString.findMethod("left")->resultType, &gTypePString);
}

TEST_F(StringMethods, CompareAndCase)
{
    PString same("Abc"), other("Abd");
    EXPECT_EQ(intResult("Abc", PString::kIsEqual, {&same}), 1);
    EXPECT_EQ(intResult("Abc", PString::kIsEqual, {&other}), 0);
    EXPECT_EQ(intResult("abc", PString::kIsEqual, {&same}), 0);
    // Only ASCII letters change case. The bytes 0xC9 and 0xE9 are accented letters in Latin-1 and
    // must come through as they are.
    EXPECT_EQ(edit("MiXed 12\xC9", PString::kMakeLower), "mixed 12\xC9");
    EXPECT_EQ(edit("MiXed 12\xE9", PString::kMakeUpper), "MIXED 12\xE9");
    EXPECT_EQ(intResult("", PString::kIsEmpty), 1);
    EXPECT_EQ(intResult(" ", PString::kIsEmpty), 0);
    EXPECT_EQ(intResult("four", PString::kLength), 4);
}

TEST_F(StringMethods, LeftAndRight)
{
    struct Case {
        int index;
        int32_t n;
        const char* expected;
    };
    // Counts past the end are cut to the length, so 10 or 99 of six characters gives the whole
    // text.
    const Case cases[] = {
        {PString::kLeft, 3, "abc"},    {PString::kLeft, 10, "abcdef"}, {PString::kLeft, 0, ""},
        {PString::kRight, 2, "ef"},    {PString::kRight, 0, ""},       {PString::kRight, 6, "abcdef"},
        {PString::kRight, 99, "abcdef"},
    };
    for (const Case& c : cases) {
        // The result starts as "old", so the empty text expected for a count of 0 proves that the
        // method wrote it.
        PString s("abcdef"), result("old");
        PInt n(c.n);
        calls.run(s, c.index, &result, {&n});
        EXPECT_STREQ(result.text(), c.expected) << c.index << " " << c.n;
        EXPECT_STREQ(s.text(), "abcdef");
    }
    // A negative count does nothing.
    PString s("abcdef"), result("old");
    PInt negative(-1);
    calls.run(s, PString::kLeft, &result, {&negative});
    calls.run(s, PString::kRight, &result, {&negative});
    EXPECT_STREQ(result.text(), "old");
    // The result may be the string itself.
    PInt two(2);
    // Source and result are one object here: the tail at offset 4 has to be taken before the text
    // is overwritten, or "ef" would be lost.
    calls.run(s, PString::kRight, &s, {&two});
    EXPECT_STREQ(s.text(), "ef");
    PString longer("a text that is longer than the inline store");
    PInt five(5);
    // The same aliasing with a source too long for the 16-byte inline store: the five characters
    // must be read before the block that holds them is given up or overwritten.
    calls.run(longer, PString::kLeft, &longer, {&five});
    EXPECT_STREQ(longer.text(), "a tex");
}

TEST_F(StringMethods, Finding)
{
    PString a("a"), an("an"), x("x"), empty(""), nan("NAN");
    EXPECT_EQ(intResult("banana", PString::kFFind, {&an}), 1);
    EXPECT_EQ(intResult("banana", PString::kFFind, {&x}), -1);
    // An empty pattern matches at the first place looked at: offset 0 searching forward, and
    // offset 6, the length, searching backward.
    EXPECT_EQ(intResult("banana", PString::kFFind, {&empty}), 0);
    EXPECT_EQ(intResult("banana", PString::kRFind, {&a}), 5);
    // "an" occurs at 1 and 3. The answer is the start of the last occurrence, counted from the
    // front.
    EXPECT_EQ(intResult("banana", PString::kRFind, {&an}), 3);
    EXPECT_EQ(intResult("banana", PString::kRFind, {&x}), -1);
    EXPECT_EQ(intResult("banana", PString::kRFind, {&empty}), 6);
    EXPECT_EQ(intResult("Banana", PString::kFFindI, {&nan}), 2);
    EXPECT_EQ(intResult("Banana", PString::kFFindI, {&x}), -1);
    PInt number(5);
    // A wrong argument type is not the same as no match: the result is left alone instead of
    // becoming -1.
    EXPECT_EQ(intResult("banana", PString::kFFind, {&number}), kUntouched);  // not a string

    struct Case {
        const char* pattern;
        int32_t n;
        int32_t expected;
    };
    // The answer is one past the start of the nth match, not past its end: "an" starts at 1 and 3,
    // so n = 2 gives 4. A count of zero or less gives 0. A search that has already reached the end
    // answers that end, not -1: "a" last matches at 5, so n = 4 still gives 6. Empty patterns
    // advance one character per match, up to the length.
    const Case cases[] = {
        {"a", 1, 2}, {"a", 3, 6}, {"a", 4, 6}, {"a", 0, 0}, {"a", -2, 0}, {"x", 1, -1},
        {"an", 2, 4}, {"", 2, 2}, {"", 9, 6}, {"banana", 1, 1},
    };
    for (const Case& c : cases) {
        PString pattern(c.pattern);
        PInt n(c.n);
        EXPECT_EQ(intResult("banana", PString::kFFindN, {&pattern, &n}), c.expected) << c.pattern << " " << c.n;
    }
    EXPECT_EQ(PString::findNth("", "a", 1), 0);  // at the end at once
}

TEST_F(StringMethods, GetAtAndSetAt)
{
    PInt zero(0), two(2), six(6), minus(-1), big(INT_MAX);
    EXPECT_EQ(intResult("a\xE9", PString::kGetAt, {&zero}), 'a');
    PInt one(1);
    // 0xE9 is 233, and 233 - 256 = -23.
    EXPECT_EQ(intResult("a\xE9", PString::kGetAt, {&one}), -23);  // a signed byte
    // Index 2 equals the length, so the terminator counts as outside too. The result stays
    // unwritten for all three.
    for (PInt* outside : {&two, &minus, &big})
        EXPECT_EQ(intResult("a\xE9", PString::kGetAt, {outside}), kUntouched);

    // 'X' + 0x100 is 88 + 256 = 344. Only the low byte, 88, is stored.
    PInt nul(0), x('X' + 0x100);
    // Storing a zero byte cuts the text at that index.
    EXPECT_EQ(edit("abcdef", PString::kSetAt, {&two, &nul}), "ab");
    EXPECT_EQ(edit("abcdef", PString::kSetAt, {&two, &x}), "abXdef");  // the low byte
    // The index equal to the length is refused, so setAt cannot be used to append.
    EXPECT_EQ(edit("abcdef", PString::kSetAt, {&six, &x}), "abcdef");
    EXPECT_EQ(edit("abcdef", PString::kSetAt, {&minus, &x}), "abcdef");
    PString s("abcdef");
    calls.run(s, PString::kSetAt, nullptr, {&two, &nul});
    // The buffer reports its own length, which has to follow the cut from 6 to 2. Comparing the
    // text alone would not show a stale length.
    EXPECT_EQ(s.buffer.length(), 2);
}

TEST_F(StringMethods, TrimsAndNumbers)
{
    EXPECT_EQ(edit("  a b \t", PString::kLeftTrim), "a b \t");
    EXPECT_EQ(edit("   ", PString::kLeftTrim), "   ");  // white space only: unchanged
    EXPECT_EQ(edit("", PString::kLeftTrim), "");
    EXPECT_EQ(edit("\t a  \n", PString::kRightTrim), "\t a");
    // Unlike leftTrim, which leaves a text of white space alone, rightTrim empties it.
    EXPECT_EQ(edit("   ", PString::kRightTrim), "");
    PString longText("          a text long enough to live on the heap");
    calls.run(longText, PString::kLeftTrim, nullptr, {});
    EXPECT_STREQ(longText.text(), "a text long enough to live on the heap");

    // Leading white space is skipped and reading stops at the first character that is no digit. No
    // digits give 0, and values beyond 32 bits are held at the nearest limit.
    const std::pair<const char*, int32_t> ints[] = {
        {"42x", 42}, {"  -17", -17}, {"x1", 0}, {"", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto& [text, expected] : ints)
        EXPECT_EQ(intResult(text, PString::kToInt), expected) << text;

    PString number(" 2.5e1abc");
    PFloat result(-1.0f);
    // The scan reads 2.5e1, which is 25, and stops at "abc".
    calls.run(number, PString::kToFloat, &result, {});
    EXPECT_EQ(result.value, 25.0f);
    PString nothing("abc");
    // toInt answers 0 when there is no number, but toFloat leaves its result, so the 25 of the
    // previous call survives.
    calls.run(nothing, PString::kToFloat, &result, {});
    EXPECT_EQ(result.value, 25.0f);  // nothing scanned: untouched
}

TEST_F(StringMethods, AppendCharAndMakeEmpty)
{
    // 'a' + 0x200 is 97 + 512 = 609, whose low byte is 97 again.
    PInt a('a' + 0x200);
    PString s("0123456789abc");
    calls.run(s, PString::kAppendChar, nullptr, {&a});
    EXPECT_STREQ(s.text(), "0123456789abca");
    EXPECT_TRUE(s.buffer.isInline());  // 13 + 2 is below 16
    calls.run(s, PString::kAppendChar, nullptr, {&a});
    EXPECT_FALSE(s.buffer.isInline());  // 14 + 2 is not
    EXPECT_EQ(s.buffer.capacity(), 128);  // 14 + 129 rounded down to 128
    // Emptying also goes back to the inline store instead of keeping the capacity, so a text
    // pointer taken earlier must not be used afterwards.
    calls.run(s, PString::kMakeEmpty, nullptr, {});
    EXPECT_TRUE(s.buffer.isInline());
    EXPECT_EQ(s.buffer.capacity(), 16);
    EXPECT_STREQ(s.text(), "");
}

TEST(StringType, Operators)
{
    using namespace POperator;
    PString left("left "), right("right"), result("old");
    // Addition writes to the last argument and leaves both operands as they were.
    gTypePString.applyOperator(kAdd, &left, &right, 0, &result);
    EXPECT_STREQ(result.text(), "left right");
    EXPECT_STREQ(left.text(), "left ");
    // Assignment takes the right operand into the result and needs no left one, so null is passed
    // for it.
    gTypePString.applyOperator(kAssign, nullptr, &right, 0, &result);
    EXPECT_STREQ(result.text(), "right");
    // Here the left operand is the target, and no result object is needed.
    gTypePString.applyOperator(kAddAssign, &left, &right, 0, nullptr);
    EXPECT_STREQ(left.text(), "left right");

    // The operands may be the result, or each other.
    gTypePString.applyOperator(kAdd, &left, &right, 0, &right);
    EXPECT_STREQ(right.text(), "left rightright");
    // All three are one object, so the right operand's text must still be available once the
    // result starts to change.
    gTypePString.applyOperator(kAdd, &left, &left, 0, &left);
    EXPECT_STREQ(left.text(), "left rightleft right");
    PString twice("abcdefghij");
    // The first doubling goes from 10 to 20 characters, past the inline store, so the text moves
    // while it is also the operand being appended. The second goes from 20 to 40, starting on the
    // heap.
    gTypePString.applyOperator(kAddAssign, &twice, &twice, 0, nullptr);
    gTypePString.applyOperator(kAddAssign, &twice, &twice, 0, nullptr);
    EXPECT_EQ(std::string(twice.text()), "abcdefghijabcdefghijabcdefghijabcdefghij");

    // The codes are written as numbers, so a change in the numbering of the supported operators
    // fails here.
    for (int code = 0; code < 100; ++code)
        EXPECT_EQ(gTypePString.supportsOperator(code), code == 3 || code == 27 || code == 34) << code;
    PString unchanged("same");
    // An unsupported operator is ignored and the result keeps its text.
    gTypePString.applyOperator(kSubtract, &unchanged, &right, 0, &unchanged);
    EXPECT_STREQ(unchanged.text(), "same");
}

TEST(StringType, CopyCompareAndText)
{
    // Copying inline text frees a heap block and returns to the inline store.
    PString heap("a text that needs a heap block of its own"), small("small");
    heap.copyFrom(small);
    EXPECT_TRUE(heap.buffer.isInline());
    EXPECT_EQ(heap.buffer.capacity(), 16);
    EXPECT_STREQ(heap.text(), "small");
    PString longer("another text that needs a heap block");
    small.copyFrom(longer);
    EXPECT_STREQ(small.text(), "another text that needs a heap block");
    // The 36 characters get a block of 128, not an exact fit.
    EXPECT_EQ(small.buffer.capacity(), 128);
    PInt notText(3);
    // A source that holds no text leaves the target unchanged.
    small.copyFrom(notText);
    EXPECT_STREQ(small.text(), "another text that needs a heap block");

    PString a("a"), b("b"), high("\xE9"), a2("a");
    EXPECT_EQ(gTypePString.compare(&a, &b), -1);
    EXPECT_EQ(gTypePString.compare(&b, &a), 1);
    EXPECT_EQ(gTypePString.compare(&a, &a2), 0);
    // 0xE9 compares as 233, above 97 for 'a'. As a signed byte, the way getAt reports it, it would
    // be -23 and sort first.
    EXPECT_EQ(gTypePString.compare(&high, &a), 1);  // unsigned bytes
    // Even a text that is not empty does not count as true.
    EXPECT_FALSE(a.isTrue());

    PString text("hello");
    EXPECT_EQ(textOf(text), "hello");
    // Three bytes leave room for two characters and the terminator.
    EXPECT_EQ(textOf(text, 3), "he");
    char one[1];
    // One byte holds just the terminator, so no characters are written and the count is 0.
    EXPECT_EQ(text.toString(one, 1), 0);
    EXPECT_EQ(one[0], 0);

    // The default blend: the value of the greatest weight.
    PFloat w1(0.2f), w2(0.7f);
    PVariable* weights[] = {&w1, &w2};
    PVariable* values[] = {&a, &b};
    PString blended("x");
    // b wins with 0.7 over 0.2. The choice needs no weights that add up to 1.
    gTypePString.blend(2, weights, values, &blended);
    EXPECT_STREQ(blended.text(), "b");
}
