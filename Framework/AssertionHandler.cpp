/*
 * Formats a failed assertion, asks a replaceable hook what to do and carries out the answer.
 * report drops pairs on the ignore list, calls the hook and passes its code to answer, which may
 * extend that list or switch reporting off. The default hook gets its code from one or two message
 * boxes, shown through a function that can itself be replaced. The list and the enabled flag are
 * plain fields, changed only while nesting_ admits a single report.
 */
#include "Framework/AssertionHandler.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Framework/String.h"
#include "platform/system/System.h"

constinit AssertionHandler gAssertionHandler;

namespace {

const char kFailureCaption[] = "Assertion Failure";
const char kControlCaption[] = "Assertion Control";
const char kControlText[] =
    "Do you want ignore all future assertion failures?\nChoose cancel to ignore this particular assertion.";

// With no display there is nobody to ask: say it on the debugger output
// (stderr unless a sink is installed) and take the default button.
BoxAnswer printedMessageBox(const char* text, const char* caption, BoxButtons, BoxAnswer preset)
{
    platform::debugOutput(caption);
    platform::debugOutput(": ");
    platform::debugOutput(text);
    platform::debugOutput("\n");
    // Under defaultHook the presets are Ignore, then Cancel, which gives IgnoreLineAnswer: a
    // failing line is printed once and then stays silent while the list has room.
    return preset;
}

// Atomic because one thread may replace the function while another is reporting.
std::atomic<MessageBoxFunction> gMessageBox{printedMessageBox};

// Saves the floating-point environment and, on every way out, clears pending
// exceptions and puts the saved modes back: a hook's box or a debugger must not
// leave the caller's arithmetic changed.
class FloatStateGuard {
public:
    FloatStateGuard() { std::fegetenv(&saved_); }
    ~FloatStateGuard()
    {
        std::fesetenv(&saved_);
        // Has to follow fesetenv, which also puts back the exception flags saved on entry.
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    FloatStateGuard(const FloatStateGuard&) = delete;
    FloatStateGuard& operator=(const FloatStateGuard&) = delete;

private:
    std::fenv_t saved_;
};

} // namespace

void AssertionHandler::report(int line, const char* file, const char* message)
{
    FloatStateGuard floatState;
    // The old value is 0 only for the first report. An assertion failing inside the hook, or on
    // another thread meanwhile, finds 1 or more, takes its count back and is dropped, not queued.
    if (nesting_.fetch_add(1, std::memory_order_acq_rel) != 0) {
        nesting_.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }

    char text[kTextSize];
    // Text beyond 511 characters is cut off, so a very long file name can push out the message.
    std::snprintf(text, sizeof text, "Assertion failed at line %i in file:\n%s.\n%s", line, file ? file : "",
                  message ? message : "");

    // The list is searched first, so hits are still counted after reporting is switched off.
    if (!isIgnored(line, file) && enabled_)
        answer(hook_(text), line, file);

    nesting_.fetch_sub(1, std::memory_order_acq_rel);
}

void AssertionHandler::answer(int code, int line, const char* file)
{
    switch (code) {
    case BreakAnswer:
        platform::breakIntoDebugger();
        break;
    case TerminateAnswer:
        // _Exit flushes no streams and runs no destructors or exit handlers, so buffered output is
        // written here.
        std::fflush(nullptr);
        std::_Exit(-1);
    case DisableAnswer:
        enabled_ = false;
        break;
    case IgnoreLineAnswer:
        addIgnored(line, file);
        break;
    default:
        break;
    }
}

bool AssertionHandler::isIgnored(int line, const char* file)
{
    for (int i = 0; i < ignoredCount_; ++i) {
        IgnoredEntry& entry = ignored_[i];
        if (entry.line != line)
            continue;
        // A null file matches only an entry stored with null. A name too long to copy matches by
        // pointer alone.
        const bool sameFile = entry.file == file || (file && entry.hasCopy && compareNoCase(entry.copy, file) == 0);
        if (sameFile) {
            ++entry.hits;
            return true;
        }
    }
    return false;
}

void AssertionHandler::addIgnored(int line, const char* file)
{
    // A full list keeps what it has; the answer then has no lasting effect.
    if (ignoredCount_ == kMaxIgnored)
        return;
    IgnoredEntry& entry = ignored_[ignoredCount_++];
    entry.line = line;
    entry.file = file;
    entry.hits = 0;
    // The strict comparison leaves room for the terminator: 259 characters fit, 260 do not.
    entry.hasCopy = file && std::strlen(file) < sizeof entry.copy;
    if (entry.hasCopy)
        std::strcpy(entry.copy, file);
}

AssertionHandler::Hook AssertionHandler::setHook(Hook hook)
{
    Hook previous = hook_;
    // hook_ is never null, so report calls it unchecked and the returned hook can be handed back
    // later to restore it.
    hook_ = hook ? hook : &AssertionHandler::defaultHook;
    return previous;
}

int AssertionHandler::ignoredHits(int index) const
{
    return index >= 0 && index < ignoredCount_ ? ignored_[index].hits : 0;
}

int AssertionHandler::defaultHook(const char* text)
{
    // Loaded once, so both boxes come from the same function even if it is replaced in between.
    MessageBoxFunction box = gMessageBox.load();
    switch (box(text, kFailureCaption, BoxButtons::AbortRetryIgnore, BoxAnswer::Ignore)) {
    case BoxAnswer::Abort:
        return TerminateAnswer;
    case BoxAnswer::Retry:
        return BreakAnswer;
    default:
        break;
    }
    if (!gAssertionHandler.isEnabled())
        return ContinueAnswer;
    switch (box(kControlText, kControlCaption, BoxButtons::YesNoCancel, BoxAnswer::Cancel)) {
    case BoxAnswer::Yes:
        return DisableAnswer;
    case BoxAnswer::No:
        return ContinueAnswer;
    default:
        return IgnoreLineAnswer;
    }
}

MessageBoxFunction AssertionHandler::setMessageBoxFunction(MessageBoxFunction function)
{
    return gMessageBox.exchange(function ? function : printedMessageBox);
}
