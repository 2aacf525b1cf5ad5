// "Color": a colour as scripts hold it: red, green, blue and alpha as floats, nominally 0
// to 1. Every script store into a channel clamps it to 0 ... 1, except "interpolate"; the
// native set of bindings copies the channels as they are.
#pragma once

#include "Framework/Color.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PColor final : public PVariable {
public:
    // Method indices.
    enum Method : int32_t {
        kSet = 0,
        kInterpolate,
        kGetRed,
        kGetGreen,
        kGetBlue,
        kGetAlpha,
        kSetRed,
        kSetGreen,
        kSetBlue,
        kSetAlpha,
        kSet255,
        kScale,
        kToInt,
        kSetFromInt
    };

    // Opaque white.
    PColor() = default;
    PColor(float r, float g, float b, float a) : red(r), green(g), blue(b), alpha(a) {}

    // Native access for bindings: the four channels, copied as they are.
    Color get() const { return {red, green, blue, alpha}; }
    void set(const Color& c)
    {
        red = c.r;
        green = c.g;
        blue = c.b;
        alpha = c.a;
    }
    // Alpha in bits 24 to 31, red 16 to 23, green 8 to 15, blue 0 to 7: each channel times
    // 255, truncated toward zero (saturating, NaN as 0), its low 8 bits used.
    uint32_t toARGB() const;
    // Each byte times 1/255, not clamped (a byte gives at most 1 anyway).
    void setFromARGB(uint32_t argb);

    ParserType* getScriptType() const override;
    // Copies the channels of another "Color".
    void copyFrom(const PVariable& other) override;
    // Arguments of the wrong type make a method do nothing; any other index only pops the
    // call block. "toInt" packs red in bits 24 to 31, green 16 to 23, blue 8 to 15 and
    // alpha 0 to 7 (as toARGB, in that order); "setFromInt" is its inverse.
    void callMethod(int index, PVMContext& context) override;
    // To "string": "(1, 0.5, 0, 1)" (PFloat::tupleText); to "float": the bit pattern of
    // toARGB.
    void convertTo(ParserType* type, PVariable& destination) override;
    // "(%f, %f, %f, %f)".
    int toString(char* buffer, int size) override;
    // A colour entry (type 11: red, green, blue, alpha), not clamped; other entries are
    // ignored.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;

    float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f;
};

class TypePColor final : public TypePVariable {
public:
    constexpr TypePColor() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    // Opaque white.
    PVariable* construct(void* memory) const override;
    // The methods of PColor::Method only.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // "string" and "float", explicit or not.
    bool canConvertTo(const ParserType* type, bool isExplicit) const override;
    bool isNamedOrScalarType() const override { return true; }
    // 3 and 34 add channel-wise, each sum at most 1; 4 and 35 subtract, each difference at
    // least 0; 20 copies the operand into the result.
    bool supportsOperator(int code) const override;
    void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const override;
    // By alpha, then red, green, blue: -1 or 1 at the first channel that differs, else 0.
    int compare(const PVariable* left, const PVariable* right) const override;
    // Each channel blended as PFloat::blendComponents, not clamped; other types leave the
    // result untouched.
    void blend(int count, PVariable* const* weights, PVariable* const* values, PVariable* result) const override;
    int getCompiledSize() const override { return 20; }
};

extern TypePColor gTypePColor;
