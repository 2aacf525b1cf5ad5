/*
 * Parses and checks a module image in dependent steps run by read: header, types, globals and
 * functions, constants, member references, code, jump targets. The order matters because the later
 * tables' type indices are checked against types_, and the code's operands against the tables read
 * before it. The first step that fails puts its message in error_ and stops the rest. Table
 * positions are computed in 64 bits, so sums of 32-bit values from the image cannot wrap before
 * they are compared with its size. Names stay pointers into the image, which must outlive their
 * use.
 */
#include "parser/PModuleReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Header words.
constexpr uint32_t kCodeOffsetWord = 56;
constexpr uint32_t kCodeSizeWord = 60;
constexpr uint32_t kConstantsWord = 64;
constexpr uint32_t kGlobalsWord = 72;
constexpr uint32_t kDescriptorsWord = 80;
constexpr uint32_t kTypesWord = 88;
constexpr uint32_t kMemberRefsWord = 96;
constexpr uint32_t kStringsWord = 104;
constexpr uint32_t kImageSizeWord = 112;

// Class descriptions.
constexpr uint32_t kClassHead = 0x28;
constexpr uint32_t kMemberRecord = 28;

// Indices are 24-bit fields in the code.
constexpr uint32_t kIndexMask = 0xFFFFFF;

// The attribute lets the compiler check the arguments against the format text.
std::string format(const char* text, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* text, ...)
{
    // A longer message is cut to 255 characters, which a long function name from the image can
    // cause.
    char buffer[256];
    va_list args;
    va_start(args, text);
    std::vsnprintf(buffer, sizeof buffer, text, args);
    va_end(args);
    return buffer;
}

// Rounds up to a multiple of four: 9, 10 and 11 become 12, and 12 stays.
uint64_t alignUp4(uint64_t value)
{
    return (value + 3) & ~uint64_t(3);
}

// These kinds are followed by a 4-byte type operand, which makes the operator 7 bytes long instead
// of 3. A wrong answer here would put decode out of step with every later instruction.
bool typedOperatorKind(uint8_t kind)
{
    return kind == 0 || kind == 1 || kind == 4 || kind == 6 || kind == 7;
}

} // namespace

// The size is tested before the comparison, so a short image is refused without being read past
// its end. read does not call this; a caller that needs the tag checked does so itself.
bool PModuleReader::hasTag(const void* image, size_t size)
{
    return image && size >= kModuleTagBytes && std::memcmp(image, kModuleTag, kModuleTagBytes) == 0;
}

// Returns false so that a check can store its message and leave its step in one statement.
bool PModuleReader::fail(std::string message)
{
    error_ = std::move(message);
    return false;
}

// Copies the bytes because positions in the image need not be aligned for a direct load. Neither
// this nor u32 tests bounds: the caller must first have shown that the position lies inside the
// image.
uint16_t PModuleReader::u16(uint64_t at) const
{
    uint16_t value;
    std::memcpy(&value, image_ + at, 2);
    return value;
}

uint32_t PModuleReader::u32(uint64_t at) const
{
    uint32_t value;
    std::memcpy(&value, image_ + at, 4);
    return value;
}

// Gives a text only when its terminator comes before `end`, so the result can be used as a C
// string. With end 100, offset 99 is accepted if that byte is zero (an empty text), and offset 100
// gives null.
const char* PModuleReader::textWithin(uint64_t offset, uint64_t end) const
{
    if (offset >= end || end > size_)
        return nullptr;
    const void* terminator = std::memchr(image_ + offset, 0, size_t(end - offset));
    return terminator ? reinterpret_cast<const char*>(image_ + offset) : nullptr;
}

// The pool states no length of its own: it runs from strings_ to the end of the image as
// readHeader has cut it.
const char* PModuleReader::poolText(uint32_t offset) const
{
    return textWithin(uint64_t(strings_) + offset, size_);
}

bool PModuleReader::name(uint32_t poolOffset, const char* what, uint32_t index, const char** out)
{
    *out = poolText(poolOffset);
    if (!*out)
        return fail(format("the name of %s %u (string %u) is not a terminated text of the string pool", what, index,
                           poolOffset));
    return true;
}

