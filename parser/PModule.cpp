/*
 * Links a compiled module image into code that can run, and takes it apart again. PModuleLinker
 * reads the image, resolves the names it uses against the symbol table, and builds one memory
 * block with the instructions, frame layouts, constants, signatures and function list. Its steps
 * run in a fixed order because they use the tables that earlier ones filled, and the last turns
 * the file's indices into pointers. The destructor of PModule clears the entries into that block
 * from classes and functions before freeing it. A sorted list of address ranges, shared by the
 * modules, tells whether an object is a module constant.
 */
#include "parser/PModule.h"

#include "parser/PMethodDescriptor.h"
#include "parser/PModuleReader.h"
#include "parser/PVMCode.h"
#include "parser/PStringBuffer.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserStructType.h"
#include "parser/PVAdapter.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);

size_t alignUp(size_t value, size_t alignment = kAlign)
{
    // Correct for powers of two only: with an alignment of 16, 20 + 15 = 35 is masked down to 32,
    // and 32 stays 32.
    return (value + alignment - 1) & ~(alignment - 1);
}

const char* nameOf(const ParserType* type)
{
    const char* name = type ? type->getName() : nullptr;
    return name ? name : "(none)";
}

bool isNamed(const ParserType* type, const char* name)
{
    const char* own = type ? type->getName() : nullptr;
    return own && std::strcmp(own, name) == 0;
}

// The native bytes a constant of the type takes in the block, or 0 for a type that makes
// no constants.
size_t constantSize(const ParserType* type)
{
    if (!isNamed(type, "int") && !isNamed(type, "float") && !isNamed(type, "string"))
        return 0;
    const int size = type->getInstanceSize();
    // This one figure is the room reserved in allocateBlock and the step taken in buildConstants;
    // ~PModule computes the same step from the object's own type. If they differed, the walk over
    // the constants would land between objects.
    return size > 0 ? alignUp(size_t(size), kPVariableAlign) : 0;
}

// The constants of the modules alive, one address range a module, sorted. Never freed:
// the modules of static objects may go after it would be destroyed.
struct ConstantRange {
    uintptr_t begin;
    uintptr_t end;
};
constinit std::vector<ConstantRange>* gConstantRanges = nullptr;

void listConstants(const void* first, size_t bytes)
{
    if (!gConstantRanges)
        gConstantRanges = new std::vector<ConstantRange>();
    const auto begin = reinterpret_cast<uintptr_t>(first);
    // Inserting at the lower bound keeps the ranges ordered by begin, which the binary search in
    // pvIsModuleConstant needs.
    const auto at = std::lower_bound(gConstantRanges->begin(), gConstantRanges->end(), begin,
                                     [](const ConstantRange& range, uintptr_t value) { return range.begin < value; });
    gConstantRanges->insert(at, ConstantRange{begin, begin + bytes});
}

void unlistConstants(const void* first)
{
    const auto begin = reinterpret_cast<uintptr_t>(first);
    // Needs the list to exist; ~PModule calls this only when constantBytes_ is set, and that
    // happens together with listConstants.
    std::erase_if(*gConstantRanges, [begin](const ConstantRange& range) { return range.begin == begin; });
}

// A converted descriptor: the record, its n type pointers and its n flag bytes.
size_t signatureSize(const PModuleReader::Descriptor& d)
{
    // The count takes in every entry of the list, a terminator too. With 8-byte pointers the
    // record takes 32 bytes, so three entries give 32 + 24 + 3 = 59, rounded up to 64.
    const size_t n = d.list.size();
    return alignUp(sizeof(PMethodDescriptor) + n * sizeof(ParserType*) + n, alignof(PMethodDescriptor));
}

} // namespace

// The steps of PModule::link over one image.
class PModuleLinker {
public:
    // The linker writes straight into the module's fields. A step that fails does not take back
    // what it set: linkModule destroys the module, and the destructor works from what was set so
    // far.
    PModuleLinker(PModule& module, PVAdapter& adapter) : m_(module), out_(adapter) {}

    bool link(const void* image, size_t size);

private:
    template <class... Arguments>
    void error(const char* format, Arguments... arguments)
    {
        // An error does not stop the step by itself, so one run can report several bad entries;
        // stepDone then turns them into one failure and clears the flag.
        out_.printf(format, arguments...);
        failed_ = true;
    }
    // Ends a step: true when it met no error.
    bool stepDone()
    {
        const bool ok = !failed_;
        failed_ = false;
        return ok;
    }

