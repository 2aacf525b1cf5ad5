/*
 * Lets scripts look up a world object by name through a stateless service value. A call enters
 * callMethod, which hands the index to runWorldMethod; that picks the body from kBodies, and
 * findObject passes what gWorldNameTable finds to setResultInstance. An index outside the table
 * goes on to PVariable.
 */
#include "World/TNameTableInterface.h"

#include "World/NamedObject.h"
#include "World/TObjectInterface.h"
#include "World/WorldNameTable.h"
#include "parser/PString.h"
#include "parser/PVariablePointer.h"

#include <iterator>

namespace {

using namespace PMethodTable;
using N = TNameTableInterface;

constexpr ParserType* const kText[] = {&gTypePString, &gTypeInvalid};

constexpr PMethodEntry kMethods[] = {
    {"findObject", method(N::kFindObject, &gTypePVariablePointer, kText, kOne)},
    {"dumpNames", method(N::kDumpNames, &gTypeInvalid)},
};
static_assert(pvRowsRunInOrder(kMethods, N::kFindObject) && std::size(kMethods) == N::kMethodEnd - N::kFindObject);

void findObject(N&, const PVMCallBlock& call)
{
    // Without a text argument the result stays as it was.
    if (const char* name = call.argText(0))
        setResultInstance(call, gWorldNameTable.find(name));
}

// The empty body holds its place in kBodies, so the index is handled here.
void dumpNames(N&, const PVMCallBlock&) {}

constexpr WorldMethod<N> kBodies[] = {findObject, dumpNames};

} // namespace

// A service: {table pointer}, 4 bytes in 32-bit code.
constinit TypeTNameTableInterface gTypeTNameTableInterface{"NameTable", &gTypePVariable, kMethods, 4, "gNameTable"};

ParserType* TNameTableInterface::getScriptType() const
{
    return &gTypeTNameTableInterface;
}

void TNameTableInterface::callMethod(int index, PVMContext& context)
{
    if (!runWorldMethod(*this, kBodies, kFindObject, index, context))
        PVariable::callMethod(index, context);
}
