// Feeds arbitrary bytes to the XML reader, as a plain or compressed document, through a
// parser with a handler row for every value kind; a second parse reuses its nodes.
#include "tests/support/XmlTraceParser.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzReached();
    testsupport::XmlTraceParser parser;
    parser.parse(data, size, "fuzz.ifc");
    parser.parse(data, size, nullptr);
    return 0;
}
