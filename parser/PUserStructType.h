// Script classes: the classes that modules declare, and their instances.
//
// A class derives, directly or through other script classes, from a native base type; an
// instance wraps a native object of that type and adds data members, methods and a state
// machine per class level.
//
// Method indices. A level's index base is 8192 for a class whose base is its native base
// type and its parent's plus 256 otherwise, so at most 223 levels fit below 65536. Member
// m of a level (data members, then methods, then state methods; at most 254) has index
// base + m; offsets 254 and 255 are "setState" and "getState". Indices below 8192 are the
// native base type's.
//
// An instance's data block holds the native base object, then for each level from the
// root a state word (-1: no state) and the level's data members, each at its native
// alignment. A state method has one implementation per state of its level; which runs
// depends on the level's current state, with the default state as the fallback.
//
// Main thread only.
#pragma once

#include "parser/PMethodDescriptor.h"
#include "parser/PVMContext.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>
#include <string>
#include <vector>

class PUserStructVariable;

class PUserStructType final : public ParserType {
public:
    static constexpr int kMaxMembers = 254;
    static constexpr int kMaxDepth = 223;  // levels below the root
    static constexpr uint16_t kNone = 0xFFFF;
    // Bytes an instance's data block may take.
    static constexpr int64_t kMaxDataSize = 1 << 24;

    // What a module's class description gives, its type indices resolved.
    struct MemberSpec {
        const char* name;
        uint32_t flags;
        ParserType* type;                 // data member: its type; method: its result
        std::vector<ParserType*> args;    // argument types, the end not included
        bool hasArgs = false;             // whether an argument list (maybe empty) is given
        std::vector<uint8_t> argFlags;    // args.size() + 1 bytes, or none
    };
    struct Spec {
        const char* name;
        ParserType* base;        // the parent class, or the native base type
        ParserType* nativeBase;
        int dataCount = 0, methodCount = 0, columns = 0;
        std::vector<MemberSpec> members;
        std::vector<const char*> states;
        uint16_t enterColumn = kNone, exitColumn = kNone, defaultState = kNone, initialState = kNone;
    };

    // A member record: its name, where a data member lies in the data block (native
    // offset), the code entry of a method outside states (null: missing) and the
    // descriptor that findMethod returns.
    struct Member {
        const char* name;
        uint32_t dataOffset;
        PVMCodePtr entry;
        PMethodDescriptor descriptor;
    };

    // The state-table entry of a state method that the module declared but whose function
    // is missing. Like null (the state does not define the method) it is never run.
    static const PVMCodePtr kMissing;
    static bool isPresent(PVMCodePtr entry) { return entry && entry != kMissing; }

    // A class from a description, laid out (index base, data offsets, data end) but not yet
    // registered; no method bound. Null with `error` set when the description does not make
    // a class: the base is no script class (unless it is the native base), the native base
    // is a script class, has no instances or is not the parent's, the class lies deeper
    // than kMaxDepth, a data member's type has no instances, or the data outgrow
    // kMaxDataSize; or when its counts, columns and states do not agree (the module reader
    // refuses such files before this).
    static PUserStructType* create(const Spec& spec, std::string& error);
    ~PUserStructType() override;

    // Enters the class in the table (flag 0x200 added to its type symbol) and fills the
    // override map. Null when the table refuses it; the class is then released.
    PTypeSymbol* registerClass(PSymbolTable* table);

    // The linker's binding of a method outside states, and of a state method's entry for
    // state s (null, kMissing or code). Out-of-range numbers are ignored.
    void bindMethod(int member, PVMCodePtr entry);
    void bindStateMethod(int state, int column, PVMCodePtr entry);
    // Every entry in [begin, end) becomes absent: a method's null, a state method's
    // kMissing. A module calls it on every class of its table when it goes.
    void unbindCode(PVMCodePtr begin, PVMCodePtr end);

