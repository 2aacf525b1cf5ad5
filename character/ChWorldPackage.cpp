#include "character/ChWorldPackage.h"

#include "character/ChPartInterface.h"
#include "parser/PSymbolTable.h"

void ChWorldPackage::registerScriptTypes(PSymbolTable& table)
{
    WorldPackage::registerScriptTypes(table);
    // In the order of the character types' table; each later type takes its place here.
    ParserType* const characterTypes[] = {
        &gTypeChComponentInterface,
        &gTypeChScriptedComponentInterface,
        &gTypeChCollideableInterface,
        &gTypeChCollideableRodInterface,
    };
    for (ParserType* type : characterTypes)
        table.addType(type);
}
