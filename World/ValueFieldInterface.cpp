/*
 * Binds three script types to the world's value fields. Each type pairs a table of method rows,
 * naming methods with their result and argument types, with a table of native bodies. A script
 * call reaches callMethod as an index; runWorldMethod finds the body for it, and an index it does
 * not take goes on to the base class. The bodies read their arguments from the call block and
 * change nothing when one is missing or of another type. A script gets a field from the manager's
 * findField, then asks it for values through calcValue.
 */
#include "World/ValueFieldInterface.h"

#include "World/ValueFieldMgr.h"
#include "World/WValueField.h"
#include "World/WorldScript.h"
#include "parser/PInt.h"
#include "parser/PPoint3.h"
#include "parser/PString.h"
#include "parser/PSymbol.h"
#include "parser/PSymbolTable.h"
#include "parser/PUserStructType.h"
#include "parser/PXForm3.h"

#include <iterator>

namespace {

using namespace PMethodTable;

constexpr ParserType* kNone = &gTypeInvalid;
// Each argument list here is closed by gTypeInvalid, which is not itself an argument: this one
// describes a single string.
constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};

// ---- "ValueFieldMgr" ---------------------------------------------------------

using Mgr = ValueFieldMgrInterface;

constexpr PMethodEntry kMgrMethods[] = {
    {"findField", method(Mgr::kFindField, &gTypeValueFieldInterface, kText, kOne)},
};
// Keeps the rows in step with the Method enum: a new enum value without its row, or a row without
// its value, stops the build.
static_assert(pvRowsRunInOrder(kMgrMethods, Mgr::kFindField) &&
              std::size(kMgrMethods) == Mgr::kMethodEnd - Mgr::kFindField);

// Only looks up: a script class without a field gives an unbound result, and no field is made for
// it.
void findField(Mgr&, const PVMCallBlock& call)
{
    const char* name = call.argText(0);
    if (!name)
        return;
    PSymbolTable* table = call.context().ownerTable();
    if (!table && gWorldScript)
        table = &gWorldScript->table();
    // Both casts must hold: the name has to stand for a type, and that type has to be a user
    // structure. A variable's name, or a type that is no user structure, ends as null.
    auto* symbol = table ? dynamic_cast<PTypeSymbol*>(table->find(name)) : nullptr;
    const auto* type = symbol ? dynamic_cast<const PUserStructType*>(symbol->type()) : nullptr;
    bindResult(call, type ? gValueFieldMgr.findField(type) : nullptr);
}

// Bodies stand in the order of the method rows. The assertions above look at the rows alone, so a
// new method needs its body added here at the same position.
constexpr WorldMethod<Mgr> kMgrBodies[] = {findField};

// ---- "ValueField" ------------------------------------------------------------

using F = ValueFieldInterface;
constexpr ParserType* const kCalcArguments[] = {&gTypePPoint3, &gTypePVariable, &gTypeInvalid};

constexpr PMethodEntry kFieldMethods[] = {
    {"calcValue", method(F::kCalcValue, kNone, kCalcArguments, kTwo)},
};
static_assert(pvRowsRunInOrder(kFieldMethods, F::kCalcValue) &&
              std::size(kFieldMethods) == F::kMethodEnd - F::kCalcValue);

// The output is the caller's own variable, which the field writes in place, so nothing is bound as
// a result.
void calcValue(F& self, const PVMCallBlock& call)
{
    const WValueField* field = self.getField();
    const auto* point = call.argAs<PPoint3>(0);
    PVariable* out = call.arg(1);
    if (field && point && out)
        field->calcValue(point->get(), out);
}

constexpr WorldMethod<F> kFieldBodies[] = {calcValue};

// ---- "ValueFieldNode" --------------------------------------------------------

using Node = ValueFieldNodeInterface;
constexpr ParserType* const kPrimitiveArguments[] = {&gTypePInt, &gTypePPoint3, &gTypeInvalid};
constexpr ParserType* const kXFormArgument[] = {&gTypePXForm3, &gTypeInvalid};

constexpr PMethodEntry kNodeMethods[] = {
    {"setPrimitive", method(Node::kSetPrimitive, kNone, kPrimitiveArguments, kTwo)},
    {"setXForm", method(Node::kSetXForm, kNone, kXFormArgument, kOne)},
};
static_assert(pvRowsRunInOrder(kNodeMethods, Node::kSetPrimitive) &&
              std::size(kNodeMethods) == Node::kMethodEnd - Node::kSetPrimitive);

// The primitive kinds: 0 none, 1 box, 2 cylinder, 3 sphere, 4 pyramid, 5 cone, 6 infinite.
constexpr int32_t kLastPrimitiveKind = 6;

// Every argument is checked before the node is touched, so a bad call leaves the old primitive
// whole. The pointers come first in the test because the kind is read through one of them; kinds
// -1 and 7 are both turned away.
void setPrimitive(Node& self, const PVMCallBlock& call)
{
    WValueFieldNode* node = self.getNode();
    const int32_t* kind = call.argInt(0);
    const auto* size = call.argAs<PPoint3>(1);
    if (!node || !kind || !size || *kind < 0 || *kind > kLastPrimitiveKind)
        return;
    const Point3 half = size->get();
    node->setPrimitive(*kind, half.x, half.y, half.z);
}

void setXForm(Node& self, const PVMCallBlock& call)
{
    WValueFieldNode* node = self.getNode();
    const auto* transform = call.argAs<PXForm3>(0);
    if (node && transform)
        node->setXForm(transform->matrix());
}

// Two bodies for two rows: index 0x10e is setPrimitive at position 0, 0x10f is setXForm at
// position 1.
constexpr WorldMethod<Node> kNodeBodies[] = {setPrimitive, setXForm};

} // namespace

// A service: 4 bytes in 32-bit code; the object values 12, as their bases.
constinit TypeValueFieldMgrInterface gTypeValueFieldMgrInterface{"ValueFieldMgr", &gTypePVariable, kMgrMethods, 4,
                                                                 "gValueFieldMgr"};
constinit TypeValueFieldInterface gTypeValueFieldInterface{"ValueField", &gTypeTObjectInterface, kFieldMethods, 12};
constinit TypeValueFieldNodeInterface gTypeValueFieldNodeInterface{"ValueFieldNode", &gTypeNamedObjectInterface,
                                                                   kNodeMethods, 12};

ParserType* ValueFieldMgrInterface::getScriptType() const
{
    return &gTypeValueFieldMgrInterface;
}

void ValueFieldMgrInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kMgrBodies, kFindField, index, context))
        PVariable::callMethod(index, context);
}

ParserType* ValueFieldInterface::getScriptType() const
{
    return &gTypeValueFieldInterface;
}

// The type's own indices start where the base's end, at 0x106, so a lower index is an inherited
// method and is left to the base.
void ValueFieldInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kFieldBodies, kCalcValue, index, context))
        TObjectInterface::callMethod(index, context);
}

// Null when nothing is bound or the bound object is of another class; the cast is made anew for
// each call, so callers must test the result.
WValueField* ValueFieldInterface::getField() const
{
    return dynamic_cast<WValueField*>(getObject());
}

ParserType* ValueFieldNodeInterface::getScriptType() const
{
    return &gTypeValueFieldNodeInterface;
}

void ValueFieldNodeInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kNodeBodies, kSetPrimitive, index, context))
        NamedObjectInterface::callMethod(index, context);
}

WValueFieldNode* ValueFieldNodeInterface::getNode() const
{
    return dynamic_cast<WValueFieldNode*>(getObject());
}
