// The script values of character parts: {part pointer, its character}, unbound when the
// part is null. A value is bound by the character (or a component) that hands it to a
// script; the character is held by reference, so a value whose character is gone reads
// unbound. One binding class and one type object per script-visible part class; the
// method tables come with the parts' script methods.
#pragma once

#include "World/TypedObject.h"
#include "parser/PBinding.h"
#include "parser/PVariable.h"

class CharacterBase;
class ChTypedObj;

class ChPartInterface : public PVariable {
public:
    ChPartInterface() = default;

    // Binds the value to a part of the character; a null part (or character) unbinds it.
    void bind(ChTypedObj* part, CharacterBase* character);
    // The bound part while its character lives, else null.
    ChTypedObj* getPart() const;
    // The part's character, or null while unbound.
    CharacterBase* getCharacter() const;

    ParserType* getScriptType() const override;
    // Takes the other value's part when it is a part value too; else unbinds.
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return getPart() != nullptr; }
    bool isTrue() const override { return false; }

private:
    ChTypedObj* part_ = nullptr;
    WorldObjectRef character_;
};

class ChComponentInterface : public ChPartInterface {
public:
    ParserType* getScriptType() const override;
};

class ChScriptedComponentInterface : public ChComponentInterface {
public:
    ParserType* getScriptType() const override;
};

class ChCollideableInterface : public ChScriptedComponentInterface {
public:
    ParserType* getScriptType() const override;
};

class ChCollideableRodInterface : public ChCollideableInterface {
public:
    ParserType* getScriptType() const override;
};

// Binding values are 8 bytes (table pointer, part pointer) in compiled code.
inline constexpr int kChPartCompiledSize = 8;

class TypeChComponentInterface final : public TypePBinding<ChComponentInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChScriptedComponentInterface final : public TypePBinding<ChScriptedComponentInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChCollideableInterface final : public TypePBinding<ChCollideableInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChCollideableRodInterface final : public TypePBinding<ChCollideableRodInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeChComponentInterface gTypeChComponentInterface;
extern TypeChScriptedComponentInterface gTypeChScriptedComponentInterface;
extern TypeChCollideableInterface gTypeChCollideableInterface;
extern TypeChCollideableRodInterface gTypeChCollideableRodInterface;
