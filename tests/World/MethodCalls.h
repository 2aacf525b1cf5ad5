// Script method calls made the way the interpreter makes them, for the script-type tests:
// the result slot holds what the test put there first, and every call must leave the
// context's stack as it found it.
#pragma once

#include "Framework/Point3.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PVMContext.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace worldtest {

class MethodCalls {
public:
    ~MethodCalls() { EXPECT_FALSE(context.hasStack()) << "a call left its block behind"; }

    template <class... Arguments>
    void run(PVariable& value, int index, PVariable& result, Arguments&&... arguments)
    {
        PVariable* const list[] = {static_cast<PVariable*>(&arguments)..., nullptr};
        EXPECT_TRUE(pvCallMethod(&value, index, context, &result, int(sizeof...(Arguments)), list));
    }
    template <class... Arguments>
    void call(PVariable& value, int index, Arguments&&... arguments)
    {
        PInt none(0);
        run(value, index, none, std::forward<Arguments>(arguments)...);
    }
    template <class... Arguments>
    int32_t intResult(PVariable& value, int index, int32_t before, Arguments&&... arguments)
    {
        PInt result(before);
        run(value, index, result, std::forward<Arguments>(arguments)...);
        return result.value;
    }
    template <class... Arguments>
    float floatResult(PVariable& value, int index, float before, Arguments&&... arguments)
    {
        PFloat result(before);
        run(value, index, result, std::forward<Arguments>(arguments)...);
        return result.value;
    }
    Point3 pointResult(PVariable& value, int index, const Point3& before)
    {
        PPoint3 result(before.x, before.y, before.z);
        run(value, index, result);
        return result.get();
    }
    std::string textResult(PVariable& value, int index)
    {
        PString result("left");
        run(value, index, result);
        return result.text();
    }

    PVMContext context;
};

} // namespace worldtest
