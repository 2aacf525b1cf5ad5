// "format" and "formatBig": the format text walked conversion by conversion.

#include "parser/PFloat.h"
#include "parser/PHandle.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PStringFormat.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using namespace valuetest;

namespace {

constexpr int32_t kUntouched = 12345;

// What the C runtime prints for a format and its (correctly typed) arguments.
template <class... Args>
std::string cFormat(const char* format, Args... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

class Format : public ::testing::Test {
protected:
    // Runs "format" (or "formatBig" when given a size) on `self` with a format text and
    // arguments; returns the result, which starts at kUntouched.
    int32_t run(const char* formatText, PVariable* size, std::initializer_list<PVariable*> arguments)
    {
        PString fmt(formatText);
        PInt result(kUntouched);
        std::vector<PVariable*> all{&fmt};
        if (size)
            all.push_back(size);
        all.insert(all.end(), arguments.begin(), arguments.end());
        PVMContext& context = calls.context;
        context.push(&result);
        context.pushCode(nullptr);
        for (PVariable* argument : all)
            context.push(argument);
        context.pushWord(static_cast<intptr_t>(all.size()));
        self.callMethod(size ? PString::kFormatBig : PString::kFormat, context);
        EXPECT_EQ(context.top(), 1);  // the result slot, above the guard
        context.popTo(0);
        return result.value;
    }
    int32_t format(const char* formatText, std::initializer_list<PVariable*> arguments)
    {
        return run(formatText, nullptr, arguments);
    }
    std::string text() const { return self.text(); }

    Calls calls;
    PString self;
};

} // namespace

TEST_F(Format, CorrectFormatsPrintAsTheCRuntimeDoes)
{
    PInt three(3), minus(-42), wide(0x1FF), zero(0);
    PFloat half(0.5f), pi(3.14159f), big(1.0e10f);
    PString x("x"), word("word");

    EXPECT_EQ(format("%i-%s", {&three, &x}), 3);
    EXPECT_EQ(text(), "3-x");

    struct Case {
        const char* format;
        std::initializer_list<PVariable*> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"%d|%5d|%-5d|%05d|%+d|% d", {&minus, &minus, &three, &three, &three, &three},
         cFormat("%d|%5d|%-5d|%05d|%+d|% d", -42, -42, 3, 3, 3, 3)},
        {"%x %X %#x %o %u %c", {&wide, &wide, &wide, &wide, &minus, &three},
         cFormat("%x %X %#x %o %u %c", 0x1FFu, 0x1FFu, 0x1FFu, 0x1FFu, static_cast<unsigned>(-42), 3)},
        {"%f %.2f %10.3e %g %G %a", {&half, &pi, &big, &pi, &big, &half},
         cFormat("%f %.2f %10.3e %g %G %a", 0.5, static_cast<double>(3.14159f), 1.0e10, static_cast<double>(3.14159f),
                 1.0e10, 0.5)},
        {"[%s] [%8s] [%-8s] [%.2s] 100%%", {&word, &word, &word, &word},
         cFormat("[%s] [%8s] [%-8s] [%.2s] 100%%", "word", "word", "word", "word")},
        {"%*d|%-*d|%.*f", {&three, &three, &three, &zero, &three, &pi},
         cFormat("%*d|%-*d|%.*f", 3, 3, 3, 0, 3, static_cast<double>(3.14159f))},
        // A negative "*" width is the "-" flag; a negative "*" precision is none.
        {"%*d|%.*f", {&minus, &three, &minus, &half}, cFormat("%*d|%.*f", -42, 3, -42, 0.5)},
        // Arguments are 32-bit: long modifiers print them as the 32-bit runtime did.
        {"%ld %lu %lld %llx %hd %hhx", {&minus, &minus, &minus, &minus, &wide, &wide},
         "-42 4294967254 -42 ffffffd6 511 ff"},
        // h and hh shorten the integer conversions and are dropped from every other one.
        {"%hu %ho %hhX %hi %hhd", {&minus, &wide, &wide, &minus, &wide}, "65494 777 FF -42 -1"},
        {"%he|%hs|%hhf|%hc|%hhG|%hha", {&half, &word, &pi, &three, &big, &half},
         cFormat("%e|%s|%f|%c|%G|%a", 0.5, "word", static_cast<double>(3.14159f), 3, 1.0e10, 0.5)},
        {"no conversions", {}, "no conversions"},
    };
    for (const Case& c : cases) {
        const int32_t written = format(c.format, c.arguments);
        EXPECT_EQ(text(), c.expected) << c.format;
        EXPECT_EQ(written, static_cast<int32_t>(c.expected.size())) << c.format;
    }
}