    bool resolveTypes();
    ParserType* createClass(const PModuleReader::ClassView& view, const char* name);
    bool matchesClass(const PModuleReader::ClassView& view, ParserType* existing);
    bool checkConstants();
    bool allocateBlock();
    bool layOutFrames();
    bool resolveGlobals();
    bool resolveFunctions();
    bool bindClassMembers();
    PVMCodePtr memberEntry(const std::string& name, bool* isFunction);
    bool resolveMemberRefs();
    bool buildConstants();
    bool translateCode();
    PMethodDescriptor* convertSignature(const PModuleReader::Descriptor& d, unsigned char*& place);

    PModule& m_;
    PVAdapter& out_;
    PModuleReader file_;
    bool failed_ = false;

    std::vector<ParserType*> types_;
    // For each type entry, its class description in file_.classes(), or -1.
    std::vector<int> classOf_;
    std::vector<PSymbol*> globals_;
    std::vector<PSymbol*> functions_;
    std::vector<uint16_t> methodIndices_;
    std::vector<PVariable*> constants_;

    // Areas of the block.
    size_t layoutsAt_ = 0, localsAt_ = 0, constantsAt_ = 0, signaturesAt_ = 0, functionsAt_ = 0;
    PVMInstruction* code_ = nullptr;
    PVMFrameLayout* layouts_ = nullptr;
};

bool PModuleLinker::link(const void* image, size_t size)
{
    if (!PModuleReader::hasTag(image, size))
        return false;
    if (!file_.read(image, size)) {
        out_.printf("Error: Malformed module: %s.\n", file_.error().c_str());
        return false;
    }
    // The order matters: types come first because the other tables index into types_, the block
    // must exist before functions get entries in it, functions come before the class methods that
    // are found by name, and translation is last because it reads globals, functions, method
    // indices and constants. The chain stops at the first failed step.
    return resolveTypes() && checkConstants() && allocateBlock() && layOutFrames() && resolveGlobals()
        && resolveFunctions() && bindClassMembers() && resolveMemberRefs() && buildConstants() && translateCode();
}

bool PModuleLinker::resolveTypes()
{
    PSymbolTable* table = m_.table_;
    types_.assign(file_.types().size(), nullptr);
    const auto typeNamed = [&](const char* name) -> ParserType* {
        PSymbol* symbol = table->find(name);
        auto* type = symbol && symbol->hasFlags(PSymbol::kType) ? dynamic_cast<PTypeSymbol*>(symbol) : nullptr;
        return type ? type->type() : nullptr;
    };
    classOf_.assign(file_.types().size(), -1);
    // Turns the classes' type numbers around, so that a class entry finds its description: if
    // class 0 has type 5, classOf_[5] becomes 0.
    for (size_t c = 0; c < file_.classes().size(); ++c)
        classOf_[file_.classes()[c].type] = static_cast<int>(c);
    for (size_t i = 0; i < file_.types().size(); ++i) {
        const PModuleReader::TypeEntry& entry = file_.types()[i];
        // A name already in the table is taken as it is and not made again, whatever kind the
        // entry has; only a class entry is compared with its description too.
        if (table->find(entry.name)) {
            types_[i] = typeNamed(entry.name);
            if (!types_[i])
                error("Error: Name %s did not resolve to a type.\n", entry.name);
            else if (entry.kind == PModuleReader::kClassType
                     && !matchesClass(file_.classes()[size_t(classOf_[i])], types_[i]))
                error("Error: Class %s does not match the existing class of that name.\n", entry.name);
            continue;
        }
        switch (entry.kind) {
        case PModuleReader::kNativeType:
            error("Error: Could not resolve type %s.\n", entry.name);
            break;
        case PModuleReader::kClassType:
            types_[i] = createClass(file_.classes()[size_t(classOf_[i])], entry.name);
            break;
        case PModuleReader::kArrayType:
        case PModuleReader::kReferenceType: {
            const bool isArray = entry.kind == PModuleReader::kArrayType;
            // The element is found by name in the table, not through types_, so it has to be
            // registered by the time this entry is reached.
            ParserType* element = typeNamed(entry.elementName);
            PTypeSymbol* made = nullptr;
            if (element)
                made = isArray ? element->makeArrayType(table, static_cast<int>(entry.count), nullptr)
                               : element->makeReferenceType(table, nullptr);
            types_[i] = made ? made->type() : nullptr;
            if (!types_[i])
                error(isArray ? "Error: Type %s, used to make array type %s, could not be resolved.\n"
                              : "Error: Type %s, used to make reference type %s, could not be resolved.\n",
                      entry.elementName, entry.name);
            break;
        }
        default:
            break;
        }
    }
    // The later steps use the entries of types_ without testing for null, so an error here has to
    // end the link.
    return stepDone();
}

