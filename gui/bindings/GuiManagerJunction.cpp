#include "gui/bindings/GuiManagerJunction.h"

// One word in compiled code: the table pointer only.
constinit TypeGuiBinding<GuiManagerJunction, false, false> gTypeGuiManagerJunction{"GuiManager", &gTypePVariable,
                                                                                  {}, 4, "gGuiMgr"};
constinit TypeGuiBinding<GuiCursorJunction, false, false> gTypeGuiCursorJunction{"GuiCursor", &gTypePVariable, {},
                                                                                4, "gGuiCursor"};

ParserType* GuiManagerJunction::type() { return &gTypeGuiManagerJunction; }
ParserType* GuiCursorJunction::type() { return &gTypeGuiCursorJunction; }
