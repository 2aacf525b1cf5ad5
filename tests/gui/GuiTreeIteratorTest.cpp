/*
 * Builds small object trees by hand and checks the order in which the iterator returns nodes: a
 * parent before its children, and siblings in the order they were added. At the end it returns
 * null, and keeps returning it on further calls.
 */
#include "gui/GuiTreeIterator.h"

#include "gui/GuiObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {
GuiObject* add(GuiObject* parent, const char* name)
{
    GuiObject* node = new GuiObject();
    node->setName(name);
    parent->addChild(node, nullptr, false);
    return node;
}

std::string walk(GuiObject* root)
{
    std::string order;
    GuiTreeIterator it(root);
    while (GuiObject* node = it.next())
        order += node->getName();
    return order;
}
}

TEST(GuiTreeIteratorTest, WalksPreOrderAndEndsAtTheSentinel)
{
    GuiObject root;
    root.setName("r");
    GuiObject* a = add(&root, "a");
    GuiObject* b = add(a, "b");
    GuiObject* deep = b;
    // Deeper than one growth step of the stack.
    for (char c = 'A'; c <= 'T'; ++c) {
        const char name[2] = {c, 0};
        deep = add(deep, name);
    }
    // Added to b after the 20-node chain, so it is reached only once the walk has climbed back
    // from T.
    add(b, "c");
    add(&root, "d");
    EXPECT_EQ(walk(&root), "rabABCDEFGHIJKLMNOPQRSTcd");

    GuiObject leaf;
    leaf.setName("x");
    EXPECT_EQ(walk(&leaf), "x");
    GuiTreeIterator done(&leaf);
    done.next();
    EXPECT_EQ(done.next(), nullptr);
    EXPECT_EQ(done.next(), nullptr);
}
