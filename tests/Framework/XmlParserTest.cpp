/*
 * Feeds small documents to the parser, mostly from memory, both as plain text and zlib-compressed,
 * and compares what the callbacks recorded. An element is started, converted and handed to its
 * handler once its first child or its end arrives, and then ended; in the trace parser the number
 * in a name such as k17 selects the value kind. Two sorts of failure are kept apart: a value that
 * cannot be converted reports an error while the parse still succeeds, whereas malformed XML,
 * damaged data or an exceeded limit makes the parse return false. Nodes are recycled within and
 * between parses, so many tests look for leftovers of earlier content.
 */
#include "Framework/XmlParser.h"

#include "Framework/FileManager.h"

#include "tests/support/BundleWriter.h"
#include "tests/support/TempTree.h"
#include "tests/support/XmlTraceParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::XmlCapture;
using testsupport::XmlTraceParser;

namespace {

// Copies the characters without a terminator, since the parser gets an explicit size.
Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The compressed form goes through the same parse call as plain text; the parser itself has to
// recognise it.
Bytes compressed(const std::string& text)
{
    return testsupport::zlibCompress(bytesOf(text), 9);
}

// Without a name, messages call the document ~buffer~.
bool parseText(XmlParser& parser, const std::string& text, const char* name = nullptr)
{
    return parser.parse(text.data(), text.size(), name);
}

bool parseBytes(XmlParser& parser, const Bytes& bytes, const char* name = nullptr)
{
    return parser.parse(bytes.data(), bytes.size(), name);
}

// Copies the bit pattern, so that comparisons are exact and floats and integers can share one list
// of expected words.
uint32_t bitsOf(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

std::vector<uint32_t> floats(std::initializer_list<float> values)
{
    std::vector<uint32_t> words;
    for (float f : values) words.push_back(bitsOf(f));
    return words;
}

// Takes 64-bit values so that -2147483648 and 4294967295 can both be written in a list. The cast
// wraps modulo 2^32, turning -1 into 0xFFFFFFFF.
std::vector<uint32_t> ints(std::initializer_list<int64_t> values)
{
    std::vector<uint32_t> words;
    for (int64_t v : values) words.push_back(static_cast<uint32_t>(v));
    return words;
}

// Below 512 bytes, so that plain feeding and inflating both hand Expat the document in
// one piece and Expat splits its character data alike.
const char* const kTraceDocument =
    "<?xml version=\"1.0\"?>\n"
    "<k0 name=\"root\">\n"
    "  <k3>1.5</k3>\n"
    "  <k43>0x11223344</k43>\n"
    "  <k4>3 1 2 3</k4>\n"
    "  <k2>hello <!-- ignored --> world</k2>\n"
    "  <foo a=\"1\"/>\n"
    "  <k5></k5>\n"
    "  <:ns:k13 :p:b=\"v\" c=\"w\">1 2 3</:ns:k13>\n"
    "  <k35>1 2 3 4 5 6 7 8 9 10 11 12</k35>\n"
    "  <k2>before<k7>010</k7>after</k2>\n"
    "  mixed\n"
    "</k0>\n";

} // namespace

TEST(XmlParser, PlainAndCompressedCopiesGiveTheSameTrace)
{
    const std::string document = kTraceDocument;
    // Guards the condition under which both traces can be equal: a longer document would be split
    // into pieces and its character data might be cut at other places.
    ASSERT_LT(document.size(), 512u);

    XmlTraceParser plain;
    EXPECT_TRUE(parseText(plain, document, "d.ifc"));
    XmlTraceParser packed;
    EXPECT_TRUE(parseBytes(packed, compressed(document), "d.ifc"));
    EXPECT_EQ(plain.trace, packed.trace);

    // Value words are in hexadecimal, so 3fc00000 is the float 1.5. The handler of k0 runs when k3
    // starts, when its text is just the first line break; text arriving later shows up in the end
    // line only. Line breaks reach the text as single characters and stay, while the two-space
    // indents are dropped. The empty k5 fails to convert but still gets its node and end lines.
    const std::vector<std::string> expected = {
        "start k0",
        "node k0 kind=0 text='\n' @name=root value=[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] second=[0 0 0 0] count=0",
        "start k3",
        "node k3 kind=3 text='' value=[3fc00000 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] second=[0 0 0 0] count=0",
        "end k3 text=''",
        "start k43",
        "node k43 kind=43 text='' value=[44112233 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] second=[0 0 0 0] count=0",
        "end k43 text=''",
        "start k4",
        "node k4 kind=4 text='' value=[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] second=[0 0 0 0] count=3 "
        "array=[3f800000 40000000 40400000]",
        "end k4 text=''",
        "start k2",
        "node k2 kind=2 text='hello  world' value=[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] second=[0 0 0 0] count=0",
        "end k2 text='hello  world'",
        "start foo",
        "warning XML - d.ifc(7): warning: node 'foo' not handled\n",
        "end foo text=''",
        "start k5",
        "error XML - d.ifc(8): error: Process error (11 \n  <k5></k^k5>\n  <:ns:)",
        "node k5 kind=5 text='' value=[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] second=[0 0 0 0] count=0",
        "end k5 text=''",
        "start k13",
        "node k13 prefix=ns kind=13 text='' @p|b=v @c=w value=[3f800000 40000000 40400000 0 0 0 0 0 0 0 0 0 0 0 0 0] "
        "second=[0 0 0 0] count=0",
        "end k13 text=''",
        "start k35",
        "node k35 kind=35 text='' value=[3f800000 40000000 40400000 0 40800000 40a00000 40c00000 0 40e00000 "
        "41000000 41100000 0 41200000 41300000 41400000 0] second=[0 0 0 0] count=0",
        "end k35 text=''",
        "start k2",
        "node k2 kind=2 text='before' value=[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] second=[0 0 0 0] count=0",
        "start k7",
        "node k7 kind=7 text='' value=[8 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] second=[0 0 0 0] count=0",
        "end k7 text=''",
        "end k2 text='beforeafter'",
        "end k0 text='\n\n\n\n\n\n\n\n\n\n  mixed\n'",
    };
    // The "Process error" line ends at the character data that follows; check the
    // messages exactly in their own tests and the order of everything here.
    ASSERT_EQ(plain.trace.size(), expected.size());
    // The size assertion before this loop keeps the index within both vectors.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].rfind("error ", 0) == 0)
            EXPECT_EQ(plain.trace[i].rfind("error XML - d.ifc(8): error: Process error (", 0), 0u) << plain.trace[i];
        else
            EXPECT_EQ(plain.trace[i], expected[i]) << "line " << i;
    }
}