// A class named by its type entry: the description with its type indices resolved, laid
// out and registered. Its methods are bound once the functions are known.
ParserType* PModuleLinker::createClass(const PModuleReader::ClassView& view, const char* name)
{
    const auto typeOf = [&](uint32_t index) -> ParserType* {
        return index == PModuleReader::kNoType ? &gTypeInvalid : types_[index];
    };
    PUserStructType::Spec spec;
    spec.name = name;
    spec.base = types_[view.baseType];
    spec.nativeBase = types_[view.nativeBase];
    spec.dataCount = view.dataCount;
    spec.methodCount = view.methodCount;
    spec.columns = view.columns;
    spec.states = view.stateNames;
    spec.enterColumn = view.enterColumn;
    spec.exitColumn = view.exitColumn;
    spec.defaultState = view.defaultState;
    spec.initialState = view.initialState;
    for (const PModuleReader::ClassMember& m : view.memberList) {
        PUserStructType::MemberSpec member{m.name, m.flags, typeOf(m.type), {}, m.hasArgs, {}};
        for (uint32_t arg : m.args)
            member.args.push_back(typeOf(arg));
        // One byte more than there are arguments is copied, for the list's end: two arguments
        // bring three bytes.
        if (m.argFlags)
            member.argFlags.assign(m.argFlags, m.argFlags + m.args.size() + 1);
        if (!member.type)
            return nullptr;  // an entry it names failed, with its own message
        for (ParserType* arg : member.args)
            if (!arg)
                return nullptr;
        spec.members.push_back(std::move(member));
    }
    if (!spec.base || !spec.nativeBase)
        return nullptr;
    std::string why;
    PUserStructType* made = PUserStructType::create(spec, why);
    if (!made) {
        error("Error: Could not create class %s: %s.\n", name, why.c_str());
        return nullptr;
    }
    if (!made->registerClass(m_.table_)) {
        error("Error: Could not create class %s.\n", name);
        return nullptr;
    }
    return made;
}

// A module may declare a class that an earlier module made (loading a module twice does):
// the class is used when it has the description's shape, so that the methods can be bound
// to this module's code. A type that is no script class is used as it is.
bool PModuleLinker::matchesClass(const PModuleReader::ClassView& view, ParserType* existing)
{
    const auto* made = dynamic_cast<const PUserStructType*>(existing);
    if (!made)
        return true;
    // The bases are compared as pointers taken from types_, so their entries must be resolved
    // before the class entry is.
    return made->memberCount() == view.members && made->dataCount() == view.dataCount
        && made->methodCount() == view.methodCount && made->columns() == view.columns
        && made->stateCount() == view.states && made->getBaseType() == types_[view.baseType]
        && made->nativeBase() == types_[view.nativeBase];
}

bool PModuleLinker::checkConstants()
{
    for (size_t i = 0; i < file_.constants().size(); ++i) {
        const PModuleReader::ConstantEntry& c = file_.constants()[i];
        const ParserType* type = types_[c.type];
        // A constant of size 0 would get no room in the block, so it is refused before
        // allocateBlock runs. A string's text is checked here too, which lets buildConstants
        // assign it without a test.
        if (!constantSize(type))
            error("Error: Constant %zu has type %s, not int, float or string.\n", i, nameOf(type));
        else if (isNamed(type, "string") && !c.text)
            error("Error: Malformed module: string constant %zu (string %u) is not a terminated text of the string "
                  "pool.\n",
                  i, c.value);
    }
    return stepDone();
}

