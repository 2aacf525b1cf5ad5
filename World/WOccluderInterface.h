// The script type "OccluderInterface": a value bound to a WOccluder (World/WOccluder.h),
// below "WorldObject", its methods from 0x14b: the rectangle, which reads no kind (the
// size's x and z give (-x/2, -z/2) to (x/2, z/2) in the XZ plane), and the flags.
#pragma once

#include "World/WorldObjectInterface.h"

class WOccluder;

class WOccluderInterface : public WorldObjectInterface {
public:
    enum Method {
        kSetPrimitive = WorldObjectInterface::kMethodEnd,  // 0x14b
        kSetOccluderFlags,  // 0x14c
        kMethodEnd,
    };

    ParserType* getScriptType() const override;
    // A value of another class is unbound: the object must be a occluder.
    void copyFrom(const PVariable& other) override;
    void callMethod(int index, PVMContext& context) override;
    // The bound object as a occluder while the value is valid, else null.
    WOccluder* getOccluder() const;
};

class TypeWOccluderInterface : public TypeTObjectBinding<WOccluderInterface, TypeWorldObjectInterface> {
public:
    using TypeTObjectBinding::TypeTObjectBinding;
};

extern TypeWOccluderInterface gTypeWOccluderInterface;
