// The formatter behind the string methods "format" and "formatBig".
//
// A script's format text is never handed to the C runtime whole: it is walked here, and
// each conversion is formatted on its own with an argument of the kind it needs. A
// conversion takes the next argument only when that argument is of its kind (d, i, o, u,
// x, X and c an int; e, E, f, F, g, G, a and A a float; s a string; "*" widths and
// precisions an int); otherwise it prints nothing and leaves the argument to the next
// conversion. %n, %p, positional arguments and unknown conversions print nothing and take
// nothing. Length modifiers other than h and hh are dropped, since every argument is a
// 32-bit int, a float widened to double or a text. Correct formats print exactly as the C
// runtime prints them.
#pragma once

#include <cstdint>
#include <span>

struct PFormatArgument {
    enum Kind { kInt, kFloat, kText };

    Kind kind;
    union {
        int32_t i;
        double f;
        const char* text;
    };
};

// The largest buffer a format writes into.
constexpr int kPMaxFormatSize = 65536;

// Formats into `buffer` of `size` bytes (1 .. kPMaxFormatSize): the text is cut to size - 1
// bytes and always terminated. Returns the text's length, or -1 when it did not fit (its
// length was size or more), or for a size out of range (the buffer then holds nothing).
int pvFormat(char* buffer, int size, const char* format, std::span<const PFormatArgument> arguments);