bool PModuleLinker::allocateBlock()
{
    // Sized from what the file was checked to hold, not from its stated totals: the code
    // with its closing end(), the frame layouts and their locals, the constants, the
    // signatures and the defined functions.
    size_t at = sizeof(PVMInstruction) * (file_.code().size() + 1);
    at = alignUp(at);
    // Each area's start is kept as an offset, because the total is needed before there is a block
    // to point into. Rounding up between areas means that one ending at 100 is followed by one
    // starting at 112 when kAlign is 16.
    layoutsAt_ = at;
    at += sizeof(PVMFrameLayout) * file_.layouts().size();
    at = alignUp(at);
    localsAt_ = at;
    at += sizeof(PVMLocal) * file_.locals().size();
    at = alignUp(at);
    constantsAt_ = at;
    for (const PModuleReader::ConstantEntry& c : file_.constants())
        at += constantSize(types_[c.type]);
    at = alignUp(at);
    signaturesAt_ = at;
    for (const PModuleReader::Descriptor& d : file_.descriptors())
        at += signatureSize(d);
    at = alignUp(at);
    functionsAt_ = at;
    // One pointer for each function this module defines; extern functions are not listed, as the
    // destructor has nothing to clear for them.
    at += sizeof(PFuncSymbol*) * file_.definedFunctions();
    m_.blockSize_ = alignUp(at);
    m_.block_ = pvAlloc(m_.blockSize_);
    if (!m_.block_) {
        error("Error: Out of memory for a module of %zu bytes.\n", m_.blockSize_);
        return stepDone();
    }
    std::memset(m_.block_, 0, m_.blockSize_);
    auto* block = static_cast<unsigned char*>(m_.block_);
    code_ = reinterpret_cast<PVMInstruction*>(block);
    // Until the code is translated, every instruction is the end: nothing runs.
    for (size_t i = 0; i <= file_.code().size(); ++i)
        ::new (code_ + i) PVMInstruction(PVMInstruction::end());
    layouts_ = reinterpret_cast<PVMFrameLayout*>(block + layoutsAt_);
    m_.functions_ = reinterpret_cast<PFuncSymbol**>(block + functionsAt_);
    // From here on the destructor treats the module as having code. The instruction count leaves
    // out the closing end(), so code that tests the range has to allow for one more.
    m_.code_ = code_;
    m_.instructionCount_ = static_cast<uint32_t>(file_.code().size());
    return true;
}

// Each layout's locals, in compiled-offset order, must lie after the 12-byte header and
// inside the frame without overlapping by their compiled sizes; they are then laid out
// again by their native sizes.
bool PModuleLinker::layOutFrames()
{
    auto* locals = reinterpret_cast<PVMLocal*>(static_cast<unsigned char*>(m_.block_) + localsAt_);
    for (size_t l = 0; l < file_.layouts().size(); ++l) {
        const PModuleReader::Layout& layout = file_.layouts()[l];
        PVMLocal* own = locals + layout.firstLocal;
        for (uint32_t i = 0; i < layout.localCount; ++i) {
            const PModuleReader::Local& local = file_.locals()[layout.firstLocal + i];
            own[i] = PVMLocal{types_[local.type], 0, local.offset};
        }
        // The overlap test below compares each local only with the end of the one before, so it
        // needs the locals in offset order.
        std::stable_sort(own, own + layout.localCount,
                         [](const PVMLocal& a, const PVMLocal& b) { return a.compiledOffset < b.compiledOffset; });
        uint64_t end = PModuleReader::kCompiledFrameHeader;
        for (uint32_t i = 0; i < layout.localCount; ++i) {
            const ParserType* type = own[i].type;
            const int compiled = type->getCompiledSize();
            if (compiled <= 0 || type->getInstanceSize() <= 0) {
                error("Error: Malformed module: a local of the frame at %u is of type %s, which has no instances.\n",
                      layout.at, nameOf(type));
                return stepDone();
            }
            // Starting from the header's 12 bytes, a 4-byte local at 12 moves `end` to 16; a next
            // local at 16 passes and one at 14 overlaps.
            if (own[i].compiledOffset < end) {
                error("Error: Malformed module: the locals of the frame at %u overlap at offset %u.\n", layout.at,
                      own[i].compiledOffset);
                return stepDone();
            }
            // The sum is made in 64 bits, so that an offset close to the 32-bit limit cannot wrap
            // round and seem to fit in the frame.
            end = uint64_t(own[i].compiledOffset) + uint64_t(compiled);
            if (end > layout.frameSize) {
                error("Error: Malformed module: a local of the frame at %u ends at %llu, after the frame's %u bytes.\n",
                      layout.at, static_cast<unsigned long long>(end), layout.frameSize);
                return stepDone();
            }
        }
        if (!pvmLayOutFrame(layouts_[l], layout.localCount ? own : nullptr, layout.localCount, layout.frameSize)) {
            error("Error: Malformed module: the frame at %u is too large.\n", layout.at);
            return stepDone();
        }
    }
    return true;
}

