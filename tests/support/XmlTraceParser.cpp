/*
 * Records what the XML parser reports, and builds the documents that exercise it. The parser finds
 * a node's row by name in the handler table; the row's kind decides how the text is converted, and
 * its callback leads to onNode or onStop. Each callback adds a line to one trace, which keeps the
 * order of events across messages, starts, ends and nodes, while separate lists hold the messages
 * and node copies. The seeds are written against the same table, so a change to its rows may
 * change what a seed exercises.
 */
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
    // The kind number is also the row's index, so "k36" converts as kind 36; kind 1 is the
    // exception.
    for (int k = 0; k < kKinds; ++k)
        rows[k] = {kKindNames[k], k == 1 ? 0u : uint32_t(k), xmlNodeCallback(&XmlTraceParser::onNode)};
    rows[kKinds] = {"stop", 0, xmlNodeCallback(&XmlTraceParser::onStop)};
    // The row with a null name ends the table.
    rows[kKinds + 1] = {nullptr, 0, nullptr};
    return rows;
}

// Prints n 32-bit words in hex without leading zeros, putting each together from its bytes with
// the lowest first, so the source needs no alignment. The bytes 00 00 80 3F, the float 1.0, print
// as 3f800000.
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
    // Values are printed as bit patterns, so two floats that differ only in the last bit give
    // different lines. All 16 words are printed whatever the kind.
    line += " value=[" + hexWords(&node.value(), 16) + "]";
    line += " second=[" + hexWords(node.secondValue(), 4) + "]";
    line += " count=" + std::to_string(node.count());
    // The array is read only for a positive count. Two elements of 16 bytes give 2 * 16 / 4 = 8
    // words.
    if (node.count() > 0)
        line += " array=[" + hexWords(node.arrayUints(), node.count() * XmlNode::elementSize(node.kind()) / 4) + "]";
    return line;
}

void XmlTraceParser::onError(const char* message)
{
    // Kept twice: the list answers which errors came, the trace shows where they fell among the
    // other events.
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
    // Only the name is known at the start; the text goes into the end line, once the content has
    // been read.
    trace.push_back(std::string("start ") + node.name());
}

void XmlTraceParser::onNodeEnd(XmlNode& node)
{
    trace.push_back(std::string("end ") + node.name() + " text='" + node.text().c_str() + "'");
}

XmlNodeHandlerTable& XmlTraceParser::getNodeHandlers()
{
    // Built on the first call and then shared by all parsers of this class, so buildRows fills its
    // static rows once.
    static XmlNodeHandlerTable table(buildRows());
    return table;
}

void XmlTraceParser::onNode(XmlNode& node)
{
    trace.push_back(describeXmlNode(node));
    XmlCapture c;
    // The two node pointers only tell nodes apart; after the callback the node may be reused, so
    // its contents are read from the copies.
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
    // The node is recorded before the parse stops, so the stopping element is itself the last
    // capture.
    onNode(node);
    stop();
}

namespace {

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A document with a row for each kind from 2 to 46, under a root of kind 0. List kinds start with
// their element count: kind 21 takes "1 2 3" as one triple, and kind 22 takes "2 1 2 3 4 5 6" as
// two triples.
std::string everyKindDocument()
{
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<k0 name=\"all\">\n";
    auto row = [&d](int kind, const std::string& text) {
        d += "  <k" + std::to_string(kind) + ">" + text + "</k" + std::to_string(kind) + ">\n";
    };
    row(2, "text kept");
    row(3, "-1.25e2");
    row(4, "2 0.5 0x1p-1");
    row(5, "-010");
    row(6, "3 1 -2 0x7fffffff");
    row(7, "4294967295");
    row(8, "2 0 -1");
    row(9, "1 2");
    row(10, "1 1 2");
    row(11, "1 -1");
    row(12, "1 3 4");
    row(13, "1 2 3");
    row(14, "1 1 2 3");
    row(15, "1 2 3");
    row(16, "1 1 2 3");
    for (int k : {17, 23, 29, 31, 39, 37, 45}) row(k, "1 2 3 4");
    for (int k : {18, 24, 30, 32, 40, 46, 38}) row(k, "1 1 2 3 4");
    for (int k : {19, 27}) row(k, "1 2 3 4 5 6");
    for (int k : {20, 28}) row(k, "1 1 2 3 4 5 6");
    for (int k : {21, 25}) row(k, "1 2 3");
    for (int k : {22, 26}) row(k, "2 1 2 3 4 5 6");
    row(33, "1 2 3 4 5 6 7 8 9");
    row(34, "1 1 2 3 4 5 6 7 8 9");
    row(35, "1 0 0 0 1 0 0 0 1 10 20 30");
    row(36, "1 1 0 0 0 1 0 0 0 1 10 20 30");
    row(41, "1 2 3 4 5 6 7");
    row(42, "1 1 2 3 4 5 6 7");
    row(43, "0x11223344");
    row(44, "2 0xFF0000FF 0x00FF00FF");
    // The table ends at k46, so this name has no row and goes the way of unknown names.
    row(47, "left as text");
    d += "  <:ns:k2 :p:a=\"1\" b=\"2\">prefixed<k3>1</k3>after</:ns:k2>\n";
    // The last element joins a CDATA section, an entity and a character reference; its text reads
    // "<raw>&A".
    d += "  <unknown x=\"y\"/>\n  <!-- comment -->\n  <k2><![CDATA[<raw>]]>&amp;&#x41;</k2>\n";
    d += "</k0>\n";
    return d;
}

} // namespace

std::vector<XmlSeed> xmlFuzzSeeds()
{
    const std::string every = everyKindDocument();
    std::string nested;
    for (int i = 0; i < 40; ++i) nested += "<k0 depth=\"" + std::to_string(i) + "\">";
    nested += "<k3>1</k3>";
    for (int i = 0; i < 40; ++i) nested += "</k0>";
    const Bytes packed = zlibCompress(bytesOf(every), 9);
    // Half of a compressed stream, so the data breaks off before its end.
    Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    // The same small document in UTF-16 with a byte-order mark.
    Bytes utf16 = {0xFF, 0xFE};
    // Little-endian, as the mark FF FE says: each ASCII character is followed by a zero byte.
    for (char c : std::string("<k2>wide</k2>")) {
        utf16.push_back(static_cast<uint8_t>(c));
        utf16.push_back(0);
    }
    // The flag tells whether the parse as a whole succeeds, not whether each value converts. A
    // missing number, a list shorter than its count or an int out of range still parses, while
    // mismatched tags, cut-off data, an unknown encoding or the stop handler make it fail.
    return {
        {"every_kind.xml", bytesOf(every), true},
        {"every_kind.xml.z", packed, true},
        {"nested.xml.z", zlibCompress(bytesOf(nested), 9), true},
        {"utf16.xml", utf16, true},
        {"truncated.xml.z", truncated, false},
        {"mismatched.xml", bytesOf("<k0><k3>1</k0>"), false},
        {"process_error.xml", bytesOf("<k0><k3></k3><k4>3 1</k4><k5>99999999999</k5></k0>"), true},
        {"huge_count.xml", bytesOf("<k36>2000000000 1 2 3</k36>"), true},
        {"entity.xml", bytesOf("<!DOCTYPE k2 [<!ENTITY e \"xyz\">]><k2 a=\"&e;\">a&e;b</k2>"), true},
        {"encoding.xml", bytesOf("<?xml version=\"1.0\" encoding=\"x-unknown\"?><k0/>"), false},
        {"stop.xml", bytesOf("<k0><k3>1</k3><stop/><k3>2</k3></k0>"), false},
    };
}

} // namespace testsupport
