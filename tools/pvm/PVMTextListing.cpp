// The module text's writer: reads a ".pvm" file by its layout, every read bounded, and
// writes the statements the reader turns back into the same file. Whatever the text
// cannot say (a layout the assembler does not write) shows when the text is assembled
// again and compared, and the listing is refused rather than written wrong.
#include "tools/pvm/PVMText.h"
#include "tools/pvm/PVMTextSyntax.h"

#include "tests/support/PVMAssembler.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace tools {

using testsupport::PVMAssembler;

namespace {

// The last header field read is the four bytes at 112, so 116 bytes cover the fixed-offset header
// reads in run and the table readers.
constexpr uint32_t kHeaderSize = 116;
// Caps the type and global counts taken from the file at 1,048,576, so a corrupt count is refused
// before it drives a long loop.
constexpr uint32_t kMostEntries = 1u << 20;

// Thrown to abandon a listing from any depth. disassemblePVMText turns it into the error text,
// while writeClass catches it and falls back to the raw form.
struct Refused {
    std::string reason;
};

// The noreturn mark lets textAt end in a refusal without a return value after it.
[[noreturn]] void refuse(const std::string& reason)
{
    throw Refused{reason};
}

std::string hex(uint64_t value)
{
    // The longest result is "0x", sixteen digits and the terminator, 19 characters, so 24 leaves
    // room.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
    return buffer;
}

// Decodes one module in a single pass of run: the tables go into vectors, the code is cut into
// instructions, and the statements are then written to out_. Tables refer to one another by index,
// so the vectors keep file order. Positions inside the code (instruction offsets, labels, function
// entries) count from code_, whereas table positions are file offsets. Failure travels as a
// Refused exception, never as a return value of run.
class Listing {
public:
    // Only a reference is kept, so the bytes must outlive the Listing.
    explicit Listing(const Bytes& bytes) : b_(bytes) {}

    // The order matters. The header fields come first because poolText needs strings_, types must
    // be read before anything names them, and deduceSizes needs both the types and the walked
    // instructions. Declarations precede code because they print the deduced sizes, and the labels
    // they register are still in time for writeCode.
    std::string run()
    {
        if (b_.size() < kHeaderSize)
            refuse("shorter than the module header (" + std::to_string(b_.size()) + " bytes)");
        code_ = u32(56);
        codeSize_ = u32(60);
        strings_ = u32(104);
        // Refusing an empty code section is what allows the later codeSize_ - 1, the terminator's
        // offset, to be computed without wrapping.
        if (codeSize_ == 0 || !has(code_, codeSize_))
            refuse("the code lies outside the file");
        if (strings_ > b_.size())
            refuse("the string pool lies outside the file");
        if (u32(112) != b_.size())
            refuse("the header gives a size of " + std::to_string(u32(112)) + " bytes for a file of " +
                   std::to_string(b_.size()));
        tag();
        readTypes();
        readGlobals();
        readConstants();
        readMemberRefs();
        walkCode();
        deduceSizes();
        writeDeclarations();
        writeCode();
        return out_.str();
    }

private:
    struct TypeInfo {
        uint8_t kind = 0;
        uint16_t size = 0;
        std::string name;
        uint64_t at = 0;        // the entry's file offset
        int compiledSize = 0;   // deduced from frames for a binding
    };
    // The offset counts from the start of the code, not of the file, and the length includes the
    // opcode byte and any padding.
    struct Instruction {
        uint32_t offset;
        uint32_t length;
        uint8_t opcode;
    };