    // The slots.
    void release() override;
    // The class or one of its parents, by type object; and the TypePVariable singleton.
    bool isA(const ParserType* type) const override;
    // The class names up the chain, then "variable".
    bool isAByName(const char* name) const override;
    // isA, or the native base type's canCastTo.
    bool canCastTo(const ParserType* type) const override;
    // The parent class, or the native base type.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    const char* getGlobalName() const override { return nullptr; }
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    // "setState" and "getState"; else each level's members from this class up, by exact
    // name; else the native base type's findMethod.
    const PMethodDescriptor* findMethod(const char* name) const override;
    bool canConvertTo(const ParserType*, bool) const override { return false; }
    bool isReferenceType() const override { return false; }
    bool isNamedOrScalarType() const override { return false; }
    bool supportsOperator(int) const override { return false; }
    // The native base type's, for this class.
    PTypeSymbol* makeReferenceType(PSymbolTable* table, ParserType* type) override;
    // Each level's data members from the most derived up, then the native base objects;
    // the first non-zero answer. Values that are no instances of this class order by
    // address.
    int compare(const PVariable* left, const PVariable* right) const override;
    // Each data member by its type's blend, then the native base objects. Nothing unless
    // the result and every value are instances of this class.
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override;
    int getCompiledSize() const override { return 12; }
    // setState, getState, members by index, then the native base type's.
    const PMethodDescriptor* findMethodByIndex(int index) const override;

    // The class of that name in the chain; else the first type of that name in the native
    // base type's chain; else null.
    ParserType* findClassByName(const char* name) const;
    // Whether a class from this one up to (not including) `stop` overrides the ancestor's
    // method `index`; the walk ends at the first class that owns the index or lies above
    // it. Gives the overriding member's method index.
    bool findOverride(int index, const PUserStructType* stop, int* ownIndex) const;
    // The override map: an ancestor's method index to this level's member number (the
    // first of that name), and back (the nearest ancestor's); -1 when none. Each own method
    // or state method overrides those of the same name, compared without regard to case,
    // at every ancestor level.
    int mapOverride(int ancestorIndex) const;
    int mapOverrideBack(int member) const;

    PUserStructType* parent() const { return parent_; }
    ParserType* nativeBase() const { return nativeBase_; }
    int depth() const { return depth_; }
    int indexBase() const { return indexBase_; }
    // Where this level's state word lies in the data block; its data members follow.
    uint32_t dataOffset() const { return dataOffset_; }
    // The data block's size for an instance of this class.
    uint32_t dataEnd() const { return dataEnd_; }
    int memberCount() const { return memberCount_; }
    int dataCount() const { return dataCount_; }
    int methodCount() const { return methodCount_; }
    int columns() const { return columns_; }
    int stateCount() const { return stateCount_; }
    const Member& member(int m) const { return members_[m]; }
    const char* stateName(int s) const { return stateNames_[s]; }
    // The position of a state of this level, compared without regard to case; -1 if none.
    int findState(const char* name) const;
    // -1 for none.
    int enterColumn() const { return noneToMinus(enterColumn_); }
    int exitColumn() const { return noneToMinus(exitColumn_); }
    int defaultState() const { return noneToMinus(defaultState_); }
    int initialState() const { return noneToMinus(initialState_); }
    PVMCodePtr stateEntry(int state, int column) const { return stateTable_[state * columns_ + column]; }
    // The level that owns a method index: the first from this class up whose index base
    // does not exceed it; null below 8192.
    const PUserStructType* levelOf(int index) const;

    const PMethodDescriptor& setStateDescriptor() const { return setState_; }
    const PMethodDescriptor& getStateDescriptor() const { return getState_; }

private:
    struct Override {
        uint16_t ancestorIndex;
        uint16_t member;
    };

    PUserStructType() = default;
    static int noneToMinus(uint16_t value) { return value == kNone ? -1 : value; }
    static bool hasShape(const Spec& spec);
    bool buildOverrideMap();
    bool layOut(const Spec& spec, std::string& error);
    bool copyRecords(const Spec& spec);

    PMethodDescriptor setState_{};
    PMethodDescriptor getState_{};
    int indexBase_ = 0;
    uint32_t dataOffset_ = 0;
    uint32_t dataEnd_ = 0;
    PUserStructType* parent_ = nullptr;
    ParserType* nativeBase_ = nullptr;
    int depth_ = 0;
    // The override map, by ancestor index; then per member number the nearest ancestor's
    // method it overrides (0: none). One block from the script allocator.
    Override* overrides_ = nullptr;
    uint16_t* overridden_ = nullptr;
    int overrideCount_ = 0;

