/*
 * Defines the type objects of the two controller junctions and the type() functions through which
 * GuiTargetJunction reaches them in getScriptType and copyFrom. Both types have an empty method
 * table, so they offer no methods by name.
 */
#include "gui/bindings/ControllerMapJunction.h"

// Two words in compiled code: the table pointer and the target.
constinit TypeGuiBinding<ControllerMapJunction, false, false> gTypeControllerMapJunction{"ControllerMap",
                                                                                        &gTypePVariable, {}, 8};
constinit TypeGuiBinding<MenuControllerJunction, false, false> gTypeMenuControllerJunction{"MenuController",
                                                                                          &gTypePVariable, {}, 8};

ParserType* ControllerMapJunction::type() { return &gTypeControllerMapJunction; }
ParserType* MenuControllerJunction::type() { return &gTypeMenuControllerJunction; }