bool PModuleLinker::resolveGlobals()
{
    PSymbolTable* table = m_.table_;
    globals_.assign(file_.globals().size(), nullptr);
    for (size_t i = 0; i < file_.globals().size(); ++i) {
        const PModuleReader::GlobalEntry& g = file_.globals()[i];
        ParserType* type = types_[g.type];
        const char* prefix = g.isExtern ? "extern " : "";
        // A global defined by several modules is one variable: the first module to define it makes
        // it and the others share it, provided their types are the same object.
        if (PSymbol* symbol = table->find(g.name)) {
            auto* variable = symbol->hasFlags(PSymbol::kVariable) ? dynamic_cast<PVarSymbolBase*>(symbol) : nullptr;
            if (!variable) {
                error("Error: Existing symbol for %sglobal variable %s was not an object.\n", prefix, g.name);
                continue;
            }
            ParserType* existing = variable->getValueType();
            if (existing != type) {
                error("Error: Got conflicting types for %sglobal %s. Module wants %s but what exists is %s\n", prefix,
                      g.name, nameOf(type), nameOf(existing));
                continue;
            }
            globals_[i] = variable;
        } else if (g.isExtern) {
            error("Error: Could not resolve extern global variable %s.\n", g.name);
        } else {
            // The table's insert decides who deletes: a variable it refuses is deleted here, and
            // one it accepts stays there, since ~PModule removes no globals.
            auto* variable = new PVarSymbol(type);
            if (!table->insert(variable, g.name)) {
                delete variable;
                error("Error: Existing symbol for %sglobal variable %s was not an object.\n", prefix, g.name);
                continue;
            }
            globals_[i] = variable;
        }
    }
    return stepDone();
}

PMethodDescriptor* PModuleLinker::convertSignature(const PModuleReader::Descriptor& d, unsigned char*& place)
{
    const size_t n = d.list.size();
    auto* signature = ::new (place) PMethodDescriptor{};
    // Pointers come before the flag bytes so that they stay aligned; bytes can lie anywhere.
    // `place` then moves on by the size allocateBlock counted for this descriptor.
    auto* typeList = reinterpret_cast<ParserType**>(place + sizeof(PMethodDescriptor));
    auto* flagBytes = reinterpret_cast<uint8_t*>(typeList + n);
    place += signatureSize(d);
    signature->index = 0;
    signature->flags = d.accessor ? PMethodDescriptor::kAccessor : 0;
    signature->resultType = d.result == PModuleReader::kNoType ? &gTypeInvalid : types_[d.result];
    // Leaves argTypes null, which readers such as declaredArguments take as no arguments.
    if (n == 0)
        return signature;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t entry = d.list[i];
        // The type after the variadic marker is the repeated one and not a declared argument. For
        // int, variadic, float only the int copies its flag; the other two get 0.
        const bool declared = entry != PModuleReader::kNoType && entry != PModuleReader::kVariadic
            && !(i > 0 && d.list[i - 1] == PModuleReader::kVariadic);
        if (entry == PModuleReader::kNoType)
            typeList[i] = &gTypeInvalid;
        else if (entry == PModuleReader::kVariadic)
            typeList[i] = kPVariadicArgs;
        else
            typeList[i] = types_[entry];
        flagBytes[i] = declared ? d.flags[i] : 0;
    }
    signature->argTypes = typeList;
    signature->argFlags = flagBytes;
    return signature;
}