// Valid only once readTypes has filled types_. With 12 types, index 11 passes and 12 fails; `what`
// and `at` serve the message alone.
bool PModuleReader::checkType(uint32_t index, const char* what, uint32_t at)
{
    if (index < types_.size())
        return true;
    return fail(format("%s at %u names type %u of %zu", what, at, index, types_.size()));
}

// Can be called again, since it starts from a fresh object. The lists are complete only when it
// returns true: a failed step leaves behind what had been collected up to then.
bool PModuleReader::read(const void* image, size_t size)
{
    *this = PModuleReader();
    image_ = static_cast<const uint8_t*>(image);
    size_ = size;
    return readHeader() && readTypes() && readGlobals() && readConstants() && readMemberRefs() && walkCode()
        && resolveTargets();
}

bool PModuleReader::readHeader()
{
    if (!image_ || size_ < kHeaderSize)
        return fail(format("the header needs %u bytes, the image has %llu", kHeaderSize,
                           static_cast<unsigned long long>(size_)));
    // Must cover at least the header and at most the bytes given, because every later bounds check
    // relies on it.
    const uint32_t stated = u32(kImageSizeWord);
    if (stated < kHeaderSize || stated > size_)
        return fail(format("the header states an image of %u bytes, the image has %llu", stated,
                           static_cast<unsigned long long>(size_)));
    // What lies beyond the stated size is not part of the module.
    size_ = stated;
    codeOffset_ = u32(kCodeOffsetWord);
    codeSize_ = u32(kCodeSizeWord);
    constantTable_ = u32(kConstantsWord);
    globalTable_ = u32(kGlobalsWord);
    descriptorTable_ = u32(kDescriptorsWord);
    typeTable_ = u32(kTypesWord);
    memberRefTable_ = u32(kMemberRefsWord);
    strings_ = u32(kStringsWord);
    if (codeSize_ == 0 || !inside(codeOffset_, codeSize_))
        return fail(format("the code (offset %u, %u bytes) does not lie inside the image of %llu bytes", codeOffset_,
                           codeSize_, static_cast<unsigned long long>(size_)));
    if (strings_ >= size_)
        return fail(format("the string pool (offset %u) lies outside the image", strings_));
    // `head` covers the bytes used before any count is known. For the globals these are the global
    // count at 0 and the function count at 8, with the entries from 12; readGlobals reads both
    // counts without a further test.
    const struct {
        uint32_t offset;
        uint32_t head;
        const char* what;
    } tables[] = {
        {constantTable_, 4, "constant table"},      {globalTable_, 12, "global and function table"},
        {descriptorTable_, 8, "descriptor table"}, {typeTable_, 4, "type table"},
        {memberRefTable_, 4, "member-reference table"},
    };
    for (const auto& table : tables)
        if (!inside(table.offset, table.head))
            return fail(format("the %s (offset %u) does not lie inside the image", table.what, table.offset));
    return true;
}

bool PModuleReader::readTypes()
{
    const uint32_t count = u32(typeTable_);
    uint64_t at = uint64_t(typeTable_) + 4;
    // Every entry takes at least its 8-byte head.
    if ((size_ - at) / 8 < count)
        return fail(format("the type table states %u entries, more than the image holds", count));
    // The test above has bounded the count by the image's size, so a wild count cannot ask for a
    // huge reservation.
    types_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!inside(at, 8))
            return fail(format("type entry %u lies outside the image", i));
        const uint8_t kind = u8(at);
        const uint16_t entrySize = u16(at + 2);
        // Indexed by kind, so the kind is tested before it is used. A class needs 48 bytes, its
        // 8-byte head and the fixed part of its description; an array needs 16, since its element
        // count is read from byte 12.
        static constexpr uint16_t kNeeds[] = {8, 8 + kClassHead, 16, 12};
        if (kind > kReferenceType)
            return fail(format("type entry %u has kind %u", i, kind));
        if (entrySize < kNeeds[kind])
            return fail(format("type entry %u of kind %u states %u bytes, fewer than the %u its kind needs", i, kind,
                               entrySize, kNeeds[kind]));
        if (!inside(at, entrySize))
            return fail(format("type entry %u lies outside the image", i));
        TypeEntry entry{kind, nullptr, nullptr, 0, 0};
        if (!name(u32(at + 4), "type", i, &entry.name))
            return false;
        if (kind == kArrayType || kind == kReferenceType) {
            if (!name(u32(at + 8), "the element type of type", i, &entry.elementName))
                return false;
        }
        if (kind == kArrayType) {
            // Limited to what a signed 32-bit integer holds; zero elements are accepted.
            entry.count = u32(at + 12);
            if (entry.count > 0x7FFFFFFF)
                return fail(format("array type %u states %u elements", i, entry.count));
        }
        if (kind == kClassType) {
            // The cast loses nothing: the image's size came from a 32-bit word, and the entry lies
            // inside it.
            entry.description = static_cast<uint32_t>(at + 8);
            if (!readClass(i, at + 8, at + entrySize))
                return false;
        }
        // Added only after readClass has run, so that types_ holds exactly the earlier entries
        // while a class is checked, and a class cannot name itself.
        types_.push_back(entry);
        // The size is at least 8 here, so the walk moves forward with each entry.
        at += entrySize;
    }
    return true;
}

