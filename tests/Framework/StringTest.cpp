/*
 * Pins the exact results of the owning string, the free text helpers, the pointer array and the
 * two-link list. Capacities are checked along with contents, since they show when a block is
 * allocated, kept or dropped. Each test builds its own objects; the one shared state is the count
 * of destroyed list items.
 */
#include "Framework/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(String, EmptyTextsShareOneBlocklessText)
{
    String fromNull(nullptr);
    String fromEmpty("");
    String byDefault;
    EXPECT_EQ(fromNull.capacity(), 0);
    EXPECT_EQ(fromEmpty.capacity(), 0);
    // Compares addresses, not characters: empty strings all point at the same text.
    EXPECT_EQ(fromNull.c_str(), fromEmpty.c_str());
    EXPECT_EQ(byDefault.c_str(), fromEmpty.c_str());
    EXPECT_STREQ(fromNull.c_str(), "");
}

TEST(String, CapacityFollowsExactThenRoundedGrowth)
{
    // A first text gets an exact block, 3 characters plus the terminator. Appending one more needs
    // 5 bytes, which is rounded up to 32.
    String s("abc");
    EXPECT_EQ(s.capacity(), 4);
    s.append("d");
    EXPECT_EQ(s.capacity(), 32);
    EXPECT_STREQ(s.c_str(), "abcd");

    String t("xyz");
    t.assignText("uvw");  // needs 4 with capacity 4: an exact fit also grows
    EXPECT_EQ(t.capacity(), 32);
    EXPECT_STREQ(t.c_str(), "uvw");

    String r;
    // The reserve counts characters, so 10 plus a terminator gives 11, without rounding.
    r.assignTextReserve("", 10);
    EXPECT_EQ(r.capacity(), 11);
    EXPECT_EQ(r.length(), 0);
    EXPECT_STREQ(r.c_str(), "");

    String big("0123456789012345678901234567890");  // 31 characters, exact block of 32
    EXPECT_EQ(big.capacity(), 32);
    // 32 characters and the terminator need 33 bytes, one more than the block holds, so the size
    // goes to 64.
    big.append("x");
    EXPECT_EQ(big.capacity(), 64);
    big.assignText("short");  // blocks never shrink
    EXPECT_EQ(big.capacity(), 64);
}

TEST(String, AssignmentRules)
{
    String s("hello");
    const char* own = s.c_str();
    // Assigning a string its own pointer must leave it alone. Handled as an ordinary text, the
    // exact fit of 6 in 6 would grow the block to 32.
    s.assignText(own);
    EXPECT_STREQ(s.c_str(), "hello");
    EXPECT_EQ(s.capacity(), 6);

    String empty;
    s.assign(empty);
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_STREQ(s.c_str(), "");

    String copy("abc");
    String other(copy);
    EXPECT_NE(other.c_str(), copy.c_str());  // copies never share blocks
    EXPECT_EQ(other.capacity(), 4);
    String fromEmpty(empty);
    EXPECT_EQ(fromEmpty.capacity(), 0);

    s.assignText("x");
    // Null gives up the block, whereas a shorter text keeps it.
    s.assignText(nullptr);
    EXPECT_EQ(s.capacity(), 0);
}

TEST(String, AliasedSourcesAreSafe)
{
    String s("abcdef");
    s.assignText(s.c_str() + 2);  // a pointer into our own text
    EXPECT_STREQ(s.c_str(), "cdef");

    const std::string original = "0123456789012345678901234567890";
    // 31 characters fill the block of 32, and doubling them needs 63 bytes. The source lies in the
    // old block, so it must be read before that block goes.
    String a(original.c_str());  // full block: appending itself reallocates
    a.append(a.c_str());
    EXPECT_EQ(std::string(a.c_str()), original + original);

    String p("xyz");
    // The result needs 6 bytes and the block has 4, while the source "yz" sits inside the very
    // text that has to move.
    p.prepend(p.c_str() + 1);
    EXPECT_STREQ(p.c_str(), "yzxyz");
}

