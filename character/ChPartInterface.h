// The script values of character parts: {part pointer, its character}, unbound when the
// part is null. A value is bound by the character (or a component) that hands it to a
// script. The part lives in its character's part block, so the value also keeps the
// character by reference and the character's build serial: a value whose character was
// freed (its slot perhaps reused) or built again reads unbound.
//
// One binding class and one type object per script-visible part class. Each binding holds
// only parts of its bound class (a registry type name, its descendants too): a part of
// another class binds as none, by bind and by copyFrom alike, so a value never applies one
// class's operations to another's part. Method indices start at 0x100 in the root types
// and run on down each chain; the method tables come with the parts' script methods, and
// an index a binding does not handle goes to its base binding, the roots' to
// PVariable::callMethod.
#pragma once

#include "World/TypedObject.h"
#include "parser/PBinding.h"
#include "parser/PVariable.h"

#include <cstdint>

class CharacterBase;
class ChTypedObj;

class ChPartInterface : public PVariable {
public:
    ChPartInterface() = default;

    // Binds the value to a part of the character when the part is of the bound class; a
    // null part (or character), or a part of another class, unbinds it.
    void bind(ChTypedObj* part, CharacterBase* character);
    // The bound part while its character lives in the build it was bound in, else null.
    ChTypedObj* getPart() const;
    // The part as a T while bound, else null.
    template <class T>
    T* partAs() const { return dynamic_cast<T*>(getPart()); }
    // The part's character while the value is bound, else null.
    CharacterBase* getCharacter() const;

    ParserType* getScriptType() const override;
    // Re-binding: takes the other value's part when it is a part value whose part is of
    // this binding's class; else unbinds.
    void copyFrom(const PVariable& other) override;
    bool isValid() const override { return getPart() != nullptr; }
    bool isTrue() const override { return false; }

    // The registry name of the part class this binding holds (ChTypedObj for the frame).
    virtual const char* getBoundClass() const { return "ChTypedObj"; }

private:
    ChTypedObj* part_ = nullptr;
    WorldObjectRef character_;
    uint32_t serial_ = 0;
};

// Binding values are 8 bytes (table pointer, part pointer) in compiled code.
inline constexpr int kChPartCompiledSize = 8;

// The binding classes of the parts' script types, each with its bound class.

class ChControllerInterface : public ChPartInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChControllerBase"; }
};

class ChPlayerControllerInterface : public ChControllerInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChPlayerController"; }
};

class ChMoverInterface : public ChPartInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChMover"; }
};

class ChMoverModeInterface : public ChPartInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChMoverMode"; }
};

class ChGroundModeInterface : public ChMoverModeInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChGroundMode"; }
};

class ChAirborneModeInterface : public ChMoverModeInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChAirborneMode"; }
};

class ChLinkModeInterface : public ChMoverModeInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChLinkMode"; }
};

class ChStateInterface : public ChPartInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChState"; }
};

class ChVariableInterface : public ChPartInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChVariable"; }
};

class ChValueInterface : public ChVariableInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChValue"; }
};

class ChVectorInterface : public ChVariableInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChVector"; }
};

class ChProcAnimInterface : public ChPartInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChProcAnim"; }
};

class ChPointTrackerInterface : public ChProcAnimInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChPointTracker"; }
};

class Ch3PointIKInterface : public ChProcAnimInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "Ch3PointIK"; }
};

class ChComponentInterface : public ChPartInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChComponent"; }
};

class ChScriptedComponentInterface : public ChComponentInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChScriptedComponent"; }
};

class ChCollideableInterface : public ChScriptedComponentInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChCollideable"; }
};

class ChCollideableRodInterface : public ChCollideableInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChCollideableRod"; }
};

class ChCollideableConeInterface : public ChCollideableInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChCollideableCone"; }
};

class ChCollideableSphereInterface : public ChCollideableInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChCollideableSphere"; }
};

class ChFollowEffectInterface : public ChComponentInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChFollowEffect"; }
};

class ChAttachedFxInterface : public ChComponentInterface {
public:
    ParserType* getScriptType() const override;
    const char* getBoundClass() const override { return "ChAttachedFx"; }
};

// Their type objects: one static instance each, no global, unbound when constructed.
class TypeChControllerInterface final : public TypePBinding<ChControllerInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChPlayerControllerInterface final : public TypePBinding<ChPlayerControllerInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChMoverInterface final : public TypePBinding<ChMoverInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChMoverModeInterface final : public TypePBinding<ChMoverModeInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChGroundModeInterface final : public TypePBinding<ChGroundModeInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChAirborneModeInterface final : public TypePBinding<ChAirborneModeInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChLinkModeInterface final : public TypePBinding<ChLinkModeInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChStateInterface final : public TypePBinding<ChStateInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChVariableInterface final : public TypePBinding<ChVariableInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChValueInterface final : public TypePBinding<ChValueInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChVectorInterface final : public TypePBinding<ChVectorInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChProcAnimInterface final : public TypePBinding<ChProcAnimInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChPointTrackerInterface final : public TypePBinding<ChPointTrackerInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeCh3PointIKInterface final : public TypePBinding<Ch3PointIKInterface> {
public:
    using TypePBinding::TypePBinding;
};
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
class TypeChCollideableConeInterface final : public TypePBinding<ChCollideableConeInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChCollideableSphereInterface final : public TypePBinding<ChCollideableSphereInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChFollowEffectInterface final : public TypePBinding<ChFollowEffectInterface> {
public:
    using TypePBinding::TypePBinding;
};
class TypeChAttachedFxInterface final : public TypePBinding<ChAttachedFxInterface> {
public:
    using TypePBinding::TypePBinding;
};

extern TypeChControllerInterface gTypeChControllerInterface;
extern TypeChPlayerControllerInterface gTypeChPlayerControllerInterface;
extern TypeChMoverInterface gTypeChMoverInterface;
extern TypeChMoverModeInterface gTypeChMoverModeInterface;
extern TypeChGroundModeInterface gTypeChGroundModeInterface;
extern TypeChAirborneModeInterface gTypeChAirborneModeInterface;
extern TypeChLinkModeInterface gTypeChLinkModeInterface;
extern TypeChStateInterface gTypeChStateInterface;
extern TypeChVariableInterface gTypeChVariableInterface;
extern TypeChValueInterface gTypeChValueInterface;
extern TypeChVectorInterface gTypeChVectorInterface;
extern TypeChProcAnimInterface gTypeChProcAnimInterface;
extern TypeChPointTrackerInterface gTypeChPointTrackerInterface;
extern TypeCh3PointIKInterface gTypeCh3PointIKInterface;
extern TypeChComponentInterface gTypeChComponentInterface;
extern TypeChScriptedComponentInterface gTypeChScriptedComponentInterface;
extern TypeChCollideableInterface gTypeChCollideableInterface;
extern TypeChCollideableRodInterface gTypeChCollideableRodInterface;
extern TypeChCollideableConeInterface gTypeChCollideableConeInterface;
extern TypeChCollideableSphereInterface gTypeChCollideableSphereInterface;
extern TypeChFollowEffectInterface gTypeChFollowEffectInterface;
extern TypeChAttachedFxInterface gTypeChAttachedFxInterface;
