// The ".pvm" file: the assembler against hand-written bytes, the reader's decoding, the
// tag, and the malformed files that must fail to link cleanly.
#include "parser/PModuleReader.h"
#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <cstring>

using namespace moduletest;

namespace {

// Builds small modules as byte vectors, by hand at fixed offsets or through PVMAssembler, and
// feeds them to PModuleReader or to the linker. The hand-written image pins down the format: the
// assembler must reproduce it byte for byte and the reader must decode it. The larger base module
// then serves as a valid starting point, which is damaged either by patching its finished bytes or
// by slipping extra instructions into its first function. Table rows pair such damage with the
// message expected, and one parameterised test runs them. Hand-written images get a header made
// only of the numbers passed in, so their offsets must match the bytes appended afterwards.
Bytes header(uint32_t code, uint32_t codeSize, uint32_t constants, uint32_t globals, uint32_t descriptors,
             uint32_t types, uint32_t memberRefs, uint32_t strings, uint32_t size)
{
    const std::string tag = "VRX Virtual machine module v1.90 (little endian)\x1A";
    Bytes out(116, 0);
    std::copy(tag.begin(), tag.end(), out.begin());
    put32(out, 56, code);
    put32(out, 60, codeSize);
    put32(out, 64, constants);
    put32(out, 72, globals);
    put32(out, 80, descriptors);
    put32(out, 88, types);
    put32(out, 96, memberRefs);
    put32(out, 104, strings);
    put32(out, 112, size);
    return out;
}

// Nothing is padded or aligned here; a caller that needs a table at a given offset appends the
// filler bytes itself.
void append(Bytes& out, std::initializer_list<uint8_t> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A global "gCount" of "int", a function "main" at code 0 without arguments, the constant
// 7, and code that assigns the constant to the global: written byte by byte.
Bytes tinyModuleByHand()
{
    // Each offset is the end of the part before it: code 116 + 25 = 141, padded to 144; constants
    // take 12 bytes to 156, globals and functions 12 + 8 + 16 to 192, descriptors 12 + 8 to 212,
    // types 12 to 224, member references 4 to 228, strings 16 to 244. Adding a byte anywhere
    // shifts every later argument.
    Bytes out = header(116, 25, 144, 156, 192, 212, 224, 228, 244);
    // Code at 116.
    append(out, {0x6C, 0, 0, 0, 0x0C, 0x00, 0x00, 0x00});  // 0: 108, layout at 4: size 12, 0 locals
    // The last operand byte is the selector: 1 picks the global table, 0 the function table.
    append(out, {0x66, 0x00, 0x00, 0x00, 0x01});          // 8: 102 global 0
    append(out, {0x67, 0x00, 0x00, 0x00, 0x00});          // 13: 103 constant 0
    append(out, {0x6D, 0x00, 0x03});                      // 18: 109 code 0, kind 3
    append(out, {0x6B, 0x01});                            // 21: 107 drop 1
    append(out, {0x7A});                                  // 23: 122
    append(out, {0x00});                                  // 24: end
    // The code ends at 116 + 25 = 141, so three filler bytes bring the constants to 144. They are
    // not counted in the code size.
    append(out, {0, 0, 0});                               // to 144
    // Constants at 144: count 1, 8 bytes; {type 0, 0, value 7}.
    append(out, {0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00});
    // Globals at 156: 1 global, 28 signature bytes, 1 function, 1 defined.
    append(out, {0x01, 0, 0, 0, 0x1C, 0, 0, 0, 0x01, 0x00, 0x01, 0x00});
    // Names are offsets into the string pool, not into the file. "gCount" fills bytes 0 to 6 with
    // its terminator, so "main" starts at 7 and "int" at 7 + 5 = 12, the 0x0C of the type entry.
    append(out, {0x00, 0, 0, 0, 0x00, 0x00, 0x00, 0x00});                          // "gCount": int
    append(out, {0x07, 0, 0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00}); // "main" at 0
    // Descriptors at 192: head, offset 12; {flags 0, n 1, no result, end, flag 0}.
    append(out, {0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0});
    // The count of 1 covers the end mark 0xFFFE itself, so a function without arguments still has
    // one list entry. The first 0xFFFE is the missing result. The descriptor lies at 192 + 12 =
    // 204, counted from the start of its table.
    append(out, {0x00, 0x01, 0xFE, 0xFF, 0xFE, 0xFF, 0x00, 0x00});
    // Types at 212: 1 entry {kind 0, 0, size 8, name "int"}.
    append(out, {0x01, 0, 0, 0, 0x00, 0x00, 0x08, 0x00, 0x0C, 0, 0, 0});
    // Member references at 224: none.
    append(out, {0, 0, 0, 0});
    // Strings at 228.
    for (const char* s : {"gCount", "main", "int"})
        out.insert(out.end(), s, s + std::strlen(s) + 1);
    return out;
}

// The same module through the assembler, without a single offset stated. Handles come before their
// uses: the global needs the type, and the function needs a label that is only placed later, when
// the code is written.
PVMAssembler tinyModule()
{
    PVMAssembler a;
    const auto intType = a.nativeType("int");
    const auto count = a.global("gCount", intType);
    const auto main = a.label();
    a.function("main", main);
    const auto seven = a.intConstant(7);
    // The empty frame gives the 12-byte layout with 0 locals, and placing the label first puts
    // "main" at code offset 0. The calls follow the order of the hand-written instructions,
    // because the bytes are compared one by one.
    a.place(main).enter(a.frame({})).global(count).constant(seven).op(0, 3).drop(1).ret();
    return a;
}

TEST(ModuleFile, AssemblerWritesTheHandWrittenBytes)
{
    const Bytes expected = tinyModuleByHand();
    const PVMAssembler::Module module = tinyModule().finish();
    SCOPED_TRACE(listing(module.bytes));
    // Checks the hand-written image before the comparison, so that a miscounted byte there is
    // reported as such and not as an assembler error.
    ASSERT_EQ(expected.size(), 244u);
    EXPECT_EQ(module.bytes, expected);
    // The offsets are checked on their own because the malformed rows patch bytes at positions
    // computed from them.
    EXPECT_EQ(module.offsets.code, 116u);
    EXPECT_EQ(module.offsets.strings, 228u);
}

// Decodes the hand-written image rather than an assembled one, so a mistake shared by assembler
// and reader cannot hide here. The size checks are ASSERTs because the lines after them index into
// the vectors.
TEST(ModuleFile, ReaderDecodesTheHandWrittenBytes)
{
    const Bytes bytes = tinyModuleByHand();
    PModuleReader reader;
    ASSERT_TRUE(reader.read(bytes.data(), bytes.size())) << reader.error();
    ASSERT_EQ(reader.types().size(), 1u);
    EXPECT_STREQ(reader.types()[0].name, "int");
    ASSERT_EQ(reader.globals().size(), 1u);
    EXPECT_STREQ(reader.globals()[0].name, "gCount");
    EXPECT_FALSE(reader.globals()[0].isExtern);
    ASSERT_EQ(reader.functions().size(), 1u);
    EXPECT_STREQ(reader.functions()[0].name, "main");
    EXPECT_EQ(reader.functions()[0].instruction, 0u);
    ASSERT_EQ(reader.descriptors().size(), 1u);
    EXPECT_EQ(reader.descriptors()[0].result, PModuleReader::kNoType);
    // The decoded list keeps its end mark, so no arguments means one entry, not an empty vector.
    EXPECT_EQ(reader.descriptors()[0].list, std::vector<uint16_t>{PModuleReader::kNoType});
    ASSERT_EQ(reader.constants().size(), 1u);
    EXPECT_EQ(reader.constants()[0].value, 7u);

    const auto& code = reader.code();
    // Six instructions out of 25 bytes: the ending 0 at offset 24 closes the code and is not
    // listed as an instruction.
    ASSERT_EQ(code.size(), 6u);
    // Each offset is the previous one plus that instruction's length: 108 takes 1 byte, 3 of
    // filler and 4 of layout, so the next starts at 8; then come lengths 5, 5, 3 and 2.
    const uint32_t offsets[] = {0, 8, 13, 18, 21, 23};
    const uint8_t opcodes[] = {108, 102, 103, 109, 107, 122};
    for (size_t i = 0; i < code.size(); ++i) {
        EXPECT_EQ(code[i].offset, offsets[i]) << i;
        EXPECT_EQ(code[i].opcode, opcodes[i]) << i;
    }
    EXPECT_EQ(code[1].b, 1);  // selector: global
    EXPECT_EQ(code[3].b, 3);  // kind
    EXPECT_EQ(code[4].a, 1);
    ASSERT_EQ(reader.layouts().size(), 1u);
    // A frame without locals is still 12 bytes, the size of its header, so the first local of any
    // frame lies at 12 or later.
    EXPECT_EQ(reader.layouts()[0].frameSize, 12);
}

// The layout of 108 lies at the 4-byte boundary counted from the start of the code, here
// at an odd file offset; an opcode byte with the high bit set decodes by its low seven
// bits.
TEST(ModuleFile, LayoutAlignmentCountsFromTheCodeAndHighBitOpcodesDecode)
{
    // One extra byte after the 116-byte header makes the code start at 117, and its 23 bytes end
    // at 140. The remaining tables then follow without gaps: 4, 12, 8, 12, 4 and 4 bytes, up to
    // 184.
    Bytes out = header(117, 23, 140, 144, 156, 164, 176, 180, 184);
    append(out, {0});                                     // the code starts at 117
    // The layout starts at code offset 4, which is file offset 121. Aligning by file offset would
    // choose 120 and take a 0xEE as part of the frame size, so the filler is deliberately not
    // zero.
    append(out, {0x6C, 0xEE, 0xEE, 0xEE, 20, 0, 1, 0});   // 0: 108, layout at 4: size 20, 1 local
    append(out, {0, 0, 0, 0, 12, 0, 0, 0});               //    type 0 at 12
    // 100 + 128 = 228 = 0xE4. The 108 before it takes 4 + 4 + 8 = 16 bytes, its one local adding a
    // type and an offset of 4 bytes each.
    append(out, {0xE4, 12, 0});                           // 16: 100 | 0x80, local 12
    append(out, {0x6B, 1});                               // 19: 107 drop 1
    append(out, {0xFA});                                  // 21: 122 | 0x80
    append(out, {0x00});                                  // 22: end
    ASSERT_EQ(out.size(), 140u);
    append(out, {0, 0, 0, 0});                            // constants: none
    append(out, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});    // no globals or functions
    append(out, {0, 0, 0, 0, 0, 0, 0, 0});                // descriptor head
    append(out, {1, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0});    // types: "int"
    append(out, {0, 0, 0, 0});                            // no member references
    out.insert(out.end(), {'i', 'n', 't', 0});
    ASSERT_EQ(out.size(), 184u);

    PModuleReader reader;
    ASSERT_TRUE(reader.read(out.data(), out.size())) << reader.error();
    ASSERT_EQ(reader.code().size(), 4u);
    EXPECT_EQ(reader.code()[1].opcode, 100);
    EXPECT_EQ(reader.code()[1].offset, 16u);
    EXPECT_EQ(reader.code()[1].frameOffset, 12u);
    EXPECT_EQ(reader.code()[3].opcode, 122);
    EXPECT_EQ(reader.layouts()[0].frameSize, 20);

    ModuleTable table;
    // Linking repeats the check past the reader: the opcodes with the high bit set must also come
    // out as ordinary instructions.
    const Linked linked = link(table, out);
    ASSERT_TRUE(linked) << linked.output;
    EXPECT_EQ(linked.output, "");
    const std::string code = testsupport::disassembleLinked(*linked.module);
    // The first line of the listing is cut off and the rest compared exactly. The local stated at
    // 12 appears at 24, because linking gives locals new frame offsets.
    EXPECT_EQ(code.substr(code.find('\n') + 1), "  1  local 0 @24\n  2  drop 1\n  3  return\n  4  end\n") << code;
}

// The compared part ends after "v1.9", which is 27 + 4 = 31 characters. So "v1.91" and a bare
// "v1.9" pass, while "v1.80" differs in the very last compared byte, "v2.0" two bytes earlier and
// "vrx" in the first.
TEST(ModuleFile, OnlyTheFirst31BytesOfTheTagAreCompared)
{
    for (const char* tag : {"VRX Virtual machine module v1.91 (little endian)", "VRX Virtual machine module v1.9"}) {
        // A fresh table for each tag keeps a global from one linked module from being found when
        // the next is checked.
        ModuleTable table;
        const Linked linked = link(table, tinyModule().tag(tag).finish().bytes);
        EXPECT_TRUE(linked) << tag << ": " << linked.output;
    }
    for (const char* tag : {"VRX Virtual machine module v1.80 (little endian)", "vrx Virtual machine module v1.90",
                            "VRX Virtual machine module v2.0"}) {
        ModuleTable table;
        const Linked linked = link(table, tinyModule().tag(tag).finish().bytes);
        EXPECT_FALSE(linked) << tag;
        EXPECT_EQ(linked.output, "") << tag;  // refused without a message
        EXPECT_EQ(table.find("gCount"), nullptr) << tag;
    }
    // Shorter than the tag.
    ModuleTable table;
    const std::string tag = "VRX Virtual machine module v1.90";
    // 20 bytes are fewer than the 31 to be compared, so the reader has to look at the image size
    // before it looks at the tag.
    const Bytes shortImage(tag.begin(), tag.begin() + 20);
    EXPECT_FALSE(link(table, shortImage));
}

// A module that uses every table: types, a global, two functions (one called by jump), an
// int and a string constant, a member reference, a loop, and the frame-offset operands.
struct Parts {
    // The handles are kept so that an Extra callback can refer to the types, constants and frame
    // of the module under construction.
    PVMAssembler::Type intType, stringType, variableType;
    PVMAssembler::Global count;
    PVMAssembler::Function twice;
    PVMAssembler::Constant one, hello;
    PVMAssembler::MemberRef isValid;
    PVMAssembler::Frame mainFrame;
    PVMAssembler::Label loop;
};

using Extra = std::function<void(PVMAssembler&, Parts&)>;

// The table sizes matter to the malformed rows, whose messages quote them: 3 types, 1 global, 2
// functions, 2 constants and 1 member reference. Adding an entry here changes texts such as "names
// constant 2 of 2", where 2 is the first index out of range.
PVMAssembler::Module baseModule(const Extra& extra = {})
{
    PVMAssembler a;
    Parts p{};
    p.intType = a.nativeType("int");
    p.stringType = a.nativeType("string");
    p.variableType = a.nativeType("variable");
    p.count = a.global("gCount", p.intType);
    const auto main = a.label();
    const auto twiceEntry = a.label();
    a.function("main", main);
    p.twice = a.function("twice", twiceEntry, PVMAssembler::signature(p.intType, {p.intType}));
    p.one = a.intConstant(1);
    p.hello = a.stringConstant("hello");
    p.isValid = a.memberRef(p.variableType, "isValid");
    // The int takes 12 to 20 and the string 20 to 52, which is why rows use 16 and 44 as frame
    // offsets that fall inside a local without naming one.
    p.mainFrame = a.frame({p.intType, p.stringType});

    a.place(main).enter(p.mainFrame);
    // int i = 1; then a loop: while (i) i = twice(i) ... (the shape is what matters here)
    a.local(p.mainFrame, 0).constant(p.one).op(0, 3).drop(1);
    p.loop = a.here();
    // The label was taken just before this local is loaded, so the jump goes backwards to an
    // instruction already written.
    a.local(p.mainFrame, 0).jumpIfFalse(p.loop);
    a.local(p.mainFrame, 0);
    PVMAssembler::Label back;
    // The call names the entry label of "twice", which is still unplaced here, so the assembler
    // has to fill in the target once the second function is written.
    a.beginCall(back).local(p.mainFrame, 0).endCall(twiceEntry, 1, back);
    a.drop(1);
    a.constant(p.hello).copy(p.mainFrame, 1).drop(1);
    a.global(p.count).null().callNone().drop(1);
    // Extra instructions go inside "main", after its frame entry and before its return. They may
    // therefore use the main frame, and the code behind them still ends properly.
    if (extra)
        extra(a, p);
    a.ret();

    const auto twiceFrame = a.frame({p.intType});
    a.place(twiceEntry).enter(twiceFrame);
    a.argument(0).copy(twiceFrame, 0).argument(0).op(34, 7, p.intType).drop(1);
    a.local(twiceFrame, 0).returnValue();
    return a.finish();
}

TEST(ModuleFile, TheBaseModuleLinks)
{
    const Bytes bytes = baseModule().bytes;
    SCOPED_TRACE(listing(bytes));
    ModuleTable table;
    const Linked linked = link(table, bytes);
    EXPECT_TRUE(linked) << linked.output;
    EXPECT_EQ(linked.output, "");
}

// One defect with the text it must produce. The image is made by a function so that it is built
// inside the running test, not while the table is initialised.
struct MalformedRow {
    const char* name;
    std::function<Bytes()> make;
    const char* message;  // a part of the one "Error: " line
};

// Changes bytes of a finished image, for defects the assembler would not write. Positions follow
// the format: o.types + 4 + 2 + 16 skips the count and two 8-byte entries to reach the size of
// type 2, and o.globals + 12 + 8 + 16 + 4 skips the head, one global and "main" to reach the code
// offset of "twice".
Bytes patched(const std::function<void(Bytes&, const PVMAssembler::Offsets&)>& patch, const Extra& extra = {})
{
    PVMAssembler::Module m = baseModule(extra);
    patch(m.bytes, m.offsets);
    return m.bytes;
}

// For defects in the code itself: the assembler still computes the offsets and sizes, so only the
// added instruction is wrong.
Bytes withCode(const Extra& extra)
{
    return baseModule(extra).bytes;
}

// Each row should break one rule and leave the earlier checks satisfied, or another message comes
// first. Counts are picked to overflow: 0x20000001 globals of 8 bytes wrap to 8 in 32 bits, the
// size of the one real global. Layout rows rest on an int of 8 and a string of 32 bytes: ints at
// 12 and 16 overlap at 16, and a string at 12 ends at 44, past a frame of 40.
const MalformedRow kMalformedRows[] = {
    {"truncated header", [] { Bytes b = baseModule().bytes; b.resize(100); return b; },
     "the header needs 116 bytes, the image has 100"},
    {"stated size past the end", [] { Bytes b = baseModule().bytes; b.resize(b.size() - 1); return b; },
     "the header states an image of"},
    {"code offset past the end",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, 56, o.size); }); }, "the code (offset"},
    {"code size past the end",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, 60, 0xFFFFFFF0u); }); }, "does not lie inside the image"},
    {"empty code", [] { return patched([](Bytes& b, const auto&) { put32(b, 60, 0); }); }, "the code (offset"},
    {"type table past the end",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, 88, o.size - 2); }); }, "the type table (offset"},
    {"string pool past the end",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, 104, o.size); }); }, "the string pool"},
    {"type count overflow",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, o.types, 0xFFFFFFFFu); }); },
     "the type table states 4294967295 entries"},
    {"global count overflow",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, o.globals, 0x20000001u); }); },
     "the global and function table"},
    {"member-reference count overflow",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, o.memberRefs, 0x40000000u); }); },
     "the member-reference table states"},
    {"constant count overflow",
     [] { return patched([](Bytes& b, const auto& o) { put16(b, o.constants, 0xFFFF); }); },
     "the constant table states 65535 entries"},
    {"type entry of size 0",
     [] { return patched([](Bytes& b, const auto& o) { put16(b, o.types + 4 + 2, 0); }); },
     "type entry 0 of kind 0 states 0 bytes, fewer than the 8 its kind needs"},
    {"type entry past the end",
     [] { return patched([](Bytes& b, const auto& o) { put16(b, o.types + 4 + 2 + 16, 0xFFF0); }); },
     "type entry 2 lies outside the image"},
    {"type kind 4",
     [] { return patched([](Bytes& b, const auto& o) { b[o.types + 4] = 4; }); }, "type entry 0 has kind 4"},
    {"type name outside the pool",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, o.types + 8, o.size); }); },
     "the name of type 0"},
    {"unterminated name at the end",
     [] { return patched([](Bytes& b, const auto&) { while (b.back() == 0) b.pop_back(); put32(b, 112, uint32_t(b.size())); }); },
     "is not a terminated text"},
    {"global of an unknown type index",
     [] { return patched([](Bytes& b, const auto& o) { put16(b, o.globals + 12 + 6, 3); }); },
     "global at 0 names type 3 of 3"},
    {"descriptor offset outside the image",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, o.descriptors + 8, 0x7FFFFFFF); }); },
     "descriptor 0 lies outside the image"},
    {"descriptor list without its end",
     [] { return patched([](Bytes& b, const auto& o) {
              // twice's descriptor: {0, n 2, int, int, end}: the end becomes an int.
              const uint32_t d = o.descriptors + get32(b, o.descriptors + 12);
              // The count stays 2 while the second entry turns into type 0, a valid type, so the
              // missing end mark is the only fault.
              put16(b, d + 6, 0);
          }); },
     "descriptor 1 has a malformed argument list"},
    {"descriptor end before the last entry",
     [] { return patched([](Bytes& b, const auto& o) {
              // The descriptor offsets start 8 bytes into the table, 4 bytes each, so the one at +
              // 12 belongs to descriptor 1. It counts from the table start, hence the addition.
              const uint32_t d = o.descriptors + get32(b, o.descriptors + 12);
              // The argument at d + 4 becomes an end mark, while the count of 2 still promises an
              // entry after it.
              put16(b, d + 4, 0xFFFE);
          }); },
     "descriptor 1 has a malformed argument list"},
    {"descriptor variadic without its type",
     [] { return patched([](Bytes& b, const auto& o) {
              const uint32_t d = o.descriptors + get32(b, o.descriptors + 12);
              // 0xFFFF replaces the end mark as the last entry, leaving no room for the type that
              // has to follow it.
              put16(b, d + 6, 0xFFFF);
          }); },
     "descriptor 1 has a malformed argument list"},
    {"descriptor result of an unknown type",
     [] { return patched([](Bytes& b, const auto& o) {
              const uint32_t d = o.descriptors + get32(b, o.descriptors + 12);
              // Only the result is changed, to an index far beyond the 3 types. The argument list
              // stays well formed, so the index check is what refuses it.
              put16(b, d + 2, 77);
          }); },
     "the result of descriptor at 1 names type 77"},
    {"function code offset inside an instruction",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, o.globals + 12 + 8 + 16 + 4, get32(b, o.globals + 12 + 8 + 16 + 4) + 1); }); },
     "the code of function twice"},
    {"function code offset past the code",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, o.globals + 12 + 8 + 4, 0x00FFFFFF); }); },
     "the code of function main"},
    {"constant of an unknown type index",
     [] { return patched([](Bytes& b, const auto& o) { put16(b, o.constants + 4, 9); }); },
     "constant at 0 names type 9"},
    {"member reference of an unknown type index",
     [] { return patched([](Bytes& b, const auto& o) { put16(b, o.memberRefs + 4, 9); }); },
     "member reference at 0 names type 9"},
    {"bad selector", [] { return withCode([](PVMAssembler& a, Parts&) { a.symbol(2, 0).drop(1); }); },
     "has selector 2"},
    {"global index out of range", [] { return withCode([](PVMAssembler& a, Parts&) { a.symbol(1, 1).drop(1); }); },
     "names global 1 of 1"},
    {"function index out of range", [] { return withCode([](PVMAssembler& a, Parts&) { a.symbol(0, 2).drop(1); }); },
     "names function 2 of 2"},
    {"constant index out of range",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.constant({2}).drop(1); }); }, "names constant 2 of 2"},
    {"member reference out of range",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.null().call({1}).drop(1); }); },
     "names member reference 1 of 1"},
    {"119 without a method",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.null().callMember({0xFFFF}).drop(1); }); },
     "names member reference 65535 of 1"},
    {"type operand out of range", [] { return withCode([](PVMAssembler& a, Parts&) { a.null().cast(3).drop(1); }); },
     "the type operand at"},
    {"operator type out of range",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.null().null().op(3, 6, 3).drop(1); }); },
     "the operator at"},
    {"unterminated code", [] { return withCode([](PVMAssembler& a, Parts&) { a.terminator(122); }); },
     "the code does not end with a terminating byte"},
    {"code cut inside an instruction",
     [] { return patched([](Bytes& b, const auto& o) { put32(b, 60, o.codeSize - 3); }); }, "runs past the end of the code"},
    {"jump into an operand",
     [] { return withCode([](PVMAssembler& a, Parts&) {
              // The position is taken before the instruction is written, so at is its opcode byte
              // and at + 1 the first byte of its operand: inside the code, but no place to jump
              // to.
              const uint32_t at = a.position();
              a.word(5).drop(1);
              a.bytes({114}).u32(at + 1);  // into the operand of 106
          }); },
     "is not the start of an instruction"},
    {"a 124 before the end", [] { return withCode([](PVMAssembler& a, Parts&) { a.bytes({124}); }); },
     "opcode 124 at"},
    {"109 kind 8", [] { return withCode([](PVMAssembler& a, Parts&) { a.bytes({109, 0, 8}); }); },
     "has kind 8"},
    {"a frame offset that names no local",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.bytes({100}).u16(16).drop(1); }); },
     "the frame offset 16 at"},
    {"a frame offset in the layout's padding of another frame",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.bytes({118}).u16(44).drop(1); }); },
     "the frame offset 44 at"},
    {"a frame offset before any frame entry",
     [] {
         // This row needs an assembler of its own, because the base module enters a frame before
         // it runs any extra code.
         PVMAssembler a;
         const auto frame = a.frame({a.nativeType("int")});
         // The local is valid in the frame entered right after it; only the order of the two
         // instructions is wrong.
         a.local(frame, 0).enter(frame).ret();
         return a.finish().bytes;
     },
     "comes before any frame entry"},
    {"a local outside its frame",
     [] { return withCode([](PVMAssembler& a, Parts& p) { a.enter(a.rawFrame({{p.intType, 16}}, 16)); }); },
     "outside the frame of 16 bytes"},
    {"a local inside the frame header",
     [] { return withCode([](PVMAssembler& a, Parts& p) { a.enter(a.rawFrame({{p.intType, 8}}, 40)); }); },
     "lies at 8"},
    {"a frame smaller than its header",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.enter(a.rawFrame({}, 8)); }); }, "smaller than its header"},
    {"a local of an unknown type",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.enter(a.rawFrame({{0x0100000A, 12}}, 40)); }); },
     "a local of the frame at"},
    {"two locals overlapping by their compiled sizes",
     [] { return withCode([](PVMAssembler& a, Parts& p) { a.enter(a.rawFrame({{p.intType, 12}, {p.intType, 16}}, 40)); }); },
     "overlap at offset 16"},
    {"two locals at one offset",
     [] { return withCode([](PVMAssembler& a, Parts& p) { a.enter(a.rawFrame({{p.intType, 20}, {p.stringType, 20}}, 80)); }); },
     "overlap at offset 20"},
    {"a local ending after its frame",
     [] { return withCode([](PVMAssembler& a, Parts& p) { a.enter(a.rawFrame({{p.stringType, 12}}, 40)); }); },
     "ends at 44, after the frame's 40 bytes"},
    {"a local of a type without instances",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.enter(a.rawFrame({{a.nativeType("void", 4), 12}}, 40)); }); },
     "is of type Invalid Type, which has no instances"},
    {"a layout past the end of the code",
     [] { return withCode([](PVMAssembler& a, Parts&) { a.bytes({108, 0, 0, 0, 40, 0, 200, 0}); }); },
     "the frame layout at"},
};

