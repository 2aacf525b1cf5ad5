// A world coroutine: a script function of the world script that runs across world steps,
// suspending with a "yield_result" whose waitTime says how long to wait before it runs
// again. It runs on its own interpreter context attached to the world script's table.
// The world starts and lists them (WorldBase::startCoroutine) and drops one when its tick
// answers false.
//
// Main thread only.
#pragma once

#include "Framework/String.h"
#include "parser/PVariablePointer.h"
#include "parser/PYieldResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class PFuncSymbol;
class PVMContext;

class WorldCoroutine {
public:
    WorldCoroutine();
    // Runs the cleanup function when it is still set, then the context and the argument
    // go.
    ~WorldCoroutine();
    WorldCoroutine(const WorldCoroutine&) = delete;
    WorldCoroutine& operator=(const WorldCoroutine&) = delete;

    // Pushes a call of the world script's function of that name on a new context, with the
    // yield result as its result slot and no argument, or a copy of `argument` (made now,
    // so the caller's variable may die) as its single argument. The function does not run
    // yet. False when there is no world script, no such function, its result type is not
    // "yield_result", or the argument cannot be copied.
    bool start(const char* functionName, PVariable* argument);
    // One world step: false once finished, or when the function returned or failed;
    // true while it waits or after it suspended (a waitTime of 0 or more becomes the
    // wait, a negative one keeps the last).
    bool tick(float stepTime);
    // While the world lists the coroutine and it has not finished: finished, and the
    // cleanup function runs.
    void kill();
    // Calls the cleanup function once, when one is set (its name is forgotten first).
    void runCleanup();

    const char* name() const { return name_.c_str(); }
    void setName(const char* name) { name_ = name; }
    // The function to call when the coroutine ends or is killed; null for none.
    void setCleanup(const char* functionName) { cleanup_ = functionName; }
    const char* cleanup() const { return cleanup_.empty() ? nullptr : cleanup_.c_str(); }
    bool isFinished() const { return finished_; }
    // Taken from a process-wide count when made (never 0): a script value keeps it with the
    // pointer, so a new coroutine at a dead one's address is not taken for it.
    uint32_t serial() const { return serial_; }
    float wait() const { return wait_; }
    float elapsed() const { return elapsed_; }
    const PYieldResult& yieldResult() const { return yield_; }
    // The coroutine's own copy of its argument, or null.
    PVariable* argument() const { return argument_.target(); }

private:
    struct ArgumentDeleter {
        void operator()(PVariable* value) const;
    };
    bool copyArgument(PVariable* argument);

    uint32_t serial_;
    String name_;
    std::unique_ptr<PVMContext> context_;
    PVariablePointer argument_;
    const PFuncSymbol* function_ = nullptr;
    String cleanup_;
    PYieldResult yield_;
    float wait_ = 0.0f;
    float elapsed_ = 0.0f;
    bool finished_ = false;
    // Storage of the argument's copy: a value of the argument's type.
    std::unique_ptr<std::byte[]> argumentStorage_;
    std::unique_ptr<PVariable, ArgumentDeleter> argumentCopy_;
};
