// The assertion reporter: formats a failed assertion, filters it through the
// ignore list and hands it to a replaceable hook that decides what happens.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Buttons of the reporter's message boxes and the answers they give.
enum class BoxButtons { AbortRetryIgnore, YesNoCancel };
enum class BoxAnswer { Abort, Retry, Ignore, Yes, No, Cancel };

// Shows a modal message box and returns the chosen button; `preset` is the
// default button. Until a window layer installs its own, the default writes
// the caption and text to the debugger output (platform::debugOutput, stderr
// by default) and answers `preset`.
using MessageBoxFunction = BoxAnswer (*)(const char* text, const char* caption, BoxButtons buttons,
                                         BoxAnswer preset);

class AssertionHandler {
public:
    // Hook answers.
    enum Answer : int {
        BreakAnswer = 0,        // break into an attached debugger, then continue
        TerminateAnswer = 1,    // end the process with exit code -1
        ContinueAnswer = 2,
        DisableAnswer = 3,      // switch all further reporting off
        IgnoreLineAnswer = 4,   // ignore this line and file from now on
    };
    // Receives the formatted text; returns an answer. Other values continue.
    using Hook = int (*)(const char* text);

    static constexpr int kMaxIgnored = 31;
    static constexpr size_t kTextSize = 512;
    static constexpr size_t kFileNameSize = 260;

    constexpr AssertionHandler() = default;
    AssertionHandler(const AssertionHandler&) = delete;
    AssertionHandler& operator=(const AssertionHandler&) = delete;

    // Reports a failed assertion at line of file (the source name as the caller
    // gives it, e.g. "..\..\Framework\PC\PCMemoryCard"); message and file may be
    // null. Never fails; silent while another report is in progress (on any
    // thread), for ignored (line, file) pairs and once reporting is off.
    // The floating-point environment is the same on return as on entry.
    void report(int line, const char* file, const char* message);

    // Installs a hook (null restores the default); returns the previous one.
    Hook setHook(Hook hook);
    bool isEnabled() const { return enabled_; }
    int ignoredCount() const { return ignoredCount_; }
    // Reports swallowed by ignore-list entry `index` (0 .. ignoredCount - 1).
    int ignoredHits(int index) const;

    // The default hook: "Assertion Failure" box with Abort (answers 1), Retry
    // (0) and Ignore (default). Ignore asks in "Assertion Control" whether to
    // ignore all future failures: Yes 3, No 2, Cancel (default) 4; when the
    // process-wide handler has reporting off, Ignore answers 2 without asking.
    static int defaultHook(const char* text);

    // The message box that the default hook shows; null restores the default.
    static MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function);

private:
    // The file is matched by pointer or, ignoring case, by a copy of its text
    // (names of up to kFileNameSize - 1 characters), so the caller's buffer
    // need not outlive the entry.
    struct IgnoredEntry {
        int line = 0;
        const char* file = nullptr;
        bool hasCopy = false;
        char copy[kFileNameSize] = {};
        int hits = 0;
    };

    bool isIgnored(int line, const char* file);
    void addIgnored(int line, const char* file);
    void answer(int code, int line, const char* file);

    bool enabled_ = true;
    Hook hook_ = &AssertionHandler::defaultHook;
    std::atomic<int> nesting_{0};
    int ignoredCount_ = 0;
    IgnoredEntry ignored_[kMaxIgnored] = {};
};

// The process-wide handler, constant-initialised, usable before start-up.
extern AssertionHandler gAssertionHandler;
