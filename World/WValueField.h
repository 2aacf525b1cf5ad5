// A world value field: the value that holds at a point of the level for one script class.
// The field is made by the first node of its class and lives until the level is unloaded;
// it sits on the value-field manager's list. Here: the field without its nodes, whose
// value is the class's default everywhere.
#pragma once

#include "Framework/Point3.h"
#include "World/TypedObject.h"

class ParserType;
class PVariable;

class WValueField : public TypedObject {
public:
    WValueField() = default;

    // Writes the field's value at the point into out, a value of the field's script class,
    // and gives the value to use from now on: without nodes out is reset to its type's
    // default, destroyed and built again in its own memory.
    PVariable* calcValue(const Point3& point, PVariable* out) const;

    ParserType* scriptClass = nullptr;
    WValueField* next = nullptr;
    WValueField* previous = nullptr;

    static TypedObjectClass sClass;
    const TypedObjectClass* getClassInfo() const override { return &sClass; }
};
