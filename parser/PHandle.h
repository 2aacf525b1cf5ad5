// "handle": an opaque 32-bit handle that a binding hands out and takes back (sound
// instances, effect instances and the like); 0 is no handle.
#pragma once

#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PHandle final : public PVariable {
public:
    // Method indices.
    enum Method : int32_t { kIsValid = 0, kIsEqual = 1 };

    explicit PHandle(uint32_t h = 0) : handle(h) {}

    ParserType* getScriptType() const override;
    // Copies the word of another "handle".
    void copyFrom(const PVariable& other) override;
    // "isValid" (1 when non-zero) and "isEqual" (another handle). Any other index only pops
    // the call block.
    void callMethod(int index, PVMContext& context) override;
    // To "int": the word.
    void convertTo(ParserType* type, PVariable& destination) override;
    bool isTrue() const override { return handle != 0; }
    // "0x%lx".
    int toString(char* buffer, int size) override;

    uint32_t handle;
};

class TypePHandle final : public TypePVariable {
public:
    constexpr TypePHandle() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // "int", explicit or not.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isNamedOrScalarType() const override { return true; }
    // The words by signed value: -1, 0 or 1.
    int compare(const PVariable* left, const PVariable* right) const override;
    int getCompiledSize() const override { return 8; }
};

extern TypePHandle gTypePHandle;