TEST(String, PrependAppendFormat)
{
    String s("cd");
    s.prepend("ab");
    EXPECT_STREQ(s.c_str(), "abcd");
    EXPECT_EQ(s.length(), 4);

    String e;
    e.prepend("ab");
    EXPECT_STREQ(e.c_str(), "ab");

    String b;
    // The count bounds the copy, so the source needs no terminator after it.
    b.appendBuffer("xyz123", 3);
    EXPECT_STREQ(b.c_str(), "xyz");

    String f;
    f.format("%d-%s", 7, "x");
    EXPECT_STREQ(f.c_str(), "7-x");
    EXPECT_EQ(f.capacity(), 4);
    // The format asks for 600 digits, but the result is cut to 511 characters.
    f.format("%0600d", 1);
    EXPECT_EQ(f.length(), 511);

    String r;
    // Here the number is the whole block, terminator included, unlike the reserve of
    // assignTextReserve.
    r.reserve(16);
    EXPECT_EQ(r.capacity(), 16);
    EXPECT_STREQ(r.c_str(), "");
    r.clear();
    EXPECT_EQ(r.capacity(), 0);
}

TEST(TextHelpers, CompareNoCase)
{
    struct Case { const char* a; const char* b; int expected; };
    // The result is the difference of the first unequal folded bytes, not just a sign: "abc"
    // against "ab" gives 'c' minus the terminator, 99 - 0.
    const Case cases[] = {
        {"Abc", "aBC", 0}, {"a", "b", -1}, {"abc", "ab", 99}, {"ab", "abc", -99},
        {"", "", 0}, {"\xC9", "\xE9", 0xC9 - 0xE9},  // bytes 128-255 are not folded
        {"Z", "a", 'z' - 'a'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareNoCase(c.a, c.b), c.expected) << c.a << " vs " << c.b;

    EXPECT_EQ(compareNoCaseN("HELLOx", "helloY", 5), 0);
    EXPECT_NE(compareNoCaseN("HELLOx", "helloY", 6), 0);
    // A limit beyond both texts is harmless, as comparison ends at the terminator.
    EXPECT_EQ(compareNoCaseN("ab", "ab", 10), 0);
}

TEST(TextHelpers, NameEqualAndFind)
{
    EXPECT_TRUE(isNameEqualNoCase("WINDOWED rest", "windowed", 8));
    EXPECT_FALSE(isNameEqualNoCase("windowedx", "windowed", 9));
    // The length must fit the name too: "window" ends after 6 characters, so 8 cannot match.
    EXPECT_FALSE(isNameEqualNoCase("windowed", "window", 8));

    const char* text = "Hello World";
    EXPECT_EQ(findNoCase(text, "WORLD"), text + 6);
    EXPECT_EQ(findNoCase(text, ""), text);
    // An empty text yields null even for an empty search, which otherwise matches at the start.
    EXPECT_EQ(findNoCase("", ""), nullptr);
    EXPECT_EQ(findNoCase(text, "worlds"), nullptr);
}

TEST(TextHelpers, BoundedCopiesAndFormatting)
{
    char buffer[8];
    // Returns the number of characters stored, 7, and not the 20 that snprintf would report.
    EXPECT_EQ(formatToBuffer(buffer, 8, "%s", "01234567890123456789"), 7);
    EXPECT_STREQ(buffer, "0123456");
    std::memset(buffer, 'q', sizeof buffer);
    // With size 0 not even a terminator is written, so the fill byte survives.
    EXPECT_EQ(formatToBuffer(buffer, 0, "%s", "abc"), 0);
    EXPECT_EQ(buffer[0], 'q');
    EXPECT_EQ(formatToBuffer(buffer, 8, "%d", 42), 2);

    char small[4];
    EXPECT_STREQ(copyString(small, sizeof small, "abcdef"), "abc");

    char name[256];
    const std::string fits(255, 'n');
    EXPECT_EQ(copyString256(name, fits.c_str()), name);
    EXPECT_EQ(std::strlen(name), 255u);
    const std::string tooLong(256, 'n');
    // 255 characters and a terminator just fit. One more is refused with null and an empty buffer,
    // where copyString would cut the text.
    EXPECT_EQ(copyString256(name, tooLong.c_str()), nullptr);
    EXPECT_STREQ(name, "");
}

TEST(TextHelpers, EnsureTrailingChar)
{
    char dir[8] = "dir";
    EXPECT_TRUE(ensureTrailingChar('\\', dir, sizeof dir));
    EXPECT_STREQ(dir, "dir\\");
    EXPECT_TRUE(ensureTrailingChar('\\', dir, sizeof dir));
    EXPECT_STREQ(dir, "dir\\");

    char full[4] = "abc";
    // With no room left, the last character is overwritten and false reports the loss.
    EXPECT_FALSE(ensureTrailingChar('\\', full, sizeof full));
    EXPECT_STREQ(full, "ab\\");
}

TEST(TextHelpers, HashNoCase)
{
    // Each step multiplies by 131 and adds the lower-case byte: 97 * 131 + 98 = 12805.
    EXPECT_EQ(hashNoCase("AB"), 12805u);
    EXPECT_EQ(hashNoCase("ab"), 12805u);
    EXPECT_EQ(hashNoCase(""), 0u);
    // A byte above 127 counts as a negative value.
    EXPECT_EQ(hashNoCase("\xE9"), static_cast<uint32_t>(-23));
    EXPECT_EQ(hashNoCase("a\xE9"), 97u * 131u - 23u);
}

TEST(TextHelpers, ReadClampedInt)
{
    EXPECT_EQ(readClampedInt("  -42xyz"), -42);
    EXPECT_EQ(readClampedInt("+7"), 7);
    // Without any digits the result is 0, so a caller cannot tell this from a real zero.
    EXPECT_EQ(readClampedInt("abc"), 0);
    EXPECT_EQ(readClampedInt(""), 0);
    EXPECT_EQ(readClampedInt("2147483647"), INT32_MAX);
    EXPECT_EQ(readClampedInt("99999999999999999999"), INT32_MAX);
    EXPECT_EQ(readClampedInt("-99999999999999999999"), INT32_MIN);
}

TEST(PtrArray, GrowsInFoursAndRemovesFirstMatch)
{
    PtrArray array;
    int items[6];
    void** slot = pushPointer(array, &items[0]);
    EXPECT_EQ(*slot, &items[0]);
    EXPECT_EQ(array.capacity, 4);
    for (int i = 1; i < 5; ++i)
        pushPointer(array, &items[i]);
    EXPECT_EQ(array.capacity, 8);
    EXPECT_EQ(array.count, 5);

    array.remove(&items[5]);  // absent
    EXPECT_EQ(array.count, 5);

    pushPointer(array, &items[1]);  // a second equal pointer
    // Only the first match goes and the rest close up in order: items 0 1 2 3 4 1 become 0 2 3 4
    // 1.
    array.remove(&items[1]);
    ASSERT_EQ(array.count, 5);
    EXPECT_EQ(array[0], &items[0]);
    EXPECT_EQ(array[1], &items[2]);
    EXPECT_EQ(array[4], &items[1]);
    EXPECT_EQ(array.capacity, 8);
}

namespace {

// The two bases differ in link number, giving an item separate links so that it can be in two
// lists at once.
struct Item : IListNode<Item>, IListNode<Item, 1> {
    explicit Item(int v) : value(v) {}
    int value;
    static int destroyed;
    ~Item() { ++destroyed; }
};
int Item::destroyed = 0;

template <int Link>
std::string order(const IList<Item, Link>& list)
{
    std::string out;
    // Both bases have a next, so the cast picks the one belonging to this list's link.
    for (Item* i = list.first; i; i = static_cast<IListNode<Item, Link>*>(i)->next)
        out += std::to_string(i->value);
    return out;
}

} // namespace

TEST(IList, InsertRemoveOnTwoLinks)
{
    Item a(1), b(2), c(3);
    IList<Item> list;
    IList<Item, 1> other;
    // A null position means insertion at the end.
    list.insertBefore(&a, nullptr);
    list.insertBefore(&c, nullptr);
    list.insertBefore(&b, &c);
    EXPECT_EQ(order(list), "123");
    other.append(&c);
    other.insertBefore(&a, &c);  // becomes first
    EXPECT_EQ(order(other), "13");

    list.remove(&a);
    EXPECT_EQ(order(list), "23");
    EXPECT_EQ(list.first, &b);
    EXPECT_EQ(static_cast<IListNode<Item>&>(a).next, nullptr);
    list.unlinkObject(&c);
    EXPECT_EQ(list.last, &b);
    list.remove(&b);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(order(other), "13");  // the other link is untouched
}

TEST(IList, DeleteAllDeletesEveryNode)
{
    IList<Item> list;
    for (int i = 0; i < 3; ++i)
        list.append(new Item(i));
    // Items destroyed by other tests also raise this counter, so it is reset just before the
    // measured call.
    Item::destroyed = 0;
    list.deleteAll();
    EXPECT_EQ(Item::destroyed, 3);
    EXPECT_TRUE(list.isEmpty());
}
