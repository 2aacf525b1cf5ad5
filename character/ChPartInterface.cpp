#include "character/ChPartInterface.h"

#include "character/CharacterBase.h"

constinit TypeChComponentInterface gTypeChComponentInterface{"ChComponent", &gTypePVariable, {},
                                                             kChPartCompiledSize};
constinit TypeChScriptedComponentInterface gTypeChScriptedComponentInterface{
    "ChScriptedComponent", &gTypeChComponentInterface, {}, kChPartCompiledSize};
constinit TypeChCollideableInterface gTypeChCollideableInterface{"ChCollideable", &gTypeChScriptedComponentInterface,
                                                                 {}, kChPartCompiledSize};
constinit TypeChCollideableRodInterface gTypeChCollideableRodInterface{"ChCollideableRod",
                                                                       &gTypeChCollideableInterface, {},
                                                                       kChPartCompiledSize};

void ChPartInterface::bind(ChTypedObj* part, CharacterBase* character)
{
    if (!part || !character) {
        part_ = nullptr;
        character_.set(nullptr);
        return;
    }
    part_ = part;
    character_.set(character);
}

ChTypedObj* ChPartInterface::getPart() const
{
    return part_ && character_.isValid() ? part_ : nullptr;
}

CharacterBase* ChPartInterface::getCharacter() const
{
    return part_ ? static_cast<CharacterBase*>(character_.get()) : nullptr;
}

ParserType* ChPartInterface::getScriptType() const
{
    return &gTypePVariable;
}

void ChPartInterface::copyFrom(const PVariable& other)
{
    if (&other == this)
        return;
    if (const auto* part = dynamic_cast<const ChPartInterface*>(&other)) {
        part_ = part->part_;
        character_ = part->character_;
        return;
    }
    bind(nullptr, nullptr);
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
