// The root of most engine classes: a virtual destructor and nothing else.
#pragma once

class VirtualBase {
public:
    VirtualBase() = default;
    // Deleting through a VirtualBase pointer runs the most-derived destructor.
    virtual ~VirtualBase();

    // The shared destructor body of classes whose own destructor has nothing
    // left to do. It only has to leave the object as a plain VirtualBase, which
    // the language's destruction order already does, so the body is empty; the
    // destructors that end with it say by the call that nothing else is owned.
    static void resetVtable(VirtualBase& object) noexcept;
};
