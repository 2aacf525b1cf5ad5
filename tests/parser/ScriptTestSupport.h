// Helpers of the script-runtime tests: stand-ins for the basic value types (named "int",
// "float" and "string" like the real ones, which the built-ins and the member-access
// protocol reach only through PVariable's value accessors), an adapter that keeps what is
// printed, and call-block layout.
#pragma once

#include "parser/PBinding.h"
#include "parser/PStringBuffer.h"
#include "parser/PVAdapter.h"
#include "parser/PVMContext.h"
#include "parser/PVariable.h"
#include "parser/ParserType.h"

#include <initializer_list>
#include <string>

namespace scripttest {

template <class Value>
class ValueType final : public TypePVariable {
public:
    constexpr ValueType(const char* name, int compiledSize) : name_(name), compiledSize_(compiledSize) {}
    const char* getName() const override { return name_; }
    ParserType* getBaseType() const override { return &gTypePVariable; }
    int getInstanceSize() const override { return static_cast<int>(sizeof(Value)); }
    PVariable* construct(void* memory) const override { return pvConstruct<Value>(memory); }
    // Value types do not offer the member-access protocol.
    const PMethodDescriptor* findMethod(const char*) const override { return nullptr; }
    const PMethodDescriptor* findMethodByIndex(int) const override { return nullptr; }
    int getCompiledSize() const override { return compiledSize_; }

private:
    const char* name_;
    int compiledSize_;
};

class Int;
class Float;
class Text;
extern ValueType<Int> gIntType;
extern ValueType<Float> gFloatType;
extern ValueType<Text> gTextType;

class Int final : public PVariable {
public:
    explicit Int(int32_t v = 0) : value(v) {}
    ParserType* getScriptType() const override { return &gIntType; }
    int32_t* intValue() override { return &value; }
    int32_t value;
};

class Float final : public PVariable {
public:
    explicit Float(float v = 0.0f) : value(v) {}
    ParserType* getScriptType() const override { return &gFloatType; }
    float* floatValue() override { return &value; }
    float value;
};

class Text final : public PVariable {
public:
    explicit Text(const char* text = nullptr) { buffer.assignText(text); }
    ParserType* getScriptType() const override { return &gTextType; }
    void copyFrom(const PVariable& other) override
    {
        if (const auto* t = dynamic_cast<const Text*>(&other))
            buffer.assign(t->buffer);
    }
    PStringBuffer* textValue() override { return &buffer; }
    std::string str() const { return buffer.text(); }
    PStringBuffer buffer;
};

inline constinit ValueType<Int> gIntType{"int", 8};
inline constinit ValueType<Float> gFloatType{"float", 8};
inline constinit ValueType<Text> gTextType{"string", 32};

// Keeps everything printed, printf included (SimpleVMAdapter formats, then prints).
class CaptureAdapter final : public SimpleVMAdapter {
public:
    void print(const char* text) override { output += text; }
    std::string output;
};

// Lays out a call block (result, return, arguments, count) and returns the count slot.
inline int pushCall(PVMContext& context, PVariable* result, std::initializer_list<PVariable*> arguments)
{
    context.push(result);
    context.pushCode(nullptr);
    for (PVariable* argument : arguments)
        context.push(argument);
    context.pushWord(static_cast<intptr_t>(arguments.size()));
    return context.top();
}

// Calls the object's method with a fresh call block on the context.
inline void call(PVariable& object, int index, PVMContext& context, PVariable* result,
                 std::initializer_list<PVariable*> arguments)
{
    pushCall(context, result, arguments);
    object.callMethod(index, context);
}

} // namespace scripttest