TEST(XmlParser, MessagesAreWordedWithNameLineColumnAndContext)
{
    // ok is the result of the parse, which is true for a failed conversion and an unhandled node;
    // message is the single message expected.
    struct Case {
        const char* document;
        const char* name;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"<k0><k3></k3></k0>", nullptr, true, "XML - ~buffer~(1): error: Process error (8 <k0><k3>^</k3></k0>)\n"},
        {"<k0>\n<k3>1</k3>\n<foo/>\n</k0>", "d.ifc", true, "XML - d.ifc(3): warning: node 'foo' not handled\n"},
        {"<k0><k3>1</k0>", "m.ifc", false, "XML - m.ifc(1): error 7: mismatched tag (11 k0><k3>1</^k0>)\n"},
        {"<k0><k3>1", nullptr, false, "XML - ~buffer~(1): error 3: no element found (9 <k0><k3>1^)\n"},
        {"", nullptr, false, "XML - ~buffer~(1): error 3: no element found (0 ^)\n"},
        {"<?xml version=\"1.0\" encoding=\"x-foo\"?><k0/>", nullptr, false,
         "XML - ~buffer~(1): error 18: unknown encoding (30 encoding=\"^x-foo\"?><k)\n"},
        {"\n\n<k0>&undefined;</k0>", "e.ifc", false,
         "XML - e.ifc(3): error 11: undefined entity (4 \n\n<k0>^&undefined)\n"},
    };
    for (const Case& c : cases) {
        // Position and context must come out the same when the text exists only as inflated
        // output.
        for (bool pack : {false, true}) {
            XmlTraceParser parser;
            const bool ok = pack ? parseBytes(parser, compressed(c.document), c.name)
                                 : parseText(parser, c.document, c.name);
            EXPECT_EQ(ok, c.ok) << c.document;
            // Errors and warnings are merged because a case may produce either, and the total must
            // be exactly one.
            std::vector<std::string> messages = parser.errors;
            messages.insert(messages.end(), parser.warnings.begin(), parser.warnings.end());
            ASSERT_EQ(messages.size(), 1u) << c.document << (pack ? " (compressed)" : "");
            EXPECT_EQ(messages[0], c.message) << (pack ? " (compressed)" : "");
        }
    }
}

TEST(XmlParser, MessagesOutsideAParseAndLongMessagesAreCut)
{
    XmlTraceParser parser;
    // With no parse running there is no name, line or column to give, so the prefix shrinks to
    // "XML:".
    parser.reportError("lost");
    parser.reportWarning("odd");
    EXPECT_EQ(parser.errors, std::vector<std::string>{"XML: error: lost\n"});
    EXPECT_EQ(parser.warnings, std::vector<std::string>{"XML: warning: odd\n"});
    EXPECT_EQ(parser.documentName(), nullptr);

    const std::string longName(600, 'n');
    XmlTraceParser cut;
    EXPECT_TRUE(parseText(cut, "<bar/>", longName.c_str()));
    ASSERT_EQ(cut.warnings.size(), 1u);
    // The cut message has 511 characters: 6 for "XML - " and the first 505 of the 600 in the name.
    // The line number and the wording after the name are lost.
    EXPECT_EQ(cut.warnings[0].size(), 511u);
    EXPECT_EQ(cut.warnings[0], "XML - " + longName.substr(0, 505));
}

TEST(XmlParser, LoadReadsThroughTheFileManagerWithThePathAsName)
{
    testsupport::TempTree tree;
    tree.write("ui/plain.ifc", "<k0>\n<foo/></k0>");
    const Bytes packed = compressed("<k0><k5>0x10</k5></k0>");
    tree.write("ui/packed.ifc", std::string(packed.begin(), packed.end()));
    startFileManager();
    // The file manager has to be started before a root can be added, and the loads below find
    // their files through this root.
    ASSERT_NE(gFileManager.addSearchRoot(tree.enginePath("").c_str()), nullptr);

    XmlTraceParser parser;
    // The path is written with a backslash while the file was created with a forward slash; the
    // message repeats the path as it was passed.
    EXPECT_TRUE(parser.load("ui\\plain.ifc"));
    EXPECT_EQ(parser.warnings, std::vector<std::string>{"XML - ui\\plain.ifc(2): warning: node 'foo' not handled\n"});
    EXPECT_TRUE(parser.load("ui\\packed.ifc"));
    // Captures add up over both loads: k0 from the first file, then k0 and k5 from the second. The
    // unhandled foo is not among them. Index 2 is therefore k5, whose 0x10 reads as 16.
    ASSERT_EQ(parser.nodes.size(), 3u);
    EXPECT_EQ(parser.nodes[2].value.i[0], 16);

    parser.warnings.clear();
    EXPECT_FALSE(parser.load("ui\\none.ifc"));
    // A file that cannot be loaded gives a warning instead of an error, in the form without a
    // document name, since no parse has begun.
    EXPECT_EQ(parser.warnings, std::vector<std::string>{"XML: warning: unable to load xml file ui\\none.ifc\n"});
    stopFileManager();
}

