/*
 * Runs a script function in slices on an interpreter context of its own. start copies the argument
 * and pushes the call without running it; each tick then counts the wait and resumes the context
 * until it stops yielding. yield_ is shared with the interpreter: it is the call's result slot,
 * and tick reads the next wait from it. Both kill and the destructor end in runCleanup, which
 * forgets the cleanup name so that the function is called once.
 */
#include "World/WorldCoroutine.h"

#include "World/WorldBase.h"
#include "World/WorldScript.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbol.h"
#include "parser/PUserStructType.h"
#include "parser/PVMContext.h"
#include "parser/ParserType.h"

#include <cstring>
#include <new>

namespace {

bool returnsYieldResult(const PFuncSymbol* function)
{
    // A function without a signature or a named result type is refused too, since tick relies on
    // the result slot holding a yield_result.
    const PMethodDescriptor* signature = function ? function->signature() : nullptr;
    const char* result = signature && signature->resultType ? signature->resultType->getName() : nullptr;
    return result && std::strcmp(result, "yield_result") == 0;
}

} // namespace

void WorldCoroutine::ArgumentDeleter::operator()(PVariable* value) const
{
    // Only destroys the value: its memory belongs to argumentStorage_, which is declared earlier
    // and therefore freed after the copy.
    value->~PVariable();
}

namespace {

// The serial the next coroutine takes; 0 is never taken, so an unbound value matches none.
uint32_t gNextSerial = 1;

} // namespace

WorldCoroutine::WorldCoroutine() : serial_(gNextSerial++)
{
    // After serial 0xFFFFFFFF the counter wraps to 0 and is moved on to 1.
    if (gNextSerial == 0)
        gNextSerial = 1;
}

WorldCoroutine::~WorldCoroutine()
{
    if (!cleanup_.empty())
        runCleanup();
    // The context's frames go before the argument they were passed.
    context_.reset();
}

bool WorldCoroutine::copyArgument(PVariable* argument)
{
    ParserType* type = argument->getScriptType();
    const int size = type ? type->getInstanceSize() : 0;
    if (size <= 0)
        return false;
    argumentStorage_.reset(new (std::nothrow) std::byte[static_cast<size_t>(size)]);
    PVariable* copy = argumentStorage_ ? type->construct(argumentStorage_.get()) : nullptr;
    if (!copy)
        return false;
    argumentCopy_.reset(copy);
    copy->copyFrom(*argument);
    // A script instance's copy builds a fresh native part; the coroutine's copy keeps what
    // the original is bound to, so an object's instance passed in still reaches the object.
    const auto* instance = dynamic_cast<const PUserStructVariable*>(argument);
    const auto* instanceCopy = dynamic_cast<const PUserStructVariable*>(copy);
    if (instance && instanceCopy && instance->nativeObject() && instanceCopy->nativeObject())
        instanceCopy->nativeObject()->copyFrom(*instance->nativeObject());
    // Set last, so start sees a target only when the copy is complete.
    argument_.setTarget(copy);
    return true;
}

bool WorldCoroutine::start(const char* functionName, PVariable* argument)
{
    if (!gWorldScript || !functionName)
        return false;
    const PFuncSymbol* function = gWorldScript->findFunction(functionName);
    if (!function || !function->entry() || !returnsYieldResult(function))
        return false;
    if (argument && !copyArgument(argument))
        return false;
    function_ = function;
    name_ = functionName;
    PSymbolTable& table = gWorldScript->table();
    table.linkBuiltIns();
    context_ = std::make_unique<PVMContext>();
    context_->attach(&table, &gWorldScript->context().adapter());
    PVariable* const copy = argument_.target();
    // The context is handed the address of yield_, so this object must stay where it is while the
    // context lives.
    return context_->pushFunctionCall(function_, &yield_, copy ? 1 : 0, copy) >= 0;
}

bool WorldCoroutine::tick(float stepTime)
{
    if (finished_ || !context_)
        return false;
    if (wait_ > 0.0f) {
        elapsed_ += stepTime;
        if (elapsed_ < wait_)
            return true;
        // The excess carries over: with a wait of 0.05 and steps of 0.02, the third tick reaches
        // 0.06, runs the function and leaves 0.01 towards the next wait.
        elapsed_ -= wait_;
    }
    if (context_->run() != PVMContext::kYielded) {
        finished_ = true;
        return false;
    }
    if (yield_.waitTime.value >= 0.0f)
        wait_ = yield_.waitTime.value;
    return true;
}

void WorldCoroutine::kill()
{
    // Does nothing once the world has dropped the coroutine from its list; the destructor then
    // runs the cleanup.
    if (finished_ || !gWorld || gWorld->findCoroutine(this) < 0)
        return;
    finished_ = true;
    runCleanup();
}

void WorldCoroutine::runCleanup()
{
    if (cleanup_.empty())
        return;
    // Forgotten first: the function may kill this coroutine again.
    const String name = cleanup_;
    cleanup_.clear();
    if (gWorldScript)
        gWorldScript->callFunction(gWorldScript->findFunction(name.c_str()), 0);
}
