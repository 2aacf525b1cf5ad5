// "GuiCoRoutine": the junction of a GUI co-routine, kept by the co-routine's handle, so a
// co-routine destroyed (and another made at its address) is never taken for it. Converts
// to "string" as the name ("" for an empty or ended one); never a named or scalar type.
//
// Codes in table order: 0x100 setName, 0x101 kill, 0x102 isAlive, 0x103
// setCleanupFunction, 0x104 isValid, 0x105 attach, 0x106 detach. Alive means held, still
// there and not killed; isAlive empties a junction whose co-routine is not, isValid only
// says whether it holds one.
#pragma once

#include "gui/GuiHandle.h"
#include "gui/bindings/GuiBindingFrame.h"

class GuiCoRoutine;

class GuiCoRoutineJunction final : public PVariable {
public:
    enum Method : int {
        kSetName = PMethodIndex::kBindingBase,
        kKill,
        kIsAlive,
        kSetCleanupFunction,
        kIsValid,
        kAttach,
        kDetach,
        kMethodEnd
    };

    GuiCoRoutineJunction() = default;
    explicit GuiCoRoutineJunction(GuiCoRoutine* coRoutine) { setCoRoutine(coRoutine); }

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
    void convertTo(ParserType* type, PVariable& destination) override;
    bool isTrue() const override { return handle_.slot != 0; }
    void callMethod(int index, PVMContext& context) override;

    // The co-routine while it exists (killed or not); null otherwise.
    GuiCoRoutine* getCoRoutine() const
    {
        return static_cast<GuiCoRoutine*>(gGuiHandles.resolve(handle_, GuiHandleKind::CoRoutine));
    }
    void setCoRoutine(GuiCoRoutine* coRoutine);
    // The co-routine when it is alive; else the junction empties and null.
    GuiCoRoutine* alive();

private:
    GuiHandle handle_;
};

extern TypeGuiBinding<GuiCoRoutineJunction, true, false> gTypeGuiCoRoutineJunction;