bool PModuleLinker::resolveFunctions()
{
    PSymbolTable* table = m_.table_;
    unsigned char* place = static_cast<unsigned char*>(m_.block_) + signaturesAt_;
    functions_.assign(file_.functions().size(), nullptr);
    for (size_t i = 0; i < file_.functions().size(); ++i) {
        const PModuleReader::FunctionEntry& f = file_.functions()[i];
        PSymbol* symbol = table->find(f.name);
        if (f.isExtern) {
            if (!symbol)
                error("Error: Could not resolve extern function %s.\n", f.name);
            functions_[i] = symbol;
            continue;
        }
        const PMethodDescriptor* signature = convertSignature(file_.descriptors()[size_t(f.descriptor)], place);
        PFuncSymbol* function = nullptr;
        if (symbol) {
            // Only a function symbol flagged as a module's can be redefined; a symbol of another
            // kind with that name makes the link fail.
            function = symbol->hasFlags(PSymbol::kModuleFunction) ? dynamic_cast<PFuncSymbol*>(symbol) : nullptr;
            if (!function) {
                error("Error: Function %s overrides an existing non-script function.\n", f.name);
                continue;
            }
        } else {
            function = new PFuncSymbol;
            if (!table->insert(function, f.name)) {
                delete function;
                error("Error: Function %s overrides an existing non-script function.\n", f.name);
                continue;
            }
        }
        // The newest loaded definition wins.
        function->setEntry(code_ + f.instruction, signature);
        // The list is what ~PModule walks to withdraw the entries, so a function is added only
        // once it has an entry in this module's code.
        m_.functions_[m_.functionCount_++] = function;
        functions_[i] = function;
    }
    return stepDone();
}

// The entry of a function that a module defines; null when the name is missing or the
// function has no entry. `isFunction` is false for a symbol of any other kind.
PVMCodePtr PModuleLinker::memberEntry(const std::string& name, bool* isFunction)
{
    PSymbol* symbol = m_.table_->find(name.c_str());
    auto* function =
        symbol && symbol->hasFlags(PSymbol::kModuleFunction) ? dynamic_cast<PFuncSymbol*>(symbol) : nullptr;
    *isFunction = !symbol || function;
    // A missing symbol gives null without an error, whereas a symbol of another kind also gives
    // null but clears `isFunction`, which the caller reports.
    return function ? function->entry() : nullptr;
}

// Methods are the functions "Class::member", state methods "Class::State::member". A
// method without its function has no entry; a state method that the state defines but
// whose function is missing gets PUserStructType::kMissing.
bool PModuleLinker::bindClassMembers()
{
    for (const PModuleReader::ClassView& view : file_.classes()) {
        auto* made = dynamic_cast<PUserStructType*>(types_[view.type]);
        if (!made)
            continue;
        const std::string className = file_.types()[view.type].name;
        std::string name;
        bool isFunction = true;
        // The member list holds data first, then methods, then state methods by column: with 2
        // data members and 3 methods, the methods are 2 to 4 and the first column is member 5.
        for (int m = view.dataCount; m < view.dataCount + view.methodCount; ++m) {
            const char* member = view.memberList[size_t(m)].name;
            name = className + "::" + member;
            const PVMCodePtr entry = memberEntry(name, &isFunction);
            if (!isFunction)
                error("Error: Member %s for class %s was not a function symbol.\n", member, className.c_str());
            made->bindMethod(m, entry);
        }
        for (int c = 0; c < view.columns; ++c) {
            const char* member = view.memberList[size_t(view.dataCount + view.methodCount + c)].name;
            for (int s = 0; s < view.states; ++s) {
                // The table has a row of columns for each state: with 4 columns, state 2 and
                // column 1 are at 2 * 4 + 1 = 9. A method the state leaves undefined gets null,
                // not kMissing.
                if (!view.defines[size_t(s) * view.columns + size_t(c)]) {
                    made->bindStateMethod(s, c, nullptr);
                    continue;
                }
                name = className + "::" + view.stateNames[size_t(s)] + "::" + member;
                const PVMCodePtr entry = memberEntry(name, &isFunction);
                if (!isFunction)
                    error("Error: State member %s for class %s was not a function symbol.\n", member,
                          className.c_str());
                made->bindStateMethod(s, c, entry ? entry : PUserStructType::kMissing);
            }
        }
    }
    return stepDone();
}

