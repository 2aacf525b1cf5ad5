// "Point2": a 2D position or direction as scripts hold it.
//
// Layout: the table pointer, then x and y as two embedded "float" values. The accessors
// "x" and "y" push the member object itself, so that a script reads and assigns a
// coordinate in place.
#pragma once

#include "Framework/Point2.h"
#include "parser/PFloat.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PPoint2 final : public PVariable {
public:
    // Method indices; "x" and "y" are member accessors.
    enum Method : int32_t {
        kX = 0,
        kY,
        kLength,
        kScale,
        kGetScaledBy,
        kDistFrom,
        kDistFrom2,
        kNormalize,
        kLength2,
        kSet,
        kDotVectors,
        kCrossVectors,
        kInterpolate
    };

    PPoint2() = default;
    PPoint2(float px, float py) : x(px), y(py) {}

    // Native access for bindings: the two coordinates as a Point2, and back.
    Point2 get() const { return {x.value, y.value}; }
    void set(const Point2& p) { set(p.x, p.y); }
    void set(float px, float py)
    {
        x.value = px;
        y.value = py;
    }

    ParserType* getScriptType() const override;
    // Copies the coordinates of another "Point2"; the members stay themselves.
    void copyFrom(const PVariable& other) override;
    // The accessors push their member; every other method reads its arguments from the
    // call block and leaves the top at the result slot. Arguments of the wrong type make
    // the method do nothing; any other index only pops the call block.
    void callMethod(int index, PVMContext& context) override;
    // To "string": "(1, 2.5)" (PFloat::tupleText).
    void convertTo(ParserType* type, PVariable& destination) override;
    // "(%f, %f)".
    int toString(char* buffer, int size) override;
    // A point entry of type 4 (two floats); other entries are ignored.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;

    PFloat x, y;
};

class TypePPoint2 final : public TypePVariable {
public:
    constexpr TypePPoint2() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    // The origin.
    PVariable* construct(void* memory) const override;
    // The methods of PPoint2::Method only.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // "string" only, explicit or not.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    // 3 and 4 (into the result), 34 and 35 (into the left operand), coordinate-wise.
    bool supportsOperator(int code) const override;
    void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const override;
    // By x, then y: -1 or 1 at the first coordinate that differs, else 0.
    int compare(const PVariable* left, const PVariable* right) const override;
    // Each coordinate blended as PFloat::blendComponents; other types leave the result
    // untouched.
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override;
    int getCompiledSize() const override { return 20; }
};

extern TypePPoint2 gTypePPoint2;
