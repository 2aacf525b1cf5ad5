// The script type "SectorInterface": a value bound to a WSector (World/WSector.h), below
// "WorldObject". It adds no methods: everything goes to "WorldObject".
#pragma once

#include "World/WorldObjectInterface.h"

class WSector;

class WSectorInterface : public WorldObjectInterface {
public:
    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a sector.
    void copyFrom(const PVariable& other) override;
    // The bound object as a sector while the value is valid, else null.
    WSector* getSector() const;
};

class TypeWSectorInterface : public TypeTObjectBinding<WSectorInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWSectorInterface gTypeWSectorInterface;
