// The module listing for failure output. It reads the file by its layout on its own, with
// every read bounded, so it can list damaged files too.
#include "tests/support/PVMAssembler.h"

#include "parser/PModule.h"
#include "parser/PStringBuffer.h"
#include "parser/PSymbol.h"
#include "parser/PVMCode.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace testsupport {

namespace {

// Collects the listing in out_ while run() walks the file once. The tables come before the code
// because later parts quote names gathered by earlier ones: constants are shown according to their
// type name, and instructions quote the texts of constants, symbols and member refs.
class Listing {
public:
    explicit Listing(const std::vector<uint8_t>& bytes) : b_(bytes) {}

    // Compares n with the bytes left instead of adding at + n, which could wrap. With 10 bytes,
    // has(8, 2) holds since 2 <= 2, while has(9, 2) fails since only 1 is left.
    bool has(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    uint32_t u8(uint64_t at) const { return has(at, 1) ? b_[at] : 0; }
    // The low byte comes first, so the bytes 34 12 read as 0x1234. A read that does not fit gives
    // 0, which callers cannot tell from a stored 0.
    uint32_t u16(uint64_t at) const { return has(at, 2) ? uint32_t(b_[at] | (b_[at + 1] << 8)) : 0; }
    uint32_t u32(uint64_t at) const
    {
        if (!has(at, 4))
            return 0;
        // Each byte is widened before its shift, since a plain byte becomes a signed int and 0x80
        // or more shifted by 24 would reach the sign bit.
        return uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 | uint32_t(b_[at + 2]) << 16 | uint32_t(b_[at + 3]) << 24;
    }
    // A terminated text of the string pool, or a note that it is not one.
    std::string text(uint32_t poolOffset) const
    {
        // The sum is made in 64 bits so that a damaged offset cannot wrap round to the start of
        // the file.
        const uint64_t at = uint64_t(strings_) + poolOffset;
        std::string t;
        for (uint64_t i = at; i < b_.size(); ++i) {
            if (!b_[i])
                return t;
            // Tested after the terminator, so a text of exactly 64 characters comes back whole and
            // only a longer one gets the dots.
            if (t.size() >= 64)
                return t + "...";
            t += static_cast<char>(b_[i]);
        }
        // Reached when the file ends before a zero byte is found, which includes a start beyond
        // the end.
        return "<name " + std::to_string(poolOffset) + " outside the pool>";
    }

    void line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // vsnprintf cuts a longer line to 511 characters and still terminates it, so a long list
        // of locals loses its tail but not its newline.
        char buffer[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        out_ += buffer;
        out_ += '\n';
    }

    std::string typeName(uint32_t index) const
    {
        // This index stands for void and has no table entry, so it is tested before the bounds
        // check.
        if (index == 0xFFFE)
            return "void";
        if (index >= typeNames_.size())
            return "<type " + std::to_string(index) + ">";
        return typeNames_[index];
    }

    std::string run()
    {
        // The last header field read is the four bytes at 112, so 116 bytes make every header read
        // below fall inside the file.
        if (b_.size() < 116) {
            line("<%zu bytes: shorter than the header>", b_.size());
            return out_;
        }
        // The precision bounds the read, since the tag of a damaged file may have no terminator.
        line("tag \"%.31s\"", reinterpret_cast<const char*>(b_.data()));
        code_ = u32(56);
        codeSize_ = u32(60);
        strings_ = u32(104);
        line("code %u (%u bytes), constants %u, globals %u, descriptors %u, types %u, member refs %u, strings %u, "
             "size %u of %zu",
             code_, codeSize_, u32(64), u32(72), u32(80), u32(88), u32(96), strings_, u32(112), b_.size());
        // Must run first: globals(), constants() and memberRefs() turn type indices into names
        // through typeNames_, and code() uses what all of them stored.
        types();
        globals();
        constants();
        memberRefs();
        code();
        return out_;
    }

private:
    void types()
    {
        // A 32-bit count, then records of varying length: kind at 0, record size at 2, name offset
        // at 4. Each record can only be found through the size of the one before.
        uint64_t at = u32(88);
        const uint32_t count = u32(at);
        at += 4;
        // The cap of 256, here and in the other tables, keeps a damaged count from flooding the
        // output.
        for (uint32_t i = 0; i < count && i < 256; ++i) {
            if (!has(at, 8)) {
                line("type %u: <outside the file>", i);
                return;
            }
            const uint32_t kind = u8(at), size = u16(at + 2);
            const std::string name = text(u32(at + 4));
            typeNames_.push_back(name);
            // The fields at 8 and 12 lie past the eight bytes checked above, but the bounded reads
            // turn missing ones into 0.
            if (kind == 2)
                line("type %u: %s = array of %s x %u", i, name.c_str(), text(u32(at + 8)).c_str(), u32(at + 12));
            else if (kind == 3)
                line("type %u: %s = reference to %s", i, name.c_str(), text(u32(at + 8)).c_str());
            else
                line("type %u: %s (kind %u, %u bytes)", i, name.c_str(), kind, size);
            // A zero size would list the same record again until the count or the cap ran out.
            // Types after it have no stored name and show as "<type n>".
            if (size == 0)
                return;
            at += size;
        }
    }

    void globals()
    {
        // A 12-byte head holds the global count at 0 and the function count at 8. The globals
        // follow at 8 bytes each, then the functions at 16 bytes each.
        const uint64_t at = u32(72);
        const uint32_t g = u32(at), f = u16(at + 8);
        for (uint32_t i = 0; i < g && i < 256; ++i) {
            const uint64_t e = at + 12 + 8ull * i;
            globalNames_.push_back(text(u32(e)));
            line("global %u: %s%s: %s", i, (u8(e + 4) & 4) ? "extern " : "", globalNames_.back().c_str(),
                 typeName(u16(e + 6)).c_str());
        }
        for (uint32_t i = 0; i < f && i < 256; ++i) {
            // Skips all g globals, not just the 256 listed at most. With g = 2, function 1 starts
            // at 12 + 16 + 16 = 44 bytes into the table.
            const uint64_t e = at + 12 + 8ull * g + 16ull * i;
            functionNames_.push_back(text(u32(e)));
            const uint32_t entry = u32(e + 4);
            // An entry of all ones marks a function without code in this module, so no position or
            // descriptor is shown.
            if (entry == 0xFFFFFFFF)
                line("function %u: extern %s", i, functionNames_.back().c_str());
            else
                line("function %u: %s at %04x, descriptor %u", i, functionNames_.back().c_str(), entry, u16(e + 12));
        }
    }

    void constants()
    {
        const uint64_t at = u32(64);
        const uint32_t count = u16(at);
        for (uint32_t i = 0; i < count && i < 256; ++i) {
            // Entries of 8 bytes follow a 4-byte head: the type index at 0 and the raw value at 4.
            const uint64_t e = at + 4 + 8ull * i;
            const std::string type = typeName(u16(e));
            const uint32_t value = u32(e + 4);
            // The default for types other than float and string is a signed number, so 0xFFFFFFFF
            // shows as -1.
            std::string shown = std::to_string(int32_t(value));
            if (type == "float") {
                float f;
                // Takes the stored bits as a float without a conversion: 0x3F800000 shows as
                // 1.000000.
                std::memcpy(&f, &value, 4);
                shown = std::to_string(f);
            } else if (type == "string") {
                // The value of a string constant is an offset into the string pool, not the text
                // itself.
                shown = "\"" + text(value) + "\"";
            }
            constantTexts_.push_back(type + " " + shown);
            line("constant %u: %s", i, constantTexts_.back().c_str());
        }
    }

    void memberRefs()
    {
        const uint64_t at = u32(96);
        const uint32_t count = u32(at);
        for (uint32_t i = 0; i < count && i < 256; ++i) {
            const uint64_t e = at + 4 + 8ull * i;
            // Stored as well as printed, because the call instructions name their member by its
            // index in this table.
            refTexts_.push_back(typeName(u16(e)) + "." + text(u32(e + 4)));
            line("member ref %u: %s", i, refTexts_.back().c_str());
        }
    }

    std::string refText(uint32_t index) const
    {
        if (index == 0xFFFF)
            return "none";
        return index < refTexts_.size() ? refTexts_[index] : "<ref " + std::to_string(index) + ">";
    }

    std::string symbolText(uint32_t operand) const
    {
        // The top 8 bits choose the table and the low 24 bits the entry: 0x01000002 is global 2,
        // and 0x00000002 is function 2.
        const uint32_t selector = operand >> 24, index = operand & 0xFFFFFF;
        const auto& names = selector == 1 ? globalNames_ : functionNames_;
        const char* what = selector == 1 ? "global" : "function";
        // The choices above fall back to functions for any selector but 1, so those above 1 must
        // leave here before a wrong name is printed.
        if (selector > 1)
            return "<selector " + std::to_string(selector) + " index " + std::to_string(index) + ">";
        return std::string(what) + " " + (index < names.size() ? names[index] : "<" + std::to_string(index) + ">");
    }

    void code()
    {
        line("code:");
        // Counts from the start of the code, not of the file. The alignment of the enter layout
        // below depends on that.
        uint64_t p = 0;
        for (int n = 0; n < 4096; ++n) {
            const uint64_t at = uint64_t(code_) + p;
            // Stops at the declared code size or at the end of the file, whichever comes first,
            // since a damaged header may declare more than the file holds.
            if (p >= codeSize_ || !has(at, 1)) {
                line("%04llx  <end of code without a terminator>", static_cast<unsigned long long>(p));
                return;
            }
            // The top bit is left out of the opcode, so bytes 0x64 and 0xE4 both list as 100. The
            // default case prints the whole byte.
            const uint32_t byte = u8(at), op = byte & 0x7F;
            const unsigned long long pos = p;
            switch (op) {
            case 100: line("%04llx  100 local %u", pos, u16(at + 1)); p += 3; break;
            case 101: line("%04llx  101 argument %u", pos, u8(at + 1)); p += 2; break;
            case 102: line("%04llx  102 symbol %s", pos, symbolText(u32(at + 1)).c_str()); p += 5; break;
            case 103: {
                const uint32_t c = u32(at + 1) & 0xFFFFFF;
                // The temporary string behind the second c_str() lives until the whole call to
                // line() has ended, so its pointer is still valid there.
                line("%04llx  103 constant %s", pos,
                     c < constantTexts_.size() ? constantTexts_[c].c_str() : ("<" + std::to_string(c) + ">").c_str());
                p += 5;
                break;
            }
            case 104: line("%04llx  104 null", pos); p += 1; break;
            case 105: line("%04llx  105 code %04x", pos, u32(at + 1) & 0xFFFFFF); p += 5; break;
            case 106: line("%04llx  106 word %u", pos, u32(at + 1)); p += 5; break;
            case 107: line("%04llx  107 drop %u", pos, u8(at + 1)); p += 2; break;
            case 108: {
                // The layout starts at the next multiple of 4 after the opcode byte: p = 5 gives 9
                // & ~3 = 8, and p = 3 gives 4.
                const uint64_t layout = (p + 1 + 3) & ~3ull;
                const uint32_t size = u16(code_ + layout), count = u16(code_ + layout + 2);
                std::string locals;
                // At most 64 locals are shown, each from 8 bytes: the type in the low 24 bits of
                // the first word, then the offset.
                for (uint32_t i = 0; i < count && i < 64; ++i) {
                    const uint64_t e = code_ + layout + 4 + 8ull * i;
                    locals += (i ? ", " : "") + typeName(u32(e) & 0xFFFFFF) + " @" + std::to_string(u32(e + 4));
                }
                line("%04llx  108 enter size %u, %u locals: %s", pos, size, count, locals.c_str());
                // Steps over the full count even when fewer were shown, or the next opcode would
                // be read from inside the layout. A layout at 8 with 2 locals ends at 8 + 4 + 16 =
                // 28.
                p = layout + 4 + 8ull * count;
                break;
            }
            case 109: {
                const uint32_t code = u8(at + 1), kind = u8(at + 2);
                // These kinds carry a 4-byte type operand, which makes the instruction 7 bytes
                // long instead of 3. A kind sorted wrongly here would shift every instruction
                // listed after it.
                const bool typed = kind == 0 || kind == 1 || kind == 4 || kind == 6 || kind == 7;
                if (typed)
                    line("%04llx  109 op %u kind %u %s", pos, code, kind, typeName(u32(at + 3) & 0xFFFFFF).c_str());
                else
                    line("%04llx  109 op %u kind %u", pos, code, kind);
                p += typed ? 7 : 3;
                break;
            }
            case 110: line("%04llx  110 call %s", pos, refText(u16(at + 1)).c_str()); p += 3; break;
            case 111: line("%04llx  111 callDirect %s", pos, refText(u16(at + 1)).c_str()); p += 3; break;
            case 112: line("%04llx  112 jumpIfTrue %04x", pos, u32(at + 1) & 0xFFFFFF); p += 5; break;
            case 113: line("%04llx  113 jumpIfFalse %04x", pos, u32(at + 1) & 0xFFFFFF); p += 5; break;
            case 114: line("%04llx  114 jump %04x", pos, u32(at + 1) & 0xFFFFFF); p += 5; break;
            case 115: line("%04llx  115 cast %s", pos, typeName(u32(at + 1) & 0xFFFFFF).c_str()); p += 5; break;
            case 116:
                // The local number follows the 4-byte type operand, hence offset 5 and a length of
                // 1 + 4 + 2 = 7.
                line("%04llx  116 convert %s into local %u", pos, typeName(u32(at + 1) & 0xFFFFFF).c_str(), u16(at + 5));
                p += 7;
                break;
            case 117: line("%04llx  117 bind local %u", pos, u16(at + 1)); p += 3; break;
            case 118: line("%04llx  118 copy local %u", pos, u16(at + 1)); p += 3; break;
            case 119: line("%04llx  119 callMember %s", pos, refText(u16(at + 1)).c_str()); p += 3; break;
            case 120: line("%04llx  120 element", pos); p += 1; break;
            case 121: line("%04llx  121 returnValue", pos); p += 1; break;
            case 122: line("%04llx  122 return", pos); p += 1; break;
            case 123: line("%04llx  123 yield", pos); p += 1; break;
            default:
                // A byte whose low 7 bits are outside 100 to 123 ends the listing. The note is
                // added when it is not the last byte of the declared code.
                line("%04llx  end (byte 0x%02x)%s", pos, byte, p + 1 == codeSize_ ? "" : " before the last byte");
                return;
            }
        }
        // Reached only after 4096 instructions without an end.
        line("<listing cut>");
    }

    // Held by reference, so the bytes must outlive the listing.
    const std::vector<uint8_t>& b_;
    std::string out_;
    uint32_t code_ = 0, codeSize_ = 0, strings_ = 0;
    // Filled in table order, so that a position here equals the index used in the file.
    std::vector<std::string> typeNames_, globalNames_, functionNames_, constantTexts_, refTexts_;
};

} // namespace

std::string disassembleModule(const std::vector<uint8_t>& bytes)
{
    return Listing(bytes).run();
}

namespace {

// Covers both a missing type and a type without a name, so callers can always append the result.
std::string typeText(const ParserType* type)
{
    const char* name = type ? type->getName() : nullptr;
    return name ? name : "<no type>";
}

// Tries the accessors in turn and takes the first that gives a pointer. A value with none of them
// is shown by its script type alone.
std::string valueText(PVariable* value)
{
    if (!value)
        return "<null>";
    if (const int32_t* i = value->intValue())
        return "int " + std::to_string(*i);
    if (const float* f = value->floatValue()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "float %g", double(*f));
        return buffer;
    }
    if (PStringBuffer* text = value->textValue())
        return std::string("string \"") + text->text() + "\"";
    return typeText(value->getScriptType());
}

// A linked instruction holds the local's offset in the frame, so the number is found again by
// searching the layout for that offset. Without a frame the loop does not run and the fallback
// text is given.
std::string localText(const PVMInstruction& in)
{
    const PVMFrameLayout* frame = in.frame;
    for (uint32_t i = 0; frame && i < frame->localCount; ++i)
        if (frame->locals[i].offset == in.value)
            return "local " + std::to_string(i) + " @" + std::to_string(in.value);
    return "<local @" + std::to_string(in.value) + " outside its frame>";
}

} // namespace

