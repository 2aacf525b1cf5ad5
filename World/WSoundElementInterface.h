// The script type "SoundElement": a value bound to a WSoundElement
// (World/WSoundElement.h), below "NamedObject", its methods from 0x10e: the sound flags,
// the element's own position and its fade time. A point that is not finite changes
// nothing: it would reach the sound device's queries.
#pragma once

#include "World/TObjectInterface.h"

class WSoundElement;

class WSoundElementInterface : public NamedObjectInterface {
public:
    enum Method {
        kSetSoundFlags = NamedObjectInterface::kMethodEnd,  // 0x10e
        kSetSoundPosition,
        kSetSoundFadeTime,  // 0x110
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a sound element.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a sound element while the value is valid, else null.
    WSoundElement* getSoundElement() const;
};

class TypeWSoundElementInterface : public TypeTObjectBinding<WSoundElementInterface, TypeNamedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWSoundElementInterface gTypeWSoundElementInterface;
