// "yield_result": the value a suspending script function produces. The interpreter's
// yield recognises it by its type name and stores it where the native runner that started
// the script reads it; a negative wait time (the initial -1.0) asks for no wait, 0 or more
// is the delay in seconds before the next resume.
#pragma once

#include "parser/PFloat.h"
#include "parser/PInt.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PYieldResult final : public PVariable {
public:
    // Method indices: both are member accessors, which push the member object.
    enum Method : int32_t { kWaitTime = 0, kReturnCode = 1 };

    PYieldResult() : waitTime(-1.0f), returnCode(0) {}

    ParserType* getScriptType() const override;
    // Copies both members' values from another "yield_result".
    void copyFrom(const PVariable& other) override;
    // The accessors push their member; any other index only pops the call block.
    void callMethod(int index, PVMContext& context) override;
    // "waitTime: %.3f returnCode: %i".
    int toString(char* buffer, int size) override;

    PFloat waitTime;
    PInt returnCode;
};

class TypePYieldResult final : public TypePVariable {
public:
    constexpr TypePYieldResult() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    bool isNamedOrScalarType() const override { return true; }
    // The default byte order of the compiled layout: the wait time's bytes, then the return
    // code's, as unsigned bytes in memory order (padding never takes part).
    int compare(const PVariable* left, const PVariable* right) const override;
    int getCompiledSize() const override { return 20; }
};

extern TypePYieldResult gTypePYieldResult;