// A class description lies inside its entry, and everything its relative pointers reach
// lies inside the description.
bool PModuleReader::readClass(uint32_t index, uint64_t start, uint64_t entryEnd)
{
    ClassView view{};
    view.type = index;
    view.start = static_cast<uint32_t>(start);
    view.size = u16(start + 0x14);
    view.members = u16(start + 0x04);
    view.dataCount = u8(start + 0x06);
    view.methodCount = u8(start + 0x07);
    view.columns = u8(start + 0x08);
    view.states = u16(start + 0x0A);
    view.enterColumn = u16(start + 0x0C);
    view.exitColumn = u16(start + 0x0E);
    view.defaultState = u16(start + 0x10);
    view.initialState = u16(start + 0x12);
    view.baseType = u32(start + 0x18);
    view.nativeBase = u32(start + 0x1C);
    const uint64_t end = start + view.size;
    const auto bad = [&](const char* what) { return fail(format("class type %u: %s", index, what)); };

    if (view.members > kMaxClassMembers)
        return bad("the description states more than 254 members");
    // Three members need 40 + 3 * 28 = 124 bytes. Once this holds, the member records below can be
    // read without further tests.
    if (uint64_t(kClassHead) + uint64_t(kMemberRecord) * view.members > view.size || end > entryEnd)
        return bad("the description does not fit its stated size or its entry");
    if (uint32_t(view.dataCount) + view.methodCount + view.columns != view.members)
        return bad("the data members, methods and state methods do not add up to the member count");
    // A relative pointer to `bytes` bytes inside the description.
    const auto within = [&](uint32_t relative, uint64_t bytes) {
        // Subtracting after the first comparison cannot wrap. In a description of 200 bytes, 16
        // bytes at 190 fail, as only 10 are left; a pointer equal to the size fails even for 0
        // bytes.
        return relative < view.size && bytes <= view.size - relative;
    };
    const auto text = [&](uint32_t relative) {
        return relative < view.size ? textWithin(start + relative, end) : nullptr;
    };
    view.name = text(u32(start));
    if (!view.name)
        return bad("the class name is not a text inside the description");
    // kNoState stands for "none" in columns as well as states. A class without columns can
    // therefore state only kNoState for its handlers.
    const auto columnOk = [&](uint16_t c) { return c == kNoState || c < view.columns; };
    const auto stateOk = [&](uint16_t s) { return s == kNoState || s < view.states; };
    if (!columnOk(view.enterColumn) || !columnOk(view.exitColumn))
        return bad("an enter or exit handler names no state-method column");
    if (!stateOk(view.defaultState) || !stateOk(view.initialState))
        return bad("the default or initial state names no state");
    // Types: only entries before this one.
    if (view.nativeBase >= index || types_[view.nativeBase].kind == kClassType)
        return bad("the native base type is not an earlier non-class type");
    if (view.baseType >= index || (view.baseType != view.nativeBase && types_[view.baseType].kind != kClassType))
        return bad("the base type is neither an earlier class nor the native base type");
    // Without states, neither the name list nor the method table is looked at, whatever their
    // pointers hold.
    if (view.states) {
        const uint32_t names = u32(start + 0x20);
        if (!within(names, 4ull * view.states))
            return bad("the state names lie outside the description");
        for (uint32_t s = 0; s < view.states; ++s) {
            const char* state = text(u32(start + names + 4ull * s));
            if (!state)
                return bad("a state name is not a text inside the description");
            view.stateNames.push_back(state);
        }
        if (view.columns) {
            const uint32_t table = u32(start + 0x24);
            if (!within(table, 4ull * view.states * view.columns))
                return bad("the state method table lies outside the description");
            // Only whether a word is nonzero is kept, one flag for each pair of state and column.
            for (uint64_t e = 0; e < uint64_t(view.states) * view.columns; ++e)
                view.defines.push_back(u32(start + table + 4 * e) != 0 ? 1 : 0);
        }
    }
    for (uint32_t m = 0; m < view.members; ++m) {
        const uint64_t record = start + kClassHead + uint64_t(kMemberRecord) * m;
        ClassMember member{text(u32(record)), u32(record + 12), u32(record + 16), {}, false, nullptr};
        if (!member.name)
            return bad("a member name is not a text inside the description");
        if (member.type != kNoType && member.type >= index)
            return bad("a member names a type that is not an earlier entry");
        // Zero means no list, which differs from a list that ends at once: the latter sets hasArgs
        // and leaves args empty.
        const uint32_t list = u32(record + 20);
        uint32_t entries = 0;
        if (list) {
            member.hasArgs = true;
            for (;; ++entries) {
                // Checked one entry further on each turn, before the entry is read, because the
                // list's length is known only when kNoType turns up.
                if (!within(list, 4ull * (entries + 1)))
                    return bad("a member's argument list does not end inside the description");
                const uint32_t argument = u32(start + list + 4ull * entries);
                if (argument == kNoType)
                    break;
                if (argument >= index)
                    return bad("a member's argument names a type that is not an earlier entry");
                member.args.push_back(argument);
            }
            // Counts the terminator too, so the flags must hold one byte more than there are
            // arguments: two arguments give 3 entries and need 3 flag bytes.
            ++entries;
        }
        const uint32_t flags = u32(record + 24);
        if (flags && !within(flags, entries))
            return bad("a member's argument flags lie outside the description");
        // Flags without an argument list are ignored, though their pointer must still lie inside
        // the description. The pointer kept here leads into the image.
        if (flags && entries)
            member.argFlags = image_ + start + flags;
        view.memberList.push_back(std::move(member));
    }
    // Classes have a list of their own; view.type leads back to the entry in types_.
    classes_.push_back(std::move(view));
    return true;
}

