/*
 * Binds script values to character parts and defines the type objects that describe those values
 * to the parser. bind tests a part against the class named by getBoundClass, then records the
 * part, its character and the build serial together. getPart checks that serial on each read, and
 * getCharacter and copyFrom go through getPart, so whether a value is still bound is decided in
 * one place. The getScriptType overrides lead from a binding back to its type object, whose second
 * argument is its base type.
 */
#include "character/ChPartInterface.h"

#include "character/ChTypedObj.h"
#include "character/CharacterBase.h"

// Bases ahead of what derives from them.
constinit TypeChControllerInterface gTypeChControllerInterface{"ChController", &gTypePVariable, {}, kChPartCompiledSize};
// constinit makes the compiler reject an initializer that needs run-time code, so these objects
// are ready before any dynamic initializer in another source file can use them.
constinit TypeChPlayerControllerInterface gTypeChPlayerControllerInterface{"ChPlayerController", &gTypeChControllerInterface, {}, kChPartCompiledSize};
constinit TypeChMoverInterface gTypeChMoverInterface{"ChMover", &gTypePVariable, {}, kChPartCompiledSize};
constinit TypeChMoverModeInterface gTypeChMoverModeInterface{"ChMoverMode", &gTypePVariable, {}, kChPartCompiledSize};
constinit TypeChGroundModeInterface gTypeChGroundModeInterface{"ChGroundMode", &gTypeChMoverModeInterface, {}, kChPartCompiledSize};
constinit TypeChAirborneModeInterface gTypeChAirborneModeInterface{"ChAirborneMode", &gTypeChMoverModeInterface, {}, kChPartCompiledSize};
constinit TypeChLinkModeInterface gTypeChLinkModeInterface{"ChLinkMode", &gTypeChMoverModeInterface, {}, kChPartCompiledSize};
constinit TypeChStateInterface gTypeChStateInterface{"ChState", &gTypePVariable, {}, kChPartCompiledSize};
constinit TypeChVariableInterface gTypeChVariableInterface{"ChVariable", &gTypePVariable, {}, kChPartCompiledSize};
constinit TypeChValueInterface gTypeChValueInterface{"ChValue", &gTypeChVariableInterface, {}, kChPartCompiledSize};
constinit TypeChVectorInterface gTypeChVectorInterface{"ChVector", &gTypeChVariableInterface, {}, kChPartCompiledSize};
constinit TypeChProcAnimInterface gTypeChProcAnimInterface{"ChProcAnim", &gTypePVariable, {}, kChPartCompiledSize};
constinit TypeChPointTrackerInterface gTypeChPointTrackerInterface{"ChPointTracker", &gTypeChProcAnimInterface, {}, kChPartCompiledSize};
constinit TypeCh3PointIKInterface gTypeCh3PointIKInterface{"Ch3PointIK", &gTypeChProcAnimInterface, {}, kChPartCompiledSize};
constinit TypeChComponentInterface gTypeChComponentInterface{"ChComponent", &gTypePVariable, {}, kChPartCompiledSize};
constinit TypeChScriptedComponentInterface gTypeChScriptedComponentInterface{"ChScriptedComponent", &gTypeChComponentInterface, {}, kChPartCompiledSize};
constinit TypeChCollideableInterface gTypeChCollideableInterface{"ChCollideable", &gTypeChScriptedComponentInterface, {}, kChPartCompiledSize};
// The longest chain: ChCollideableRod, ChCollideable, ChScriptedComponent, ChComponent, then
// PVariable. It matches the C++ inheritance of the binding classes, and the two must be changed
// together.
constinit TypeChCollideableRodInterface gTypeChCollideableRodInterface{"ChCollideableRod", &gTypeChCollideableInterface, {}, kChPartCompiledSize};
constinit TypeChCollideableConeInterface gTypeChCollideableConeInterface{"ChCollideableCone", &gTypeChCollideableInterface, {}, kChPartCompiledSize};
constinit TypeChCollideableSphereInterface gTypeChCollideableSphereInterface{"ChCollideableSphere", &gTypeChCollideableInterface, {}, kChPartCompiledSize};
constinit TypeChFollowEffectInterface gTypeChFollowEffectInterface{"ChFollowEffect", &gTypeChComponentInterface, {}, kChPartCompiledSize};
constinit TypeChAttachedFxInterface gTypeChAttachedFxInterface{"ChAttachedFx", &gTypeChComponentInterface, {}, kChPartCompiledSize};