    // Compares by subtraction, after checking that at is inside the file, so a huge at or n cannot
    // wrap round and pass.
    bool has(uint64_t at, uint64_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    void need(uint64_t at, uint64_t n, const char* what) const
    {
        if (!has(at, n))
            refuse(std::string(what) + " lies outside the file");
    }
    // The three readers are little-endian and give 0 for a field that is not wholly inside the
    // file. They never refuse, so where a missing field must be an error the caller has to call
    // need or has first.
    uint32_t u8(uint64_t at) const { return has(at, 1) ? b_[at] : 0; }
    uint32_t u16(uint64_t at) const { return has(at, 2) ? uint32_t(b_[at] | (b_[at + 1] << 8)) : 0; }
    uint32_t u32(uint64_t at) const
    {
        if (!has(at, 4))
            return 0;
        return uint32_t(b_[at]) | uint32_t(b_[at + 1]) << 8 | uint32_t(b_[at + 2]) << 16 | uint32_t(b_[at + 3]) << 24;
    }
    // A terminated text starting at `at`, or a refusal.
    std::string textAt(uint64_t at, uint64_t end, const char* what) const
    {
        std::string t;
        for (uint64_t i = at; i < end && i < b_.size(); ++i) {
            if (!b_[i])
                return t;
            t += static_cast<char>(b_[i]);
        }
        refuse(std::string(what) + " is not a terminated text inside its table");
    }
    // The sum is widened to 64 bits before adding, so a large offset ends in a refusal from textAt
    // instead of wrapping back into the file.
    std::string poolText(uint32_t offset, const char* what) const
    {
        return textAt(uint64_t(strings_) + offset, b_.size(), what);
    }

    void tag()
    {
        // The tag is at most bytes 0 to 54, just below the first header field at 56, and ends
        // early at 0x1A or zero. run has already checked the file's length, so the direct indexing
        // stays inside it.
        size_t n = 0;
        while (n < 55 && b_[n] != 0x1A && b_[n] != 0)
            ++n;
        tag_.assign(b_.begin(), b_.begin() + static_cast<long>(n));
    }

    // Entries vary in length, so they can only be found by stepping from one to the next. The
    // 8-byte head holds the kind, a zero byte, the 16-bit size of the whole entry and the name's
    // pool offset.
    void readTypes()
    {
        uint64_t at = u32(88);
        need(at, 4, "the type table");
        const uint32_t count = u32(at);
        if (count > kMostEntries)
            refuse("a type count of " + std::to_string(count));
        at += 4;
        for (uint32_t i = 0; i < count; ++i) {
            need(at, 8, "a type entry");
            TypeInfo t;
            t.kind = static_cast<uint8_t>(u8(at));
            t.size = static_cast<uint16_t>(u16(at + 2));
            t.name = poolText(u32(at + 4), "a type's name");
            t.at = at;
            // The size counts the head too, so less than 8 is impossible. Refusing it also
            // guarantees that the step below moves forward; a size of 0 would read the same entry
            // again.
            if (u8(at + 1) != 0 || t.size < 8)
                refuse("type " + std::to_string(i) + " has a head the assembler does not write");
            // Checked again with the full size, because writeType and writeClass later read the
            // body straight from the file at t.at.
            need(at, t.size, "a type entry");
            types_.push_back(t);
            at += t.size;
        }
    }

    // Globals and functions share one table: a 12-byte head, then 8 bytes per global, then 16 per
    // function. With two globals, function 1 starts at 12 + 16 + 16 = 44 bytes into the table.
    void readGlobals()
    {
        const uint64_t at = u32(72);
        need(at, 12, "the global table");
        const uint32_t globals = u32(at);
        const uint32_t functions = u16(at + 8);
        if (globals > kMostEntries)
            refuse("a global count of " + std::to_string(globals));
        need(at + 12, 8ull * globals + 16ull * functions, "the global table");
        for (uint32_t i = 0; i < globals; ++i) {
            const uint64_t e = at + 12 + 8ull * i;
            globals_.push_back({poolText(u32(e), "a global's name"), (u8(e + 4) & 4) != 0, uint16_t(u16(e + 6))});
        }
        for (uint32_t i = 0; i < functions; ++i) {
            const uint64_t e = at + 12 + 8ull * globals + 16ull * i;
            // Only the name and the entry are taken from the 16 bytes. A difference in the rest
            // comes to light when the reassembled module is compared.
            functions_.push_back({poolText(u32(e), "a function's name"), u32(e + 4)});
        }
    }

    // An entry is 8 bytes: a 16-bit type index, then the value's four bytes at offset 4. The value
    // stays undecoded here, since its meaning depends on the type and is settled in writeConstant.
    void readConstants()
    {
        const uint64_t at = u32(64);
        need(at, 4, "the constant table");
        const uint32_t count = u16(at);
        need(at + 4, 8ull * count, "the constant table");
        for (uint32_t i = 0; i < count; ++i)
            constants_.push_back({uint16_t(u16(at + 4 + 8ull * i)), u32(at + 8 + 8ull * i)});
    }

    void readMemberRefs()
    {
        const uint64_t at = u32(96);
        need(at, 4, "the member-reference table");
        const uint32_t count = u32(at);
        // Instructions name a member by a 16-bit operand, so a larger table could not be addressed
        // in full.
        if (count > 0xFFFF)
            refuse("a member-reference count of " + std::to_string(count));
        need(at + 4, 8ull * count, "the member-reference table");
        for (uint32_t i = 0; i < count; ++i)
            memberRefs_.push_back({uint16_t(u16(at + 4 + 8ull * i)), poolText(u32(at + 8 + 8ull * i), "a member name")});
    }

    // Instruction lengths; the walk stops at the first byte that starts no instruction, and
    // what follows up to the terminator is kept as bytes.
    void walkCode()
    {
        uint32_t p = 0;
        const uint32_t end = codeSize_ - 1;  // the last byte is the terminator
        while (p < end) {
            const uint8_t op = static_cast<uint8_t>(u8(uint64_t(code_) + p));
            uint64_t length = 0;
            switch (op) {
            case 104: case 120: case 121: case 122: case 123: length = 1; break;
            case 101: case 107: length = 2; break;
            case 100: case 110: case 111: case 117: case 118: case 119: length = 3; break;
            case 102: case 103: case 105: case 106: case 112: case 113: case 114: case 115: length = 5; break;
            case 116: length = 7; break;
            // Kinds 0, 1, 4, 6 and 7 carry a four-byte type word after the operator and kind
            // bytes, giving 7 bytes; other kinds end at 3. instructionText relies on this length
            // to know whether the type word is there.
            case 109: {
                const uint32_t kind = u8(uint64_t(code_) + p + 2);
                length = (kind == 0 || kind == 1 || kind == 4 || kind == 6 || kind == 7) ? 7 : 3;
                break;
            }
            case 108: {
                // The frame layout starts at the next multiple of four after the opcode, counted
                // from the code's start. At p = 5 it is (5 + 4) & ~3 = 8, with bytes 6 and 7 as
                // padding; at p = 3 it is 4, with none.
                const uint64_t layout = (uint64_t(p) + 1 + 3) & ~3ull;
                bool zeros = true;
                for (uint64_t k = p + 1; k < layout; ++k)
                    zeros = zeros && u8(code_ + k) == 0;
                const uint64_t count = u16(code_ + layout + 2);
                // Four bytes of size and count are followed by 8 per local: p = 5 with two locals
                // gives 8 + 4 + 16 - 5 = 23. Non-zero padding gives length 0 and ends the walk,
                // because the enter statement has no place to show those bytes.
                length = zeros && layout + 4 <= end ? layout + 4 + 8 * count - p : 0;
                break;
            }
            default: break;
            }
            // An instruction that would run into the terminator is not accepted either; its bytes
            // join the raw tail.
            if (length == 0 || p + length > end)
                break;
            instructions_.push_back({p, static_cast<uint32_t>(length), op});
            p += static_cast<uint32_t>(length);
        }
        // Equals the terminator's offset when the whole code was decoded, which leaves writeBytes
        // nothing to write for the tail.
        rawFrom_ = p;
    }

    // A binding's compiled size is not in the file; frames show it as the distance from a
    // local of that type to the next one.
    void deduceSizes()
    {
        for (const Instruction& in : instructions_) {
            if (in.opcode != 108)
                continue;
            const uint64_t layout = code_ + ((uint64_t(in.offset) + 4) & ~3ull);
            const uint32_t count = u16(layout + 2);
            // The last local has no neighbour to measure against, so it is skipped. Locals at 12
            // and 20 give the first one's type 8 bytes. The first positive distance found for a
            // type is kept, and later frames do not change it.
            for (uint32_t i = 0; i + 1 < count; ++i) {
                const uint32_t t = u32(layout + 4 + 8ull * i);
                const uint32_t from = u32(layout + 8 + 8ull * i), to = u32(layout + 16 + 8ull * i);
                if (t < types_.size() && to > from && types_[t].compiledSize == 0)
                    types_[t].compiledSize = static_cast<int>(to - from);
            }
        }
    }

    // Feeds both the size clause of a type statement and the packing test in enterText. For kind 0
    // the assembler's own table wins, then the distance seen in frames, then 8 as the default.
    int compiledSizeOf(uint32_t t) const
    {
        if (t >= types_.size())
            return 4;
        const TypeInfo& info = types_[t];
        if (info.kind == 1)
            return 12;
        if (info.kind == 2)
            return 32;
        if (info.kind == 3)
            return info.name == "WorldObject-ref" ? 24 : 32;
        if (info.kind == 0) {
            const int known = PVMAssembler::knownCompiledSize(info.name);
            return known ? known : (info.compiledSize ? info.compiledSize : 8);
        }
        return 4;
    }

    // A type operand: by name when the name finds this very entry, else by index.
    std::string typeWord(uint32_t t) const
    {
        if (t == PVMAssembler::kNoType)
            return "void";
        if (t >= types_.size())
            return "#" + std::to_string(t);
        // A name stands for the first entry that bears it, so a later entry of the same name must
        // be written by index: if types 1 and 4 share a name, type 4 becomes "#4".
        for (uint32_t i = 0; i < t; ++i) {
            if (types_[i].name == types_[t].name)
                return "#" + std::to_string(t);
        }
        return isPlainName(types_[t].name) ? types_[t].name : "#" + std::to_string(t);
    }
    // Rejects names that would read as something else where a type or symbol is expected: the
    // words "void" and "...", the # and @ prefixes, anything that needs quoting and anything that
    // parses as a number.
    static bool isPlainName(const std::string& name)
    {
        if (name.empty() || name == "void" || name == "..." || name[0] == '#' || name[0] == '@')
            return false;
        return pvmtext::quote(name) == name && !pvmtext::parseUnsigned(name);
    }
    // The search stops at the first equal name, so the name is used only when that match is the
    // wanted entry itself. Index 3 with the same name already at 1 gives "#3".
    std::string nameWord(const std::string& name, const std::vector<std::string>& all, uint32_t index) const
    {
        for (uint32_t i = 0; i < all.size(); ++i) {
            if (all[i] == name)
                return i == index && isPlainName(name) ? name : "#" + std::to_string(index);
        }
        return "#" + std::to_string(index);
    }

    void writeDeclarations()
    {
        out_ << "; pvmdis listing\n";
        out_ << "tag " << pvmtext::quote(tag_) << "\n";
        const uint32_t terminator = u8(uint64_t(code_) + codeSize_ - 1);
        // A zero terminator is left unsaid, so the line appears only for an unusual one.
        if (terminator != 0)
            out_ << "terminator " << terminator << "\n";
        for (uint32_t i = 0; i < types_.size(); ++i)
            writeType(i);
        writeSignatures();
        for (const GlobalInfo& g : globals_)
            out_ << "global " << pvmtext::quote(g.name) << " " << typeWord(g.type) << (g.isExtern ? " extern" : "")
                 << "\n";
        for (uint32_t i = 0; i < constants_.size(); ++i)
            writeConstant(i);
        for (const auto& [type, name] : memberRefs_)
            out_ << "member " << typeWord(type) << " " << pvmtext::quote(name) << "\n";
    }

    void writeType(uint32_t i)
    {
        const TypeInfo& t = types_[i];
        const std::string name = pvmtext::quote(t.name);
        // Kind 0 with nothing beyond its head needs no more than a name. The size is added only
        // when the assembler has none of its own for that name.
        if (t.kind == 0 && t.size == 8) {
            out_ << "type " << name;
            if (PVMAssembler::knownCompiledSize(t.name) == 0)
                out_ << " size " << compiledSizeOf(i);
            out_ << "\n";
            return;
        }
        // Arrays and references store their target as a pool name, not an index, so the first type
        // with that name is looked up. If none has it, control falls through to the raw form
        // below.
        if ((t.kind == 2 && t.size == 16) || (t.kind == 3 && t.size == 12)) {
            const std::string target = poolText(u32(t.at + 8), "a type's target");
            for (uint32_t k = 0; k < types_.size(); ++k) {
                if (types_[k].name != target)
                    continue;
                if (t.kind == 2)
                    out_ << "type " << name << " array " << typeWord(k) << " " << u32(t.at + 12) << "\n";
                else
                    out_ << "type " << name << " ref " << typeWord(k)
                         << (t.name == "WorldObject-ref" ? " size 24" : "") << "\n";
                return;
            }
        }
        if (t.kind == 1 && writeClass(i))
            return;
        // The last resort for any other kind or size: the kind, the full entry size and the bytes
        // after the head, so nothing in the body is lost.
        out_ << "type " << name << " raw " << unsigned(t.kind) << " " << t.size;
        for (uint64_t k = 8; k < t.size; ++k)
            out_ << " " << hex(b_[t.at + k]);
        out_ << "\n";
    }

    // A class description read back into the class statement; false when it is not laid
    // out as one (the type is then written raw).
    bool writeClass(uint32_t i)
    {
        const TypeInfo& t = types_[i];
        // Offsets inside a class description count from d, just past the entry's head, and its
        // texts must end before the entry does.
        const uint64_t d = t.at + 8, end = t.at + t.size;
        const uint64_t length = t.size - 8;
        if (length < 0x28 || u16(d + 0x14) != length)
            return false;
        try {
            const auto text = [&](uint32_t offset) { return textAt(d + offset, end, "a class text"); };
            const uint32_t data = u8(d + 6), methods = u8(d + 7), stateMethods = u8(d + 8);
            const uint32_t states = u16(d + 0xA);
            // The total must equal the sum of the three member counts, and the 0x28-byte fixed
            // part plus 28 bytes per member must fit. Three members need 40 + 84 = 124 bytes.
            if (u16(d + 4) != data + methods + stateMethods || 0x28 + 28ull * (data + methods + stateMethods) > length)
                return false;
            // The statement is built apart from out_, so giving up halfway leaves no partial class
            // in the listing before writeType writes the raw form.
            std::ostringstream s;
            s << "class " << pvmtext::quote(text(u32(d))) << " base " << typeWord(u32(d + 0x18)) << " native "
              << typeWord(u32(d + 0x1C));
            const char* keys[] = {"enter", "exit", "default", "initial"};
            for (int k = 0; k < 4; ++k) {
                // Four 16-bit fields from 0xC to 0x12, in the order of keys. 0xFFFF marks an
                // absent one, which is left out; 0 is a real value and is written.
                const uint32_t v = u16(d + 0xC + 2 * k);
                if (v != 0xFFFF)
                    s << " " << keys[k] << " " << v;
            }
            s << "\n";
            for (uint32_t m = 0; m < data + methods + stateMethods; ++m) {
                const uint64_t r = d + 0x28 + 28ull * m;
                // A record's role comes from its position alone: data members first, then methods,
                // then state methods.
                const char* what = m < data ? "data" : m < data + methods ? "method" : "statemethod";
                s << "  " << what << " " << pvmtext::quote(text(u32(r))) << " " << typeWord(u32(r + 16));
                // A zero offset means there is no argument list. Otherwise it points to four-byte
                // type words ended by kNoType, and a list that reaches the entry's end without
                // that word makes the class raw.
                if (m >= data && u32(r + 20)) {
                    for (uint64_t a = d + u32(r + 20);; a += 4) {
                        if (a + 4 > end)
                            return false;
                        if (u32(a) == PVMAssembler::kNoType)
                            break;
                        s << " " << typeWord(u32(a));
                    }
                }
                s << "\n";
            }
            for (uint32_t st = 0; st < states; ++st) {
                if (d + u32(d + 0x20) + 4ull * st + 4 > end)
                    return false;
                s << "  state " << pvmtext::quote(text(u32(d + u32(d + 0x20) + 4ull * st)));
                for (uint32_t c = 0; c < stateMethods; ++c) {
                    // The cells form a grid with one row per state and one column per state
                    // method. With three state methods, state 1 and column 2 is cell 1 * 3 + 2 =
                    // 5, 20 bytes in. The columns of non-zero cells are listed.
                    const uint64_t cell = d + u32(d + 0x24) + 4ull * (st * uint64_t(stateMethods) + c);
                    if (cell + 4 > end)
                        return false;
                    if (u32(cell))
                        s << " " << c;
                }
                s << "\n";
            }
            s << "end\n";
            out_ << s.str();
            return true;
        } catch (const Refused&) {
            return false;
        }
    }

    void writeSignatures()
    {
        const uint64_t table = u32(80);
        for (uint32_t i = 0; i < functions_.size(); ++i) {
            const FunctionInfo& f = functions_[i];
            const std::string name = pvmtext::quote(f.name);
            // An extern function has no code to label, and its descriptor is not read.
            if (f.entry == PVMAssembler::kExtern) {
                out_ << "function " << name << " extern\n";
                continue;
            }
            need(table + 8 + 4ull * i, 4, "the descriptor table");
            // Descriptor offsets count from the start of the table, whose 8-byte head comes before
            // the offsets. A descriptor holds flags, a count n, the result type, n 16-bit types
            // and then n flag bytes.
            const uint64_t at = table + u32(table + 8 + 4ull * i);
            need(at, 4, "a descriptor");
            const uint32_t flags = u8(at), n = u8(at + 1), result = u16(at + 2);
            need(at + 4, 2ull * n + n, "a descriptor");
            out_ << "function " << name << " " << labelAt(f.entry) << " " << typeWord(result);
            std::vector<uint32_t> args;
            uint32_t k = 0;
            for (; k < n; ++k) {
                const uint32_t t = u16(at + 4 + 2ull * k);
                if (t == PVMAssembler::kNoType)
                    break;
                // The marker ends the plain arguments, and the word after it is written as the
                // type that follows "...". Neither goes into args, so argflags covers only the
                // arguments before the marker.
                if (t == PVMAssembler::kVariadic) {
                    out_ << " ... " << typeWord(u16(at + 6 + 2ull * k));
                    break;
                }
                args.push_back(t);
                out_ << " " << typeWord(t);
            }
            if (flags)
                out_ << " flags " << flags;
            bool plainFlags = true;
            for (uint32_t a = 0; a < args.size(); ++a)
                plainFlags = plainFlags && u8(at + 4 + 2ull * n + a) == 1;
            if (!plainFlags) {
                out_ << " argflags";
                for (uint32_t a = 0; a < args.size(); ++a)
                    out_ << " " << u8(at + 4 + 2ull * n + a);
            }
            out_ << "\n";
        }
    }

    void writeConstant(uint32_t i)
    {
        const auto [type, value] = constants_[i];
        const std::string name = type < types_.size() ? types_[type].name : std::string();
        // The int, float and string forms name their type by word, so they are used only if that
        // word leads to this very entry. A second type called "int" gets the raw form with its
        // index.
        const bool first = type < types_.size() && typeWord(type) == name;
        out_ << "constant ";
        if (first && name == "int") {
            out_ << "int " << int32_t(value) << "\n";
        } else if (first && name == "float") {
            float f = 0;
            std::memcpy(&f, &value, 4);
            char buffer[32];
            // Nine significant digits are enough to bring any finite float back exactly; 0.1f is
            // written as 0.100000001. The bits are compared, not the values, so a negative zero
            // must keep its sign, and infinities and NaNs are written raw.
            std::snprintf(buffer, sizeof buffer, "%.9g", double(f));
            float back = std::strtof(buffer, nullptr);
            if (std::isfinite(f) && std::memcmp(&back, &f, 4) == 0)
                out_ << "float " << buffer << "\n";
            else
                out_ << "raw " << typeWord(type) << " " << hex(value) << "\n";
        } else if (first && name == "string") {
            // For a string the value is an offset into the string pool, not the text itself.
            out_ << "string " << pvmtext::quote(poolText(value, "a string constant")) << "\n";
        } else {
            out_ << "raw " << typeWord(type) << " " << value << "\n";
        }
    }

    // Any place in the code can carry a label: one inside an instruction turns that
    // instruction into bytes split at the label.
    std::string labelAt(uint32_t offset)
    {
        // The terminator is the last place that can hold a label. With 20 bytes of code, 19 gives
        // "L19" and is recorded, while 20 gives "@20" and records nothing.
        if (offset > codeSize_ - 1)
            return "@" + std::to_string(offset);
        labels_.insert(offset);
        return "L" + std::to_string(offset);
    }

    // The locals of the frame an instruction runs in, by index.
    std::string localWord(uint32_t offset) const
    {
        // frame_ belongs to the latest enter turned into text, so instructions must be written in
        // code order. An offset that starts no local, or one met before any enter, is written as
        // "@" and the offset.
        for (size_t i = 0; i < frame_.size(); ++i) {
            if (frame_[i] == offset)
                return std::to_string(i);
        }
        return "@" + std::to_string(offset);
    }

    // Must finish before the first code line is written: a backward jump would otherwise record
    // its label after the place was already printed. Opcode 105 and the three jumps are the
    // instructions whose operand is a code offset.
    void collectTargets()
    {
        for (const FunctionInfo& f : functions_) {
            if (f.entry != PVMAssembler::kExtern)
                labelAt(f.entry);
        }
        for (const Instruction& in : instructions_) {
            if (in.opcode == 105 || (in.opcode >= 112 && in.opcode <= 114))
                labelAt(u32(uint64_t(code_) + in.offset + 1));
        }
    }

    // Bytes from..to, a label line before each labelled place.
    void writeBytes(uint32_t from, uint32_t to)
    {
        bool open = false;
        for (uint32_t p = from; p < to; ++p) {
            // The label at the first byte is the caller's to write. For bytes 10 to 14 with a
            // label at 12, this writes one line of two bytes, then "L12:", then a line of three.
            if (labels_.count(p) && p != from) {
                if (open)
                    out_ << "\n";
                out_ << "L" << p << ":\n";
                open = false;
            }
            if (!open)
                out_ << "    bytes";
            open = true;
            out_ << " " << hex(u8(uint64_t(code_) + p));
        }
        if (open)
            out_ << "\n";
    }

    void writeCode()
    {
        collectTargets();
        out_ << "code\n";
        for (const Instruction& in : instructions_) {
            if (labels_.count(in.offset))
                out_ << "L" << in.offset << ":\n";
            // upper_bound skips a label on the instruction itself and finds the next one. If that
            // lies before the instruction's end, the mnemonic form has no place for it and the
            // bytes are written instead.
            const auto inner = labels_.upper_bound(in.offset);
            if (inner != labels_.end() && *inner < in.offset + in.length) {
                writeBytes(in.offset, in.offset + in.length);
                continue;
            }
            out_ << "    " << instructionText(in) << "\n";
        }
        const uint32_t end = codeSize_ - 1;
        if (labels_.count(rawFrom_))
            out_ << "L" << rawFrom_ << ":\n";
        writeBytes(rawFrom_, end);
        // When the walk reached the terminator, the test on rawFrom_ above has already written
        // this label; the first condition keeps it from appearing twice.
        if (rawFrom_ != end && labels_.count(end))
            out_ << "L" << end << ":\n";
    }

    std::string target(uint32_t operand) { return labelAt(operand); }

    std::string instructionText(const Instruction& in)
    {
        // Operands start right after the opcode byte, so a plus n is operand byte n.
        const uint64_t a = uint64_t(code_) + in.offset + 1;
        std::ostringstream s;
        const auto ref = [&](uint32_t index) {
            std::string text = std::to_string(index);
            // The index is what gets assembled; the type and member name go into the trailing
            // remark to help a reader.
            if (index < memberRefs_.size())
                comment_ = typeWord(memberRefs_[index].first) + "." + memberRefs_[index].second;
            return text;
        };
        comment_.clear();
        switch (in.opcode) {
        case 100: s << "local " << localWord(u16(a)); break;
        case 101: s << "argument " << u8(a); break;
        case 102: {
            // The top byte selects the table and the low 24 bits the entry: 0x01000002 is selector
            // 1, index 2, the third global. Another selector or an index past the table is written
            // as plain numbers.
            const uint32_t operand = u32(a), selector = operand >> 24, index = operand & 0xFFFFFF;
            if (selector == 1 && index < globals_.size())
                s << "global " << nameWord(globals_[index].name, globalNames(), index);
            else if (selector == 0 && index < functions_.size())
                s << "function " << nameWord(functions_[index].name, functionNames(), index);
            else
                s << "symbol " << selector << " " << index;
            break;
        }
        case 103: {
            s << "constant " << u32(a);
            if (u32(a) < constants_.size())
                comment_ = constantComment(u32(a));
            break;
        }
        case 104: s << "null"; break;
        case 105: s << "code " << target(u32(a)); break;
        case 106: s << "word " << u32(a); break;
        case 107: s << "drop " << u8(a); break;
        case 108: return enterText(in);
        case 109: {
            const uint32_t code = u8(a), kind = u8(a + 1);
            const char* name = pvmtext::operatorName(int(code));
            s << "op " << (name ? name : std::to_string(code)) << " " << kind;
            if (in.length == 7)
                s << " " << typeWord(u32(a + 2));
            break;
        }
        case 110: {
            const uint32_t m = u16(a);
            if (m == PVMAssembler::kNoMember)
                s << "call none";
            else
                s << "call " << ref(m);
            break;
        }
        case 111: s << "callDirect " << ref(u16(a)); break;
        case 112: s << "jumpIfTrue " << target(u32(a)); break;
        case 113: s << "jumpIfFalse " << target(u32(a)); break;
        case 114: s << "jump " << target(u32(a)); break;
        case 115: s << "cast " << typeWord(u32(a)); break;
        // The type word takes four bytes and the local's offset two, which with the opcode makes
        // the 7 bytes walkCode counted.
        case 116: s << "convert " << typeWord(u32(a)) << " " << localWord(u16(a + 4)); break;
        case 117: s << "bind " << localWord(u16(a)); break;
        case 118: s << "copy " << localWord(u16(a)); break;
        case 119: s << "callMember " << ref(u16(a)); break;
        case 120: s << "element"; break;
        case 121: s << "returnValue"; break;
        case 122: s << "return"; break;
        case 123: s << "yield"; break;
        default: break;
        }
        std::string text = s.str();
        // Operands wider than the text's forms (a type word above 16 bits) are kept as bytes.
        if ((in.opcode == 109 && in.length == 7 && u32(a + 2) > 0xFFFF) ||
            ((in.opcode == 115 || in.opcode == 116) && u32(a) > 0xFFFF))
            return rawText(in);
        if (!comment_.empty())
            text += "  ; " + comment_;
        return text;
    }

    // Used for instructions without a label inside, since writeCode has already split those, so
    // one line is enough.
    std::string rawText(const Instruction& in) const
    {
        std::string text = "bytes";
        for (uint32_t k = 0; k < in.length; ++k)
            text += " " + hex(u8(uint64_t(code_) + in.offset + k));
        return text;
    }

    std::string enterText(const Instruction& in)
    {
        const uint64_t layout = code_ + ((uint64_t(in.offset) + 4) & ~3ull);
        const uint32_t size = u16(layout), count = u16(layout + 2);
        // The offsets gathered here let localWord name locals by index in the instructions that
        // follow, up to the next enter.
        frame_.clear();
        bool packed = true;
        // Locals begin at 12 in a packed frame, and each must start where the one before ends. Two
        // locals of 4 and 8 bytes must lie at 12 and 16 with a frame size of 24; an empty frame
        // must have size 12. Otherwise the size and offsets are spelled out.
        uint32_t offset = 12;
        std::string list;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t t = u32(layout + 4 + 8ull * i), at = u32(layout + 8 + 8ull * i);
            frame_.push_back(at);
            packed = packed && t < types_.size() && at == offset;
            offset += static_cast<uint32_t>(compiledSizeOf(t));
            // A type index outside the table is marked with "##" and also rules out the short
            // form.
            list += " " + (t < types_.size() ? typeWord(t) : "##" + std::to_string(t)) + "@" + std::to_string(at);
        }
        if (packed && size == offset) {
            std::string text = "enter";
            for (uint32_t i = 0; i < count; ++i)
                text += " " + typeWord(u32(layout + 4 + 8ull * i));
            return text;
        }
        return "enter size " + std::to_string(size) + list;
    }