bool PModuleReader::readGlobals()
{
    const uint32_t globalCount = u32(globalTable_);
    const uint16_t functionCount = u16(uint64_t(globalTable_) + 8);
    const uint64_t first = uint64_t(globalTable_) + 12;
    // Globals take 8 bytes and functions 16, one group after the other: 10 globals and 3 functions
    // need 80 + 48 = 128 bytes after the 12-byte head. This one test covers the entry reads in
    // both loops.
    if (!inside(first, 8ull * globalCount + 16ull * functionCount))
        return fail(format("the global and function table (%u globals, %u functions) does not fit the image",
                           globalCount, functionCount));
    globals_.reserve(globalCount);
    for (uint32_t i = 0; i < globalCount; ++i) {
        const uint64_t e = first + 8ull * i;
        GlobalEntry entry{nullptr, (u8(e + 4) & 0x04) != 0, u16(e + 6)};
        if (!name(u32(e), "global", i, &entry.name) || !checkType(entry.type, "global", i))
            return false;
        globals_.push_back(entry);
    }
    functions_.reserve(functionCount);
    for (uint32_t i = 0; i < functionCount; ++i) {
        const uint64_t e = first + 8ull * globalCount + 16ull * i;
        const uint32_t codeOffset = u32(e + 4);
        FunctionEntry entry{nullptr, codeOffset == kExternCode, 0, -1};
        if (!name(u32(e), "function", i, &entry.name))
            return false;
        // An extern function has no code here, so its descriptor index is not read and its
        // descriptor stays -1.
        if (!entry.isExtern) {
            Descriptor descriptor;
            if (!readDescriptor(u16(e + 12), descriptor))
                return false;
            // An index into descriptors_, not the file's descriptor number. Two functions that
            // name the same descriptor each get their own copy.
            entry.descriptor = static_cast<int32_t>(descriptors_.size());
            descriptors_.push_back(std::move(descriptor));
            ++definedFunctions_;
        }
        functions_.push_back(entry);
        // Stored for extern functions too, so that functionCode_ and functions_ share their
        // indices in resolveTargets.
        functionCode_.push_back(codeOffset);
    }
    return true;
}

