// "WCoRoutine": the script value of a world coroutine (World/WorldCoroutine.h), a record
// pointer with the coroutine's serial.
//
// The world deletes a coroutine once it has finished, so a value may outlive its record.
// Every method but "isValid" first checks that the world still lists the coroutine at that
// address with that serial, and reads nothing otherwise: a coroutine gone, or another one
// made at the same address, counts as none. "kill" and "isAlive" unbind the value; the
// value never keeps a coroutine alive.
#pragma once

#include "parser/PBinding.h"

#include <cstdint>

class WorldCoroutine;

class WCoRoutineInterface : public PVariable {
public:
    enum Method {
        kSetName = PMethodIndex::kBindingBase,
        kKill,
        kIsAlive,
        kSetCleanupFunction,
        kIsValid,
        kMethodEnd,
    };

    WCoRoutineInterface() = default;
    explicit WCoRoutineInterface(WorldCoroutine* coroutine) { bind(coroutine); }

    ParserType* getScriptType() const override;
    void copyFrom(const PVariable& other) override;
    // The pointer is set.
    bool isValid() const override { return coroutine_ != nullptr; }
    void callMethod(int index, PVMContext& context) override;
    // To "string": the coroutine's name, "NULL" when unbound or its coroutine is gone.
    void convertTo(ParserType* type, PVariable& destination) override;
    // The pointer is set.
    bool isTrue() const override { return coroutine_ != nullptr; }

    // Binds the value to the coroutine (unbound for null); native code that hands a
    // coroutine to a script binds through it.
    void bind(WorldCoroutine* coroutine);
    void unbind() { bind(nullptr); }
    // The coroutine while the world still lists it as the one bound, else null.
    WorldCoroutine* liveCoroutine() const;

    WorldCoroutine* coroutine() const { return coroutine_; }
    uint32_t serial() const { return serial_; }

protected:
    WorldCoroutine* coroutine_ = nullptr;
    uint32_t serial_ = 0;
};

class TypeWCoRoutineInterface : public TypePBinding<WCoRoutineInterface> {
public:
    using TypePBinding::TypePBinding;
    // "string".
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
};

extern TypeWCoRoutineInterface gTypeWCoRoutineInterface;