namespace {

// One conversion and all it should leave in the node. When ok is false, the lists are empty and
// the count is 0, which the test reads as every word being zero.
struct KindCase {
    uint32_t kind;
    const char* text;
    bool ok;
    std::vector<uint32_t> value;   // leading words of the value block; the rest must be 0
    // A separate block of four floats, filled by kind 45 alone in this table.
    std::vector<uint32_t> second;
    // Number of elements for the counted kinds, and 0 for the others.
    int32_t count;
    // The raw words of all elements, with padding words included as zeros.
    std::vector<uint32_t> array;
};

} // namespace

TEST(XmlParser, EveryValueKindConvertsAsItsLayoutSays)
{
    // Stands for a padding word, to make the gaps in the layouts visible.
    const float o = 0;
    // Many layouts pad three components to four words: kind 19 puts its fourth number in word 4,
    // after an empty word 3. Kind 22 instead packs its triples without gaps, so two elements take
    // six words. Kinds 43 and 44 move the lowest byte to the top, turning 0x11223344 into
    // 0x44112233. A count of zero or less is valid and gives an empty array, but a count larger
    // than the numbers that follow fails.
    const KindCase cases[] = {
        // Single floats and the C library's float forms.
        {3, "1.5", true, floats({1.5f}), {}, 0, {}},
        {3, " \t-2.5e1\n", true, floats({-25}), {}, 0, {}},
        {3, "0x1p4", true, floats({16}), {}, 0, {}},
        {3, "1e-50", true, floats({0}), {}, 0, {}},
        {3, "1 2", true, floats({1}), {}, 0, {}},  // values past the kind's own are ignored
        {3, "1e39", false, {}, {}, 0, {}},        // outside float's range
        {3, "1.5f", false, {}, {}, 0, {}},
        {3, "abc", false, {}, {}, 0, {}},
        {3, "", false, {}, {}, 0, {}},
        // Signed integers: base detection, 32-bit range checked.
        {5, "010", true, ints({8}), {}, 0, {}},
        {5, "0x10", true, ints({16}), {}, 0, {}},
        {5, "-0x10", true, ints({-16}), {}, 0, {}},
        {5, "+7", true, ints({7}), {}, 0, {}},
        {5, "2147483647", true, ints({2147483647}), {}, 0, {}},
        {5, "-2147483648", true, ints({-2147483648LL}), {}, 0, {}},
        {5, "2147483648", false, {}, {}, 0, {}},
        {5, "-2147483649", false, {}, {}, 0, {}},
        {5, "99999999999999999999999", false, {}, {}, 0, {}},
        {5, "08", false, {}, {}, 0, {}},
        {5, "0x", false, {}, {}, 0, {}},
        {5, "12abc", false, {}, {}, 0, {}},
        {5, "1.5", false, {}, {}, 0, {}},
        // Unsigned integers: a minus sign negates modulo 2^32, as the C library does.
        {7, "4294967295", true, ints({0xFFFFFFFF}), {}, 0, {}},
        {7, "-1", true, ints({0xFFFFFFFF}), {}, 0, {}},
        {7, "4294967296", false, {}, {}, 0, {}},
        // Fixed groups.
        {9, "1 2", true, floats({1, 2}), {}, 0, {}},
        {9, "1", false, {}, {}, 0, {}},
        {11, "3 -4", true, ints({3, -4}), {}, 0, {}},
        {13, "1 2 3", true, floats({1, 2, 3}), {}, 0, {}},
        {21, "1 2 3", true, floats({1, 2, 3}), {}, 0, {}},
        {25, "1 2 3", true, floats({1, 2, 3}), {}, 0, {}},
        {15, "1 -2 0x3", true, ints({1, -2, 3}), {}, 0, {}},
        {17, "1 2 3 4", true, floats({1, 2, 3, 4}), {}, 0, {}},
        {23, "1 2 3 4", true, floats({1, 2, 3, 4}), {}, 0, {}},
        {29, "1 2 3 4", true, floats({1, 2, 3, 4}), {}, 0, {}},
        {31, "1 2 3 4", true, floats({1, 2, 3, 4}), {}, 0, {}},
        {39, "1 2 3 4", true, floats({1, 2, 3, 4}), {}, 0, {}},
        {19, "1 2 3 4 5 6", true, floats({1, 2, 3, o, 4, 5, 6}), {}, 0, {}},
        {27, "1 2 3 4 5 6", true, floats({1, 2, 3, o, 4, 5, 6}), {}, 0, {}},
        {33, "1 2 3 4 5 6 7 8 9", true, floats({1, 2, 3, o, 4, 5, 6, o, 7, 8, 9}), {}, 0, {}},
        {35, "1 2 3 4 5 6 7 8 9 10 11 12", true, floats({1, 2, 3, o, 4, 5, 6, o, 7, 8, 9, o, 10, 11, 12}), {}, 0, {}},
        {35, "1 2 3 4 5 6 7 8 9 10 11", false, {}, {}, 0, {}},
        {37, "1 2 3 4", true, floats({1, 2, 3, o, 4}), {}, 0, {}},
        {41, "1 2 3 4 5 6 7", true, floats({1, 2, 3, 4, 5, 6, 7}), {}, 0, {}},
        {43, "0x11223344", true, ints({0x44112233}), {}, 0, {}},
        {43, "0xFF000080", true, ints({0x80FF0000}), {}, 0, {}},
        {45, "1 2 3 4", true, {}, floats({1, 2, 3, 4}), 0, {}},
        // Counted kinds: the count, then that many elements of the kind's element size.
        {4, "0", true, {}, {}, 0, {}},
        {4, "-2", true, {}, {}, 0, {}},
        {4, "3 1 2 3", true, {}, {}, 3, floats({1, 2, 3})},
        {4, "3 1 2", false, {}, {}, 0, {}},
        {4, "1000000000 1", false, {}, {}, 0, {}},
        {4, "x 1", false, {}, {}, 0, {}},
        {6, "2 010 -1", true, {}, {}, 2, ints({8, -1})},
        {8, "2 4294967295 0x10", true, {}, {}, 2, ints({0xFFFFFFFF, 16})},
        {8, "1 4294967296", false, {}, {}, 0, {}},
        {10, "2 1 2 3 4", true, {}, {}, 2, floats({1, 2, 3, 4})},
        {12, "1 5 -6", true, {}, {}, 1, ints({5, -6})},
        {14, "2 1 2 3 4 5 6", true, {}, {}, 2, floats({1, 2, 3, o, 4, 5, 6, o})},
        {16, "1 1 2 3", true, {}, {}, 1, ints({1, 2, 3})},
        {18, "1 1 2 3 4", true, {}, {}, 1, floats({1, 2, 3, 4})},
        {24, "1 1 2 3 4", true, {}, {}, 1, floats({1, 2, 3, 4})},
        {20, "1 1 2 3 4 5 6", true, {}, {}, 1, floats({1, 2, 3, o, 4, 5, 6, o})},
        {28, "1 1 2 3 4 5 6", true, {}, {}, 1, floats({1, 2, 3, o, 4, 5, 6, o})},
        {22, "2 1 2 3 4 5 6", true, {}, {}, 2, floats({1, 2, 3, 4, 5, 6})},
        {26, "1 1 2 3", true, {}, {}, 1, floats({1, 2, 3})},
        {34, "1 1 2 3 4 5 6 7 8 9", true, {}, {}, 1, floats({1, 2, 3, o, 4, 5, 6, o, 7, 8, 9, o})},
        {36, "1 1 2 3 4 5 6 7 8 9 10 11 12", true, {}, {}, 1,
         floats({1, 2, 3, o, 4, 5, 6, o, 7, 8, 9, o, 10, 11, 12, o})},
        {38, "2 1 2 3 4 5 6 7 8", true, {}, {}, 2, floats({1, 2, 3, o, 4, o, o, o, 5, 6, 7, o, 8, o, o, o})},
        {42, "1 1 2 3 4 5 6 7", true, {}, {}, 1, floats({1, 2, 3, 4, 5, 6, 7, o})},
        {44, "2 0x11223344 0xAABBCCDD", true, {}, {}, 2, ints({0x44112233, 0xDDAABBCC})},
        {46, "1 1 2 3 4", true, {}, {}, 1, floats({1, 2, 3, 4})},
        {30, "1 1 2 3 4", true, {}, {}, 1, floats({1, 2, 3, 4})},
        {32, "1 1 2 3 4", true, {}, {}, 1, floats({1, 2, 3, 4})},
        {40, "1 1 2 3 4", true, {}, {}, 1, floats({1, 2, 3, 4})},
    };
    for (const KindCase& c : cases) {
        // The element under test is the document root, so exactly one node is expected.
        const std::string document =
            "<k" + std::to_string(c.kind) + ">" + c.text + "</k" + std::to_string(c.kind) + ">";
        XmlTraceParser parser;
        // The parse returns true for failing cases too; the failure shows only in the error list.
        EXPECT_TRUE(parseText(parser, document)) << document;
        ASSERT_EQ(parser.nodes.size(), 1u) << document;
        const XmlCapture& node = parser.nodes[0];
        EXPECT_EQ(parser.errors.size(), c.ok ? 0u : 1u) << document;
        if (!c.ok && !parser.errors.empty()) {
            EXPECT_NE(parser.errors[0].find("error: Process error ("), std::string::npos) << document;
        }
        EXPECT_EQ(node.kind, c.kind);
        // A value kind leaves no text behind, whether or not the conversion succeeded.
        EXPECT_EQ(node.text, "") << document;
        // All sixteen words are checked, so a value written past the layout's end or left after a
        // failure is noticed.
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(node.value.u[i], i < c.value.size() ? c.value[i] : 0u) << document << " word " << i;
        for (size_t i = 0; i < 4; ++i) {
            uint32_t w;
            // The floats are compared by their bits, as in the value block.
            std::memcpy(&w, &node.second[i], sizeof w);
            EXPECT_EQ(w, i < c.second.size() ? c.second[i] : 0u) << document << " second " << i;
        }
        EXPECT_EQ(node.count, c.count) << document;
        EXPECT_EQ(node.array, c.array) << document;
    }
}

