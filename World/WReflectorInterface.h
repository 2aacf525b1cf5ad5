// The script type "ReflectorInterface": a value bound to a WReflector
// (World/WReflector.h), below "WorldObject", its methods from 0x14b: the rectangle, which
// reads no kind (the size's x and y give (-x/2, -y/2) to (x/2, y/2) in the XY plane), and
// the flags.
#pragma once

#include "World/WorldObjectInterface.h"

class WReflector;

class WReflectorInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetPrimitive = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetReflectorFlags,  // 0x14c
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a reflector.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a reflector while the value is valid, else null.
    WReflector* getReflector() const;
};

class TypeWReflectorInterface : public TypeTObjectBinding<WReflectorInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWReflectorInterface gTypeWReflectorInterface;
