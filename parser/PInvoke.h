// Native calls into scripts: calling a method of a script-visible object by index, and
// configuring an object from a property-book set.
//
// The calls by index are PVariable::invoke, invokeInt, invokeWithArgs, invokeWithArgsInt and
// invokePoint3 (parser/PVariable.h) and the variadic forms below; a property set reaches an
// object through its setFromProperty (the default is in PInvoke.cpp) and a setter through
// PVMContext::callWithPropertySet. Every call here runs to the end of the called code: a
// script method that yields is taken back, so callers see it as a call that did nothing.
// Suspending code is run by its owners directly on a context.
//
// Main thread only.
#pragma once

#include "parser/PVariable.h"

#include <cstdint>

class PVMContext;

// The method's call with a call block of `result` (null for none) and the arguments; true
// when it ran to its end, false when there was no object or no stack, or when it did not
// end (then the call is taken back). The block is gone either way. The calls by index and
// the setter calls go through it.
bool pvCallMethod(PVariable* object, int index, PVMContext& context, PVariable* result, int count,
                  PVariable* const* arguments);

// invokeWithArgs and invokeWithArgsInt with the arguments given one by one (at most
// `count` of them are passed).
template <class... Arguments>
void pvInvoke(PVariable* object, int index, PVMContext& context, int count, Arguments*... arguments)
{
    PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
    const int given = static_cast<int>(sizeof...(Arguments));
    PVariable::invokeWithArgs(object, index, context, count < given ? count : given, list);
}

template <class... Arguments>
int32_t pvInvokeInt(PVariable* object, int index, PVMContext& context, int count, Arguments*... arguments)
{
    PVariable* const list[] = {static_cast<PVariable*>(arguments)..., nullptr};
    const int given = static_cast<int>(sizeof...(Arguments));
    return PVariable::invokeWithArgsInt(object, index, context, count < given ? count : given, list);
}
