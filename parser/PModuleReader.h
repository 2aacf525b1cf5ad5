// The compiled module file (".pvm") and the pass that checks it before anything is linked.
//
// The file (little-endian; offsets from the start of the file unless said otherwise):
// the tag in bytes 0 to 30; header words 14 (code offset), 15 (code size, its terminating
// byte included), 16 (constant table), 18 (global and function table), 20 (descriptor
// table), 22 (type table), 24 (member-reference table), 26 (string pool), 28 (image size).
// A function's code offset, a jump target and the 4-byte alignment of a frame layout
// count from the start of the code.
//
// PModuleReader::read checks everything that can be checked without the symbol table:
// every table, entry, string and descriptor inside the image (64-bit arithmetic), every
// index in range, type entries of at least the size their kind needs (kinds 0 to 3),
// class descriptions well formed (at most 254 members that add up to the data members,
// methods and state-method columns; columns and states in range; every relative pointer,
// name, argument list and the state table inside the description) and referring only to
// earlier types, and the code walk:
// each instruction inside the code, the code ended by a byte that is no opcode (a 124 only
// as the last byte), jump, call and function targets on instruction starts, 102 selectors
// 0 or 1, 109 kinds 0 to 7, and every frame-offset operand (100, 116, 117, 118) the offset
// of a local of the layout of the nearest frame entry (108) before it. The decoded form is
// what the linker translates; it points into the image, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PModuleReader {
public:
    // The first 31 bytes of the tag text are compared; the version digits after them are not.
    static constexpr char kModuleTag[] = "VRX Virtual machine module v1.90 (little endian)";
    static constexpr size_t kModuleTagBytes = 31;
    static constexpr uint32_t kHeaderSize = 116;

    static constexpr uint16_t kNoType = 0xFFFE;     // no result; the end of an argument list
    static constexpr uint16_t kVariadic = 0xFFFF;   // opens a variadic pair in an argument list
    static constexpr uint16_t kNoMember = 0xFFFF;   // 110 and 111 without a method
    static constexpr uint32_t kExternCode = 0xFFFFFFFF;
    static constexpr uint32_t kCompiledFrameHeader = 12;

    // Type entry kinds.
    enum TypeKind : uint8_t { kNativeType = 0, kClassType = 1, kArrayType = 2, kReferenceType = 3 };

    // Whether the image starts with the tag.
    static bool hasTag(const void* image, size_t size);

    struct TypeEntry {
        uint8_t kind;
        const char* name;
        const char* elementName;  // kinds 2 and 3: the element or referenced type's name
        uint32_t count;           // kind 2: the element count
        uint32_t description;     // kind 1: file offset of the class description
    };

    struct GlobalEntry {
        const char* name;
        bool isExtern;
        uint16_t type;
    };

    // A descriptor as the file gives it, checked: the list of n entries (declared argument
    // types, then 0xFFFE or the variadic pair) and n flag bytes.
    struct Descriptor {
        bool accessor;
        uint16_t result;                 // kNoType for none
        std::vector<uint16_t> list;
        std::vector<uint8_t> flags;
    };

    struct FunctionEntry {
        const char* name;
        bool isExtern;
        uint32_t instruction;  // defined functions: index of the entry instruction
        int32_t descriptor;    // defined functions: index into descriptors()
    };

    struct ConstantEntry {
        uint16_t type;
        uint32_t value;      // int and float: the value's bits
        const char* text;    // the text a string constant would take, or null when the value
                             // is no valid string-pool offset
    };

    struct MemberRefEntry {
        uint16_t type;
        const char* name;
    };

    // A frame layout of the code: its size and locals as stated.
    struct Layout {
        uint32_t at;          // code offset of its frame entry
        uint16_t frameSize;
        uint32_t firstLocal;  // index into locals()
        uint32_t localCount;
    };

    struct Local {
        uint32_t type;    // type index (the type word's low 24 bits)
        uint32_t offset;  // compiled byte offset in the frame
    };

    // One instruction of the code walk with its operands decoded.
    struct Instruction {
        uint32_t offset;   // code offset of the opcode byte
        uint8_t opcode;    // the byte's low seven bits
        uint8_t a;         // 101, 107: n; 109: operator code
        uint8_t b;         // 109: kind; 102: selector
        uint32_t operand;  // 102: index; 103: constant; 105, 112-114: target instruction; 106: value;
                           // 108: layout; 109, 115, 116: type; 110, 111, 119: member reference
                           // (kNoMember for none); 100, 116-118: compiled frame offset in `frameOffset`
        uint32_t frameOffset;
        int32_t layout;    // 100, 116-118: the layout of the frame they address; 108: its own
        uint32_t local;    // 100, 116-118: index into locals() of the addressed local
    };

    // One member record of a class description, decoded.
    struct ClassMember {
        const char* name;
        uint32_t flags;
        uint32_t type;                // kNoType for none
        std::vector<uint32_t> args;   // argument type indices, the end not included
        bool hasArgs;                 // whether the record names a list (args may be empty)
        const uint8_t* argFlags;      // args.size() + 1 bytes, or null
    };

    // A checked class description (kind 1), decoded: every name a terminated text of the
    // description, every type index an earlier entry, every column and state in range.
    struct ClassView {
        uint32_t type;       // index of its type entry
        uint32_t start;      // file offset of the description
        uint32_t size;       // its stated size
        uint16_t members;
        uint8_t dataCount;
        uint8_t methodCount;
        uint8_t columns;
        uint16_t states;
        uint16_t enterColumn;   // kNoState for none, as the three below
        uint16_t exitColumn;
        uint16_t defaultState;
        uint16_t initialState;
        uint32_t baseType;
        uint32_t nativeBase;
        const char* name;
        std::vector<const char*> stateNames;
        std::vector<uint8_t> defines;  // states x columns, row by state: 1 where the state
                                       // defines the state method
        std::vector<ClassMember> memberList;
    };
    static constexpr uint16_t kNoState = 0xFFFF;
    // Members a class level may have: offsets 254 and 255 are setState and getState.
    static constexpr uint16_t kMaxClassMembers = 254;

    // Checks and decodes the image of `size` bytes. False with error() set at the first
    // fault; the tag must already have been checked.
    bool read(const void* image, size_t size);
    const std::string& error() const { return error_; }

    const std::vector<TypeEntry>& types() const { return types_; }
    const std::vector<GlobalEntry>& globals() const { return globals_; }
    const std::vector<FunctionEntry>& functions() const { return functions_; }
    const std::vector<Descriptor>& descriptors() const { return descriptors_; }
    const std::vector<ConstantEntry>& constants() const { return constants_; }
    const std::vector<MemberRefEntry>& memberRefs() const { return memberRefs_; }
    const std::vector<Instruction>& code() const { return code_; }
    const std::vector<Layout>& layouts() const { return layouts_; }
    const std::vector<Local>& locals() const { return locals_; }
    const std::vector<ClassView>& classes() const { return classes_; }
    // Defined functions, in table order.
    uint32_t definedFunctions() const { return definedFunctions_; }

    // The image bytes, for the class descriptions.
    const uint8_t* image() const { return image_; }

