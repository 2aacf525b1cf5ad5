#include "character/ChVariable.h"

#include "character/ChDataRecords.h"

ChTypeRecord ChVariable::sType("ChVariable", "ChTypedObj", nullptr, sizeof(ChVariable));

void ChVariable::init(CharacterBase*, const ChPartDef* def)
{
    def_ = def;
    initProperties(def ? def->set : nullptr);
}
