// The script formatter over arbitrary format texts: byte 0 picks the buffer size, bytes 1
// and 2 the kinds of eight arguments (two bits each: int, float, text, empty text), the
// rest is the format. The text must stay inside the buffer and terminated.
#include "parser/PStringFormat.h"
#include "fuzz/FuzzReach.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    fuzzReached();
    const int bufferSize = 1 + data[0] * 4;
    const unsigned kinds = data[1] | (data[2] << 8);
    const std::string format(reinterpret_cast<const char*>(data + 3), size - 3);
    PFormatArgument arguments[8];
    for (int i = 0; i < 8; ++i) {
        PFormatArgument& a = arguments[i];
        switch ((kinds >> (2 * i)) & 3) {
        case 0: a.kind = PFormatArgument::kInt; a.i = i * 123457 - 70000; break;
        case 1: a.kind = PFormatArgument::kFloat; a.f = i * -1.5e7 + 0.25; break;
        case 2: a.kind = PFormatArgument::kText; a.text = "text argument"; break;
        default: a.kind = PFormatArgument::kText; a.text = ""; break;
        }
    }
    std::vector<char> buffer(static_cast<size_t>(bufferSize), 'x');
    const int written = pvFormat(buffer.data(), bufferSize, format.c_str(), arguments);
    if (written >= bufferSize || written < -1 || !std::memchr(buffer.data(), 0, buffer.size()))
        std::abort();
    return 0;
}
