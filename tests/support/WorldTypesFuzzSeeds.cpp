/*
 * Assembles a script module for each type object by walking the method tables of the type and its
 * bases. Every method found becomes one small function that pushes a result place and default
 * arguments, calls the method on a value of the type, and returns. The assembler's types are
 * shared through a cache that lives as long as one module.
 */
#include "tests/support/WorldTypesFuzzSeeds.h"

#include "parser/PBinding.h"
#include "parser/PMethodDescriptor.h"
#include "parser/ParserType.h"
#include "tests/support/PVMAssembler.h"

#include <map>
#include <string>
#include <utility>

namespace testsupport {

namespace {

// The assembler's type of a type object, entered once per name.
class Types {
public:
    explicit Types(PVMAssembler& a) : a_(a) {}
    PVMAssembler::Type of(const ParserType* type)
    {
        const std::string name = type->getName();
        auto found = types_.find(name);
        if (found != types_.end())
            return found->second;
        // A size the assembler already knows is not given again: 0 is passed for it, and the type
        // object's own size only for other names.
        const int known = PVMAssembler::knownCompiledSize(name);
        const PVMAssembler::Type made = a_.nativeType(name, known ? 0 : type->getCompiledSize());
        types_.emplace(name, made);
        return made;
    }

private:
    PVMAssembler& a_;
    std::map<std::string, PVMAssembler::Type> types_;
};

Bytes typeModule(ParserType* type)
{
    using P = PVMAssembler;
    P a;
    Types types(a);
    const P::Type self = types.of(type);
    a.enter(a.frame({})).ret();  // the initialiser
    // Goes from the type up through its bases and ends at the first one without a method table of
    // this sort. Inherited methods are still called on the type itself.
    for (const ParserType* level = type; level; level = level->getBaseType()) {
        const auto* binding = dynamic_cast<const TypePBindingBase*>(level);
        if (!binding)
            break;
        for (const PMethodEntry& method : binding->methods()) {
            const PMethodDescriptor& d = method.descriptor;
            const bool hasResult = d.resultType && d.resultType != &gTypeInvalid;
            std::vector<P::Type> locals;
            if (hasResult)
                locals.push_back(types.of(d.resultType));
            int count = 0;
            // The argument list ends at a null or at the invalid type; a null list means no
            // arguments.
            for (ParserType* const* argument = d.argTypes; argument && *argument && *argument != &gTypeInvalid;
                 ++argument, ++count)
                locals.push_back(types.of(*argument));
            // The locals one after the other behind the 12-byte frame header.
            std::vector<std::pair<uint32_t, uint32_t>> layout;
            // With a 4-byte result and one 12-byte argument, the locals lie at 12 and 16 and the
            // frame ends at 28.
            uint32_t offset = 12;
            for (P::Type local : locals) {
                layout.emplace_back(local, offset);
                offset += uint32_t(a.compiledSize(local));
            }
            const P::Frame frame = a.rawFrame(layout, offset);
            const auto entry = a.label();
            a.function("call_" + std::string(method.name), entry, P::signature(P::kNoType, {self}));
            a.place(entry).enter(frame);
            if (hasResult)
                a.local(frame, 0);
            else
                a.null();
            const auto back = a.label();
            a.code(back);
            // A result takes local 0 and moves the arguments up by one, so argument i is local i +
            // 1, or local i without a result.
            for (int i = 0; i < count; ++i)
                a.local(frame, (hasResult ? 1 : 0) + i);
            a.word(uint32_t(count)).argument(0).call(a.memberRef(self, method.name)).place(back).drop(1).ret();
        }
    }
    return a.finish().bytes;
}

} // namespace

std::vector<BookSeed> worldTypesFuzzSeeds(std::span<ParserType* const> types)
{
    std::vector<BookSeed> seeds;
    for (ParserType* type : types)
        seeds.push_back({std::string(type->getName()) + ".pvm", typeModule(type), true});
    return seeds;
}

} // namespace testsupport