    // The records, in one block from the script allocator.
    void* records_ = nullptr;
    const char* name_ = nullptr;
    Member* members_ = nullptr;
    const char** stateNames_ = nullptr;
    PVMCodePtr* stateTable_ = nullptr;
    int memberCount_ = 0;
    int dataCount_ = 0;
    int methodCount_ = 0;
    int columns_ = 0;
    int stateCount_ = 0;
    uint16_t enterColumn_ = kNone, exitColumn_ = kNone, defaultState_ = kNone, initialState_ = kNone;
};

// An instance of a script class: its class and its data block (see above). The block
// comes from the script allocator; a failed allocation leaves an instance without one,
// which has no members and runs nothing.
class PUserStructVariable final : public PVariable {
public:
    // Builds the data block: each level's state word at its initial state and its data
    // members, then the native base object.
    explicit PUserStructVariable(PUserStructType* scriptClass);
    // Each level's data members, then the native base object; the block is freed.
    ~PUserStructVariable() override;

    ParserType* getScriptType() const override;
    // Takes the other instance's class, state words and data members (copied into members
    // built afresh); the native base object is built afresh, not copied. Copying an
    // instance into itself does nothing.
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return true; }
    void callMethod(int index, PVMContext& context) override { dispatch(index, context, false); }
    void callMethodDirect(int index, PVMContext& context) override { dispatch(index, context, true); }
    // The instance when its class isA the type, else the native base object's castTo.
    PVariable* castTo(ParserType* type) override;
    // Each data member from the most derived level up: its text when it converts to
    // "string" ("\"\"" for an empty text), else "...", each followed by ",".
    int toString(char* buffer, int size) override;
    // The class, its hierarchy and one line per data member.
    void dump(PVAdapter& adapter) override;

    // The call of method `index` with its call block on top of the context's stack (an
    // accessor has none): below 8192 the native base object's; setState and getState; a
    // data member pushes itself; any other method is resolved (resolveMethod) and run
    // nested with the instance as argument 0, or, without an implementation, its call block
    // is popped.
    void dispatch(int index, PVMContext& context, bool direct);
    // The code entry that a call of `index` runs in the current states, or null: the
    // current state's implementation at the most derived level that has one, else the first
    // default-state implementation on the way up; a method outside states ends the search.
    // Unless direct, an ancestor's index is first turned into the override of each level.
    PVMCodePtr resolveMethod(int index, bool direct) const;
    // The data member of that method index, or null when it is no data member.
    PVariable* getMember(int index) const;
    // A nested run of `entry` for the call block on top, with the instance inserted as
    // argument 0. Without a well-formed call block the block is popped and nothing runs.
    static void runScriptMethod(PUserStructVariable* instance, PVMCodePtr entry, PVMContext& context);

    // Runs the exit handler of each level's current state and the enter handler of its new
    // one (by name, without regard to case; a level without the state is in none), from
    // the most derived level up, each nested with the instance as its only argument.
    void setState(const char* name, PVMContext& context);
    // The name of the level's current state, or "<Invalid>".
    const char* getState(const PUserStructType* level) const;
    // A level's state, -1 for none.
    int stateOf(const PUserStructType* level) const;

    PUserStructType* scriptClass() const { return class_; }
    PVariable* nativeObject() const;

private:
    int32_t* stateWord(const PUserStructType* level) const;
    PVariable* memberAt(const PUserStructType* level, int m) const;
    // Builds a block for the class: state words and members copied from `source` (of the
    // same class) when given, else initial; null when memory or a type fails.
    static unsigned char* buildBlock(const PUserStructType* scriptClass, const PUserStructVariable* source);
    static void destroyBlock(const PUserStructType* scriptClass, unsigned char* block);
    void runHandler(PVMCodePtr entry, PVMContext& context);

    PUserStructType* class_;
    unsigned char* block_ = nullptr;
};
