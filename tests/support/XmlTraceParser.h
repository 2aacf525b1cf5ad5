// An XML parser for tests and fuzzing: its handler table has a row for every value kind
// ("k0" .. "k46", named after their kind) plus "stop", whose handler stops the parse,
// and it records every callback, message and converted value as lines of a trace.
#pragma once

#include "Framework/XmlParser.h"
#include "tests/support/BundleWriter.h"

#include <string>
#include <vector>

namespace testsupport {

// What a handler saw of one node, copied before the node is recycled.
struct XmlCapture {
    const XmlNode* node = nullptr;
    const XmlNode* parent = nullptr;
    std::string name;
    std::string text;
    uint32_t kind = 0;
    XmlValueBlock value{};
    float second[4]{};
    int32_t count = 0;
    std::vector<uint32_t> array;   // count * elementSize(kind) / 4 words
};

class XmlTraceParser : public XmlParser {
public:
    std::vector<std::string> trace;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<XmlCapture> nodes;   // one per handler call

    void onError(const char* message) override;
    void onWarning(const char* message) override;
    void onNodeStart(XmlNode& node) override;
    void onNodeEnd(XmlNode& node) override;
    XmlNodeHandlerTable& getNodeHandlers() override;

    void onNode(XmlNode& node);
    void onStop(XmlNode& node);
};

// A node's name, kind, text, attributes and converted values as one line.
std::string describeXmlNode(const XmlNode& node);

struct XmlSeed {
    std::string fileName;
    Bytes bytes;
    bool parses;   // what XmlTraceParser::parse answers for it
};

// Seed documents for the XML fuzz target, plain and compressed: every value kind,
// names with prefixes, attributes, nesting, and a few broken or hostile documents.
std::vector<XmlSeed> xmlFuzzSeeds();

} // namespace testsupport
