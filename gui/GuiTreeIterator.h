// A pre-order walker over the subtree of a root (an interface or popup root).
#pragma once

#include <vector>

class GuiObject;

class GuiTreeIterator {
public:
    explicit GuiTreeIterator(GuiObject* root);
    // The current node, then advances; null once the walk is over.
    GuiObject* next();

private:
    GuiObject* current_;
    std::vector<GuiObject*> stack_;
    void push(GuiObject* node);
};
