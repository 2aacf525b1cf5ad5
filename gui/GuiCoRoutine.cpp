#include "gui/GuiCoRoutine.h"

#include "gui/GuiManager.h"
#include "gui/GuiScript.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PSymbol.h"
#include "parser/PVMContext.h"
#include "parser/ParserType.h"

#include <cstring>

namespace {

bool returnsYieldResult(const PFuncSymbol* function)
{
    const PMethodDescriptor* signature = function ? function->signature() : nullptr;
    const char* result = signature && signature->resultType ? signature->resultType->getName() : nullptr;
    return result && std::strcmp(result, "yield_result") == 0;
}

// The manager's current script for the length of a run, restored whatever the run did.
class CurrentScript {
public:
    explicit CurrentScript(GuiScript* script) : saved_(gGuiMgr ? gGuiMgr->getCurrentScript() : nullptr)
    {
        if (gGuiMgr)
            gGuiMgr->setCurrentScript(script);
    }
    ~CurrentScript()
    {
        if (gGuiMgr)
            gGuiMgr->setCurrentScript(saved_);
    }
    CurrentScript(const CurrentScript&) = delete;
    CurrentScript& operator=(const CurrentScript&) = delete;

private:
    GuiScript* saved_;
};

} // namespace

GuiCoRoutine::GuiCoRoutine() = default;

GuiCoRoutine::GuiCoRoutine(const char* name, GuiScript* script) : name_(name), script_(script) {}

GuiCoRoutine::~GuiCoRoutine()
{
    gGuiHandles.release(handleSlot_);
    finish();
    if (gGuiMgr)
        gGuiMgr->forgetCoRoutineParent(this);
    // The frames go before the values they were passed and the script they run in.
    context_.reset();
    ownedScript_.reset();
}

bool GuiCoRoutine::install(const char* module, const char* function, GuiObject* object, int flags,
                           GuiCoRoutine* parent)
{
    flags_ = flags;
    if (!gGuiMgr || !function)
        return false;
    if (module && *module) {
        ownedScript_ = gGuiMgr->createScript();
        script_ = ownedScript_.get();
        if (!script_ || !script_->load(module))
            return false;
        function_ = script_->findFunction(function);
    } else {
        function_ = gGuiMgr->findScriptFunction(function, script_);
    }
    if (!function_ || !script_)
        return false;
    name_ = function;
    object_.setObject(object);
    if (returnsYieldResult(function_)) {
        context_ = std::make_unique<PVMContext>();
        context_->initForScript(&script_->table(), &script_->context().adapter());
        if (context_->pushFunctionCall(function_, &yieldResult_, 1, &object_) < 0)
            return false;
        parent_ = parent;
    }
    return true;
}

bool GuiCoRoutine::step(float dt)
{
    if (killed_)
        return false;
    if (wait_ > 0.0f) {
        elapsed_ += dt;
        if (elapsed_ < wait_)
            return true;
        // At most this update's time carries over, so a long wait after many short ones
        // still waits.
        elapsed_ -= wait_;
        if (elapsed_ > dt)
            elapsed_ = dt;
    }
    if (context_) {
        int result;
        {
            const CurrentScript running(script_);
            result = context_->run();
        }
        if (killed_ || result != PVMContext::kYielded)
            return false;
        if (yieldResult_.waitTime.value >= 0.0f)
            wait_ = yieldResult_.waitTime.value;
        return true;
    }
    if (!script_ || !function_)
        return false;
    return script_->callFunctionInt(function_, 1, &object_) != 0;
}

void GuiCoRoutine::finish()
{
    if (gGuiMgr)
        gGuiMgr->finishAttachedTo(this);
    if (cleanup_.empty())
        return;
    // Forgotten first: the cleanup may kill this co-routine again.
    const String name = cleanup_;
    cleanup_.clear();
    GuiScript* where = script_;
    const PFuncSymbol* cleanup = nullptr;
    if (where)
        cleanup = where->findFunction(name.c_str());
    else if (gGuiMgr)
        cleanup = gGuiMgr->findScriptFunction(name.c_str(), where);
    if (cleanup && where) {
        PVariable* const arguments[] = {&object_};
        where->vCallFunction(cleanup, 1, arguments);
    }
}

const PFuncSymbol* GuiCoRoutine::findFunction(const char* name) const
{
    return script_ && name ? script_->findFunction(name) : nullptr;
}

void GuiCoRoutine::attach(GuiCoRoutine* parent)
{
    parent_ = parent;
    flags_ |= kAttached;
}

void GuiCoRoutine::detach()
{
    parent_ = nullptr;
    flags_ &= ~kAttached;
}

void GuiCoRoutine::forgetParent(const GuiCoRoutine* gone)
{
    if (parent_ == gone)
        parent_ = nullptr;
}

void GuiCoRoutine::forgetScript(const GuiScript* gone)
{
    if (script_ != gone || ownedScript_)
        return;
    // Its own step took the script away: the context runs on under this call, so it is
    // only emptied, which ends the run once the native call returns; it goes with the
    // co-routine after the step.
    if (context_ && gGuiMgr && gGuiMgr->getSteppingCoRoutine() == this)
        context_->clear();
    else
        context_.reset();
    script_ = nullptr;
    function_ = nullptr;
    cleanup_.clear();
    killed_ = true;
}
