#include "parser/PBaseTypes.h"

#include "parser/ParserType.h"

#include <cstring>

namespace {

// In registration order. A value type joins at its place once it exists:
//   "string", "float", "int"             (the number and string types)
//   "Point3", "Point2", "XForm3"         (the vector and transform types)
//   "yield_result", "handle"             (handle and yield-result types)
//   "Color"                              (the colour type)
//   "varptr"                             (the object pointer)
ParserType* const kBaseTypes[] = {
    &gTypePVariable,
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