// The fixture adds no state. It exists so that each row becomes a separate test that can fail or
// be run alone.
class MalformedModule : public ::testing::TestWithParam<MalformedRow> {};

TEST_P(MalformedModule, FailsWithOneErrorLine)
{
    const MalformedRow& row = GetParam();
    const Bytes bytes = row.make();
    SCOPED_TRACE(listing(bytes));
    ModuleTable table;
    // The table is declared before the link result and so outlives it, and it can still be
    // searched after the failure.
    const Linked linked = link(table, bytes);
    EXPECT_FALSE(linked);
    const auto out = lines(linked.output);
    // Exactly one line is required, so a defect that sets off follow-up messages fails the test
    // even if the first one is right.
    ASSERT_EQ(out.size(), 1u) << linked.output;
    // A match at position 0 means the line starts with this prefix; the row's own text may stand
    // anywhere after it.
    EXPECT_EQ(out[0].rfind("Error: Malformed module: ", 0), 0u) << out[0];
    EXPECT_NE(out[0].find(row.message), std::string::npos) << out[0];
    EXPECT_EQ(out[0].back(), '\n');
    // Nothing of the module reached the table.
    EXPECT_EQ(table.find("gCount"), nullptr);
    EXPECT_EQ(table.find("main"), nullptr);
}

