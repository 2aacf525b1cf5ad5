/*
 * Assembles a complete module image in memory for tests. Calls on the assembler append types,
 * symbols, constants, frames and instruction bytes to separate lists, and the handles they return
 * are indices into those lists, so creation order becomes the numbering in the image. Code may
 * name a label before it is placed: the use leaves a zero word and a fixup, which finish resolves.
 * finish then lays the sections out behind the header, gathers their names in one string pool
 * written last, and fills in the header offsets. It works on copies, so the assembler can be
 * extended and finished again.
 */
#include "tests/support/PVMAssembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

namespace testsupport {

namespace {

const char kDefaultTag[] = "VRX Virtual machine module v1.90 (little endian)";
// The last header field is the total size at 112, so the header ends at 116. That is a multiple of
// 4, which keeps alignment within the code valid in the image too.
constexpr uint32_t kHeaderSize = 116;
// Offset of the first local in a frame; locals are packed from here on.
constexpr uint32_t kFrameHeader = 12;

// Overwrites bytes that already exist, low byte first; the caller must have sized the vector to at
// least at + 2. The append functions grow it instead.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void append8(std::vector<uint8_t>& out, uint8_t value)
{
    out.push_back(value);
}

void append16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void append32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Alignment counts from the start of the given vector, so a block built on its own is aligned
// relative to itself, not to the image.
void alignTo4(std::vector<uint8_t>& out)
{
    while (out.size() % 4)
        out.push_back(0);
}

uint32_t size32(const std::vector<uint8_t>& out)
{
    return static_cast<uint32_t>(out.size());
}

// Names of the string pool, each stored once.
class StringPool {
public:
    // Returns the text's offset from the start of the pool. Adding "int", "float", "int" to an
    // empty pool gives 0, 4, 0: the repeat finds the first copy, and the next new text would go to
    // 10.
    uint32_t add(const std::string& text)
    {
        auto found = offsets_.find(text);
        if (found != offsets_.end())
            return found->second;
        const uint32_t offset = size32(bytes_);
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
        offsets_.emplace(text, offset);
        return offset;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::map<std::string, uint32_t> offsets_;
};

// The class description: the 0x28-byte head, the member records, then the argument
// lists, flag bytes, state names, state table and texts, all addressed relative to its
// start.
std::vector<uint8_t> describeClass(const PVMAssembler::ClassDecl& d)
{
    const size_t memberCount = d.data.size() + d.methods.size() + d.stateMethods.size();
    // Head and records are reserved first, so the lists can be appended behind them while record
    // fields are patched by offset. Three members give 0x28 + 84 = 124 bytes.
    std::vector<uint8_t> out(0x28 + 28 * memberCount, 0);
    struct Pending {
        size_t at;
        std::string text;
    };
    // Texts go at the very end, so their offsets are unknown while the records are written. Each
    // entry remembers which word to patch; positions are kept as offsets because appending may
    // move the vector's storage.
    std::vector<Pending> texts;
    texts.push_back({0x00, d.name});
    put16(out, 0x04, static_cast<uint16_t>(memberCount));
    out[0x06] = static_cast<uint8_t>(d.data.size());
    out[0x07] = static_cast<uint8_t>(d.methods.size());
    out[0x08] = static_cast<uint8_t>(d.stateMethods.size());
    put16(out, 0x0A, static_cast<uint16_t>(d.states.size()));
    put16(out, 0x0C, d.enterColumn);
    put16(out, 0x0E, d.exitColumn);
    put16(out, 0x10, d.defaultState);
    put16(out, 0x12, d.initialState);
    put32(out, 0x18, d.baseType);
    put32(out, 0x1C, d.nativeBase);

    size_t record = 0x28;
    // Fills the record at the cursor and moves on by 28 bytes. The three loops below must run in
    // the order data, methods, state methods, since the second pass relies on it to find the
    // method records again.
    const auto addMember = [&](const PVMAssembler::ClassMember& m, bool isData) {
        texts.push_back({record, m.name});
        put32(out, record + 8, 0);                   // method index, filled at link time
        put32(out, record + 12, isData ? 1u : 0u);  // flags
        put32(out, record + 16, m.type);
        record += 28;
    };
    for (const auto& m : d.data)
        addMember(m, true);
    for (const auto& m : d.methods)
        addMember(m, false);
    for (const auto& m : d.stateMethods)
        addMember(m, false);

    // Argument lists and their flag bytes.
    record = 0x28 + 28 * d.data.size();
    // Walks the method records only, the cursor having been set past the data records. A method
    // without arguments keeps zero in both list offsets, but the cursor still has to advance. Two
    // arguments give three type words and the flag bytes 1, 1, 0.
    const auto addLists = [&](const PVMAssembler::ClassMember& m) {
        if (!m.args.empty()) {
            // The flag bytes of the previous method can end anywhere, and the type list consists
            // of 32-bit words.
            alignTo4(out);
            put32(out, record + 20, size32(out));
            for (PVMAssembler::Type t : m.args)
                append32(out, t);
            // Ends the list, as no argument count is stored; the closing zero flag byte below
            // matches this entry.
            append32(out, PVMAssembler::kNoType);
            put32(out, record + 24, size32(out));
            for (size_t i = 0; i < m.args.size(); ++i)
                append8(out, 1);
            append8(out, 0);
        }
        record += 28;
    };
    for (const auto& m : d.methods)
        addLists(m);
    for (const auto& m : d.stateMethods)
        addLists(m);

    alignTo4(out);
    if (!d.states.empty()) {
        put32(out, 0x20, size32(out));
        for (const std::string& state : d.states) {
            // The slot's position must be taken before the word is appended, otherwise the patch
            // would hit the word after it.
            texts.push_back({out.size(), state});
            append32(out, 0);
        }
    }
    // One row per state, one column per state method. With three state methods, the word for state
    // 1 and method 2 is number 1 * 3 + 2 = 5. Without states or state methods the offset at 0x24
    // stays 0.
    if (!d.states.empty() && !d.stateMethods.empty()) {
        put32(out, 0x24, size32(out));
        for (size_t s = 0; s < d.states.size(); ++s)
            for (size_t c = 0; c < d.stateMethods.size(); ++c) {
                // Rows or columns left out of defines count as not defined, so a test need only
                // list what it sets.
                const bool defined = s < d.defines.size() && c < d.defines[s].size() && d.defines[s][c];
                append32(out, defined ? 1u : 0u);
            }
    }
    // Unlike the module's pool, equal texts are stored again here, once per use.
    for (const Pending& p : texts) {
        put32(out, p.at, size32(out));
        out.insert(out.end(), p.text.begin(), p.text.end());
        out.push_back(0);
    }
    alignTo4(out);
    // The size includes the padding, so it is taken last. It has to fit 16 bits, and so does the
    // type entry's size, which is 8 larger.
    put16(out, 0x14, static_cast<uint16_t>(out.size()));
    return out;
}

} // namespace

// Returns 0 for a name not in the table, which nativeType reports as a test failure unless it was
// given a size.
int PVMAssembler::knownCompiledSize(const std::string& name)
{
    static const std::map<std::string, int> sizes = {
        {"variable", 4}, {"int", 8}, {"float", 8}, {"handle", 8}, {"varptr", 8}, {"XForm3", 8},
        {"yield_result", 20}, {"Point2", 20}, {"Color", 20}, {"Point3", 28}, {"string", 32},
    };
    auto found = sizes.find(name);
    return found == sizes.end() ? 0 : found->second;
}

PVMAssembler::PVMAssembler() : tag_(kDefaultTag) {}

PVMAssembler::Type PVMAssembler::addType(TypeEntry entry)
{
    types_.push_back(std::move(entry));
    return static_cast<Type>(types_.size() - 1);
}

// The first entry with the name wins, and a native type is added only when there is none. Repeated
// int constants therefore share one type entry, and a type the test registered earlier under that
// name is used as it is.
PVMAssembler::Type PVMAssembler::typeNamed(const std::string& name)
{
    for (size_t i = 0; i < types_.size(); ++i)
        if (types_[i].name == name)
            return static_cast<Type>(i);
    return nativeType(name);
}

// A nonzero compiledSize overrides the table. The stated entry size of 8 is the bare head, without
// a tail.
PVMAssembler::Type PVMAssembler::nativeType(const std::string& name, int compiledSize)
{
    const int size = compiledSize ? compiledSize : knownCompiledSize(name);
    // A failed expectation does not stop the test here: the type is still added, with size 0, so
    // the handles of later types stay the same.
    EXPECT_GT(size, 0) << "no compiled size known for type " << name;
    return addType({0, 8, name, {}, size});
}

// The tail holds the element name's offset, then the count. The first word stays 0 until finish,
// because the pool exists only there; passing element as the last field requests that patch. An
// unnamed array of 4 ints is called "int[]4". The compiled size is 32 whatever the element or
// count.
PVMAssembler::Type PVMAssembler::arrayType(Type element, uint32_t count, const std::string& name)
{
    std::vector<uint8_t> tail(8, 0);
    put32(tail, 4, count);
    return addType({2, 16, name.empty() ? typeName(element) + "[]" + std::to_string(count) : name, std::move(tail), 32,
                    element});
}

// As for arrays, the single tail word is the target's name offset, filled in by finish. The
// default name of a reference to Point3 is "Point3-ref".
PVMAssembler::Type PVMAssembler::referenceType(Type target, const std::string& name, int compiledSize)
{
    return addType({3, 12, name.empty() ? typeName(target) + "-ref" : name, std::vector<uint8_t>(4, 0), compiledSize,
                    target});
}

// The entry is the 8-byte head followed by the description, whose inner offsets count from its own
// start and so need no adjustment when it is placed in the image.
PVMAssembler::Type PVMAssembler::classType(const ClassDecl& decl)
{
    std::vector<uint8_t> description = describeClass(decl);
    const auto size = static_cast<uint16_t>(8 + description.size());
    return addType({1, size, decl.name, std::move(description), 12});
}

// Takes size and tail as given, even when they disagree; finish then follows the size. An entry
// size of 16 with a 4-byte tail is padded with zeros, and 12 with an 8-byte tail loses the last 4
// bytes.
PVMAssembler::Type PVMAssembler::rawType(uint8_t kind, uint16_t entrySize, const std::string& name,
                                         std::vector<uint8_t> tail, int compiledSize)
{
    return addType({kind, entrySize, name, std::move(tail), compiledSize});
}

const std::string& PVMAssembler::typeName(Type type) const
{
    return types_.at(type).name;
}

int PVMAssembler::compiledSize(Type type) const
{
    return types_.at(type).compiledSize;
}

// Defined and extern globals share one list and one numbering; only the flag differs.
PVMAssembler::Global PVMAssembler::global(const std::string& name, Type type)
{
    globals_.push_back({name, false, type});
    return {static_cast<uint32_t>(globals_.size() - 1)};
}

PVMAssembler::Global PVMAssembler::externGlobal(const std::string& name, Type type)
{
    globals_.push_back({name, true, type});
    return {static_cast<uint32_t>(globals_.size() - 1)};
}

// The entry label may still be unplaced here, but must be placed before finish.
PVMAssembler::Function PVMAssembler::function(const std::string& name, Label entry, const Signature& signature)
{
    functions_.push_back({name, entry, signature});
    return {static_cast<uint32_t>(functions_.size() - 1)};
}

PVMAssembler::Function PVMAssembler::function(const std::string& name, Label entry)
{
    return function(name, entry, Signature{});
}

// The empty entry marks the function as extern: finish writes kExtern as its address and gives it
// a descriptor without an argument list.
PVMAssembler::Function PVMAssembler::externFunction(const std::string& name)
{
    functions_.push_back({name, std::nullopt, {}});
    return {static_cast<uint32_t>(functions_.size() - 1)};
}

PVMAssembler::Constant PVMAssembler::intConstant(int32_t value)
{
    return rawConstant(typeNamed("int"), static_cast<uint32_t>(value));
}

// Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000.
PVMAssembler::Constant PVMAssembler::floatConstant(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return rawConstant(typeNamed("float"), bits);
}

// The value stays 0 here; finish writes the text's pool offset in its place.
PVMAssembler::Constant PVMAssembler::stringConstant(const std::string& text)
{
    constants_.push_back({typeNamed("string"), 0, text});
    return {static_cast<uint32_t>(constants_.size() - 1)};
}

PVMAssembler::Constant PVMAssembler::rawConstant(Type type, uint32_t value)
{
    constants_.push_back({type, value, std::nullopt});
    return {static_cast<uint32_t>(constants_.size() - 1)};
}

PVMAssembler::MemberRef PVMAssembler::memberRef(Type type, const std::string& member)
{
    memberRefs_.emplace_back(type, member);
    return {static_cast<uint16_t>(memberRefs_.size() - 1)};
}

// Packs the locals in order without padding. An int (8) and a Point3 (28) land at 12 and 20, and
// the frame is 48 bytes. A frameSize argument can only enlarge the frame, never cut into the
// locals.
PVMAssembler::Frame PVMAssembler::frame(std::initializer_list<Type> locals, uint32_t frameSize)
{
    FrameEntry entry{{}, kFrameHeader};
    for (Type type : locals) {
        entry.locals.emplace_back(type, entry.size);
        entry.size += static_cast<uint32_t>(compiledSize(type));
    }
    if (frameSize > entry.size)
        entry.size = frameSize;
    frames_.push_back(std::move(entry));
    return {static_cast<int>(frames_.size() - 1)};
}

// Skips all layout, so type words, offsets and size can contradict each other. The type word is a
// full 32 bits and need not be a type handle.
PVMAssembler::Frame PVMAssembler::rawFrame(std::vector<std::pair<uint32_t, uint32_t>> typeWordAndOffset,
                                           uint32_t frameSize)
{
    frames_.push_back({std::move(typeWordAndOffset), frameSize});
    return {static_cast<int>(frames_.size() - 1)};
}

uint32_t PVMAssembler::localOffset(Frame frame, int local) const
{
    return frames_.at(size_t(frame.index)).locals.at(size_t(local)).second;
}

uint32_t PVMAssembler::frameSize(Frame frame) const
{
    return frames_.at(size_t(frame.index)).size;
}

PVMAssembler::Label PVMAssembler::label()
{
    // -1 marks a label as not yet placed; finish checks for it.
    labels_.push_back(-1);
    return static_cast<Label>(labels_.size() - 1);
}

PVMAssembler::Label PVMAssembler::here()
{
    const Label l = label();
    place(l);
    return l;
}

PVMAssembler& PVMAssembler::place(Label label)
{
    // The label names the next byte to be emitted. Since uses are resolved only in finish, placing
    // a label again moves all its uses, earlier ones included.
    labels_.at(size_t(label)) = static_cast<int64_t>(code_.size());
    return *this;
}

void PVMAssembler::emit16(uint16_t value)
{
    append16(code_, value);
}

void PVMAssembler::emit32(uint32_t value)
{
    append32(code_, value);
}

PVMAssembler& PVMAssembler::emitTarget(uint8_t opcode, Label target)
{
    emit8(opcode);
    return offsetOf(target);
}

// The local's offset is looked up now and written as 16 bits, so the frame must exist before the
// instruction. An unknown frame or index throws from at().
PVMAssembler& PVMAssembler::emitOffset(uint8_t opcode, Frame frame, int index)
{
    emit8(opcode);
    emit16(static_cast<uint16_t>(localOffset(frame, index)));
    return *this;
}

PVMAssembler& PVMAssembler::local(Frame frame, int index)
{
    return emitOffset(100, frame, index);
}

PVMAssembler& PVMAssembler::argument(uint8_t n)
{
    emit8(101);
    emit8(n);
    return *this;
}

PVMAssembler& PVMAssembler::global(Global global)
{
    return symbol(1, global.index);
}

PVMAssembler& PVMAssembler::function(Function function)
{
    return symbol(0, function.index);
}

// The selector takes the top byte and the index the lower 24 bits: global 5 becomes 0x01000005,
// function 5 becomes 0x00000005.
PVMAssembler& PVMAssembler::symbol(uint8_t selector, uint32_t index)
{
    emit8(102);
    emit32((uint32_t(selector) << 24) | (index & 0xFFFFFF));
    return *this;
}

PVMAssembler& PVMAssembler::constant(Constant constant)
{
    emit8(103);
    emit32(constant.index);
    return *this;
}

PVMAssembler& PVMAssembler::null()
{
    emit8(104);
    return *this;
}

PVMAssembler& PVMAssembler::code(Label target)
{
    return emitTarget(105, target);
}

PVMAssembler& PVMAssembler::word(uint32_t value)
{
    emit8(106);
    emit32(value);
    return *this;
}

PVMAssembler& PVMAssembler::drop(uint8_t n)
{
    emit8(107);
    emit8(n);
    return *this;
}

PVMAssembler& PVMAssembler::enter(Frame frame)
{
    const FrameEntry& f = frames_.at(size_t(frame.index));
    // With the opcode at offset 8 the code is 9 bytes long, so three zeros follow and the layout
    // starts at 12. With the opcode at offset 3 no padding is needed.
    emit8(108);
    // The layout lies at the next 4-byte boundary from the start of the code.
    while (code_.size() % 4)
        emit8(0);
    emit16(static_cast<uint16_t>(f.size));
    emit16(static_cast<uint16_t>(f.locals.size()));
    for (const auto& [typeWord, offset] : f.locals) {
        emit32(typeWord);
        emit32(offset);
    }
    return *this;
}

PVMAssembler& PVMAssembler::op(uint8_t code, uint8_t kind, Type type)
{
    emit8(109);
    emit8(code);
    emit8(kind);
    // Only these kinds carry a type word, making the instruction 7 bytes; for the others the type
    // argument is ignored and it is 3 bytes.
    if (kind == 0 || kind == 1 || kind == 4 || kind == 6 || kind == 7)
        emit32(type);
    return *this;
}

PVMAssembler& PVMAssembler::call(MemberRef method)
{
    emit8(110);
    emit16(method.index);
    return *this;
}

PVMAssembler& PVMAssembler::callNone()
{
    return call({kNoMember});
}

PVMAssembler& PVMAssembler::callDirect(MemberRef method)
{
    emit8(111);
    emit16(method.index);
    return *this;
}

PVMAssembler& PVMAssembler::jumpIfTrue(Label target)
{
    return emitTarget(112, target);
}

PVMAssembler& PVMAssembler::jumpIfFalse(Label target)
{
    return emitTarget(113, target);
}

PVMAssembler& PVMAssembler::jump(Label target)
{
    return emitTarget(114, target);
}

PVMAssembler& PVMAssembler::cast(Type type)
{
    emit8(115);
    emit32(type);
    return *this;
}

PVMAssembler& PVMAssembler::convert(Type type, Frame frame, int index)
{
    emit8(116);
    emit32(type);
    emit16(static_cast<uint16_t>(localOffset(frame, index)));
    return *this;
}

PVMAssembler& PVMAssembler::bind(Frame frame, int index)
{
    return emitOffset(117, frame, index);
}

PVMAssembler& PVMAssembler::copy(Frame frame, int index)
{
    return emitOffset(118, frame, index);
}

PVMAssembler& PVMAssembler::callMember(MemberRef method)
{
    emit8(119);
    emit16(method.index);
    return *this;
}

PVMAssembler& PVMAssembler::element()
{
    emit8(120);
    return *this;
}

PVMAssembler& PVMAssembler::returnValue()
{
    emit8(121);
    return *this;
}

PVMAssembler& PVMAssembler::ret()
{
    emit8(122);
    return *this;
}

PVMAssembler& PVMAssembler::yield()
{
    emit8(123);
    return *this;
}

// Emits the address to return to before the call's arguments. The new label is handed to the
// caller, who must pass it to endCall; left unplaced, it fails the check in finish.
PVMAssembler& PVMAssembler::beginCall(Label& returnPosition)
{
    returnPosition = label();
    return code(returnPosition);
}

// The label is placed after the jump, so the return position is the first byte behind the call: 5
// bytes of count word and 5 of jump further on.
PVMAssembler& PVMAssembler::endCall(Label entry, uint32_t count, Label returnPosition)
{
    word(count);
    jump(entry);
    return place(returnPosition);
}

PVMAssembler& PVMAssembler::bytes(std::initializer_list<uint8_t> values)
{
    code_.insert(code_.end(), values.begin(), values.end());
    return *this;
}

PVMAssembler& PVMAssembler::u16(uint16_t value)
{
    emit16(value);
    return *this;
}

PVMAssembler& PVMAssembler::u32(uint32_t value)
{
    emit32(value);
    return *this;
}

PVMAssembler& PVMAssembler::offsetOf(Label target)
{
    // The position is recorded before the placeholder is written, so that it points at the four
    // bytes to patch.
    fixups_.push_back({static_cast<uint32_t>(code_.size()), target});
    emit32(0);
    return *this;
}

PVMAssembler& PVMAssembler::terminator(uint8_t byte)
{
    terminator_ = byte;
    return *this;
}

PVMAssembler& PVMAssembler::tag(const std::string& text)
{
    tag_ = text;
    return *this;
}

PVMAssembler::Module PVMAssembler::finish() const
{
    Module module;
    std::vector<uint8_t>& out = module.bytes;
    Offsets& at = module.offsets;
    StringPool pool;

    out.assign(kHeaderSize, 0);
    // At most 55 characters are kept, so byte 55 stays zero. A shorter tag is followed by 0x1A,
    // which for the default tag of 48 characters falls on byte 48.
    for (size_t i = 0; i < tag_.size() && i < 55; ++i)
        out[i] = static_cast<uint8_t>(tag_[i]);
    if (tag_.size() < 55)
        out[tag_.size()] = 0x1A;

    // Code, with its labels resolved and its terminator.
    at.code = size32(out);
    // Patching a copy keeps the zero placeholders in the member, so code can be added after finish
    // and labels resolved afresh.
    std::vector<uint8_t> code = code_;
    for (const Fixup& fixup : fixups_) {
        const int64_t target = labels_.at(size_t(fixup.label));
        // An unplaced label fails the test, but the build goes on and writes 0xFFFFFFFF as its
        // target.
        EXPECT_GE(target, 0) << "label " << fixup.label << " used but never placed";
        put32(code, fixup.at, static_cast<uint32_t>(target));
    }
    // Comes after the fixups and counts in the code size. A label placed at the end of the code
    // points at this byte.
    code.push_back(terminator_);
    out.insert(out.end(), code.begin(), code.end());
    at.codeSize = static_cast<uint32_t>(code.size());
    alignTo4(out);

    // Constants: u16 count, u16 bytes of the compiled objects, 8-byte entries.
    at.constants = size32(out);
    uint32_t constantBytes = 0;
    // Sums the compiled sizes, not the 8-byte entries: one int and one string give 8 + 32 = 40.
    for (const ConstantEntry& c : constants_)
        constantBytes += static_cast<uint32_t>(compiledSize(c.type));
    append16(out, static_cast<uint16_t>(constants_.size()));
    append16(out, static_cast<uint16_t>(constantBytes));
    for (const ConstantEntry& c : constants_) {
        append16(out, c.type);
        append16(out, 0);
        append32(out, c.text ? pool.add(*c.text) : c.value);
    }
    alignTo4(out);

    // Globals and functions.
    at.globals = size32(out);
    uint32_t signatureBytes = 0;
    uint16_t defined = 0;
    for (const FunctionEntry& f : functions_) {
        if (!f.entry)
            continue;
        ++defined;
        // The list ends with one closing entry, or with two for a variadic function: the marker
        // and the type of the extra arguments. The descriptor loop below must count the same way.
        const uint32_t n = static_cast<uint32_t>(f.signature.args.size()) + (f.signature.variadic ? 2 : 1);
        // 20 bytes, a word per list entry, and a flag byte per entry rounded up to 4. Two
        // arguments without variadic give n = 3 and 20 + 12 + 4 = 36.
        signatureBytes += 20 + 4 * n + ((n + 3) & ~3u);
    }
    append32(out, static_cast<uint32_t>(globals_.size()));
    append32(out, signatureBytes);
    append16(out, static_cast<uint16_t>(functions_.size()));
    append16(out, defined);
    for (const GlobalEntry& g : globals_) {
        append32(out, pool.add(g.name));
        append8(out, g.isExtern ? 0x04 : 0x00);
        append8(out, 0);
        append16(out, g.type);
    }
    for (size_t i = 0; i < functions_.size(); ++i) {
        const FunctionEntry& f = functions_[i];
        append32(out, pool.add(f.name));
        uint32_t entry = kExtern;
        if (f.entry) {
            const int64_t placed = labels_.at(size_t(*f.entry));
            EXPECT_GE(placed, 0) << "entry of function " << f.name << " never placed";
            entry = static_cast<uint32_t>(placed);
        }
        append32(out, entry);
        append32(out, 0);
        append16(out, static_cast<uint16_t>(i));  // each function has its own descriptor
        append16(out, 0);
    }
    alignTo4(out);

    // Descriptors: an 8-byte head, the offsets, then each descriptor.
    at.descriptors = size32(out);
    // Reserves the head, which stays zero, and the offset table, whose entries are filled in as
    // each descriptor's start becomes known.
    out.resize(out.size() + 8 + 4 * functions_.size(), 0);
    for (size_t i = 0; i < functions_.size(); ++i) {
        const Signature& s = functions_[i].signature;
        alignTo4(out);
        // Relative to the start of the descriptor section, not to the image.
        put32(out, at.descriptors + 8 + 4 * i, size32(out) - at.descriptors);
        // An extern function gets only the 4-byte descriptor head, with a count of 0.
        const bool hasList = functions_[i].entry.has_value();
        const size_t n = hasList ? s.args.size() + (s.variadic ? 2 : 1) : 0;
        append8(out, s.flags);
        append8(out, static_cast<uint8_t>(n));
        append16(out, s.result);
        if (!hasList)
            continue;
        for (Type t : s.args)
            append16(out, t);
        if (s.variadic) {
            append16(out, kVariadic);
            append16(out, *s.variadic);
        } else {
            append16(out, kNoType);
        }
        // Arguments without a given flag get 1; the closing entries get 0, so there are as many
        // flag bytes as list entries.
        for (size_t a = 0; a < s.args.size(); ++a)
            append8(out, a < s.argFlags.size() ? s.argFlags[a] : 1);
        for (size_t a = s.args.size(); a < n; ++a)
            append8(out, 0);
    }
    alignTo4(out);

    // Types: u32 count, then entries {kind, 0, size, name} and their tails.
    at.types = size32(out);
    append32(out, static_cast<uint32_t>(types_.size()));
    for (const TypeEntry& t : types_) {
        const size_t start = out.size();
        append8(out, t.kind);
        append8(out, 0);
        append16(out, t.size);
        append32(out, pool.add(t.name));
        // Copied because the name offset is patched into it and the stored entry must not change.
        std::vector<uint8_t> tail = t.tail;
        if (t.named)
            put32(tail, 0, pool.add(typeName(*t.named)));
        out.insert(out.end(), tail.begin(), tail.end());
        // The stated size decides where the next entry begins; an entry stated shorter
        // than its head keeps what was written.
        if (t.size >= 8)
            out.resize(start + t.size, 0);
    }
    alignTo4(out);

    // Member references.
    at.memberRefs = size32(out);
    append32(out, static_cast<uint32_t>(memberRefs_.size()));
    for (const auto& [type, name] : memberRefs_) {
        append16(out, type);
        append16(out, 0);
        append32(out, pool.add(name));
    }

    // Must follow every section that adds names, as the pool is complete only now. The offsets
    // already written stay valid because they count from the start of this section.
    at.strings = size32(out);
    out.insert(out.end(), pool.bytes().begin(), pool.bytes().end());
    alignTo4(out);
    at.size = size32(out);

    // The header words between these fields stay zero.
    put32(out, 56, at.code);
    put32(out, 60, at.codeSize);
    put32(out, 64, at.constants);
    put32(out, 72, at.globals);
    put32(out, 80, at.descriptors);
    put32(out, 88, at.types);
    put32(out, 96, at.memberRefs);
    put32(out, 104, at.strings);
    put32(out, 112, at.size);
    return module;
}

} // namespace testsupport
