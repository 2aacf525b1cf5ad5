// The script type "WorldObject": a value bound to a WorldObject (World/WorldObject.h),
// below "NamedObject". Its methods take the indices 0x10e to 0x14a; the object types
// below it continue from kMethodEnd. The method table comes with the object methods.
#pragma once

#include "World/TObjectInterface.h"

class WorldObject;

class WorldObjectInterface : public NamedObjectInterface {
public:
    enum Method {
        kFirstMethod = NamedObjectInterface::kMethodEnd,
        kMethodEnd = 0x14b,
    };

    ParserType* getScriptType() const override;
    // The bound object as a world object while the value is valid, else null.
    WorldObject* getWorldObject() const;
};

class TypeWorldObjectInterface : public TypeTObjectBinding<WorldObjectInterface, TypeNamedObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWorldObjectInterface gTypeWorldObjectInterface;