// The slot holds an offset from the start of the descriptor table. There a 4-byte head is followed
// by n 2-byte types and then n flag bytes: with n = 3, the types take bytes 4 to 9 and the flags
// 10 to 12.
bool PModuleReader::readDescriptor(uint32_t index, Descriptor& out)
{
    const uint64_t slot = uint64_t(descriptorTable_) + 8 + 4ull * index;
    if (!inside(slot, 4))
        return fail(format("descriptor %u lies outside the image", index));
    const uint64_t at = uint64_t(descriptorTable_) + u32(slot);
    if (!inside(at, 4))
        return fail(format("descriptor %u lies outside the image", index));
    const uint8_t n = u8(at + 1);
    if (!inside(at + 4, 3ull * n))
        return fail(format("descriptor %u lies outside the image", index));
    out.accessor = u8(at) != 0;
    out.result = u16(at + 2);
    if (out.result != kNoType && !checkType(out.result, "the result of descriptor", index))
        return false;
    const auto bad = [&] { return fail(format("descriptor %u has a malformed argument list", index)); };
    // Declared types, then the end as the last entry or the variadic pair as the last two.
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t entry = u16(at + 4 + 2ull * i);
        out.list.push_back(entry);
        if (entry == kNoType) {
            if (i + 1 != n)
                return bad();
        } else if (entry == kVariadic) {
            if (i + 2 != n)
                return bad();
        } else if (!checkType(entry, "an argument of descriptor", index)) {
            return false;
        }
        // `n < 2` comes first because a single entry has no predecessor to look at.
        if (i + 1 == n && entry != kNoType && (n < 2 || out.list[n - 2] != kVariadic))
            return bad();
    }
    out.flags.assign(image_ + at + 4 + 2ull * n, image_ + at + 4 + 3ull * n);
    return true;
}

bool PModuleReader::readConstants()
{
    const uint16_t count = u16(constantTable_);
    const uint64_t first = uint64_t(constantTable_) + 4;
    if (!inside(first, 8ull * count))
        return fail(format("the constant table states %u entries, more than the image holds", count));
    constants_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = first + 8ull * i;
        ConstantEntry entry{u16(e), u32(e + 4), nullptr};
        if (!checkType(entry.type, "constant", i))
            return false;
        // Null here is not an error. The value need not be a pool offset, and this step does not
        // interpret it by type, so whoever uses `text` must test it.
        entry.text = poolText(entry.value);
        constants_.push_back(entry);
    }
    return true;
}

// Unlike a constant, a member reference must have a readable name. The first entry lies 4 bytes
// in, which the header check has shown to be inside the image, so the subtraction below cannot
// wrap.
bool PModuleReader::readMemberRefs()
{
    const uint32_t count = u32(memberRefTable_);
    const uint64_t first = uint64_t(memberRefTable_) + 4;
    if ((size_ - first) / 8 < count)
        return fail(format("the member-reference table states %u entries, more than the image holds", count));
    memberRefs_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = first + 8ull * i;
        MemberRefEntry entry{u16(e), nullptr};
        if (!checkType(entry.type, "member reference", i) || !name(u32(e + 4), "member reference", i, &entry.name))
            return false;
        memberRefs_.push_back(entry);
    }
    return true;
}