TEST(XmlParser, ElementSizesOfCountedKinds)
{
    // Sizes are in bytes and include padding: kind 14 takes 16 for three floats, kind 22 takes 12
    // for the same number, and kind 38 takes 32 for four numbers spread over two groups of four
    // words. Kinds without a count answer 0.
    const std::pair<uint32_t, size_t> sizes[] = {
        {4, 4},   {6, 4},   {8, 4},   {10, 8},  {12, 8},  {14, 16}, {16, 12}, {18, 16}, {20, 32}, {22, 12},
        {24, 16}, {26, 12}, {28, 32}, {30, 16}, {32, 16}, {34, 48}, {36, 64}, {38, 32}, {40, 16}, {42, 32},
        {44, 4},  {46, 16}, {3, 0},   {35, 0},  {0, 0},   {2, 0},   {47, 0},
    };
    for (const auto& [kind, size] : sizes) EXPECT_EQ(XmlNode::elementSize(kind), size) << kind;
}

TEST(XmlParser, TextKindsKeepTheirTextEvenWhenEmpty)
{
    // Kinds 0 and 2, and the numbers 47 and 100 beyond the value kinds, are treated as text, for
    // which even an empty node converts successfully.
    for (uint32_t kind : {0u, 2u, 47u, 100u}) {
        XmlNode node;
        EXPECT_TRUE(node.convert(kind));
        EXPECT_EQ(node.count(), 0);
    }
    XmlTraceParser parser;
    EXPECT_TRUE(parseText(parser, "<k0><k2> 1 2 </k2><k0/></k0>"));
    ASSERT_EQ(parser.nodes.size(), 3u);
    // Text stays as written: the surrounding spaces remain and the digits are not read as numbers.
    EXPECT_EQ(parser.nodes[1].text, " 1 2 ");
    EXPECT_EQ(parser.nodes[2].text, "");
    EXPECT_TRUE(parser.errors.empty());
}

