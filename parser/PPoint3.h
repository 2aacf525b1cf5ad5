// "Point3": a 3D position or direction as scripts hold it.
//
// Layout: the table pointer, then x, y and z as three embedded "float" values. The
// accessors "x", "y" and "z" push the member object itself, so that a script reads and
// assigns a coordinate in place. Arithmetic is the math library's Point3.
#pragma once

#include "Framework/Point3.h"
#include "parser/PFloat.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PPoint3 final : public PVariable {
public:
    // Method indices; "x", "y" and "z" are member accessors.
    enum Method : int32_t {
        kX = 0,
        kY,
        kZ,
        kLength,
        kScale,
        kGetScaledBy,
        kDistFrom,
        kDistFrom2,
        kNormalize,
        kFastNormalize,
        kLength2,
        kSet,
        kDotVectors,
        kCrossVectors,
        kInterpolate,
        kRotate,
        kNegate
    };

    PPoint3() = default;
    PPoint3(float px, float py, float pz) : x(px), y(py), z(pz) {}

    // Native access for bindings: the three coordinates as a Point3 (fourth float 0), and
    // back.
    Point3 get() const { return {x.value, y.value, z.value}; }
    void set(const Point3& p) { set(p.x, p.y, p.z); }
    void set(float px, float py, float pz)
    {
        x.value = px;
        y.value = py;
        z.value = pz;
    }

    ParserType* getScriptType() const override;
    // Copies the coordinates of another "Point3"; the members stay themselves.
    void copyFrom(const PVariable& other) override;
    // The accessors push their member; every other method reads its arguments from the
    // call block and leaves the top at the result slot. Arguments of the wrong type make
    // the method do nothing; any other index only pops the call block.
    void callMethod(int index, PVMContext& context) override;
    // To "string": "(1, 2.5, 0)" (PFloat::tupleText).
    void convertTo(ParserType* type, PVariable& destination) override;
    // "(%f, %f, %f)".
    int toString(char* buffer, int size) override;
    // A point entry of type 3 (three floats) or a nested set of exactly three float
    // entries (x, y, z), as stored points are written; other entries are ignored.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;

    PFloat x, y, z;
};

class TypePPoint3 final : public TypePVariable {
public:
    constexpr TypePPoint3() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    // The origin.
    PVariable* construct(void* memory) const override;
    // The methods of PPoint3::Method only: value types offer no member-access protocol.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // "string" only, explicit or not.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    // 3 and 4 (into the result), 34 and 35 (into the left operand), coordinate-wise.
    bool supportsOperator(int code) const override;
    void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const override;
    // By x, then y, then z: -1 or 1 at the first coordinate that differs, else 0.
    int compare(const PVariable* left, const PVariable* right) const override;
    // Each coordinate blended as PFloat::blendComponents; other types leave the result
    // untouched.
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override;
    int getCompiledSize() const override { return 28; }
};

extern TypePPoint3 gTypePPoint3;
