/*
 * Assembles script modules that call each method in the tables of two GUI types, so a fuzz target
 * starts from well-formed calls. The table is cut into runs of rows, each run becomes a module,
 * and each row becomes a function whose locals are laid out from the method's descriptor. Node
 * methods are called on three values in different states, manager methods on the global manager.
 * The stack order of a call is kept in one helper, which the calls that create nodes repeat by
 * hand.
 */
#include "tests/support/GuiCallFuzzSeeds.h"

#include "parser/PBinding.h"
#include "parser/PMethodDescriptor.h"
#include "parser/POperator.h"
#include "parser/ParserType.h"
#include "tests/support/PVMAssembler.h"

#include <map>
#include <string>
#include <utility>

namespace testsupport {

namespace {

// Also the step through the method table in addModules, so modules neither skip a row nor share
// one.
constexpr size_t kFunctionsPerModule = 32;

// The assembler's type of a type object, entered once per name.
class Types {
public:
    // Keeps a reference to the assembler, which therefore has to outlive this object; the types it
    // hands out belong to that one module.
    explicit Types(PVMAssembler& a) : a_(a) {}
    PVMAssembler::Type of(const ParserType* type)
    {
        // The name is the key, so two type objects of the same name share one entry in the module.
        const std::string name = type->getName();
        auto found = types_.find(name);
        if (found != types_.end())
            return found->second;
        // A size the assembler already knows is left to it by passing 0; otherwise the type object
        // supplies its own.
        const int known = PVMAssembler::knownCompiledSize(name);
        const PVMAssembler::Type made = a_.nativeType(name, known ? 0 : type->getCompiledSize());
        types_.emplace(name, made);
        return made;
    }

private:
    PVMAssembler& a_;
    std::map<std::string, PVMAssembler::Type> types_;
};

// A method call on the value `push` pushes, its arguments the locals from `firstArgument`,
// its result the local `result` (none for -1).
template <class Push>
void callMethod(PVMAssembler& a, PVMAssembler::Frame frame, int result, int firstArgument, int count,
                PVMAssembler::MemberRef method, Push push)
{
    // The stack is built in a fixed order: result place, return address, arguments from first to
    // last, their count, then the object. A call without a result still pushes a null to keep the
    // positions.
    if (result >= 0)
        a.local(frame, result);
    else
        a.null();
    const auto back = a.label();
    a.code(back);
    for (int i = 0; i < count; ++i)
        a.local(frame, firstArgument + i);
    a.word(uint32_t(count));
    push();
    // The return address is placed right behind the call, so execution resumes at the drop, which
    // takes one value off the stack before the next call is built.
    a.call(method).place(back).drop(1);
}

// Modules of the rows [first, first + count) of the type's own table.
Bytes callsModule(const ParserType& objectType, const ParserType& managerType, const TypePBindingBase& table,
                  size_t first, size_t count, bool onNodes)
{
    using P = PVMAssembler;
    // One assembler per module: types, references, constants and labels made from it are used in
    // this module alone.
    P a;
    Types types(a);
    const P::Type object = types.of(&objectType);
    const P::Type manager = types.of(&managerType);
    const P::Global managerGlobal = a.externGlobal(managerType.getGlobalName(), manager);
    const P::MemberRef create = a.memberRef(manager, "createObject");
    const P::MemberRef remove = a.memberRef(object, "deleteObject");
    const P::Constant zero = a.intConstant(0);
    a.enter(a.frame({})).ret();  // the initialiser
    const P::Type self = onNodes ? object : manager;
    // The second condition ends the last module early when fewer than `count` rows remain.
    for (size_t row = first; row < first + count && row < table.methods().size(); ++row) {
        const PMethodEntry& method = table.methods()[row];
        const PMethodDescriptor& d = method.descriptor;
        // A missing result type and gTypeInvalid both mean no result, and then no local is
        // reserved for one.
        const bool hasResult = d.resultType && d.resultType != &gTypeInvalid;
        // Locals: the result, the arguments, then (on nodes) the bound, emptied and stale values.
        std::vector<P::Type> locals;
        if (hasResult)
            locals.push_back(types.of(d.resultType));
        int arguments = 0;
        // The argument list ends at a null pointer or at gTypeInvalid, whichever comes first; a
        // null list means no arguments.
        for (ParserType* const* t = d.argTypes; t && *t && *t != &gTypeInvalid; ++t, ++arguments)
            locals.push_back(types.of(*t));
        // Index of the first node local. With a result and two arguments these are locals 0, 1 and
        // 2, so bound is 3, emptied 4 and stale 5.
        const int bound = int(locals.size());
        if (onNodes)
            locals.insert(locals.end(), {object, object, object});
        std::vector<std::pair<uint32_t, uint32_t>> layout;
        // Locals are packed one after another from offset 12. If a result took 4 bytes and an
        // argument 8, they would lie at 12 and 16, the next local at 24; the final offset is
        // passed on as the end of the frame.
        uint32_t offset = 12;
        for (P::Type local : locals) {
            layout.emplace_back(local, offset);
            offset += uint32_t(a.compiledSize(local));
        }
        const P::Frame frame = a.rawFrame(layout, offset);
        const auto entry = a.label();
        a.function("calls_" + std::string(method.name), entry, P::signature(P::kNoType, {self}));
        a.place(entry).enter(frame);
        const P::MemberRef called = a.memberRef(self, method.name);
        const int result = hasResult ? 0 : -1;
        const int firstArgument = hasResult ? 1 : 0;
        if (!onNodes) {
            callMethod(a, frame, result, firstArgument, arguments, called, [&] { a.global(managerGlobal); });
            a.ret();
            continue;
        }
        const int emptied = bound + 1, stale = bound + 2;
        // Both nodes come from createObject with the single argument 0, using the same push order
        // as callMethod, with the node local as the result place.
        for (const int made : {bound, emptied}) {
            const auto back = a.label();
            a.local(frame, made).code(back).constant(zero).word(1).global(managerGlobal).call(create);
            a.place(back).drop(1);
        }
        // The copy has to be made before the deletion, so that `stale` is a second value taken
        // while the node still existed.
        a.local(frame, stale).local(frame, emptied).op(POperator::kAssign, 3).drop(1);
        callMethod(a, frame, -1, 0, 0, remove, [&] { a.local(frame, emptied); });
        // The live node comes last, after the same call has been run on the two values whose node
        // is gone.
        for (const int value : {emptied, stale, bound})
            callMethod(a, frame, result, firstArgument, arguments, called, [&] { a.local(frame, value); });
        a.ret();
    }
    return a.finish().bytes;
}

void addModules(std::vector<BookSeed>& seeds, const std::string& name, const ParserType& objectType,
                const ParserType& managerType, const ParserType& type, bool onNodes)
{
    // A type without a method table adds no seeds, and neither does an empty table.
    const auto* table = dynamic_cast<const TypePBindingBase*>(&type);
    if (!table)
        return;
    // With 70 methods this makes parts 0, 1 and 2 holding 32, 32 and 6 functions.
    for (size_t first = 0, part = 0; first < table->methods().size(); first += kFunctionsPerModule, ++part) {
        seeds.push_back({name + std::to_string(part) + ".pvm",
                         callsModule(objectType, managerType, *table, first, kFunctionsPerModule, onNodes), true});
    }
}

} // namespace

std::vector<BookSeed> guiCallFuzzSeeds(const ParserType& objectType, const ParserType& managerType)
{
    std::vector<BookSeed> seeds;
    addModules(seeds, "GuiObjectCalls", objectType, managerType, objectType, true);
    addModules(seeds, "GuiManagerCalls", objectType, managerType, managerType, false);
    return seeds;
}

} // namespace testsupport
