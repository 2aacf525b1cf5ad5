#include "tests/support/XmlTraceParser.h"

#include <cstdio>
#include <cstring>

namespace testsupport {

namespace {

constexpr int kKinds = 47;

// Row names must outlive the table, which is sorted in place once.
const char* const kKindNames[kKinds] = {
    "k0",  "k1",  "k2",  "k3",  "k4",  "k5",  "k6",  "k7",  "k8",  "k9",  "k10", "k11",
    "k12", "k13", "k14", "k15", "k16", "k17", "k18", "k19", "k20", "k21", "k22", "k23",
    "k24", "k25", "k26", "k27", "k28", "k29", "k30", "k31", "k32", "k33", "k34", "k35",
    "k36", "k37", "k38", "k39", "k40", "k41", "k42", "k43", "k44", "k45", "k46"};

XmlNodeHandler* buildRows()
{
    // Kind 1 would be a catch-all; its row is named but given kind 0 here so that
    // unknown names still reach onUnhandledNode.
    static XmlNodeHandler rows[kKinds + 2];
    for (int k = 0; k < kKinds; ++k)
        rows[k] = {kKindNames[k], k == 1 ? 0u : uint32_t(k), xmlNodeCallback(&XmlTraceParser::onNode)};
    rows[kKinds] = {"stop", 0, xmlNodeCallback(&XmlTraceParser::onStop)};
    rows[kKinds + 1] = {nullptr, 0, nullptr};
    return rows;
}

std::string hexWords(const void* words, size_t n)
{
    std::string out;
    const auto* p = static_cast<const uint8_t*>(words);
    char buffer[16];
    for (size_t i = 0; i < n; ++i) {
        uint32_t w = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                     uint32_t(p[4 * i + 3]) << 24;
        std::snprintf(buffer, sizeof buffer, "%s%x", i ? " " : "", unsigned(w));
        out += buffer;
    }
    return out;
}

} // namespace

std::string describeXmlNode(const XmlNode& node)
{
    std::string line = "node ";
    line += node.name();
    if (*node.prefix()) line += std::string(" prefix=") + node.prefix();
    line += " kind=" + std::to_string(node.kind());
    line += " text='" + std::string(node.text().c_str()) + "'";
    for (int i = 0; i < node.attributeCount(); ++i) {
        const XmlAttribute& a = node.attribute(i);
        line += " @";
        if (!a.prefix.empty()) line += std::string(a.prefix.c_str()) + "|";
        line += std::string(a.name.c_str()) + "=" + a.value.c_str();
    }
    line += " value=[" + hexWords(&node.value(), 16) + "]";
    line += " second=[" + hexWords(node.secondValue(), 4) + "]";
    line += " count=" + std::to_string(node.count());
    if (node.count() > 0)
        line += " array=[" + hexWords(node.arrayUints(), node.count() * XmlNode::elementSize(node.kind()) / 4) + "]";
    return line;
}

void XmlTraceParser::onError(const char* message)
{
    errors.emplace_back(message);
    trace.push_back(std::string("error ") + message);
}

void XmlTraceParser::onWarning(const char* message)
{
    warnings.emplace_back(message);
    trace.push_back(std::string("warning ") + message);
}

void XmlTraceParser::onNodeStart(XmlNode& node)
{
    trace.push_back(std::string("start ") + node.name());
}

void XmlTraceParser::onNodeEnd(XmlNode& node)
{
    trace.push_back(std::string("end ") + node.name() + " text='" + node.text().c_str() + "'");
}

XmlNodeHandlerTable& XmlTraceParser::getNodeHandlers()
{
    static XmlNodeHandlerTable table(buildRows());
    return table;
}

void XmlTraceParser::onNode(XmlNode& node)
{
    trace.push_back(describeXmlNode(node));
    XmlCapture c;
    c.node = &node;
    c.parent = node.parent();
    c.name = node.name();
    c.text = node.text().c_str();
    c.kind = node.kind();
    c.value = node.value();
    std::memcpy(c.second, node.secondValue(), sizeof c.second);
    c.count = node.count();
    if (c.count > 0) {
        const uint32_t* words = node.arrayUints();
        c.array.assign(words, words + c.count * XmlNode::elementSize(node.kind()) / 4);
    }
    nodes.push_back(std::move(c));
}

void XmlTraceParser::onStop(XmlNode& node)
{
    onNode(node);
    stop();
}

} // namespace testsupport