// Decodes from offset 0, each length giving the next start, until an opcode outside 100 to 123
// ends the code. That byte is not added to code_, so resolveTargets refuses a jump to it or beyond
// it.
bool PModuleReader::walkCode()
{
    // Holds the latest frame layout from one instruction to the next; -1 until an opcode 108 has
    // been met.
    int32_t frame = -1;
    uint32_t p = 0;
    while (p < codeSize_) {
        // The top bit is masked off, so 100 and 228 decode alike.
        const uint8_t opcode = u8(uint64_t(codeOffset_) + p) & 0x7F;
        if (opcode < 100 || opcode > 123) {
            // 124 has a length in the compiler's table; as anything but the last byte it
            // would be code that nothing runs.
            if (opcode == 124 && p + 1 != codeSize_)
                return fail(format("opcode 124 at %u before the end of the code", p));
            return true;
        }
        Instruction in{};
        in.offset = p;
        in.opcode = opcode;
        in.layout = -1;
        uint32_t length = 0;
        if (!decode(p, in, frame, length))
            return false;
        code_.push_back(in);
        p += length;
    }
    return fail("the code does not end with a terminating byte");
}

// Decodes and checks the instruction at p; `frame` is the layout of the last frame entry.
bool PModuleReader::decode(uint32_t p, Instruction& in, int32_t& frame, uint32_t& length32)
{
    const uint64_t base = codeOffset_;
    const uint64_t codeEnd = codeSize_;
    uint64_t length = 1;
    switch (in.opcode) {
    case 101: case 107: length = 2; break;
    case 100: case 110: case 111: case 117: case 118: case 119: length = 3; break;
    case 102: case 103: case 105: case 106: case 112: case 113: case 114: case 115: length = 5; break;
    case 116: length = 7; break;
    case 109: length = 3; break;
    default: break;
    }
    if (uint64_t(p) + length > codeEnd)
        return fail(format("the instruction at %u runs past the end of the code", p));
    const uint64_t at = base + p;
    if (in.opcode == 109) {
        in.a = u8(at + 1);
        in.b = u8(at + 2);
        if (in.b > 7)
            return fail(format("the operator at %u has kind %u", p, in.b));
        if (typedOperatorKind(in.b)) {
            length = 7;
            if (uint64_t(p) + length > codeEnd)
                return fail(format("the instruction at %u runs past the end of the code", p));
            in.operand = u32(at + 3) & kIndexMask;
            if (!checkType(in.operand, "the operator", p))
                return false;
        }
    }
    if (in.opcode == 108) {
        // Aligned from the start of the code, not of the image. An entry at 9 has its layout at
        // 12, and so does one at 11.
        const uint64_t layoutAt = alignUp4(uint64_t(p) + 1);
        if (layoutAt + 4 > codeEnd)
            return fail(format("the frame layout at %u runs past the end of the code", p));
        const uint16_t frameSize = u16(base + layoutAt);
        const uint16_t count = u16(base + layoutAt + 2);
        // Includes the padding: at 9 with 2 locals it is 12 + 4 + 16 - 9 = 23, so the next
        // instruction starts at 32.
        length = layoutAt + 4 + 8ull * count - p;
        if (uint64_t(p) + length > codeEnd)
            return fail(format("the frame layout at %u runs past the end of the code", p));
        if (frameSize < kCompiledFrameHeader)
            return fail(format("the frame at %u is %u bytes, smaller than its header", p, frameSize));
        // The locals of all frames share one list, and a layout records where its own begin. It
        // must be built before the loop adds to the list.
        Layout layout{p, frameSize, static_cast<uint32_t>(locals_.size()), count};
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t e = base + layoutAt + 4 + 8ull * i;
            const Local local{u32(e) & kIndexMask, u32(e + 4)};
            if (!checkType(local.type, "a local of the frame", p))
                return false;
            if (local.offset < kCompiledFrameHeader || local.offset >= frameSize)
                return fail(format("a local of the frame at %u lies at %u, outside the frame of %u bytes", p,
                                   local.offset, frameSize));
            locals_.push_back(local);
        }
        frame = static_cast<int32_t>(layouts_.size());
        in.layout = frame;
        in.operand = static_cast<uint32_t>(frame);
        layouts_.push_back(layout);
    }

    switch (in.opcode) {
    case 101: case 107:
        in.a = u8(at + 1);
        break;
    case 102: {
        // The top byte chooses the table and the low 24 bits the entry: 0x01000005 is global 5,
        // and 0x00000005 is function 5.
        const uint32_t word = u32(at + 1);
        in.b = static_cast<uint8_t>(word >> 24);
        in.operand = word & kIndexMask;
        if (in.b > 1)
            return fail(format("the symbol at %u has selector %u", p, in.b));
        const size_t count = in.b == 1 ? globals_.size() : functions_.size();
        if (in.operand >= count)
            return fail(format("the symbol at %u names %s %u of %zu", p, in.b == 1 ? "global" : "function",
                               in.operand, count));
        break;
    }
    case 103:
        in.operand = u32(at + 1) & kIndexMask;
        if (in.operand >= constants_.size())
            return fail(format("the constant at %u names constant %u of %zu", p, in.operand, constants_.size()));
        break;
    case 105: case 112: case 113: case 114:
        in.operand = u32(at + 1) & kIndexMask;  // a code offset until resolveTargets
        break;
    case 106:
        // Kept at its full 32 bits, unlike the indices, which lose their top byte.
        in.operand = u32(at + 1);
        break;
    case 110: case 111: case 119: {
        in.operand = u16(at + 1);
        // Opcodes 110 and 111 may name no member; 119 must name one.
        const bool none = in.opcode != 119 && in.operand == kNoMember;
        if (!none && in.operand >= memberRefs_.size())
            return fail(format("the call at %u names member reference %u of %zu", p, in.operand, memberRefs_.size()));
        break;
    }
    case 115: case 116:
        in.operand = u32(at + 1) & kIndexMask;
        if (!checkType(in.operand, "the type operand", p))
            return false;
        break;
    default:
        break;
    }

    if (in.opcode == 100 || in.opcode == 116 || in.opcode == 117 || in.opcode == 118) {
        // In opcode 116 the 4-byte type operand comes first, which moves the frame offset from
        // byte 1 to byte 5.
        in.frameOffset = u16(at + (in.opcode == 116 ? 5 : 1));
        if (frame < 0)
            return fail(format("the frame offset at %u comes before any frame entry", p));
        const Layout& layout = layouts_[size_t(frame)];
        // Doubles as the "not found" mark and the loop's stop. The offset must equal a local's
        // start, and the first match is taken if several locals share it.
        uint32_t found = 0xFFFFFFFF;
        for (uint32_t i = 0; i < layout.localCount && found == 0xFFFFFFFF; ++i)
            if (locals_[layout.firstLocal + i].offset == in.frameOffset)
                found = layout.firstLocal + i;
        if (found == 0xFFFFFFFF)
            return fail(format("the frame offset %u at %u names no local of its frame", in.frameOffset, p));
        in.layout = frame;
        // An index into the list of all locals, not a position within this frame.
        in.local = found;
    }
    length32 = static_cast<uint32_t>(length);
    return true;
}

