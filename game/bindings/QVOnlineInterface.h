// The script type "QVOnlineInterface", whose one instance is the script global "gOnline":
// the online-user queries of the menus. This system has no online service behind them:
// nobody is online, everyone counts as signed in, and the requests go nowhere.
#pragma once

#include "parser/PBinding.h"
#include "parser/PVariable.h"

class PSymbolTable;

class QVOnlineInterface : public PVariable {
public:
    enum Method : int32_t {
        kIsInitialized = PMethodIndex::kBindingBase,
        kIsPendingInitialize,
        kRequestOnlineUsers,
        kHaveRequestedUsers,
        kPromptForSignin,
        kIsUserOnline,
        kIsUserSignedIn,
        kMethodEnd
    };

    ParserType* getScriptType() const override;
    // Holds no value.
    void copyFrom(const PVariable&) override {}
    void callMethod(int index, PVMContext& context) override;
};

class TypeQVOnlineInterface final : public TypePBinding<QVOnlineInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeQVOnlineInterface gTypeQVOnlineInterface;

// Enters the type, and with it the global "gOnline", into the table.
void addOnlineType(PSymbolTable& table);
