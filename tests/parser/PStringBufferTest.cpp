#include "parser/PStringBuffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(PStringBuffer, StartsInlineAndGrowsInStepsOf128)
{
    PStringBuffer b;
    EXPECT_EQ(b.capacity(), 16);
    EXPECT_EQ(b.length(), 0);
    EXPECT_TRUE(b.isInline());
    EXPECT_STREQ(b.text(), "");

    EXPECT_TRUE(b.reserve(15));  // below the capacity: nothing
    EXPECT_EQ(b.capacity(), 16);
    b.assignText("inline text");
    EXPECT_TRUE(b.isInline());
    EXPECT_TRUE(b.reserve(16));  // at the capacity: grows
    EXPECT_EQ(b.capacity(), 128);
    EXPECT_FALSE(b.isInline());
    EXPECT_STREQ(b.text(), "inline text");
    EXPECT_TRUE(b.reserve(128));
    EXPECT_EQ(b.capacity(), 255 & ~127);  // 128 + 127 rounded down
    EXPECT_TRUE(b.reserve(129));
    EXPECT_EQ(b.capacity(), 256);
    EXPECT_STREQ(b.text(), "inline text");
    EXPECT_FALSE(b.reserve(PStringBuffer::kMaxCapacity + 1));
    EXPECT_EQ(b.capacity(), 256);
}

TEST(PStringBuffer, AssignTextRules)
{
    PStringBuffer b;
    b.assignText("fifteen chars!!");  // 15 + 1 bytes need 16 >= 16: a heap block
    EXPECT_EQ(b.capacity(), 128);
    EXPECT_EQ(b.length(), 15);
    const char* own = b.text();
    b.assignText(own);  // its own text: nothing
    EXPECT_EQ(b.text(), own);
    EXPECT_EQ(b.length(), 15);

    b.assignText(b.text() + 8);  // a tail of its own text
    EXPECT_STREQ(b.text(), "chars!!");
    EXPECT_EQ(b.length(), 7);

    b.assignText("");  // empty: keeps the block
    EXPECT_EQ(b.length(), 0);
    EXPECT_STREQ(b.text(), "");
    EXPECT_EQ(b.capacity(), 128);
    b.assignText(nullptr);
    EXPECT_EQ(b.capacity(), 128);

    PStringBuffer small;
    small.assignText("abcdefghij");
    small.assignText(small.text() + 3);  // inline tail, no growth
    EXPECT_STREQ(small.text(), "defghij");
    const std::string longText(300, 'x');
    small.assignText(longText.c_str());
    EXPECT_EQ(small.capacity(), (301 + 127) / 128 * 128);
    EXPECT_EQ(small.text(), longText);
}

TEST(PStringBuffer, AssignCopiesInlineOrReservesHeap)
{
    PStringBuffer heap;
    heap.assignText("a text that does not fit inline");
    PStringBuffer shortOne;
    shortOne.assignText("short");

    PStringBuffer target;
    target.assign(heap);
    EXPECT_STREQ(target.text(), heap.text());
    EXPECT_NE(target.text(), heap.text());
    EXPECT_EQ(target.capacity(), 128);
    // Inline text returns the target to its inline store, freeing its block.
    target.assign(shortOne);
    EXPECT_TRUE(target.isInline());
    EXPECT_EQ(target.capacity(), 16);
    EXPECT_STREQ(target.text(), "short");
    EXPECT_EQ(target.length(), 5);
    target.assign(target);
    EXPECT_STREQ(target.text(), "short");

    target.assign(heap);
    target.makeEmpty();
    EXPECT_TRUE(target.isInline());
    EXPECT_EQ(target.capacity(), 16);
    EXPECT_STREQ(target.text(), "");
    target.assignText("edit");
    target.setLength(2);
    EXPECT_STREQ(target.text(), "ed");
    target.setLength(16);  // outside the capacity: ignored
    EXPECT_EQ(target.length(), 2);
}

TEST(PStringBuffer, AppendGrowthRules)
{
    PStringBuffer b;
    EXPECT_TRUE(b.append("0123456789", 10));
    EXPECT_TRUE(b.isInline());  // 10 + 1 < 16
    EXPECT_TRUE(b.append("abcde", 5));
    EXPECT_FALSE(b.isInline());  // 15 + 1 reaches 16: 10 + 5 + 128 rounded down
    EXPECT_EQ(b.capacity(), 128);
    EXPECT_STREQ(b.text(), "0123456789abcde");
    EXPECT_TRUE(b.append("", 0));
    EXPECT_FALSE(b.append("x", -1));
    EXPECT_EQ(b.length(), 15);

    // Reaching the capacity grows it to length + n + 128 rounded down to 128, which may be
    // just enough.
    const std::string fill(112, 'y');
    EXPECT_TRUE(b.append(fill.c_str(), 112));
    EXPECT_EQ(b.length(), 127);
    EXPECT_EQ(b.capacity(), 128);  // 15 + 112 + 128 = 255 rounded down
    EXPECT_TRUE(b.append("z", 1));
    EXPECT_EQ(b.capacity(), 256);

    // Its own text, even while the block moves.
    PStringBuffer own;
    own.assignText("abcdefgh");
    EXPECT_TRUE(own.append(own.text(), own.length()));
    EXPECT_TRUE(own.append(own.text() + 4, 4));
    EXPECT_STREQ(own.text(), "abcdefghabcdefghefgh");

    PStringBuffer c;
    c.assignText("0123456789abcd");  // 14 characters
    EXPECT_TRUE(c.appendChar('!'));
    EXPECT_EQ(c.capacity(), 128);  // 14 + 2 reaches 16: 14 + 129 rounded down
    EXPECT_STREQ(c.text(), "0123456789abcd!");

    c.truncate(20);  // longer than the text: nothing
    EXPECT_EQ(c.length(), 15);
    c.truncate(-1);
    EXPECT_EQ(c.length(), 15);
    c.truncate(15);
    EXPECT_EQ(c.length(), 15);
    c.truncate(4);
    EXPECT_STREQ(c.text(), "0123");
    EXPECT_EQ(c.capacity(), 128);
}
