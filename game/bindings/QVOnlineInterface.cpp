/*
 * Answers script calls about online users with constants: the method table tells the parser each
 * name, argument list and result type, and callMethod switches on the same codes. Nothing is
 * remembered between calls, so a script may ask in any order. addOnlineType makes the type known
 * to a symbol table.
 */
#include "game/bindings/QVOnlineInterface.h"

#include "parser/PInt.h"
#include "parser/PSymbolTable.h"
#include "parser/PVMCallBlock.h"

namespace {

using namespace PMethodTable;

constexpr ParserType* const kInt[] = {&gTypePInt, &gTypeInvalid};
constexpr ParserType* const kFourInts[] = {&gTypePInt, &gTypePInt, &gTypePInt, &gTypePInt, &gTypeInvalid};

using O = QVOnlineInterface;
constexpr PMethodEntry kMethods[] = {
    {"isInitialized", method(O::kIsInitialized, &gTypePInt)},
    {"isPendingInitialize", method(O::kIsPendingInitialize, &gTypePInt)},
    {"requestOnlineUsers", method(O::kRequestOnlineUsers, &gTypeInvalid, kFourInts, kFour)},
    {"haveRequestedUsers", method(O::kHaveRequestedUsers, &gTypePInt)},
    {"promptForSignin", method(O::kPromptForSignin, &gTypeInvalid, kInt, kOne)},
    {"isUserOnline", method(O::kIsUserOnline, &gTypePInt, kInt, kOne)},
    {"isUserSignedIn", method(O::kIsUserSignedIn, &gTypePInt, kInt, kOne)},
};
// Rows and enum are tied by position: a row added, dropped or moved on one side alone stops the
// build here.
static_assert(pvRowsRunInOrder(kMethods, O::kIsInitialized) && std::size(kMethods) == O::kMethodEnd - O::kIsInitialized);

} // namespace

// The table pointer only, in compiled code.
constinit TypeQVOnlineInterface gTypeQVOnlineInterface{"QVOnlineInterface", &gTypePVariable, kMethods, 4, "gOnline"};

ParserType* QVOnlineInterface::getScriptType() const
{
    return &gTypeQVOnlineInterface;
}

void QVOnlineInterface::callMethod(int index, PVMContext& context)
{
    // Codes outside this type's range go to the base class with the context still untouched,
    // before a call block is made on it.
    if (index < kIsInitialized || index >= kMethodEnd) {
        PVariable::callMethod(index, context);
        return;
    }
    const PVMCallBlock call(context);
    switch (index) {
    case kIsUserSignedIn:
        // The user number is not read, so this holds for whatever number the script passes.
        call.setResultInt(1);
        break;
    case kIsInitialized:
    case kIsPendingInitialize:
    case kHaveRequestedUsers:
    case kIsUserOnline:
        call.setResultInt(0);
        break;
    default:
        // Requests and prompts: no online service takes them; their arguments go with the block.
        break;
    }
    call.finish();
}

void addOnlineType(PSymbolTable& table)
{
    table.addType(&gTypeQVOnlineInterface);
}
