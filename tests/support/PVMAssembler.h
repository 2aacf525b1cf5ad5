// Writes compiled script modules (".pvm") byte for byte as the 32-bit compiler wrote them,
// from the file layout alone (it shares nothing with the linker's reader, so each checks
// the other).
//
// The file: a 116-byte header (the tag text, then the offsets of the tables in header words
// 14 to 28), the code, the constant table, the global and function table, the descriptor
// table, the type table, the member-reference table and the string pool, in that order.
// Frame layouts are those of the 32-bit compiler: a 12-byte frame header, then the locals
// one after the other, each taking its compiled size ("variable" 4; "int", "float",
// "handle", "varptr" and "XForm3" 8; "yield_result", "Point2" and "Color" 20; "Point3" 28;
// "string", arrays and references 32; script classes 12; a binding the size its type
// gives, passed to nativeType).
//
//   PVMAssembler a;
//   auto intType = a.nativeType("int");
//   auto fib = a.label();
//   a.function("fib", fib, PVMAssembler::signature(intType, {intType}));
//   auto frame = a.frame({intType});
//   a.enter(a.frame({}))...ret();            // the initialiser at code offset 0
//   a.place(fib).enter(frame)...;
//   std::vector<uint8_t> bytes = a.finish().bytes;
//
// Handles (types, globals, ...) are the indices the file gives them. Every call appends;
// finish lays the tables out and resolves labels. The raw* calls write what no compiler
// writes, for malformed modules.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PModule;

namespace testsupport {

class PVMAssembler {
public:
    using Type = uint16_t;
    using Label = int;
    struct Global { uint32_t index; };
    struct Function { uint32_t index; };
    struct Constant { uint32_t index; };
    struct MemberRef { uint16_t index; };
    struct Frame { int index; };

    static constexpr uint16_t kNoType = 0xFFFE;     // "no result", and the end of a list
    static constexpr uint16_t kVariadic = 0xFFFF;   // opens the variadic pair of a list
    static constexpr uint16_t kNoMember = 0xFFFF;   // 110 and 111 without a method
    static constexpr uint32_t kExtern = 0xFFFFFFFF; // code offset of an extern function

    // The compiled size of a language type by name (see above), or 0 when the name is not
    // one of the language's own.
    static int knownCompiledSize(const std::string& name);

    // A descriptor: flags (non-zero marks an accessor), result (kNoType for none), declared
    // argument types, an optional variadic tail type, and per declared argument its flag
    // byte (1 when not given).
    struct Signature {
        uint8_t flags = 0;
        uint16_t result = kNoType;
        std::vector<Type> args;
        std::optional<Type> variadic;
        std::vector<uint8_t> argFlags;
    };
    static Signature signature(uint16_t result, std::vector<Type> args = {})
    {
        Signature s;
        s.result = result;
        s.args = std::move(args);
        return s;
    }

    // A class description (type kind 1). Members are numbered data members, then methods,
    // then state methods; `defines[s][c]` says whether state s defines state method c.
    struct ClassMember {
        std::string name;
        uint16_t type = kNoType;   // data member: its type; method: its result
        std::vector<Type> args;    // methods only
    };
    struct ClassDecl {
        std::string name;
        uint32_t baseType = 0;     // type index of the base class or of the native base
        uint32_t nativeBase = 0;   // type index of the native base type
        std::vector<ClassMember> data;
        std::vector<ClassMember> methods;
        std::vector<ClassMember> stateMethods;
        std::vector<std::string> states;
        std::vector<std::vector<bool>> defines;
        uint16_t enterColumn = 0xFFFF;
        uint16_t exitColumn = 0xFFFF;
        uint16_t defaultState = 0xFFFF;
        uint16_t initialState = 0xFFFF;
    };

    // The names under which the linker looks up a class's functions: "Class::member" for a
    // method, "Class::State::member" for a state's implementation of a state method.
    static std::string methodName(const std::string& className, const std::string& member)
    {
        return className + "::" + member;
    }
    static std::string stateMethodName(const std::string& className, const std::string& state,
                                       const std::string& member)
    {
        return className + "::" + state + "::" + member;
    }

