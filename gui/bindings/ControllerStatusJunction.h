// The script type "ControllerStatus", whose one instance is the script global
// "gControllerStatus": scripts set the controller-status popup's mode, its number of
// application controllers and the ports it requires. The junction holds nothing; it always
// acts on gControllerStatus (and does nothing while there is none).
#pragma once

#include "parser/PBinding.h"
#include "parser/PVariable.h"

class PSymbolTable;

class ControllerStatusJunction : public PVariable {
public:
    enum Method : int32_t {
        kSetMode = PMethodIndex::kBindingBase,
        kSetMaxAppControllers,
        kGetRequiredPortsMask,
        kAddRequiredPort,
        kSubtractRequiredPort,
        kClearRequiredPorts,
        kMethodEnd
    };

    ParserType* getScriptType() const override;
    // Holds no value.
    void copyFrom(const PVariable&) override {}
    void callMethod(int index, PVMContext& context) override;
};

class TypeControllerStatusJunction final : public TypePBinding<ControllerStatusJunction> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeControllerStatusJunction gTypeControllerStatusJunction;

// Enters the type, and with it the global "gControllerStatus", into the table; the game's
// world and shell packages call it when they register their script types.
void addControllerStatusType(PSymbolTable& table);
