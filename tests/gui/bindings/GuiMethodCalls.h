// GUI script methods called by name, the way the interpreter calls them: the name is
// looked up in the value's own script type (as linking does), the call block is laid out
// with the result slot the test gives, and every call must leave the stack as it found it.
#pragma once

#include "parser/PInvoke.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PVMContext.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <gtest/gtest.h>

namespace guitest {

// The code of the method of that name in the value's type chain; -1 when none.
inline int methodCode(const PVariable& value, const char* name)
{
    const PMethodDescriptor* d = value.getScriptType()->findMethod(name);
    return d ? d->index : -1;
}

template <class... Arguments>
void callNamed(PVariable& value, const char* name, PVariable* result, Arguments&&... arguments)
{
    const int code = methodCode(value, name);
    ASSERT_GE(code, 0) << name;
    PVMContext context;
    PVariable* const list[] = {static_cast<PVariable*>(&arguments)..., nullptr};
    EXPECT_TRUE(pvCallMethod(&value, code, context, result, int(sizeof...(Arguments)), list)) << name;
    EXPECT_FALSE(context.hasStack()) << name << " left its block behind";
}

} // namespace guitest
