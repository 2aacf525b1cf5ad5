#include "parser/PModule.h"

#include "parser/PMethodDescriptor.h"
#include "parser/PModuleReader.h"
#include "parser/PStringBuffer.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PVAdapter.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);

size_t alignUp(size_t value, size_t alignment = kAlign)
{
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
    return size > 0 ? alignUp(size_t(size), kPVariableAlign) : 0;
}

// A converted descriptor: the record, its n type pointers and its n flag bytes.
size_t signatureSize(const PModuleReader::Descriptor& d)
{
    const size_t n = d.list.size();
    return alignUp(sizeof(PMethodDescriptor) + n * sizeof(ParserType*) + n, alignof(PMethodDescriptor));
}

} // namespace

// The steps of PModule::link over one image.
class PModuleLinker {
public:
    PModuleLinker(PModule& module, PVAdapter& adapter) : m_(module), out_(adapter) {}

    bool link(const void* image, size_t size);

private:
    template <class... Arguments>
    void error(const char* format, Arguments... arguments)
    {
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
    bool checkConstants();
    bool allocateBlock();
    bool resolveGlobals();
    bool resolveFunctions();
    bool resolveMemberRefs();
    bool buildConstants();
    PMethodDescriptor* convertSignature(const PModuleReader::Descriptor& d, unsigned char*& place);

    PModule& m_;
    PVAdapter& out_;
    PModuleReader file_;
    bool failed_ = false;

    std::vector<ParserType*> types_;
    std::vector<PSymbol*> globals_;
    std::vector<PSymbol*> functions_;
    std::vector<uint16_t> methodIndices_;

    // Areas of the block.
    size_t constantsAt_ = 0, signaturesAt_ = 0, functionsAt_ = 0;
};

bool PModuleLinker::link(const void* image, size_t size)
{
    if (!PModuleReader::hasTag(image, size))
        return false;
    if (!file_.read(image, size)) {
        out_.printf("Error: Malformed module: %s.\n", file_.error().c_str());
        return false;
    }
    return resolveTypes() && checkConstants() && allocateBlock() && resolveGlobals() && resolveFunctions()
        && resolveMemberRefs() && buildConstants();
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
    for (size_t i = 0; i < file_.types().size(); ++i) {
        const PModuleReader::TypeEntry& entry = file_.types()[i];
        if (table->find(entry.name)) {
            types_[i] = typeNamed(entry.name);
            if (!types_[i])
                error("Error: Name %s did not resolve to a type.\n", entry.name);
            continue;
        }
        switch (entry.kind) {
        case PModuleReader::kNativeType:
            error("Error: Could not resolve type %s.\n", entry.name);
            break;
        case PModuleReader::kClassType:
            error("Error: Could not create class %s.\n", entry.name);
            break;
        case PModuleReader::kArrayType:
        case PModuleReader::kReferenceType: {
            const bool isArray = entry.kind == PModuleReader::kArrayType;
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
    return stepDone();
}

bool PModuleLinker::checkConstants()
{
    for (size_t i = 0; i < file_.constants().size(); ++i) {
        const PModuleReader::ConstantEntry& c = file_.constants()[i];
        const ParserType* type = types_[c.type];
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
    // Sized from what the file was checked to hold, not from its stated totals.
    size_t at = 0;
    constantsAt_ = at;
    for (const PModuleReader::ConstantEntry& c : file_.constants())
        at += constantSize(types_[c.type]);
    at = alignUp(at);
    signaturesAt_ = at;
    for (const PModuleReader::Descriptor& d : file_.descriptors())
        at += signatureSize(d);
    at = alignUp(at);
    functionsAt_ = at;
    at += sizeof(PFuncSymbol*) * file_.definedFunctions();
    m_.blockSize_ = alignUp(at == 0 ? 1 : at);
    m_.block_ = pvAlloc(m_.blockSize_);
    if (!m_.block_) {
        error("Error: Out of memory for a module of %zu bytes.\n", m_.blockSize_);
        return stepDone();
    }
    std::memset(m_.block_, 0, m_.blockSize_);
    m_.functions_ = reinterpret_cast<PFuncSymbol**>(static_cast<unsigned char*>(m_.block_) + functionsAt_);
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
    auto* typeList = reinterpret_cast<ParserType**>(place + sizeof(PMethodDescriptor));
    auto* flagBytes = reinterpret_cast<uint8_t*>(typeList + n);
    place += signatureSize(d);
    signature->index = 0;
    signature->flags = d.accessor ? PMethodDescriptor::kAccessor : 0;
    signature->resultType = d.result == PModuleReader::kNoType ? &gTypeInvalid : types_[d.result];
    if (n == 0)
        return signature;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t entry = d.list[i];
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
        function->setEntry(nullptr, signature);  // XXX code entry once translated
        m_.functions_[m_.functionCount_++] = function;
        functions_[i] = function;
    }
    return stepDone();
}

bool PModuleLinker::resolveMemberRefs()
{
    methodIndices_.assign(file_.memberRefs().size(), 0);
    for (size_t i = 0; i < file_.memberRefs().size(); ++i) {
        const PModuleReader::MemberRefEntry& ref = file_.memberRefs()[i];
        const ParserType* type = types_[ref.type];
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
    unsigned char* place = static_cast<unsigned char*>(m_.block_) + constantsAt_;
    m_.firstConstant_ = reinterpret_cast<PVariable*>(place);
    for (const PModuleReader::ConstantEntry& c : file_.constants()) {
        const ParserType* type = types_[c.type];
        PVariable* object = type->construct(place);
        if (!object) {
            error("Error: Could not build a constant of type %s.\n", nameOf(type));
            return stepDone();
        }
        ++m_.constantCount_;
        place += constantSize(type);
        bool stored = false;
        if (int32_t* i = object->intValue()) {
            *i = static_cast<int32_t>(c.value);
            stored = true;
        } else if (float* f = object->floatValue()) {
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
    return true;
}

// PModule

PModule::~PModule()
{
    auto* place = reinterpret_cast<unsigned char*>(firstConstant_);
    for (int i = 0; i < constantCount_; ++i) {
        auto* object = reinterpret_cast<PVariable*>(place);
        const int size = object->getScriptType()->getInstanceSize();
        object->~PVariable();
        place += alignUp(size_t(size > 0 ? size : 0), kPVariableAlign);
    }
    // A function that a later module has taken over keeps that module's code.
    const auto* begin = static_cast<const unsigned char*>(block_);
    for (int i = 0; i < functionCount_; ++i) {
        PFuncSymbol* function = functions_[i];
        const auto* signature = reinterpret_cast<const unsigned char*>(function->signature());
        if (signature >= begin && signature < begin + blockSize_)
            function->setEntry(nullptr, nullptr);
    }
    pvFree(block_);
}

bool PModule::owns(PVMCodePtr position) const
{
    return code_ && position == code_;  // XXX
}

bool PModule::link(const void* image, size_t size, PVAdapter& adapter)
{
    if (linked_)
        return false;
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
        destroyModule(module);
        return nullptr;
    }
    return module;
}

void destroyModule(PModule* module)
{
    delete module;
}

PVMCodePtr getModuleEntry(const PModule* module)
{
    return module ? module->entry() : nullptr;
}
