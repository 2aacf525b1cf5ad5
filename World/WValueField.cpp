#include "World/WValueField.h"

#include "parser/PVariable.h"
#include "parser/ParserType.h"

TypedObjectClass WValueField::sClass(int32_t(sizeof(WValueField)), &constructTypedObject<WValueField>, "WValueField",
                                     "TypedObject");

PVariable* WValueField::calcValue(const Point3&, PVariable* out) const
{
    if (!out)
        return out;
    ParserType* type = out->getScriptType();
    void* memory = out;
    out->~PVariable();
    return type->construct(memory);
}