TEST(XmlParser, CountTooLargeForItsTextOrTheBoundFailsWithoutAllocating)
{
    // A count the text cannot hold is refused before anything is allocated.
    XmlTraceParser parser;
    // At the 64 bytes elementSize gives for kind 36, this count would ask for 128 billion bytes,
    // while three numbers do not even fill one element.
    EXPECT_TRUE(parseText(parser, "<k36>2000000000 1 2 3</k36>"));
    ASSERT_EQ(parser.nodes.size(), 1u);
    EXPECT_EQ(parser.nodes[0].count, 0);
    EXPECT_EQ(parser.errors.size(), 1u);

    // A count past the bound fails even when every element follows.
    std::string text = std::to_string(XmlNode::kMaxCount + 1);
    // The loop runs one time more than kMaxCount, so the text holds as many elements as the count
    // claims and the bound alone can cause the failure.
    for (int32_t i = 0; i <= XmlNode::kMaxCount; ++i) text += " 0";
    XmlTraceParser bounded;
    EXPECT_TRUE(parseText(bounded, "<k6>" + text + "</k6>"));
    ASSERT_EQ(bounded.nodes.size(), 1u);
    EXPECT_EQ(bounded.nodes[0].count, 0);
    EXPECT_EQ(bounded.errors.size(), 1u);

    // At the bound every element is there.
    text = std::to_string(XmlNode::kMaxCount);
    for (int32_t i = 0; i < XmlNode::kMaxCount; ++i) text += " 1";
    XmlTraceParser full;
    EXPECT_TRUE(parseText(full, "<k6>" + text + "</k6>"));
    ASSERT_EQ(full.nodes.size(), 1u);
    EXPECT_EQ(full.nodes[0].count, XmlNode::kMaxCount);
    // The last element proves that the array was filled to its end and not merely sized.
    EXPECT_EQ(full.nodes[0].array.back(), 1u);
    EXPECT_TRUE(full.errors.empty());
}

TEST(XmlParser, FailedConversionShowsZeroedValuesAndStillCallsTheHandler)
{
    XmlTraceParser parser;
    // Captures 2, 3 and 5 are the failing ones: an empty value, two numbers where four are needed,
    // and a count of 3 with one element. In the second and third some numbers could be read before
    // the failure, and those must not remain visible either.
    EXPECT_TRUE(parseText(parser, "<k0><k17>1 2 3 4</k17><k17></k17><k17>5 6</k17><k4>2 7 8</k4><k4>3 1</k4></k0>"));
    ASSERT_EQ(parser.nodes.size(), 6u);
    EXPECT_EQ(parser.errors.size(), 3u);
    // The same recycled node held 1 2 3 4 before; the handler sees none of it.
    EXPECT_EQ(parser.nodes[1].node, parser.nodes[2].node);
    for (int n : {2, 3, 5}) {
        for (uint32_t w : parser.nodes[n].value.u) EXPECT_EQ(w, 0u) << n;
        EXPECT_EQ(parser.nodes[n].count, 0) << n;
        EXPECT_TRUE(parser.nodes[n].array.empty()) << n;
    }
    // The good k4 before the failing one gives the shared node an array, which the failing one
    // must then not show.
    EXPECT_EQ(parser.nodes[4].array, floats({7, 8}));
}

TEST(XmlParser, StopFlagEndsTheParseAfterThePieceAndAnswersFalse)
{
    // The stop comes in the first 512-byte piece; nothing is processed after it.
    std::string document = "<k0><k3>1</k3><stop/><k3>2</k3>" + std::string(600, ' ') + "<k3>3</k3></k0>";
    for (bool pack : {false, true}) {
        XmlTraceParser parser;
        const bool ok = pack ? parseBytes(parser, compressed(document)) : parseText(parser, document);
        // A stop returns false without an error, which lets a caller tell it from a failure.
        EXPECT_FALSE(ok);
        EXPECT_TRUE(parser.errors.empty());
        ASSERT_EQ(parser.nodes.size(), 3u);  // k0, k3 and stop
        EXPECT_EQ(parser.nodes[2].name, "stop");
        // Every node that was started was also ended.
        size_t starts = 0;
        // Each comparison adds 1 when the line begins with the word. The open k0 has to be ended
        // as well when the parse stops, or the two totals would differ.
        size_t ends = 0;
        for (const std::string& line : parser.trace) {
            starts += line.rfind("start ", 0) == 0;
            ends += line.rfind("end ", 0) == 0;
        }
        EXPECT_EQ(starts, ends);
    }
    // The flag does not outlive its parse.
    XmlTraceParser parser;
    EXPECT_FALSE(parseText(parser, "<stop/>"));
    // The flag can still be read after the parse that set it and is cleared when the next one
    // begins.
    EXPECT_TRUE(parser.stopped());
    EXPECT_TRUE(parseText(parser, "<k3>1</k3>"));
    EXPECT_FALSE(parser.stopped());
}

