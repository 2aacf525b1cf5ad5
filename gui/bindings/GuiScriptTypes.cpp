/*
 * Keeps the GUI type singletons in one ordered table and registers them by walking it from the
 * front, leaving out the last entry by position.
 */
#include "gui/bindings/GuiScriptTypes.h"

#include "gui/GuiEvent.h"
#include "gui/bindings/ControllerMapJunction.h"
#include "gui/bindings/GuiCoRoutineJunction.h"
#include "gui/bindings/GuiManagerJunction.h"
#include "gui/bindings/GuiObjectJunctions.h"
#include "gui/bindings/GuiPostEffectJunction.h"
#include "gui/bindings/GuiScreenJunction.h"
#include "gui/bindings/GuiSequenceJunction.h"
#include "parser/PSymbolTable.h"

// Base types stand before the types built on them, as GuiSequence before GuiCameraSequence. The
// array size comes from kGuiScriptTypeCount: too many entries do not compile, but too few leave
// null pointers at the end.
ParserType* const kGuiScriptTypes[kGuiScriptTypeCount] = {
    &gTypeGuiManagerJunction,
    &gTypeGuiEvent,
    &gTypeGuiObjectJunction,
    &gTypeGuiInterfaceJunction,
    &gTypeGuiTextJunction,
    &gTypeGuiQuadJunction,
    &gTypeGuiShapeJunction,
    &gTypeGuiListBoxControlJunction,
    &gTypeGuiSliderJunction,
    &gTypeGuiRectJunction,
    &gTypeGuiScrolledRectJunction,
    &gTypeGuiSpinnerJunction,
    &gTypeGuiLineJunction,
    &gTypeGuiLightJunction,
    &gTypeGuiLightSetJunction,
    &gTypeGuiEffectJunction,
    &gTypeControllerMapJunction,
    &gTypeMenuControllerJunction,
    &gTypeGuiSequenceJunction,
    &gTypeGuiCameraSequenceJunction,
    &gTypeGuiSequencerJunction,
    &gTypeGuiCameraJunction,
    &gTypeGuiXrefJunction,
    &gTypeGuiScreenJunction,
    &gTypeGuiRegionJunction,
    &gTypeGuiLineStripJunction,
    &gTypeGuiPolygonJunction,
    &gTypeGuiCoRoutineJunction,
    &gTypeGuiCursorJunction,
    &gTypeGuiButtonJunction,
    &gTypeGuiBloomJunction,
    &gTypeGuiFogJunction,
    &gTypeGui2DJunction,
    &gTypeGuiBlurJunction,
};

void registerGuiScriptTypes(PSymbolTable& table)
{
    // With a count of 34 the loop covers indices 0 to 32 and skips 33, GuiBlur. A type appended
    // after GuiBlur would take the skipped place and cause GuiBlur to be registered.
    for (int i = 0; i < kGuiScriptTypeCount - 1; ++i)
        table.addType(kGuiScriptTypes[i]);
    table.addPropertyBookType();
    table.addPropertySetType();
}