    // Where finish put each table (file offsets) and the file's size.
    struct Offsets {
        uint32_t code = 0, codeSize = 0, constants = 0, globals = 0, descriptors = 0, types = 0,
                 memberRefs = 0, strings = 0, size = 0;
    };
    struct Module {
        std::vector<uint8_t> bytes;
        Offsets offsets;
    };

    PVMAssembler();

    // Types, in table order. nativeType names a type of the symbol table (kind 0); its
    // compiled size is knownCompiledSize unless given. The array and reference types are
    // named as the runtime names them ("%s[]%u", "%s-ref") unless a name is given.
    Type nativeType(const std::string& name, int compiledSize = 0);
    Type arrayType(Type element, uint32_t count, const std::string& name = {});
    // A reference type's compiled size is a user reference's (32) unless given: a
    // named-object reference ("WorldObject-ref") takes 24.
    Type referenceType(Type target, const std::string& name = {}, int compiledSize = 32);
    Type classType(const ClassDecl& decl);
    // An entry of any kind and stated size: `tail` follows the 8-byte head (kind, 0, size,
    // name), zero-filled or cut to the stated size. The compiled size is for frames.
    Type rawType(uint8_t kind, uint16_t entrySize, const std::string& name, std::vector<uint8_t> tail = {},
                 int compiledSize = 4);
    // The type's name and compiled size as the assembler knows them.
    const std::string& typeName(Type type) const;
    int compiledSize(Type type) const;

    // Globals and functions. A defined function's code starts at the label.
    Global global(const std::string& name, Type type);
    Global externGlobal(const std::string& name, Type type);
    Function function(const std::string& name, Label entry, const Signature& signature);
    Function function(const std::string& name, Label entry);
    Function externFunction(const std::string& name);

    // Constants ("int", "float" and "string" entries are added to the type table as
    // needed) and member references.
    Constant intConstant(int32_t value);
    Constant floatConstant(float value);
    Constant stringConstant(const std::string& text);
    Constant rawConstant(Type type, uint32_t value);
    MemberRef memberRef(Type type, const std::string& member);

    // Frame layouts: locals one after the other from the 12-byte header at their compiled
    // sizes; the frame size is the header plus the locals, or `frameSize` when larger.
    // rawFrame states offsets and size as given.
    Frame frame(std::initializer_list<Type> locals, uint32_t frameSize = 0);
    Frame rawFrame(std::vector<std::pair<uint32_t, uint32_t>> typeWordAndOffset, uint32_t frameSize);
    // The compiled offset of local i and the frame size.
    uint32_t localOffset(Frame frame, int local) const;
    uint32_t frameSize(Frame frame) const;

    // Labels: one not placed yet, one placed at the next instruction, placing one.
    Label label();
    Label here();
    PVMAssembler& place(Label label);
    // The code offset of the next instruction.
    uint32_t position() const { return static_cast<uint32_t>(code_.size()); }

    // The instructions, by opcode.
    PVMAssembler& local(Frame frame, int index);                    // 100
    PVMAssembler& argument(uint8_t n);                              // 101
    PVMAssembler& global(Global global);                            // 102, selector 1
    PVMAssembler& function(Function function);                      // 102, selector 0
    PVMAssembler& symbol(uint8_t selector, uint32_t index);         // 102, any selector
    PVMAssembler& constant(Constant constant);                      // 103
    PVMAssembler& null();                                           // 104
    PVMAssembler& code(Label target);                               // 105
    PVMAssembler& word(uint32_t value);                             // 106
    PVMAssembler& drop(uint8_t n);                                  // 107
    PVMAssembler& enter(Frame frame);                               // 108
    PVMAssembler& op(uint8_t code, uint8_t kind, Type type = 0);    // 109
    PVMAssembler& call(MemberRef method);                           // 110
    PVMAssembler& callNone();                                       // 110 with 0xFFFF
    PVMAssembler& callDirect(MemberRef method);                     // 111
    PVMAssembler& jumpIfTrue(Label target);                         // 112
    PVMAssembler& jumpIfFalse(Label target);                        // 113
    PVMAssembler& jump(Label target);                               // 114
    PVMAssembler& cast(Type type);                                  // 115
    PVMAssembler& convert(Type type, Frame frame, int index);       // 116
    PVMAssembler& bind(Frame frame, int index);                     // 117
    PVMAssembler& copy(Frame frame, int index);                     // 118
    PVMAssembler& callMember(MemberRef method);                     // 119
    PVMAssembler& element();                                        // 120
    PVMAssembler& returnValue();                                    // 121
    PVMAssembler& ret();                                            // 122
    PVMAssembler& yield();                                          // 123