TEST(XmlParser, CharacterDataKeepsSingleCharactersAndDropsLongerWhiteSpace)
{
    struct Case {
        const char* document;
        const char* text;
    };
    // The rule applies to each run of character data as Expat delivers it. In the first case the
    // line break is a run of one character and stays, and "  b" stays whole because it is not all
    // white space. Two tabs or two spaces alone are dropped. An entity such as &amp; yields a
    // single character.
    const Case cases[] = {
        {"<k2>a\n  b</k2>", "a\n  b"},
        {"<k2>\n</k2>", "\n"},
        {"<k2> </k2>", " "},
        {"<k2>\t\t</k2>", ""},
        {"<k2>  <k0/></k2>", ""},
        {"<k2>a&amp;&#65;&lt;</k2>", "a&A<"},
        {"<k2><![CDATA[ x ]]></k2>", " x "},
        {"<k2><!-- c -->t</k2>", "t"},
    };
    for (const Case& c : cases) {
        XmlTraceParser parser;
        EXPECT_TRUE(parseText(parser, c.document)) << c.document;
        ASSERT_FALSE(parser.nodes.empty()) << c.document;
        EXPECT_EQ(parser.nodes[0].text, c.text) << c.document;
    }
}

TEST(XmlParser, NamesPrefixesAndAttributes)
{
    // Replaces the recording of the base class, so nodes and trace stay empty and seen holds the
    // result.
    struct Probe : XmlTraceParser {
        std::vector<std::string> seen;
        void onNodeStart(XmlNode& node) override
        {
            std::string line = std::string(node.name()) + "|" + node.prefix();
            // A missing attribute gives null while an empty one gives an empty string, and the
            // line must show the difference; building a string from null would be undefined.
            const char* a = node.getAttribute("a");
            const XmlAttribute* b = node.findAttribute("b");
            line += std::string("|a=") + (a ? a : "null");
            line += std::string("|b=") + (b ? std::string(b->prefix.c_str()) + ":" + b->value.c_str() : "null");
            line += std::string("|A=") + (node.getAttribute("A") ? node.getAttribute("A") : "null");
            line += "|" + std::to_string(node.attributeCount());
            seen.push_back(line);
        }
    } parser;
    // Only a leading colon followed by a second one splits off a prefix: ":ns:k0" is k0 with
    // prefix ns. Attribute names follow the same rule and are case-sensitive, so a and A are two
    // attributes. onNodeStart is called for unhandled elements too, which is why seen has five
    // lines.
    EXPECT_TRUE(parseText(parser, "<:ns:k0 a=\"1\" :p:b=\"2\" A=\"3\">"
                                  "<x:k2 b=\"4\"/><:k2/><::k2/><k2 a=\"\"/></:ns:k0>"));
    const std::vector<std::string> expected = {
        "k0|ns|a=1|b=p:2|A=3|3",
        "x:k2||a=null|b=:4|A=null|1",
        ":k2||a=null|b=null|A=null|0",
        "k2||a=null|b=null|A=null|0",
        "k2||a=|b=null|A=null|1",
    };
    EXPECT_EQ(parser.seen, expected);
    // "x:k2" and ":k2" are names of their own and so unhandled; "::k2" has an empty prefix.
    EXPECT_EQ(parser.warnings.size(), 2u);
}

TEST(XmlParser, NodesAreRecycledAndKnowTheirParents)
{
    XmlTraceParser parser;
    EXPECT_TRUE(parseText(parser, "<k0><k3 a=\"1\" b=\"2\">1</k3><k3 c=\"3\">2</k3><k2><k3>3</k3></k2></k0>"));
    ASSERT_EQ(parser.nodes.size(), 5u);
    const XmlCapture& root = parser.nodes[0];
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(parser.nodes[1].parent, root.node);
    // Siblings share one node; the nested element needs a second one.
    EXPECT_EQ(parser.nodes[1].node, parser.nodes[2].node);
    // The k2 takes over the node that the k3 siblings gave back. While it is open its own child
    // cannot use that node.
    EXPECT_EQ(parser.nodes[3].node, parser.nodes[1].node);
    EXPECT_EQ(parser.nodes[4].parent, parser.nodes[3].node);
    EXPECT_NE(parser.nodes[4].node, parser.nodes[3].node);

    // A second parse reuses the free list and leaves no trace of the first.
    parser.nodes.clear();
    EXPECT_TRUE(parseText(parser, "<k0><k3>9</k3></k0>"));
    // The captures were cleared, so index 1 is the k3 of the second parse.
    ASSERT_EQ(parser.nodes.size(), 2u);
    EXPECT_EQ(parser.nodes[1].value.u[0], bitsOf(9));
}

namespace {

// A parser whose rows arrive out of order, with names that prefix each other, a
// catch-all at the end and a row without callback.
class SortedTableParser : public XmlParser {
public:
    std::vector<std::string> calls;
    std::vector<std::string> warnings;

    // Both objects are static, so sorting is kept between calls and shared by all instances of the
    // class. A row holds a name, a value kind and a callback, and the row with a null name ends
    // the list without being counted.
    XmlNodeHandlerTable& getNodeHandlers() override
    {
        static XmlNodeHandler rows[] = {
            {"b", 5, xmlNodeCallback(&SortedTableParser::onB)},
            {"abc", 0, xmlNodeCallback(&SortedTableParser::onAbc)},
            {"a", 3, xmlNodeCallback(&SortedTableParser::onA)},
            {"silent", 5, nullptr},
            {"ab", 2, xmlNodeCallback(&SortedTableParser::onAb)},
            {"any", 1, xmlNodeCallback(&SortedTableParser::onAny)},
            {nullptr, 0, nullptr},
        };
        static XmlNodeHandlerTable table(rows);
        return table;
    }
    void onWarning(const char* message) override { warnings.emplace_back(message); }

    void onA(XmlNode& n) { calls.push_back(std::string("a:") + n.name()); }
    void onAb(XmlNode& n) { calls.push_back(std::string("ab:") + n.name()); }
    void onAbc(XmlNode& n) { calls.push_back(std::string("abc:") + n.name()); }
    // The row asks for kind 5, so the number is already converted when the handler runs.
    void onB(XmlNode& n) { calls.push_back(std::string("b:") + n.name() + "=" + std::to_string(n.value().i[0])); }
    // Receives the elements no other row names, with their text intact.
    void onAny(XmlNode& n) { calls.push_back(std::string("any:") + n.name() + "=" + n.text().c_str()); }
};

} // namespace

