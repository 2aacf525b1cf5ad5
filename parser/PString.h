// "string": the script language's text value, a PStringBuffer behind the table pointer.
//
// The text is always terminated; positions count bytes from 0. The destructor frees a heap
// text. An object whose getScriptType() is &gTypePString is always a PString.
#pragma once

#include "parser/PStringBuffer.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <cstdint>

class PString final : public PVariable {
public:
    // Method indices.
    enum Method : int32_t {
        kIsEqual = 0, kMakeLower, kMakeUpper, kLeft, kRight, kFFind, kRFind, kGetAt, kSetAt, kFormat,
        kFormatBig, kLength, kToFloat, kLeftTrim, kRightTrim, kToInt, kFFindI, kAppendChar, kFFindN,
        kMakeEmpty, kIsEmpty, kMethodCount
    };
    // "format" writes into this many bytes; "formatBig" into 1 .. kPMaxFormatSize bytes.
    static constexpr int kFormatSize = 256;

    PString() = default;
    explicit PString(const char* text) { buffer.assignText(text); }

    ParserType* getScriptType() const override;
    // Copies the text of another "string" (PStringBuffer::assign).
    void copyFrom(const PVariable& other) override;
    // The 21 methods. What a method needs that is missing or of another kind (an argument,
    // the result) makes it do nothing; positions outside the text and negative counts do
    // nothing as well. Every call pops its call block.
    void callMethod(int index, PVMContext& context) override;
    bool isTrue() const override { return false; }
    // The text, cut to the caller's buffer.
    int toString(char* buffer, int size) override;
    // A string entry (type 2); other entries are ignored.
    void setFromProperty(const PropertyEntry* entry, PVMContext& context) override;
    PStringBuffer* textValue() override { return &buffer; }

    const char* text() const { return buffer.text(); }

    // The bodies of methods that native code may use as well.
    // "fFindN": see the string methods; -1 when s is not found often enough.
    static int findNth(const char* text, const char* s, int n);
    // "rFind": the position of the last occurrence, -1 when absent; an empty s gives the
    // length.
    static int findLast(const char* text, const char* s);

    PStringBuffer buffer;
};

class TypePString final : public TypePVariable {
public:
    constexpr TypePString() = default;

    // The TypePVariable singleton.
    ParserType* getBaseType() const override;
    const char* getName() const override;
    int getInstanceSize() const override;
    PVariable* construct(void* memory) const override;
    // The 21 methods only.
    const PMethodDescriptor* findMethod(const char* name) const override;
    const PMethodDescriptor* findMethodByIndex(int index) const override;
    // 3 (result = left, then right appended), 27 (result = right) and 34 (right appended to
    // left) only.
    bool supportsOperator(int code) const override;
    void applyOperator(int code, PVariable* left, PVariable* right, int zero, PVariable* result) const override;
    // Byte by byte as unsigned bytes: -1, 0 or 1.
    int compare(const PVariable* left, const PVariable* right) const override;
    int getCompiledSize() const override { return 32; }
};

extern TypePString gTypePString;
