#include "parser/PBinding.h"

#include <cstring>

const PMethodDescriptor* TypePBindingBase::findMethod(const char* name) const
{
    if (!name)
        return nullptr;
    for (const PMethodEntry& method : methods_)
        if (std::strcmp(method.name, name) == 0)
            return &method.descriptor;
    return baseType_ ? baseType_->findMethod(name) : nullptr;
}

const PMethodDescriptor* TypePBindingBase::findMethodByIndex(int index) const
{
    for (const PMethodEntry& method : methods_)
        if (method.descriptor.index == index)
            return &method.descriptor;
    return baseType_ ? baseType_->findMethodByIndex(index) : nullptr;
}