    // A call by jump, as compiled code makes it: the caller has pushed the result slot;
    // beginCall pushes the return position (105); the caller pushes the arguments; endCall
    // pushes their count (106), jumps to the entry (114) and places the return position.
    PVMAssembler& beginCall(Label& returnPosition);
    PVMAssembler& endCall(Label entry, uint32_t count, Label returnPosition);

    // Raw code bytes; a code offset as a little-endian u32 (for operands naming offsets).
    PVMAssembler& bytes(std::initializer_list<uint8_t> values);
    PVMAssembler& u16(uint16_t value);
    PVMAssembler& u32(uint32_t value);
    PVMAssembler& offsetOf(Label target);
    // The byte that ends the code (0 unless set).
    PVMAssembler& terminator(uint8_t byte);
    // The tag text the header starts with.
    PVMAssembler& tag(const std::string& text);

    // Lays the file out. Every label used must be placed.
    Module finish() const;

private:
    struct TypeEntry {
        uint8_t kind;
        uint16_t size;
        std::string name;
        std::vector<uint8_t> tail;  // after the 8-byte head
        int compiledSize;
        // Kinds 2 and 3: the type whose name the tail's first word holds.
        std::optional<Type> named = std::nullopt;
    };
    struct GlobalEntry {
        std::string name;
        bool isExtern;
        Type type;
    };
    struct FunctionEntry {
        std::string name;
        std::optional<Label> entry;
        Signature signature;
    };
    struct ConstantEntry {
        Type type;
        uint32_t value;            // int and float: the value; string: see text
        std::optional<std::string> text;
    };
    struct FrameEntry {
        std::vector<std::pair<uint32_t, uint32_t>> locals;  // type word, offset
        uint32_t size;
    };
    struct Fixup {
        uint32_t at;
        Label label;
    };

    Type addType(TypeEntry entry);
    Type typeNamed(const std::string& name);
    void emit8(uint8_t value) { code_.push_back(value); }
    void emit16(uint16_t value);
    void emit32(uint32_t value);
    PVMAssembler& emitTarget(uint8_t opcode, Label target);
    PVMAssembler& emitOffset(uint8_t opcode, Frame frame, int index);

    std::string tag_;
    std::vector<TypeEntry> types_;
    std::vector<GlobalEntry> globals_;
    std::vector<FunctionEntry> functions_;
    std::vector<ConstantEntry> constants_;
    std::vector<std::pair<Type, std::string>> memberRefs_;
    std::vector<FrameEntry> frames_;
    std::vector<uint8_t> code_;
    std::vector<int64_t> labels_;
    std::vector<Fixup> fixups_;
    uint8_t terminator_ = 0;
};

// A listing of a module file for failure output: the header's table offsets, the tables
// and the code walk, one instruction a line ("0012  108 enter size 20, 1 local: int @12").
// Bounds are checked everywhere; what does not fit the file is listed as such.
std::string disassembleModule(const std::vector<uint8_t>& bytes);

// A listing of linked code, one instruction a line ("  3  local 1 @40": index, what,
// operands by name: locals by their place in the layout and their native offset, symbols
// and types by name, constants by value, targets by index).
std::string disassembleLinked(const PModule& module);

} // namespace testsupport