std::string disassembleLinked(const PModule& module)
{
    using I = PVMInstruction;
    std::string out;
    const PVMCodePtr code = module.entry();
    // Subtracts only when the module owns the target, since the difference of pointers into
    // separate arrays is undefined. The result is an index as printed at the start of each line:
    // code + 7 shows as "-> 7".
    const auto target = [&](PVMCodePtr t) {
        return module.owns(t) ? "-> " + std::to_string(t - code) : std::string("-> <outside>");
    };
    // Lists one entry more than instructionCount(), so a count of 5 prints 0 to 5 and the array
    // must hold that last entry. A null entry gives an empty listing.
    for (uint32_t i = 0; code && i <= module.instructionCount(); ++i) {
        const I& in = code[i];
        std::string line;
        switch (in.opcode) {
        case I::kLocal: line = localText(in); break;
        case I::kArgument: line = "argument " + std::to_string(in.a); break;
        case I::kSymbol: line = std::string("symbol ") + (in.operand.symbol ? in.operand.symbol->name() : "<null>"); break;
        case I::kConstant: line = "constant " + valueText(in.operand.constant); break;
        case I::kNull: line = "null"; break;
        case I::kCode: line = "code " + target(in.operand.target); break;
        case I::kValue: line = "word " + std::to_string(in.value); break;
        case I::kDrop: line = "drop " + std::to_string(in.a); break;
        case I::kEnter: {
            // Each pair shows the compiled figure before the slash and the linked one after it,
            // first for the frame size and then for each local's offset.
            const PVMFrameLayout* l = in.operand.layout;
            line = "enter " + std::to_string(l->compiledSize) + "/" + std::to_string(l->nativeSize) + ":";
            for (uint32_t k = 0; k < l->localCount; ++k)
                line += " " + typeText(l->locals[k].type) + "@" + std::to_string(l->locals[k].compiledOffset) + "/"
                    + std::to_string(l->locals[k].offset);
            break;
        }
        case I::kOperator:
            line = "op " + std::to_string(in.a) + " kind " + std::to_string(in.b);
            // The type operand is read only for kinds that carry one.
            if (I::operatorKindHasType(in.b))
                line += " " + typeText(in.operand.type);
            break;
        case I::kCall: line = "call " + std::to_string(in.value); break;
        case I::kCallDirect: line = "callDirect " + std::to_string(in.value); break;
        case I::kJumpIfTrue: line = "jumpIfTrue " + target(in.operand.target); break;
        case I::kJumpIfFalse: line = "jumpIfFalse " + target(in.operand.target); break;
        case I::kJump: line = "jump " + target(in.operand.target); break;
        case I::kCast: line = "cast " + typeText(in.operand.type); break;
        case I::kConvert: line = "convert " + typeText(in.operand.type) + " into " + localText(in); break;
        case I::kBind: line = "bind " + localText(in); break;
        case I::kCopy: line = "copy " + localText(in); break;
        case I::kCallMember: line = "callMember " + std::to_string(in.value); break;
        case I::kElement: line = "element"; break;
        case I::kReturnValue: line = "returnValue"; break;
        case I::kReturn: line = "return"; break;
        case I::kYield: line = "yield"; break;
        case I::kEnd: line = "end"; break;
        default: line = "<opcode " + std::to_string(in.opcode) + ">"; break;
        }
        // Room for ten digits, two spaces and the terminator. Numbers below 1000 are padded so
        // that the columns line up.
        char index[16];
        std::snprintf(index, sizeof index, "%3u  ", i);
        out += index + line + "\n";
    }
    return out;
}

} // namespace testsupport
