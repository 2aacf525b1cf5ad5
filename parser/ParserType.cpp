/*
 * Supplies the default behaviour of script type objects, plus the two concrete types at the root:
 * "variable" and the invalid type. A type question starts at a type object and climbs through
 * getBaseType until a type answers or the chain ends in null. Values are handled through the same
 * objects: compare looks at their raw bytes, while blend picks one value and copies it. The
 * descriptors of the member-access protocol sit in one shared table that is filled on the first
 * successful lookup.
 */
#include "parser/ParserType.h"

#include "parser/PBaseTypes.h"
#include "parser/PMethodDescriptor.h"
#include "parser/PUserArray.h"
#include "parser/PUserRef.h"
#include "parser/PVariable.h"

#include <cstring>

constinit TypePVariable gTypePVariable;
constinit TypeInvalid gTypeInvalid;
// Has the same class and name as gTypeInvalid, so isA between the two is true through the name
// test; only the address tells them apart.
constinit TypeInvalid gPVariadicMarker;

namespace {

// Bytes of an instance that hold its table pointer; the default copy and compare work on
// the bytes after it.
constexpr int kTableBytes = static_cast<int>(sizeof(void*));

} // namespace

// ParserType defaults

void ParserType::release() {}

bool ParserType::isA(const ParserType* type) const
{
    if (!type)
        return false;
    for (const ParserType* t = this; t; t = t->getBaseType())
        if (t == type)
            return true;
    // The second climb compares names instead of addresses, which lets two separate type objects
    // with one name count as the same type.
    return isAByName(type->getName());
}

bool ParserType::isAByName(const char* name) const
{
    if (!name)
        return false;
    const char* own = getName();
    if (own && std::strcmp(own, name) == 0)
        return true;
    const ParserType* base = getBaseType();
    // The call is virtual, so a base type that overrides isAByName decides for the rest of the
    // chain.
    return base && base->isAByName(name);
}

bool ParserType::canCastTo(const ParserType* type) const
{
    return isA(type);
}

ParserType* ParserType::getBaseType() const
{
    return nullptr;
}

const char* ParserType::getGlobalName() const
{
    return nullptr;
}

const PMethodDescriptor* ParserType::findMethod(const char*) const
{
    return nullptr;
}

bool ParserType::canConvertTo(const ParserType*, bool) const
{
    return false;
}

bool ParserType::isReferenceType() const
{
    return false;
}

bool ParserType::isNamedOrScalarType() const
{
    return false;
}

bool ParserType::supportsOperator(int) const
{
    return false;
}

ParserType* ParserType::getElementType() const
{
    // Answers with the invalid type rather than null, so a caller tests for that address, not for
    // a null pointer.
    return &gTypeInvalid;
}

PTypeSymbol* ParserType::makeReferenceType(PSymbolTable* table, ParserType* type)
{
    return pvMakeReferenceType(table, type ? type : this);
}

PTypeSymbol* ParserType::makeArrayType(PSymbolTable* table, int size, ParserType* type)
{
    return pvMakeArrayType(table, type ? type : this, size);
}

ParserType* ParserType::getValueBaseType() const
{
    return getBaseType();
}

void ParserType::applyOperator(int, PVariable*, PVariable*, int, PVariable*) const {}