TEST(XmlParser, HandlerTableIsSortedOnceAndSearched)
{
    SortedTableParser parser;
    // The names zz, A and abcd go to the catch-all: matching is case-sensitive and needs the full
    // name, so abcd is not taken for abc. The silent row has no callback but still counts as
    // handled, so it gives neither a call nor a warning.
    EXPECT_TRUE(parseText(parser, "<abc><a>1</a><ab/><b>0x20</b><silent>1</silent><zz>t</zz><A/><abcd/></abc>"));
    const std::vector<std::string> expected = {"abc:abc", "a:a", "ab:ab", "b:b=32", "any:zz=t", "any:A=", "any:abcd="};
    EXPECT_EQ(parser.calls, expected);
    EXPECT_TRUE(parser.warnings.empty());

    const XmlNodeHandlerTable& table = parser.getNodeHandlers();
    // The parse above has sorted the table. Catch-all rows come first, the others follow by name
    // with a shorter name before those it begins.
    EXPECT_TRUE(table.sorted);
    EXPECT_EQ(table.count, 6u);
    EXPECT_EQ(table.catchAlls, 1u);
    const char* order[] = {"any", "a", "ab", "abc", "b", "silent"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(table.rows[i].name, order[i]);
}

TEST(XmlParser, BaseParserHasNoRowsAndWarnsForEveryElement)
{
    // Adds nothing but the recording of warnings, so the handler table is the base class's own.
    struct Base : XmlParser {
        std::vector<std::string> warnings;
        void onWarning(const char* message) override { warnings.emplace_back(message); }
    } parser;
    EXPECT_TRUE(parseText(parser, "<a>\n<b/></a>"));
    // Each element is processed, and so warned about, on the line where its first child
    // starts or where it ends.
    const std::vector<std::string> expected = {"XML - ~buffer~(2): warning: node 'a' not handled\n",
                                               "XML - ~buffer~(2): warning: node 'b' not handled\n"};
    EXPECT_EQ(parser.warnings, expected);
}

TEST(XmlParser, CompressedDocumentsFailOnceWithoutBeingFedPlain)
{
    // Several input slices and many inflated pieces, so that output reaches Expat well
    // before the damage.
    std::string document = "<k0>";
    // A fixed generator makes the values repeatable, and their irregular digits compress poorly,
    // which keeps the packed form large. The multiplication wraps modulo 2^32, which is defined
    // for unsigned values.
    uint32_t seed = 12345;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        char element[32];
        std::snprintf(element, sizeof element, "<k7>0x%08x</k7>\n", unsigned(seed));
        document += element;
    }
    document += "</k0>";
    const Bytes packed = compressed(document);
    // If the packed data fell below this size, the test would no longer cover input that spans
    // several slices.
    ASSERT_GT(packed.size(), 2048u);

    XmlTraceParser whole;
    EXPECT_TRUE(parseBytes(whole, packed));
    // The 400 k7 elements and the root.
    EXPECT_EQ(whole.nodes.size(), 401u);
    EXPECT_TRUE(whole.errors.empty());
    XmlTraceParser plainWhole;
    EXPECT_TRUE(parseText(plainWhole, document));
    EXPECT_EQ(whole.trace, plainWhole.trace);

    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;  // null: Expat's own error
    };
    Bytes corrupt = packed;
    // Flips bits in sixteen bytes in the middle, after much of the output has already been parsed.
    for (size_t i = packed.size() / 2; i < packed.size() / 2 + 16; ++i) corrupt[i] ^= 0x55;
    Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    Bytes badChecksum = packed;
    // The last byte belongs to the Adler-32 checksum at the end of a zlib stream. All the content
    // inflates correctly before the mismatch is seen, and the parse must still fail.
    badChecksum.back() ^= 1;
    const Case cases[] = {
        {"corrupt", corrupt, "error: compressed data is corrupt"},
        {"truncated", truncated, "error: compressed data is truncated"},
        {"bad checksum", badChecksum, "error: compressed data is corrupt"},
        {"xml error", compressed("<k0><k3>1</k3>"), "error 3: no element found"},
        {"empty stream", compressed(""), "error 3: no element found"},
    };
    for (const Case& c : cases) {
        XmlTraceParser parser;
        EXPECT_FALSE(parseBytes(parser, c.bytes)) << c.what;
        // A second error would mean that the damaged bytes had also been tried as plain text, or
        // that Expat had complained about the cut-off document on top.
        ASSERT_EQ(parser.errors.size(), 1u) << c.what;
        if (c.message) {
            EXPECT_NE(parser.errors[0].find(c.message), std::string::npos) << parser.errors[0];
        }
    }

    // A stream whose header zlib refuses is plain text to Expat.
    XmlTraceParser plain;
    EXPECT_FALSE(parseText(plain, "x\x9c garbage"));
    ASSERT_EQ(plain.errors.size(), 1u);
    // The wording and the column are Expat's: the raw bytes reached it and it stopped at the one
    // after x.
    EXPECT_NE(plain.errors[0].find("error 4: not well-formed (invalid token) (1 x^"), std::string::npos);

    // Bytes after the end of a whole stream are ignored.
    Bytes trailing = compressed("<k3>1</k3>");
    // Passed on to Expat, this byte would be an error after the root element has closed.
    trailing.push_back('<');
    XmlTraceParser tail;
    EXPECT_TRUE(parseBytes(tail, trailing));
    EXPECT_EQ(tail.nodes.size(), 1u);
}

