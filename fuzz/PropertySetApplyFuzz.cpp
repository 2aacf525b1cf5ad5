// Feeds arbitrary bytes to the property-book loader and applies every top-level set that
// loaded to a script object whose type answers every tag with one of the kinds of method
// a binding has (a member accessor, setters of one, three or a variadic list of
// arguments, of none, of an object taking sets itself), so that tagged entries reach each
// path of the default setFromProperty and of callWithPropertySet. Each set's entries are
// also given to constructFromPropertySet.
#include "Framework/PropertyBook.h"
#include "parser/PBinding.h"
#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PInvoke.h"
#include "parser/PScript.h"
#include "parser/PString.h"
#include "parser/PVMCallBlock.h"
#include "parser/PropertyBookInterface.h"
#include "tests/support/BookFuzzSeeds.h"
#include "fuzz/FuzzBook.h"
#include "fuzz/FuzzReach.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class Node;

class TypeNode final : public TypePBinding<Node> {
public:
    using TypePBinding::TypePBinding;
    // Every name is a method: which one depends on its first character.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
};

TypeNode gTypeNode{"Node", &gTypePVariable, {}, 8};

class Node final : public PVariable {
public:
    enum Method : int32_t { kChild = PMethodIndex::kBindingBase, kFloat, kThree, kMore, kNone, kNode, kMethodEnd };

    ParserType* getScriptType() const override { return &gTypeNode; }
    void callMethod(int index, PVMContext& context) override
    {
        if (index == kChild) {
            if (!child)
                child = std::make_unique<Node>();
            context.push(child.get());
            return;
        }
        if (index < kFloat || index >= kMethodEnd) {
            PVariable::callMethod(index, context);
            return;
        }
        PVMCallBlock call(context);
        calls = calls + 1 + static_cast<uint32_t>(call.count());
        call.setResultInt(1);
        call.finish();
    }

    std::unique_ptr<Node> child;
    static inline volatile uint32_t calls = 0;
};

ParserType* const kOne[] = {&gTypePFloat, &gTypeInvalid};
ParserType* const kThreeKinds[] = {&gTypePFloat, &gTypePInt, &gTypePString, &gTypeInvalid};
ParserType* const kVariadic[] = {&gTypePFloat, kPVariadicArgs, &gTypePFloat};
ParserType* const kNodes[] = {&gTypeNode, &gTypeNode, &gTypeInvalid};

const PMethodDescriptor kMethods[] = {
    {Node::kChild, PMethodDescriptor::kAccessor, &gTypeNode, nullptr, nullptr},
    {Node::kFloat, 0, &gTypeInvalid, kOne, nullptr},
    {Node::kThree, 0, &gTypeInvalid, kThreeKinds, nullptr},
    {Node::kMore, 0, &gTypeInvalid, kVariadic, nullptr},
    {Node::kNone, 0, &gTypeInvalid, nullptr, nullptr},
    {Node::kNode, 0, &gTypePInt, kNodes, nullptr},
};

const PMethodDescriptor* TypeNode::findMethod(const char* name) const
{
    if (!name || !*name)
        return nullptr;
    return &kMethods[static_cast<unsigned char>(name[0]) % std::size(kMethods)];
}

const PMethodDescriptor* TypeNode::findMethodByIndex(int index) const
{
    for (const PMethodDescriptor& method : kMethods)
        if (method.index == index)
            return &method;
    return TypePBinding::findMethodByIndex(index);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Templates may name sets in other books by id: two such books are mounted.
    testsupport::mountTemplateLibrary();
    if (size > (1u << 20))
        return 0;
    fuzzReached();
    std::vector<uint8_t> image(data, data + size);
    const std::unique_ptr<PropertyBook> book = fuzzBook(image, false);
    if (!book)
        return 0;
    installPropertyBookEntryReader();

    PScript script;
    script.table().linkBuiltIns();
    script.table().addType(&gTypeNode);
    alignas(std::max_align_t) unsigned char memory[sizeof(Node)];
    for (int i = 0; i < book->getNumSets(); ++i) {
        const PropertySet* set = book->getSet(i);
        if (!set)
            continue;
        Node node;
        script.applyPropertySet(set->getNamingEntry(), node);
        for (int k = 0; k < set->getNumEntries(); ++k)
            if (PVariable* built = script.constructFromPropertySet(set->getEntry(k), memory, sizeof memory))
                built->~PVariable();
    }
    return 0;
}