bool PModuleLinker::resolveMemberRefs()
{
    methodIndices_.assign(file_.memberRefs().size(), 0);
    for (size_t i = 0; i < file_.memberRefs().size(); ++i) {
        const PModuleReader::MemberRefEntry& ref = file_.memberRefs()[i];
        const ParserType* type = types_[ref.type];
        // Names are looked up once here, and the calls carry the index from then on. The classes
        // have been made by now, so members declared by scripts can be found as well.
        const PMethodDescriptor* method = type->findMethod(ref.name);
        if (!method) {
            error("Error: Type %s does not have a member %s.\n", nameOf(type), ref.name);
            continue;
        }
        methodIndices_[i] = static_cast<uint16_t>(method->index);
    }
    return stepDone();
}

bool PModuleLinker::buildConstants()
{
    unsigned char* const first = static_cast<unsigned char*>(m_.block_) + constantsAt_;
    unsigned char* place = first;
    m_.firstConstant_ = reinterpret_cast<PVariable*>(place);
    for (const PModuleReader::ConstantEntry& c : file_.constants()) {
        const ParserType* type = types_[c.type];
        PVariable* object = type->construct(place);
        if (!object) {
            error("Error: Could not build a constant of type %s.\n", nameOf(type));
            return stepDone();
        }
        // Counted as soon as it is built, so that ~PModule also destroys a constant whose value
        // could not be stored.
        ++m_.constantCount_;
        constants_.push_back(object);
        place += constantSize(type);
        bool stored = false;
        // The object itself tells its kind: the first accessor that returns a pointer decides
        // which value is stored.
        if (int32_t* i = object->intValue()) {
            *i = static_cast<int32_t>(c.value);
            stored = true;
        } else if (float* f = object->floatValue()) {
            // The file keeps a float as its 32 bits, so they are copied and not converted:
            // 0x3F800000 becomes 1.0.
            std::memcpy(f, &c.value, sizeof(float));
            stored = true;
        } else if (PStringBuffer* text = object->textValue()) {
            text->assignText(c.text);
            stored = true;
        }
        if (!stored) {
            error("Error: Could not build a constant of type %s.\n", nameOf(type));
            return stepDone();
        }
    }
    // The range is listed only when all constants were built and there is at least one; a
    // constantBytes_ of 0 tells the destructor that nothing was listed.
    if (place != first) {
        m_.constantBytes_ = size_t(place - first);
        listConstants(first, m_.constantBytes_);
    }
    return true;
}

bool PModuleLinker::translateCode()
{
    using I = PVMInstruction;
    const auto& code = file_.code();
    const auto localOffset = [&](const PModuleReader::Instruction& in) {
        // Instructions name locals by compiled offset, and this gives the native offset from the
        // frame's layout. The offset must belong to a local of that frame, as the lookup has to
        // find one.
        return layouts_[in.layout].findCompiled(in.frameOffset)->offset;
    };
    const auto method = [&](uint32_t reference) -> uint32_t {
        return reference == PModuleReader::kNoMember ? 0u : methodIndices_[reference];
    };
    for (size_t i = 0; i < code.size(); ++i) {
        const PModuleReader::Instruction& in = code[i];
        const PVMFrameLayout* frame = in.layout >= 0 ? &layouts_[in.layout] : nullptr;
        I out = I::end();
        switch (in.opcode) {
        case I::kLocal: out = I::local(localOffset(in), frame); break;
        case I::kArgument: out = I::argument(in.a); break;
        case I::kSymbol: out = I::symbol(in.b == 1 ? globals_[in.operand] : functions_[in.operand]); break;
        case I::kConstant: out = I::constant(constants_[in.operand]); break;
        case I::kNull: out = I::null(); break;
        // Targets are instruction numbers in the file and become addresses here. Forward targets
        // work too, since the whole code area already exists and does not move.
        case I::kCode: out = I::code(code_ + in.operand); break;
        case I::kValue: out = I::word(in.operand); break;
        case I::kDrop: out = I::drop(in.a); break;
        case I::kEnter: out = I::enter(frame); break;
        case I::kOperator: out = I::op(in.a, in.b, I::operatorKindHasType(in.b) ? types_[in.operand] : nullptr); break;
        case I::kCall: out = I::call(method(in.operand)); break;
        case I::kCallDirect: out = I::callDirect(method(in.operand)); break;
        case I::kJumpIfTrue: out = I::jumpIfTrue(code_ + in.operand); break;
        case I::kJumpIfFalse: out = I::jumpIfFalse(code_ + in.operand); break;
        case I::kJump: out = I::jump(code_ + in.operand); break;
        case I::kCast: out = I::cast(types_[in.operand]); break;
        case I::kConvert: out = I::convert(types_[in.operand], localOffset(in), frame); break;
        case I::kBind: out = I::bind(localOffset(in), frame); break;
        case I::kCopy: out = I::copy(localOffset(in), frame); break;
        case I::kCallMember: out = I::callMember(method(in.operand)); break;
        case I::kElement: out = I::element(); break;
        case I::kReturnValue: out = I::returnValue(); break;
        case I::kReturn: out = I::ret(); break;
        case I::kYield: out = I::yield(); break;
        default: break;
        }
        code_[i] = out;
    }
    pvmPrepareCode(code_, code.size());
    return true;
}