TEST(XmlParser, DocumentSizeIsBounded)
{
    // A compression bomb: a little over the bound of white space.
    std::string bomb = "<k2>" + std::string(XmlParser::kMaxDocumentSize, ' ') + "</k2>";
    XmlTraceParser inflated;
    // The packed form is far smaller than the bound, so the limit has to be applied to the output
    // while inflating. The plain document below can be refused by its given size and has a message
    // of its own.
    EXPECT_FALSE(parseBytes(inflated, compressed(bomb)));
    ASSERT_EQ(inflated.errors.size(), 1u);
    EXPECT_NE(inflated.errors[0].find("error: inflated document too large"), std::string::npos);

    XmlTraceParser plain;
    EXPECT_FALSE(parseText(plain, bomb));
    ASSERT_EQ(plain.errors.size(), 1u);
    EXPECT_NE(plain.errors[0].find("error: document too large"), std::string::npos);
}

TEST(XmlParser, NestingDepthIsBounded)
{
    // Wraps one k3 in the given number of k0 elements, so the deepest level is depth + 1.
    auto nested = [](uint32_t depth) {
        std::string open, close;
        for (uint32_t i = 0; i < depth; ++i) {
            open += "<k0>";
            close += "</k0>";
        }
        return open + "<k3>1</k3>" + close;
    };
    XmlTraceParser deepest;
    // This reaches exactly kMaxDepth levels, the greatest depth allowed.
    EXPECT_TRUE(parseText(deepest, nested(XmlParser::kMaxDepth - 1)));
    EXPECT_TRUE(deepest.errors.empty());

    // One level too many. The second document adds another root element, which is an XML error in
    // itself, but the first failure must remain the only one reported.
    for (const std::string& document : {nested(XmlParser::kMaxDepth), nested(XmlParser::kMaxDepth) + "<k0/>"}) {
        XmlTraceParser parser;
        EXPECT_FALSE(parseText(parser, document));
        ASSERT_EQ(parser.errors.size(), 1u);
        EXPECT_NE(parser.errors[0].find("error: elements nested too deeply"), std::string::npos);
        size_t starts = 0;
        size_t ends = 0;
        for (const std::string& line : parser.trace) {
            starts += line.rfind("start ", 0) == 0;
            ends += line.rfind("end ", 0) == 0;
        }
        // The element beyond the limit is never started, and those already open are all ended.
        EXPECT_EQ(starts, XmlParser::kMaxDepth);
        EXPECT_EQ(ends, starts);
    }
    // An empty element at the bound: Expat still reports its end after the abort.
    XmlTraceParser parser;
    std::string document = nested(XmlParser::kMaxDepth - 1);
    // Swaps the ten characters of the inner element for an empty one and then adds one k0 around
    // it. The k3 now stands one level beyond the bound, and the appended end tag balances the
    // added k0.
    document.replace(document.find("<k3>1</k3>"), 10, "<k3/>");
    document.insert(document.find("<k3/>"), "<k0>");
    EXPECT_FALSE(parseText(parser, document + "</k0>"));
    EXPECT_EQ(parser.errors.size(), 1u);
}

TEST(XmlParser, EntitiesCannotGrowTheDocument)
{
    // Declared entities are not expanded into text.
    XmlTraceParser parser;
    EXPECT_TRUE(parseText(parser, "<!DOCTYPE k2 [<!ENTITY e \"xyz\">]><k2>a&e;b</k2>"));
    ASSERT_EQ(parser.nodes.size(), 1u);
    // The reference to e vanishes from the text, leaving the characters around it.
    EXPECT_EQ(parser.nodes[0].text, "ab");

    // Nested entities in an attribute are cut off by Expat's amplification limit.
    std::string laughs = "<!DOCTYPE k0 [<!ENTITY l0 \"lollollollollollollollollollol\">";
    // Each entity refers ten times to the one before, so l9 stands for a billion copies of l0.
    // Used in an attribute value, it is expanded by Expat itself, before the parser sees the
    // value.
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><k0 a=\"&l9;\"/>";
    XmlTraceParser bomb;
    EXPECT_FALSE(parseText(bomb, laughs));
    EXPECT_EQ(bomb.errors.size(), 1u);
}

TEST(XmlParser, AParseStartedFromAHandlerFails)
{
    struct Nested : XmlTraceParser {
        // Starts as true, so that a false value afterwards proves that the inner call was made and
        // refused.
        bool inner = true;
        void onNodeStart(XmlNode& node) override
        {
            // The recording of the base class must go on, as the checks below count its nodes and
            // errors.
            XmlTraceParser::onNodeStart(node);
            if (std::strcmp(node.name(), "k3") == 0) inner = parse("<k3/>", 5, "inner");
        }
    } parser;
    // The refused inner parse reports an error but does not disturb the outer one, which finishes
    // with its own two nodes. The inner k3 adds none.
    EXPECT_TRUE(parseText(parser, "<k0><k3>1</k3></k0>"));
    EXPECT_FALSE(parser.inner);
    ASSERT_EQ(parser.errors.size(), 1u);
    EXPECT_NE(parser.errors[0].find("error: parse already running"), std::string::npos);
    EXPECT_EQ(parser.nodes.size(), 2u);
}

TEST(XmlParser, ErrorsKeepTheEffectsOfEarlierNodesAndLeaveTheParserReusable)
{
    XmlTraceParser parser;
    EXPECT_FALSE(parseText(parser, "<k0><k3>1</k3><k3>2</k3><bad<</k0>"));
    // The root and both k3 elements were handled before the malformed tag and are not taken back.
    EXPECT_EQ(parser.nodes.size(), 3u);
    EXPECT_EQ(parser.errors.size(), 1u);
    // After a failure the parser holds no open node and no name, just as it would outside any
    // parse.
    EXPECT_EQ(parser.currentNode(), nullptr);
    EXPECT_EQ(parser.documentName(), nullptr);

    parser.trace.clear();
    EXPECT_TRUE(parseText(parser, "<k3>4</k3>", "again.ifc"));
    // The trace begins with the new root, so nothing of the k0 left open by the failed document is
    // carried over.
    EXPECT_EQ(parser.trace.front(), "start k3");
    EXPECT_EQ(parser.trace.back(), "end k3 text=''");
}
