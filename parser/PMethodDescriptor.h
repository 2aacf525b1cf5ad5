// The record that a method lookup returns, and the numbering of method indices.
#pragma once

#include <cstdint>

class ParserType;

struct PMethodDescriptor {
    // Flag bit 0: the method is a member accessor. Calling an accessor pushes no call block:
    // callMethod pushes the member object itself (a PVariable inside the object), so that
    // the member can be read or assigned in place.
    static constexpr uint32_t kAccessor = 0x1;

    int32_t index;           // the index passed to callMethod
    uint32_t flags;
    ParserType* resultType;  // gTypeInvalid when the method has no result
    // Argument types ended by gTypeInvalid, or null for no arguments. The entry
    // kPVariadicArgs means that any number of further arguments of the type in the next
    // entry may follow; that next entry then ends the list.
    ParserType* const* argTypes;
    // One byte per list entry (1 for a declared argument), or null; carried unread.
    const uint8_t* argFlags;

    bool isAccessor() const { return (flags & kAccessor) != 0; }
};

// What a binding's method table is written with: a row without descriptor flags, and the
// argument flag lists for one to four declared arguments.
namespace PMethodTable {
inline constexpr uint8_t kOne[] = {1, 0};
inline constexpr uint8_t kTwo[] = {1, 1, 0};
inline constexpr uint8_t kThree[] = {1, 1, 1, 0};
inline constexpr uint8_t kFour[] = {1, 1, 1, 1, 0};

constexpr PMethodDescriptor method(int32_t index, ParserType* result, ParserType* const* arguments = nullptr,
                                   const uint8_t* flags = nullptr)
{
    return PMethodDescriptor{index, 0, result, arguments, flags};
}
} // namespace PMethodTable

// Method indices are unique within a type's whole inheritance chain.
namespace PMethodIndex {
// The member-access protocol of PVariable and TypePVariable.
constexpr int32_t kBindVar = 0;
constexpr int32_t kGetIntVar = 1;
constexpr int32_t kGetFloatVar = 2;
constexpr int32_t kGetStringVar = 3;
constexpr int32_t kIsValid = 4;
// Bindings number their methods from here; a derived binding continues after the last
// index of its base binding. Value types number their own methods from 0 instead.
constexpr int32_t kBindingBase = 0x100;
// Script-declared classes: 8192 plus 256 per inheritance level from the native base;
// within a level, offset 254 is "setState" and 255 "getState".
constexpr int32_t kScriptClassBase = 0x2000;
constexpr int32_t kScriptClassLevel = 256;
constexpr int32_t kSetStateOffset = 254;
constexpr int32_t kGetStateOffset = 255;
} // namespace PMethodIndex