// PModule

PModule::~PModule()
{
    if (constantBytes_)
        unlistConstants(firstConstant_);
    auto* place = reinterpret_cast<unsigned char*>(firstConstant_);
    for (int i = 0; i < constantCount_; ++i) {
        auto* object = reinterpret_cast<PVariable*>(place);
        // The size is read before the destructor runs, because the object cannot be asked for its
        // type afterwards.
        const int size = object->getScriptType()->getInstanceSize();
        object->~PVariable();
        place += alignUp(size_t(size > 0 ? size : 0), kPVariableAlign);
    }
    // Classes keep entries into the code of whichever module defined their methods.
    if (code_) {
        // The whole table is walked, because a class made by one module can hold methods bound to
        // another's code. The range includes the closing end().
        for (PSymbol* symbol = table_->next(nullptr); symbol; symbol = table_->next(symbol))
            if (auto* type = symbol->hasFlags(PSymbol::kType) ? dynamic_cast<PTypeSymbol*>(symbol) : nullptr)
                if (auto* made = dynamic_cast<PUserStructType*>(type->type()))
                    made->unbindCode(code_, code_ + instructionCount_ + 1);
    }
    // A function that a later module has taken over keeps that module's code.
    const auto* begin = static_cast<const unsigned char*>(block_);
    for (int i = 0; i < functionCount_; ++i) {
        PFuncSymbol* function = functions_[i];
        const auto* signature = reinterpret_cast<const unsigned char*>(function->signature());
        // The signature's address shows the owner: setEntry is given code and signature together,
        // so a signature inside this block means that the entry is this module's too. The symbol
        // stays in the table without an entry.
        if (signature >= begin && signature < begin + blockSize_)
            function->setEntry(nullptr, nullptr);
    }
    // Last, because the constants, the function list and the signatures used above lie in the
    // block.
    pvFree(block_);
}

bool pvIsModuleConstant(const PVariable* object)
{
    if (!gConstantRanges)
        return false;
    const auto at = reinterpret_cast<uintptr_t>(object);
    // The search finds the first range beginning after the address, so only the one before it can
    // contain it. With ranges 100 to 140 and 200 to 220, 139 is a constant, 140 is not, and 99 has
    // no range before it.
    const auto after = std::upper_bound(gConstantRanges->begin(), gConstantRanges->end(), at,
                                        [](uintptr_t value, const ConstantRange& range) { return value < range.begin; });
    return after != gConstantRanges->begin() && at < (after - 1)->end;
}

bool PModule::owns(PVMCodePtr position) const
{
    // The closing end() is included, so the upper test allows equality.
    return code_ && position >= code_ && position <= code_ + instructionCount_;
}

bool PModule::link(const void* image, size_t size, PVAdapter& adapter)
{
    if (linked_)
        return false;
    // Set before the attempt, so a module whose link failed cannot be linked again either.
    linked_ = true;
    return PModuleLinker(*this, adapter).link(image, size);
}

PModule* linkModule(const void* image, size_t size, PSymbolTable* table, const char* name)
{
    (void)name;
    if (!table)
        return nullptr;
    SimpleVMAdapter adapter;
    auto* module = new PModule(table);
    if (!module->link(image, size, adapter)) {
        // A failed link can leave constants, function entries and bound classes behind; destroying
        // the module withdraws them, and the caller gets only null.
        destroyModule(module);
        return nullptr;
    }
    return module;
}

void destroyModule(PModule* module)
{
    // A null module is allowed, as delete ignores it.
    delete module;
}

PVMCodePtr getModuleEntry(const PModule* module)
{
    return module ? module->entry() : nullptr;
}