int ParserType::compare(const PVariable* left, const PVariable* right) const
{
    if (left == right)
        return 0;
    // A null sorts before a value: null against a value gives -1, a value against null gives 1.
    // Two nulls were already equal above.
    if (!left || !right)
        return left ? 1 : -1;
    // The size comes from this type, not from the operands. When it leaves no bytes after the
    // table pointer, or an operand is smaller, the answer is 0, so 0 does not prove that two
    // values are equal.
    const int size = getInstanceSize();
    // Never read past either instance.
    if (size <= kTableBytes || left->getScriptType()->getInstanceSize() < size
        || right->getScriptType()->getInstanceSize() < size)
        return 0;
    // Multi-byte numbers do not sort by magnitude here: on a little-endian machine 256 starts with
    // bytes 00 01 and 1 with 01 00, so 256 comes first and the result is -1.
    const int order = std::memcmp(reinterpret_cast<const unsigned char*>(left) + kTableBytes,
                                  reinterpret_cast<const unsigned char*>(right) + kTableBytes,
                                  static_cast<size_t>(size - kTableBytes));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void ParserType::blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const
{
    if (!result || count <= 0 || !weights || !values)
        return;
    float best = -1.0f;
    const PVariable* chosen = nullptr;
    for (int i = 0; i < count; ++i) {
        const float* weight = weights[i] ? weights[i]->floatValue() : nullptr;
        // With weights 0.2, 0.7 and 0.7 the second value wins, because the third is not strictly
        // greater. A null weight, or one without a float value, is passed over.
        if (weight && *weight > best) {
            best = *weight;
            chosen = values[i];
        }
    }
    // The winner may itself be a null value; then nothing is copied, even if a lighter entry had a
    // value.
    if (chosen)
        result->copyFrom(*chosen);
}

const PMethodDescriptor* ParserType::findMethodByIndex(int index) const
{
    const ParserType* base = getBaseType();
    return base ? base->findMethodByIndex(index) : nullptr;
}

// TypePVariable: the member-access protocol

namespace {

// The position of a name is also its place in ProtocolMethods::methods and the index
// findMethodByIndex accepts, so the three orders must change together.
const char* const kProtocolNames[] = {"bindVar", "getIntVar", "getFloatVar", "getStringVar", "isValid"};
constexpr int kProtocolCount = 5;

// The descriptors point at the argument lists inside the same object, so a filled table must stay
// where it is; a copy would still point into the original.
struct ProtocolMethods {
    ParserType* stringArgument[2];
    ParserType* intArgument[2];
    PMethodDescriptor methods[kProtocolCount];
};

const uint8_t kOneArgumentFlags[2] = {1, 0};

// A base type, or "variable" standing in for one that is not built.
ParserType* baseTypeOrVariable(const char* name)
{
    ParserType* type = pvFindBaseType(name);
    return type ? type : &gTypePVariable;
}

// The descriptors name the basic value types, so they are made on first use.
bool fillProtocol(ProtocolMethods& t)
{
    // The fill runs once, so a basic type that cannot be found at that moment stays "variable" in
    // these descriptors for the rest of the run.
    ParserType* intType = baseTypeOrVariable("int");
    ParserType* floatType = baseTypeOrVariable("float");
    ParserType* stringType = baseTypeOrVariable("string");
    t.stringArgument[0] = stringType;
    t.stringArgument[1] = &gTypeInvalid;
    t.intArgument[0] = intType;
    t.intArgument[1] = &gTypeInvalid;
    t.methods[0] = {PMethodIndex::kBindVar, 0, intType, t.stringArgument, kOneArgumentFlags};
    t.methods[1] = {PMethodIndex::kGetIntVar, 0, intType, t.intArgument, kOneArgumentFlags};
    t.methods[2] = {PMethodIndex::kGetFloatVar, 0, floatType, t.intArgument, kOneArgumentFlags};
    t.methods[3] = {PMethodIndex::kGetStringVar, 0, stringType, t.intArgument, kOneArgumentFlags};
    t.methods[4] = {PMethodIndex::kIsValid, 0, intType, nullptr, nullptr};
    return true;
}

const ProtocolMethods& protocol()
{
    static ProtocolMethods table;
    // The initialiser of this static is what runs fillProtocol exactly once; the language makes
    // concurrent first callers wait until it has finished.
    static const bool filled = fillProtocol(table);
    (void)filled;
    return table;
}

} // namespace

const char* TypePVariable::getName() const
{
    return "variable";
}

int TypePVariable::getInstanceSize() const
{
    return static_cast<int>(sizeof(PVariable));
}

PVariable* TypePVariable::construct(void* memory) const
{
    return pvConstruct<PVariable>(memory);
}

const PMethodDescriptor* TypePVariable::findMethod(const char* name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < kProtocolCount; ++i)
        if (std::strcmp(kProtocolNames[i], name) == 0)
            return &protocol().methods[i];
    return nullptr;
}

int TypePVariable::getCompiledSize() const
{
    // Room for one 32-bit table pointer and no data, whatever the native size of PVariable is.
    return 4;
}

const PMethodDescriptor* TypePVariable::findMethodByIndex(int index) const
{
    if (index < 0 || index >= kProtocolCount)
        return nullptr;
    return &protocol().methods[index];
}

// TypeInvalid

const char* TypeInvalid::getName() const
{
    return "Invalid Type";
}

int TypeInvalid::getInstanceSize() const
{
    // With size 0, the default compare returns before it reads the bytes of an operand.
    return 0;
}

PVariable* TypeInvalid::construct(void*) const
{
    return nullptr;
}

int TypeInvalid::getCompiledSize() const
{
    return 0;
}