    std::string constantComment(uint32_t i) const
    {
        return "constant " + std::to_string(i);
    }

    // Built in table order, because nameWord compares positions in this list with the operand's
    // index.
    std::vector<std::string> globalNames() const
    {
        std::vector<std::string> names;
        for (const GlobalInfo& g : globals_)
            names.push_back(g.name);
        return names;
    }
    std::vector<std::string> functionNames() const
    {
        std::vector<std::string> names;
        for (const FunctionInfo& f : functions_)
            names.push_back(f.name);
        return names;
    }

    struct GlobalInfo {
        std::string name;
        bool isExtern;
        uint16_t type;
    };
    struct FunctionInfo {
        std::string name;
        // An offset into the code, or kExtern for a function without any here.
        uint32_t entry;
    };

    const Bytes& b_;
    std::ostringstream out_;
    std::string tag_, comment_;
    uint32_t code_ = 0, codeSize_ = 0, strings_ = 0, rawFrom_ = 0;
    std::vector<TypeInfo> types_;
    std::vector<GlobalInfo> globals_;
    std::vector<FunctionInfo> functions_;
    std::vector<std::pair<uint16_t, uint32_t>> constants_;
    std::vector<std::pair<uint16_t, std::string>> memberRefs_;
    std::vector<Instruction> instructions_;
    // Kept sorted so that writeCode can ask for the next label after an offset.
    std::set<uint32_t> labels_;
    // The file offsets of locals within their frame, in declaration order, so that a position here
    // is the local's index in the text.
    std::vector<uint32_t> frame_;
};

} // namespace

// Returns true only if the listing assembles back to the same bytes. text is filled before that
// test, so after a failed comparison it may still hold a listing, and callers must go by the
// result. Only Refused is caught here; other exceptions pass through.
bool disassemblePVMText(const Bytes& module, std::string& text, std::string& error)
{
    try {
        text = Listing(module).run();
    } catch (const Refused& refused) {
        error = refused.reason;
        return false;
    }
    Bytes again;
    SourceError failure;
    if (!assemblePVMText(text, again, failure)) {
        error = "the module holds what the text form cannot say (line " + std::to_string(failure.line) +
                " of the listing: " + failure.message + ")";
        return false;
    }
    if (again != module) {
        size_t at = 0;
        // Stops at the first unequal byte or at the end of the shorter module. If one is a prefix
        // of the other, the position reported is the shorter one's length.
        while (at < again.size() && at < module.size() && again[at] == module[at])
            ++at;
        error = "the module is laid out in a way pvmasm does not write (it differs from its listing at byte " +
                std::to_string(at) + ")";
        return false;
    }
    return true;
}

} // namespace tools
