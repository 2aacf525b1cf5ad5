/*
 * Sends script text to the debugger output, with formatted text also leaving through print.
 */
#include "parser/PVAdapter.h"

#include "platform/system/System.h"

#include <cstdarg>
#include <cstdio>

constinit SimpleVMAdapter gSimpleVMAdapter;

void SimpleVMAdapter::print(const char* text)
{
    if (text)
        platform::debugOutput(text);
}

void SimpleVMAdapter::printf(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(buffer, sizeof buffer, format ? format : "", arguments);
    va_end(arguments);
    // A negative count means formatting failed, so the unreliable buffer becomes an empty string.
    if (written < 0)
        buffer[0] = 0;
    buffer[sizeof buffer - 1] = 0;
    print(buffer);
}
