/*
 * Defines the type singletons of the script GUI object types, and the type() functions that lead
 * from a junction class to its singleton. Each singleton is built from its script name, a pointer
 * to its base type and an empty method table. The base pointers form a tree under GuiObject that
 * mirrors the C++ base classes of the junctions. Control comes in through getScriptType, which
 * calls the static type() of the junction's class and hands back the singleton's address.
 */
#include "gui/bindings/GuiObjectJunctions.h"

// Two words in compiled code each: the table pointer and the node's handle. No own
// method is built yet; their tables come with the classes (the interface's is in
// GuiInterfaceJunction.cpp).
constinit TypeGuiObjectFamily<GuiTextJunction> gTypeGuiTextJunction{"GuiText", &gTypeGuiObjectJunction, {}, 8};
// constinit makes the compiler refuse a singleton that needs code to run at startup. A base
// pointer is just an address, so it is valid whichever source file is initialized first.
constinit TypeGuiObjectFamily<GuiQuadJunction> gTypeGuiQuadJunction{"GuiQuad", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiShapeJunction> gTypeGuiShapeJunction{"GuiShape", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiListBoxControlJunction> gTypeGuiListBoxControlJunction{"GuiListBox", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiSliderJunction> gTypeGuiSliderJunction{"GuiSlider", &gTypeGuiObjectJunction, {}, 8};
// The base type here has to agree with the C++ base of GuiRectJunction, which is GuiTextJunction:
// own codes start at 0x16a, right where GuiText's end.
constinit TypeGuiObjectFamily<GuiRectJunction> gTypeGuiRectJunction{"GuiRect", &gTypeGuiTextJunction, {}, 8};
// Third level of the chain GuiObject, GuiText, GuiRect, GuiScrolledRect.
constinit TypeGuiObjectFamily<GuiScrolledRectJunction> gTypeGuiScrolledRectJunction{"GuiScrolledRect", &gTypeGuiRectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiSpinnerJunction> gTypeGuiSpinnerJunction{"GuiSpinner", &gTypeGuiTextJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiLineJunction> gTypeGuiLineJunction{"GuiLine", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiLightJunction> gTypeGuiLightJunction{"GuiLight", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiLightSetJunction> gTypeGuiLightSetJunction{"GuiLightSet", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiEffectJunction> gTypeGuiEffectJunction{"GuiEffect", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiCameraJunction> gTypeGuiCameraJunction{"GuiCamera", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiXrefJunction> gTypeGuiXrefJunction{"GuiXref", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiRegionJunction> gTypeGuiRegionJunction{"GuiRegion", &gTypeGuiObjectJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiLineStripJunction> gTypeGuiLineStripJunction{"GuiLineStrip", &gTypeGuiRegionJunction, {}, 8};
constinit TypeGuiObjectFamily<GuiPolygonJunction> gTypeGuiPolygonJunction{"GuiPolygon", &gTypeGuiRegionJunction, {}, 8};
// GuiButton hangs below GuiXref, so its own codes start at 0x14c, after the two of GuiXref.
constinit TypeGuiObjectFamily<GuiButtonJunction> gTypeGuiButtonJunction{"GuiButton", &gTypeGuiXrefJunction, {}, 8};
constinit TypeGuiObjectFamily<Gui2DJunction> gTypeGui2DJunction{"Gui2D", &gTypeGuiObjectJunction, {}, 8};

// The template's getScriptType calls these by class, so returning another type's singleton would
// make the junction report the wrong script type.
ParserType* GuiTextJunction::type() { return &gTypeGuiTextJunction; }
ParserType* GuiQuadJunction::type() { return &gTypeGuiQuadJunction; }
ParserType* GuiShapeJunction::type() { return &gTypeGuiShapeJunction; }
ParserType* GuiListBoxControlJunction::type() { return &gTypeGuiListBoxControlJunction; }
ParserType* GuiSliderJunction::type() { return &gTypeGuiSliderJunction; }
ParserType* GuiRectJunction::type() { return &gTypeGuiRectJunction; }
ParserType* GuiScrolledRectJunction::type() { return &gTypeGuiScrolledRectJunction; }
ParserType* GuiSpinnerJunction::type() { return &gTypeGuiSpinnerJunction; }
ParserType* GuiLineJunction::type() { return &gTypeGuiLineJunction; }
ParserType* GuiLightJunction::type() { return &gTypeGuiLightJunction; }
ParserType* GuiLightSetJunction::type() { return &gTypeGuiLightSetJunction; }
ParserType* GuiEffectJunction::type() { return &gTypeGuiEffectJunction; }
ParserType* GuiCameraJunction::type() { return &gTypeGuiCameraJunction; }
ParserType* GuiXrefJunction::type() { return &gTypeGuiXrefJunction; }
ParserType* GuiRegionJunction::type() { return &gTypeGuiRegionJunction; }
ParserType* GuiLineStripJunction::type() { return &gTypeGuiLineStripJunction; }
ParserType* GuiPolygonJunction::type() { return &gTypeGuiPolygonJunction; }
ParserType* GuiButtonJunction::type() { return &gTypeGuiButtonJunction; }
ParserType* Gui2DJunction::type() { return &gTypeGui2DJunction; }
