/*
 * Holds the base type singletons in a fixed list and finds one by exact name. The separate type
 * test does not consult the list: it compares the type object first and its name second.
 */
#include "parser/PBaseTypes.h"

#include "parser/PColor.h"
#include "parser/PFloat.h"
#include "parser/PHandle.h"
#include "parser/PInt.h"
#include "parser/PPoint2.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVariablePointer.h"
#include "parser/PXForm3.h"
#include "parser/PYieldResult.h"
#include "parser/ParserType.h"

#include <cstring>

namespace {

// In registration order.
ParserType* const kBaseTypes[] = {
    &gTypePVariable,
    &gTypePString,
    &gTypePFloat,
    &gTypePInt,
    &gTypePPoint3,
    &gTypePPoint2,
    &gTypePXForm3,
    &gTypePYieldResult,
    &gTypePHandle,
    &gTypePColor,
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
    // Identity settles the usual case without a string compare. Otherwise a different type object
    // named "float" also passes for gTypePFloat, so a true result does not prove that type is the
    // singleton.
    if (type == &singleton)
        return true;
    const char* own = type->getName();
    return own && std::strcmp(own, name) == 0;
}
