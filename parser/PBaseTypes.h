// The language's base types, in the order every symbol table registers them: "variable",
// "string", "float", "int", "Point3", "Point2", "XForm3", "yield_result", "handle",
// "Color", "varptr" (then the table adds "void" itself).
#pragma once

#include <span>

class ParserType;

// Every base type's singleton, in the order above.
std::span<ParserType* const> pvBaseTypes();
// The base type of that name, or null.
ParserType* pvFindBaseType(const char* name);
// Whether `type` is the base type `singleton` or a type of the same name: the value types
// recognise the types they convert to or take as arguments either way.
bool pvIsType(const ParserType* type, const ParserType& singleton, const char* name);
