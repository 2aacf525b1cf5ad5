/*
 * Walks a tree one node per call, parents before children, with the ancestors still to be climbed
 * stacked above a null sentinel.
 */
#include "gui/GuiTreeIterator.h"

#include "gui/GuiObject.h"

GuiTreeIterator::GuiTreeIterator(GuiObject* root) : current_(root)
{
    push(nullptr);   // the sentinel that ends the walk
}

void GuiTreeIterator::push(GuiObject* node)
{
    if (stack_.size() == stack_.capacity())
        stack_.reserve(stack_.size() + 8);
    stack_.push_back(node);
}

GuiObject* GuiTreeIterator::next()
{
    GuiObject* const result = current_;
    if (!result)
        return nullptr;
    if (GuiObject* child = result->getFirstChild()) {
        push(result);
        current_ = child;
        return result;
    }
    // A leaf climbs until a node has a next sibling: with a lone root R over A and B, B pops R,
    // then the null, which ends the walk.
    GuiObject* n = result;
    for (;;) {
        if (GuiObject* sibling = n->getNextSibling()) {
            current_ = sibling;
            break;
        }
        n = stack_.back();
        stack_.pop_back();
        if (!n) {
            current_ = nullptr;
            break;
        }
    }
    return result;
}
