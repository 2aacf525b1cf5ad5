// "XForm3": a transform as scripts hold it. The value owns a 64-byte 4 x 4 float matrix
// (rows X, Y, Z and the translation, as the math library's XForm3); it has no methods and
// no operators, and is filled from property entries or by bindings through the matrix.
//
// Assignment copies the matrix into this value's own one, so two values never share a
// matrix; compare orders the matrix bytes and the default blend therefore copies the
// matrix of the greatest weight.
#pragma once

#include "Framework/XForm3.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <memory>

class PXForm3 final : public PVariable {
public:
    // The unit X, Y and Z axes, zero translation, and a fourth column of (0, 0, 0, 1).
    PXForm3();

    // Native access for bindings: a copy of the whole matrix, and back.
    void get(XForm3& out) const { out = *matrix_; }
    void set(const XForm3& m) { *matrix_ = m; }
    const XForm3& matrix() const { return *matrix_; }

    ParserType* getScriptType() const override;
    // Copies the matrix of another "XForm3" (64 bytes).
    void copyFrom(const PVariable& other) override;
    // No methods: every index only pops the call block.
    void callMethod(int index, PVMContext& context) override;
    // To "string": writes nothing.
    void convertTo(ParserType* type, PVariable& destination) override;
    // Writes an empty text and returns 0.
    int toString(char* buffer, int size) override;
    // A matrix entry (type 10: sixteen floats, row by row); other entries are ignored.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;

private:
    std::unique_ptr<XForm3> matrix_;
};

class TypePXForm3 final : public TypePVariable {
public:
    constexpr TypePXForm3() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    // No methods: null for every name.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // "string" only, explicit or not.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    // The 64 matrix bytes as unsigned bytes in memory order: -1, 0 or 1.
    int compare(const PVariable* left, const PVariable* right) const override;
    int getCompiledSize() const override { return 8; }
};

extern TypePXForm3 gTypePXForm3;