// Test names may hold only letters, digits and underscores, so "type kind 4" becomes
// "type_kind_4". Two rows whose names differ only in punctuation would collide, and GoogleTest
// rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Rows, MalformedModule, ::testing::ValuesIn(kMalformedRows),
                         [](const ::testing::TestParamInfo<MalformedRow>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Locals stated out of order are laid out by their compiled offsets.
TEST(ModuleFile, LocalsOutOfOrderAreSorted)
{
    const Bytes bytes = withCode([](PVMAssembler& a, Parts& p) {
        // The string is stated first although it lies behind the int: 12 + 8 = 20 and 20 + 32 =
        // 52, so the frame is filled exactly and nothing overlaps once sorted.
        const auto f = a.rawFrame({{p.stringType, 20}, {p.intType, 12}}, 52);
        // Both locals are read by their stated offsets, which must still resolve after the
        // sorting. The two values pushed are dropped together.
        a.enter(f).bytes({100}).u16(12).bytes({100}).u16(20).drop(2);
    });
    SCOPED_TRACE(listing(bytes));
    ModuleTable table;
    const Linked linked = link(table, bytes);
    ASSERT_TRUE(linked) << linked.output;
    const std::string code = testsupport::disassembleLinked(*linked.module);
    EXPECT_NE(code.find("enter 52/"), std::string::npos) << code;
    // The number before the slash is the stated offset and the one after it the linked offset, 24
    // for an int at 12. The string's linked offset is left open.
    EXPECT_NE(code.find(": int@12/24 string@20/"), std::string::npos) << code;
}

// Every prefix of a module, stated as the whole image or not, and every byte of it
// changed, links or fails without touching memory outside the image.
TEST(ModuleFile, DamagedImagesFailCleanly)
{
    const Bytes good = baseModule().bytes;
    // The full length is left out, since every shorter prefix has to fail, even one that lacks
    // only the last byte and states its new size.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + long(n));
        for (bool restate : {false, true}) {
            // The size field occupies bytes 112 to 115, so it can be rewritten only from 116 bytes
            // on. Shorter prefixes are simply tried twice unchanged.
            if (restate && n >= 116)
                put32(cut, 112, uint32_t(n));
            // A copy of exactly n bytes, so that ASan sees any read past it.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
            // With n = 0 one byte is allocated but none is copied, and link is still told that the
            // image is empty.
            std::copy(cut.begin(), cut.end(), exact.get());
            ModuleTable table;
            scripttest::CaptureAdapter adapter;
            PModule module(&table);
            EXPECT_FALSE(module.link(exact.get(), n, adapter)) << n;
        }
    }
    // A fixed seed makes the damaged bytes the same in every run, so the offset in a failure
    // message is enough to reproduce it.
    std::mt19937 random(1234);
    for (size_t at = 0; at < good.size(); ++at) {
        // The random value lies between 1 and 255, never 0, so the XOR changes the byte for
        // certain; 0xFF inverts all of its bits.
        for (uint8_t flip : {uint8_t(0xFF), uint8_t(1 + random() % 255)}) {
            Bytes damaged = good;
            damaged[at] ^= flip;
            std::unique_ptr<uint8_t[]> exact(new uint8_t[damaged.size()]);
            std::copy(damaged.begin(), damaged.end(), exact.get());
            ModuleTable table;
            scripttest::CaptureAdapter adapter;
            PModule module(&table);
            // Both outcomes are allowed, since a changed constant may still give a valid module.
            // An empty output is accepted too, because a damaged tag is refused without a message;
            // any other refusal must begin with "Error: ".
            if (!module.link(exact.get(), damaged.size(), adapter) && !adapter.output.empty()) {
                EXPECT_EQ(adapter.output.rfind("Error: ", 0), 0u) << at << ": " << adapter.output;
            }
        }
    }
}

} // namespace