TEST_F(Format, ArgumentsOfOtherTypesAndMismatchedConversions)
{
    PInt three(3), five(5);
    PString x("x");
    PHandle handle(7);
    // An argument of another type is skipped, so the following ones move up.
    EXPECT_EQ(format("%i-%s", {&handle, &three, &x}), 3);
    EXPECT_EQ(text(), "3-x");

    // A conversion takes the next argument only when it is of its kind.
    EXPECT_EQ(format("%s|%d", {&five}), 2);
    EXPECT_EQ(text(), "|5");
    EXPECT_EQ(format("%f|%d|%s", {&five, &x}), 4);
    EXPECT_EQ(text(), "|5|x");
    // Missing arguments print nothing.
    EXPECT_EQ(format("a%db%sc%fd", {}), 4);
    EXPECT_EQ(text(), "abcd");
    EXPECT_EQ(format("%*d", {&x}), 0);
    EXPECT_EQ(text(), "");

    // %n, %p, positional arguments and unknown conversions print and take nothing.
    EXPECT_EQ(format("a%nb%pc%1$dd%yz%", {&three}), 5);
    EXPECT_EQ(text(), "abcdz");
    EXPECT_EQ(format("%n%d", {&three}), 1);
    EXPECT_EQ(text(), "3");
}

TEST_F(Format, TruncationReturnsMinusOne)
{
    const std::string fits(255, 'a'), exact(256, 'b'), over(300, 'c');
    EXPECT_EQ(format(fits.c_str(), {}), 255);
    EXPECT_EQ(text(), fits);
    EXPECT_EQ(format(exact.c_str(), {}), -1);
    EXPECT_EQ(text(), exact.substr(0, 255));
    EXPECT_EQ(format(over.c_str(), {}), -1);
    EXPECT_EQ(text(), over.substr(0, 255));

    PInt n(7);
    PString s(over.c_str());
    EXPECT_EQ(format("%s", {&s}), -1);
    EXPECT_EQ(text(), over.substr(0, 255));
    EXPECT_EQ(format("%300d", {&n}), -1);
    EXPECT_EQ(text(), std::string(255, ' '));
    // Widths and precisions far beyond any buffer are bounded, not obeyed at length.
    EXPECT_EQ(format("%2147483647d|%.2147483647f", {&n}), -1);
    EXPECT_EQ(text().size(), 255u);

    // The string may be its own argument.
    self.buffer.assignText("me");
    EXPECT_EQ(format("%s and %s", {&self, &self}), 9);
    EXPECT_EQ(text(), "me and me");
}

TEST_F(Format, FormatBigTakesItsSize)
{
    auto formatBig = [&](const char* formatText, PVariable* size, std::initializer_list<PVariable*> arguments) {
        return run(formatText, size, arguments);
    };
    PInt ten(10), one(1), zero(0), minus(-5), tooBig(65537), largest(65536), n(42);
    self.buffer.assignText("before");
    EXPECT_EQ(formatBig("12345678901", &ten, {}), -1);
    EXPECT_EQ(text(), "123456789");
    EXPECT_EQ(formatBig("%d!", &ten, {&n}), 3);
    EXPECT_EQ(text(), "42!");
    EXPECT_EQ(formatBig("", &one, {}), 0);
    EXPECT_EQ(formatBig("x", &one, {}), -1);
    EXPECT_EQ(text(), "");

    // Sizes outside 1 .. 65536 answer -1 and change nothing.
    self.buffer.assignText("before");
    for (PInt* size : {&zero, &minus, &tooBig}) {
        EXPECT_EQ(formatBig("text", size, {}), -1);
        EXPECT_EQ(text(), "before");
    }
    PString notInt("10");
    EXPECT_EQ(formatBig("text", &notInt, {}), kUntouched);
    EXPECT_EQ(text(), "before");

    const std::string large(60000, 'q');
    PString s(large.c_str());
    EXPECT_EQ(formatBig("%s", &largest, {&s}), 60000);
    EXPECT_EQ(text(), large);
}

TEST(PFormat, TheFormatterOnItsOwn)
{
    char buffer[8];
    const PFormatArgument arguments[] = {{PFormatArgument::kInt, {.i = 1234}}, {PFormatArgument::kText, {.text = "xyz"}}};
    EXPECT_EQ(pvFormat(buffer, sizeof buffer, "%d%s", arguments), 7);
    EXPECT_STREQ(buffer, "1234xyz");
    EXPECT_EQ(pvFormat(buffer, sizeof buffer, "%d%s!", arguments), -1);
    EXPECT_STREQ(buffer, "1234xyz");
    EXPECT_EQ(pvFormat(buffer, 3, "%d", arguments), -1);
    EXPECT_STREQ(buffer, "12");
    EXPECT_EQ(pvFormat(buffer, 0, "x", arguments), -1);
    EXPECT_EQ(pvFormat(buffer, sizeof buffer, nullptr, arguments), 0);
    EXPECT_STREQ(buffer, "");
    // A null text never reaches the C runtime.
    const PFormatArgument nullText[] = {{PFormatArgument::kText, {.text = nullptr}}};
    EXPECT_EQ(pvFormat(buffer, sizeof buffer, "<%s>", nullText), 2);
    EXPECT_STREQ(buffer, "<>");
}
