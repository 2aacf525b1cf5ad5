// Bodies shared program-wide by operations that have nothing to do, and the
// trap body of operations that a correct program never calls.
#pragma once

// Empty bodies; nothing is relied on.
void doNothing();
void doNothingCopy();

template <class A>
constexpr void noOpOneArg(const A&) noexcept {}

template <class A, class B>
constexpr void noOpTwoArgs(const A&, const B&) noexcept {}

// Stops in an attached debugger, then returns; without a debugger it only returns.
void trapNoArgs();
