#include "parser/PStringFormat.h"

#include <cstdio>
#include <cstring>

namespace {

// Collects the text, cut at the buffer's end, and counts its full length.
class Output {
public:
    Output(char* buffer, int size) : buffer_(buffer), size_(size) {}

    bool full() const { return total_ >= size_; }
    int64_t total() const { return total_; }

    void put(const char* bytes, size_t n)
    {
        if (total_ < size_ - 1) {
            const size_t room = static_cast<size_t>(size_ - 1 - total_);
            std::memcpy(buffer_ + total_, bytes, n < room ? n : room);
        }
        total_ += static_cast<int64_t>(n);
    }

    // One conversion with its argument.
    template <class T>
    void convert(const char* spec, T value)
    {
        const size_t room = total_ < size_ ? static_cast<size_t>(size_ - total_) : 0;
        const int n = std::snprintf(room ? buffer_ + total_ : nullptr, room, spec, value);
        // A conversion the C runtime refuses counts as not fitting.
        total_ += n < 0 ? size_ : n;
    }

    void finish()
    {
        buffer_[total_ < size_ ? total_ : size_ - 1] = 0;
    }

private:
    char* buffer_;
    int64_t size_;
    int64_t total_ = 0;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number, bounded so that it never overflows; no width or precision
// beyond the largest buffer changes what fits.
int readNumber(const char*& p)
{
    int n = 0;
    for (; isDigit(*p); ++p)
        if (n <= kPMaxFormatSize)
            n = n * 10 + (*p - '0');
    return n > kPMaxFormatSize ? kPMaxFormatSize + 1 : n;
}

// What a conversion character needs.
enum class Needs { kNothing, kInt, kUnsigned, kFloat, kText };

Needs needsOf(char conversion)
{
    switch (conversion) {
    case 'd': case 'i': case 'c':
        return Needs::kInt;
    case 'o': case 'u': case 'x': case 'X':
        return Needs::kUnsigned;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        return Needs::kFloat;
    case 's':
        return Needs::kText;
    default:
        return Needs::kNothing;  // %n, %p and unknown conversions
    }
}

// A parsed conversion: "%" flags width .precision length conversion.
struct Conversion {
    char flags[8] = {};
    int flagCount = 0;
    bool starWidth = false;
    int width = -1;
    bool hasPrecision = false;
    bool starPrecision = false;
    int precision = 0;
    int shortness = 0;  // 1 for h, 2 for hh
    bool positional = false;
    char conversion = 0;

    void addFlag(char c)
    {
        if (!std::memchr(flags, c, static_cast<size_t>(flagCount)) && flagCount < 7)
            flags[flagCount++] = c;
    }
};

// Parses after the "%"; p ends after the conversion character (or at the terminator).
Conversion parse(const char*& p)
{
    Conversion c;
    const char* digits = p;
    while (isDigit(*digits))
        ++digits;
    if (*digits == '$' && digits != p) {
        c.positional = true;
        p = digits + 1;
    }
    while (*p && std::strchr("-+ #0", *p))
        c.addFlag(*p++);
    if (*p == '*') {
        c.starWidth = true;
        ++p;
        if (isDigit(*p) || *p == '$')  // "*n$": positional
            c.positional = true;
    } else if (isDigit(*p)) {
        c.width = readNumber(p);
    }
    if (*p == '.') {
        ++p;
        c.hasPrecision = true;
        if (*p == '*') {
            c.starPrecision = true;
            ++p;
            if (isDigit(*p) || *p == '$')
                c.positional = true;
        } else {
            c.precision = readNumber(p);
        }
    }
    while (*p && std::strchr("hlLqjzt", *p)) {
        if (*p == 'h' && c.shortness < 2)
            ++c.shortness;
        ++p;
    }
    c.conversion = *p;
    if (*p)
        ++p;
    return c;
}

// Builds the one-conversion format for the C runtime.
void buildSpec(const Conversion& c, char (&spec)[40])
{
    int n = 0;
    spec[n++] = '%';
    for (int i = 0; i < c.flagCount; ++i)
        spec[n++] = c.flags[i];
    if (c.width >= 0)
        n += std::snprintf(spec + n, sizeof spec - static_cast<size_t>(n), "%d", c.width);
    if (c.hasPrecision)
        n += std::snprintf(spec + n, sizeof spec - static_cast<size_t>(n), ".%d", c.precision);
    // h and hh mean something to the integer conversions only; anywhere else the C
    // runtime's behaviour is undefined, so they are dropped there.
    const bool integer = c.conversion != 0 && std::strchr("diouxX", c.conversion);
    for (int i = 0; integer && i < c.shortness; ++i)
        spec[n++] = 'h';
    spec[n++] = c.conversion;
    spec[n] = 0;
}

int clampNumber(int64_t n)
{
    return n > kPMaxFormatSize ? kPMaxFormatSize + 1 : static_cast<int>(n);
}

} // namespace

int pvFormat(char* buffer, int size, const char* format, std::span<const PFormatArgument> arguments)
{
    if (!buffer || size < 1 || size > kPMaxFormatSize) {
        if (buffer && size >= 1)
            buffer[0] = 0;
        return -1;
    }
    Output out(buffer, size);
    size_t next = 0;
    const char* p = format ? format : "";
    while (*p && !out.full()) {
        if (*p != '%') {
            const char* end = std::strchr(p, '%');
            const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
            out.put(p, n);
            p += n;
            continue;
        }
        ++p;
        if (*p == '%') {
            out.put("%", 1);
            ++p;
            continue;
        }
        Conversion c = parse(p);
        const Needs needs = needsOf(c.conversion);
        if (c.positional || needs == Needs::kNothing)
            continue;

        // Take the arguments in order; any of another kind leaves them all in place.
        size_t taken = next;
        auto takeInt = [&](int32_t& value) {
            if (taken >= arguments.size() || arguments[taken].kind != PFormatArgument::kInt)
                return false;
            value = arguments[taken++].i;
            return true;
        };
        int32_t star = 0;
        if (c.starWidth) {
            if (!takeInt(star))
                continue;
            // A negative width is the "-" flag with the width's size.
            const int64_t width = star;
            if (width < 0)
                c.addFlag('-');
            c.width = clampNumber(width < 0 ? -width : width);
        }
        if (c.starPrecision) {
            if (!takeInt(star))
                continue;
            // A negative precision counts as none.
            c.hasPrecision = star >= 0;
            c.precision = clampNumber(star);
        }
        if (taken >= arguments.size())
            continue;
        const PFormatArgument& argument = arguments[taken];
        const bool matches = (needs == Needs::kText) ? argument.kind == PFormatArgument::kText
                           : (needs == Needs::kFloat) ? argument.kind == PFormatArgument::kFloat
                                                      : argument.kind == PFormatArgument::kInt;
        if (!matches || (needs == Needs::kText && !argument.text))
            continue;
        next = taken + 1;

        char spec[40];
        buildSpec(c, spec);
        switch (needs) {
        case Needs::kInt: out.convert(spec, static_cast<int>(argument.i)); break;
        case Needs::kUnsigned: out.convert(spec, static_cast<unsigned int>(static_cast<uint32_t>(argument.i))); break;
        case Needs::kFloat: out.convert(spec, argument.f); break;
        case Needs::kText: out.convert(spec, argument.text); break;
        case Needs::kNothing: break;
        }
    }
    out.finish();
    return out.full() ? -1 : static_cast<int>(out.total());
}