// The class is looked up by name on each call, so a name the registry doesn't know unbinds the
// value just as a null part does. A ChMoverInterface given a ChState finds the ChMover record,
// fails isKindOf and ends up empty.
void ChPartInterface::bind(ChTypedObj* part, CharacterBase* character)
{
    // The conditional covers both null tests, so a non-null record also proves that part is
    // non-null for the isKindOf call below.
    const ChTypeRecord* bound = part && character ? gChTypeRegistry.find(getBoundClass()) : nullptr;
    if (!bound || !part->isKindOf(bound)) {
        // All three fields are cleared together, so a failed bind leaves nothing of an earlier
        // binding behind.
        part_ = nullptr;
        character_.set(nullptr);
        serial_ = 0;
        return;
    }
    part_ = part;
    character_.set(character);
    // Taken at bind time: once the character's serial moves on, part_ stays stored but getPart no
    // longer hands it out.
    serial_ = character->getBuildSerial();
}

ChTypedObj* ChPartInterface::getPart() const
{
    if (!part_)
        return nullptr;
    // The unchecked cast holds because bind is the only writer of character_ and accepts nothing
    // but a CharacterBase.
    const auto* character = static_cast<const CharacterBase*>(character_.get());
    return character && character->getBuildSerial() == serial_ ? part_ : nullptr;
}

// Asks getPart first, so the cast is reached only when the character exists and its serial still
// matches.
CharacterBase* ChPartInterface::getCharacter() const
{
    return getPart() ? static_cast<CharacterBase*>(character_.get()) : nullptr;
}

// The frame has no type object of its own and reports plain PVariable; a binding that left out its
// override would report its base's type.
ParserType* ChPartInterface::getScriptType() const
{
    return &gTypePVariable;
}

void ChPartInterface::copyFrom(const PVariable& other)
{
    // Without this return, copying a stale value onto itself would run bind with nulls and clear
    // it.
    if (&other == this)
        return;
    // Null when the other value is no part binding. What decides is the part's own class, not the
    // source's binding: a ChMoverMode value holding a ChGroundMode part can be copied into a
    // ChGroundMode value.
    const auto* source = dynamic_cast<const ChPartInterface*>(&other);
    if (source)
        bind(source->getPart(), source->getCharacter());
    else
        bind(nullptr, nullptr);
}

ParserType* ChControllerInterface::getScriptType() const
{
    return &gTypeChControllerInterface;
}

ParserType* ChPlayerControllerInterface::getScriptType() const
{
    return &gTypeChPlayerControllerInterface;
}

ParserType* ChMoverInterface::getScriptType() const
{
    return &gTypeChMoverInterface;
}

ParserType* ChMoverModeInterface::getScriptType() const
{
    return &gTypeChMoverModeInterface;
}

ParserType* ChGroundModeInterface::getScriptType() const
{
    return &gTypeChGroundModeInterface;
}

ParserType* ChAirborneModeInterface::getScriptType() const
{
    return &gTypeChAirborneModeInterface;
}

ParserType* ChLinkModeInterface::getScriptType() const
{
    return &gTypeChLinkModeInterface;
}

ParserType* ChStateInterface::getScriptType() const
{
    return &gTypeChStateInterface;
}

ParserType* ChVariableInterface::getScriptType() const
{
    return &gTypeChVariableInterface;
}

ParserType* ChValueInterface::getScriptType() const
{
    return &gTypeChValueInterface;
}

ParserType* ChVectorInterface::getScriptType() const
{
    return &gTypeChVectorInterface;
}

ParserType* ChProcAnimInterface::getScriptType() const
{
    return &gTypeChProcAnimInterface;
}

ParserType* ChPointTrackerInterface::getScriptType() const
{
    return &gTypeChPointTrackerInterface;
}

ParserType* Ch3PointIKInterface::getScriptType() const
{
    return &gTypeCh3PointIKInterface;
}

ParserType* ChComponentInterface::getScriptType() const
{
    return &gTypeChComponentInterface;
}

ParserType* ChScriptedComponentInterface::getScriptType() const
{
    return &gTypeChScriptedComponentInterface;
}

ParserType* ChCollideableInterface::getScriptType() const
{
    return &gTypeChCollideableInterface;
}

ParserType* ChCollideableRodInterface::getScriptType() const
{
    return &gTypeChCollideableRodInterface;
}

ParserType* ChCollideableConeInterface::getScriptType() const
{
    return &gTypeChCollideableConeInterface;
}

ParserType* ChCollideableSphereInterface::getScriptType() const
{
    return &gTypeChCollideableSphereInterface;
}

ParserType* ChFollowEffectInterface::getScriptType() const
{
    return &gTypeChFollowEffectInterface;
}

ParserType* ChAttachedFxInterface::getScriptType() const
{
    return &gTypeChAttachedFxInterface;
}
