/*
 * Looks up binding methods by name or by index, first in a type's own table and then through its
 * base types.
 */
#include "parser/PBinding.h"

#include <cstring>

const PMethodDescriptor* pvFindMethodIn(std::span<const PMethodEntry> methods, const char* name)
{
    if (!name)
        return nullptr;
    // Rows are tried in table order, so with duplicate names the first row wins.
    for (const PMethodEntry& method : methods)
        if (std::strcmp(method.name, name) == 0)
            return &method.descriptor;
    return nullptr;
}

const PMethodDescriptor* pvFindMethodByIndexIn(std::span<const PMethodEntry> methods, int index)
{
    for (const PMethodEntry& method : methods)
        if (method.descriptor.index == index)
            return &method.descriptor;
    return nullptr;
}

const PMethodDescriptor* TypePBindingBase::findMethod(const char* name) const
{
    if (!name)
        return nullptr;
    // Searching the own table first lets a derived type's row hide a base row of the same name;
    // the search ends with null at a type that has no base.
    if (const PMethodDescriptor* method = pvFindMethodIn(methods_, name))
        return method;
    return baseType_ ? baseType_->findMethod(name) : nullptr;
}

const PMethodDescriptor* TypePBindingBase::findMethodByIndex(int index) const
{
    if (const PMethodDescriptor* method = pvFindMethodByIndexIn(methods_, index))
        return method;
    return baseType_ ? baseType_->findMethodByIndex(index) : nullptr;
}
