/*
 * Adds the character system's script types to the symbol table, behind the types that the world
 * package registers.
 */
#include "character/ChWorldPackage.h"

#include "character/CharacterInterface.h"
#include "character/ChPartInterface.h"
#include "parser/PSymbolTable.h"

// The size is repeated in the header's declaration. Raising it without adding an entry would leave
// a null pointer at the end, which registerScriptTypes would hand to addType.
ParserType* const kCharacterScriptTypes[23] = {
    &gTypeCharacterInterface,
    &gTypeChControllerInterface,
    &gTypeChPlayerControllerInterface,
    &gTypeChMoverInterface,
    &gTypeChMoverModeInterface,
    &gTypeChGroundModeInterface,
    &gTypeChAirborneModeInterface,
    &gTypeChLinkModeInterface,
    &gTypeChStateInterface,
    &gTypeChVariableInterface,
    &gTypeChComponentInterface,
    &gTypeChValueInterface,
    &gTypeChVectorInterface,
    &gTypeChProcAnimInterface,
    &gTypeChPointTrackerInterface,
    &gTypeCh3PointIKInterface,
    &gTypeChFollowEffectInterface,
    &gTypeChScriptedComponentInterface,
    &gTypeChCollideableInterface,
    &gTypeChCollideableRodInterface,
    &gTypeChCollideableConeInterface,
    &gTypeChCollideableSphereInterface,
    &gTypeChAttachedFxInterface,
};

void ChWorldPackage::registerScriptTypes(PSymbolTable& table)
{
    // Runs first so that the world's types are in the table before the character types.
    WorldPackage::registerScriptTypes(table);
    for (ParserType* type : kCharacterScriptTypes)
        table.addType(type);
}