// Runs after the whole walk because a jump may lead forward. It replaces code offsets by indices
// into code_, so it must run just once for each read: a second run would take the indices for
// offsets.
bool PModuleReader::resolveTargets()
{
    // Instructions are in offset order, so a target is found by binary search.
    const auto find = [&](uint32_t offset, uint32_t* index) {
        // With instructions at 0, 5 and 8, target 6 lands on the one at 8, whose offset differs,
        // and is refused; target 5 gives index 1.
        auto it = std::lower_bound(code_.begin(), code_.end(), offset,
                                   [](const Instruction& in, uint32_t o) { return in.offset < o; });
        if (it == code_.end() || it->offset != offset)
            return false;
        *index = static_cast<uint32_t>(it - code_.begin());
        return true;
    };
    for (Instruction& in : code_) {
        if (in.opcode != 105 && (in.opcode < 112 || in.opcode > 114))
            continue;
        // The operand is overwritten only on success, so the message can still show the offset.
        if (!find(in.operand, &in.operand))
            return fail(format("the target %u of the jump at %u is not the start of an instruction", in.operand,
                               in.offset));
    }
    // Function entries follow the same rule as jumps: the code must start exactly at a decoded
    // instruction.
    for (size_t i = 0; i < functions_.size(); ++i) {
        if (functions_[i].isExtern)
            continue;
        if (!find(functionCode_[i], &functions_[i].instruction))
            return fail(format("the code of function %s (offset %u) does not start at an instruction",
                               functions_[i].name, functionCode_[i]));
    }
    return true;
}