private:
    bool fail(std::string message);
    bool inside(uint64_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
    uint8_t u8(uint64_t at) const { return image_[at]; }
    uint16_t u16(uint64_t at) const;
    uint32_t u32(uint64_t at) const;
    // A terminated text at a string-pool offset, or null.
    const char* poolText(uint32_t offset) const;
    // A terminated text at [offset, end), or null.
    const char* textWithin(uint64_t offset, uint64_t end) const;
    // A terminated name, or a failure naming `what`.
    bool name(uint32_t poolOffset, const char* what, uint32_t index, const char** out);

    bool readHeader();
    bool readTypes();
    bool readClass(uint32_t index, uint64_t start, uint64_t entryEnd);
    bool readGlobals();
    bool readDescriptor(uint32_t index, Descriptor& out);
    bool readConstants();
    bool readMemberRefs();
    bool walkCode();
    bool decode(uint32_t p, Instruction& in, int32_t& frame, uint32_t& length);
    bool resolveTargets();
    bool checkType(uint32_t index, const char* what, uint32_t at);

    const uint8_t* image_ = nullptr;
    uint64_t size_ = 0;
    uint32_t codeOffset_ = 0, codeSize_ = 0, constantTable_ = 0, globalTable_ = 0, descriptorTable_ = 0,
             typeTable_ = 0, memberRefTable_ = 0, strings_ = 0;
    std::string error_;

    std::vector<TypeEntry> types_;
    std::vector<GlobalEntry> globals_;
    std::vector<FunctionEntry> functions_;
    std::vector<uint32_t> functionCode_;  // code offsets until the walk maps them
    std::vector<Descriptor> descriptors_;
    std::vector<ConstantEntry> constants_;
    std::vector<MemberRefEntry> memberRefs_;
    std::vector<Instruction> code_;
    std::vector<Layout> layouts_;
    std::vector<Local> locals_;
    std::vector<ClassView> classes_;
    uint32_t definedFunctions_ = 0;
};

