// "MoverInterface": a value bound to a mover (World/WMover.h), below "ScriptedObject". The
// mover methods come with the movers' script types; "WorldObject"'s "setMover" takes it.
#pragma once

#include "World/TObjectInterface.h"

class WMover;

class MoverInterface : public TScriptedObjectInterface {
public:
    ParserType* getScriptType() const override;
    // The bound object as a mover while the value is valid, else null.
    WMover* getMover() const;
};

class TypeMoverInterface : public TypeTObjectBinding<MoverInterface, TypeTScriptedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeMoverInterface gTypeMoverInterface;
