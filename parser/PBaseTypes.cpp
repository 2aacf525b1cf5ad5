#include "parser/PBaseTypes.h"

#include "parser/PFloat.h"
#include "parser/PHandle.h"
#include "parser/PInt.h"
#include "parser/PString.h"
#include "parser/PVariablePointer.h"
#include "parser/PYieldResult.h"
#include "parser/ParserType.h"

#include <cstring>

namespace {

// In registration order. A value type joins at its place once it exists:
//   "Point3", "Point2", "XForm3"         (the vector and transform types, after "int")
//   "Color"                              (the colour type, after "handle")
ParserType* const kBaseTypes[] = {
    &gTypePVariable,
    &gTypePString,
    &gTypePFloat,
    &gTypePInt,
    &gTypePYieldResult,
    &gTypePHandle,
    &gTypePVariablePointer,
};

} // namespace

std::span<ParserType* const> pvBaseTypes()
{
    return kBaseTypes;
}

ParserType* pvFindBaseType(const char* name)
{
    if (!name)
        return nullptr;
    for (ParserType* type : kBaseTypes)
        if (std::strcmp(type->getName(), name) == 0)
            return type;
    return nullptr;
}

bool pvIsType(const ParserType* type, const ParserType& singleton, const char* name)
{
    if (!type)
        return false;
    if (type == &singleton)
        return true;
    const char* own = type->getName();
    return own && std::strcmp(own, name) == 0;
}
