/*
 * Loads modules into one symbol table and runs their code on one interpreter context. Each call
 * follows the same pattern: mark the context, push the call, run it, then unwind to the mark
 * whether or not it returned. Module code must outlive the frames that use it, so the context is
 * unwound or cleared before a module is destroyed.
 */
#include "parser/PScript.h"

#include "Framework/AssertionHandler.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PModule.h"
#include "parser/PModuleCache.h"
#include "parser/PPropertyReader.h"
#include "parser/PSymbol.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

PScript::PScript()
{
    context_.initForScript(&table_);
}

PScript::~PScript()
{
    unloadModules();
}

PModule* PScript::loadModule(const char* name)
{
    if (!name)
        return nullptr;
    table_.linkBuiltIns();
    if (table_.name()[0] == '<')
        table_.setName(name);

    uint32_t size = 0;
    const uint8_t* image = gPModuleCache.open(name, &size);
    if (!image) {
        String fileName(name);
        fileName.append(".pvm");
        image = gPModuleCache.open(fileName.c_str(), &size);
    }
    if (!image)
        return nullptr;
    PModule* module = linkModule(image, size, &table_, name);
    // Given back before the result is tested, so neither outcome of the link keeps the image open.
    gPModuleCache.release(image);
    if (!module) {
        reportFailure(name);
        return nullptr;
    }

    // The initialiser must run to its end: a module left suspended in it is no module.
    pushPointer(modules_, module);
    const PVMCallMark mark = context_.markCall();
    // Success needs the push accepted, the run ended by a return, and the current frame back at
    // the marked one.
    const bool returned = context_.pushCallVarArgs(getModuleEntry(module), nullptr, 0) >= 0
                          && context_.run() == PVMContext::kReturned && context_.currentFrame() == mark.frame;
    // Must come before destroyModule below, because frames left by a suspended initialiser still
    // refer to the module's code.
    context_.unwindTo(mark);
    if (!returned) {
        modules_.remove(module);
        destroyModule(module);
        reportFailure(name);
        return nullptr;
    }
    return module;
}

void PScript::unloadModules()
{
    // The context first: its frames' locals are described in the modules' code.
    context_.clear();
    for (int i = 0; i < modules_.count; ++i)
        destroyModule(modules_.at<PModule>(i));
    modules_.release();
    if (table_.isLinked())
        table_.clear();
}

void PScript::reportFailure(const char* name)
{
    char text[512];
    formatToBuffer(text, sizeof text, "Unable to load module: %s\n", name);
    gAssertionHandler.report(__LINE__, "parser\\PScript", text);
}

PFuncSymbol* PScript::findFunction(const char* name)
{
    PSymbol* symbol = name ? table_.find(name) : nullptr;
    if (!symbol || !(symbol->flags() & PSymbol::kFunction))
        return nullptr;
    auto* function = dynamic_cast<PFuncSymbol*>(symbol);
    if (function)
        function->addFlags(PSymbol::kNativeReferenced);
    return function;
}

bool PScript::callWith(const PFuncSymbol* function, PVariable* result, int count, PVariable* const* arguments)
{
    const PVMCodePtr entry = function ? function->entry() : nullptr;
    if (!entry)
        return false;
    const PVMCallMark mark = context_.markCall();
    const bool returned = context_.pushCall(entry, result, count, arguments) >= 0
                          && context_.run() == PVMContext::kReturned && context_.currentFrame() == mark.frame;
    context_.unwindTo(mark);
    return returned;
}

float PScript::callWithFloat(const PFuncSymbol* function, int count, PVariable* const* arguments)
{
    PFloat result(0.0f);
    // A call that did not return gives 0.0 even if the function had already written to the local.
    return callWith(function, &result, count, arguments) ? result.value : 0.0f;
}

int32_t PScript::callWithInt(const PFuncSymbol* function, int count, PVariable* const* arguments)
{
    PInt result(0);
    return callWith(function, &result, count, arguments) ? result.value : 0;
}

PVariable* PScript::constructFromPropertySet(const PropertyEntry* entry, void* memory, size_t size)
{
    const PPropertyReader* reader = pvPropertyReader();
    char tag[kPMaxTagLength + 1];
    if (!entry || !memory || !reader || !reader->isTagged(*entry) || !pvCopyTag(*reader, *entry, tag))
        return nullptr;
    // Only one mark is dropped: "~Door" looks up "Door", but "~~Door" looks up "~Door".
    const char* typeName = tag[0] == '~' || tag[0] == '?' ? tag + 1 : tag;
    const auto* symbol = dynamic_cast<const PTypeSymbol*>(table_.find(typeName));
    const ParserType* type = symbol ? symbol->type() : nullptr;
    // construct is given no size, so the fit is checked here. Testing for zero or less first keeps
    // a negative size from turning into a huge size_t.
    if (!type || type->getInstanceSize() <= 0 || static_cast<size_t>(type->getInstanceSize()) > size)
        return nullptr;
    return type->construct(memory);
}

void PScript::applyPropertySet(const PropertyEntry* entry, PVariable& object)
{
    if (!context_.acquireStack())
        return;
    // The slot keeps the stack while the setters' calls come and go.
    const PVMCallMark mark = context_.markCall();
    // If the push fails the object stays unconfigured, and the unwind below still runs.
    if (context_.push(nullptr))
        object.setFromProperty(entry, context_);
    context_.unwindTo(mark);
}
